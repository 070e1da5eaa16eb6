#pragma once
// Shrinks a picture that arrives a few rows at a time into a box, each output pixel the average
// of the input area it covers, without ever holding the input whole: a decoder's rows go in as
// they come, and only the box-sized picture and one row of sums are kept.
//
// Threads: one object, one thread.
#include <vector>

#include <QImage>
#include <QSize>

namespace display {

class RowResampler {
public:
    // Input rows of `in` pixels, output `box`; the box must be no larger than `in` either way.
    RowResampler(QSize in, QSize box);

    // The next input row, as 0xffRRGGBB pixels (QImage::Format_RGB32's layout), `in.width()`
    // of them. Rows past the input's height are ignored.
    void addRow(const uchar* row);
    // The box, complete once every input row went in (rows not given stay black).
    const QImage& picture() const { return m_out; }
    int rowsIn() const { return m_rowsIn; }

private:
    struct Span {
        int first = 0;  // the first input pixel an output pixel covers
        int count = 0;  // how many
        float head = 0; // the first one's share of it, in input pixels
        float tail = 0; // the last one's share, when count > 1
    };
    void emitRow();

    QSize m_in;
    QImage m_out;
    std::vector<Span> m_columns;
    std::vector<float> m_row; // one input row shrunk to the box's width, 3 channels a pixel
    std::vector<float> m_sum; // the output row being gathered
    int m_rowsIn = 0;
    int m_rowOut = 0;
    double m_rowStart = 0; // where the output row being gathered begins, in input rows
};

// `picture` (Format_RGB32, no smaller than `box` either way) shrunk into `box` the same way.
QImage shrunk(const QImage& picture, QSize box);

} // namespace display
