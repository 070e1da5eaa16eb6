#include "RowResampler.h"

#include <algorithm>

#include "Error.h"

// Its loops touch nothing but the object's own rows, on one thread, and the pixels they make
// are read by Qt's code, which ThreadSanitizer does not see either: instrumented, they made a
// decode twenty times slower under it and checked nothing.
#define PIXELION_OWN_ROWS_ONLY __attribute__((no_sanitize("thread")))

namespace display {

// Measured in units where an input pixel is as wide as the box and the output pixel as wide as
// the input: every share is a whole number, and no error piles up along a row of 65000.
RowResampler::RowResampler(QSize in, QSize box)
    : m_in(in), m_out(box, QImage::Format_RGB32), m_columns(size_t(box.width())),
      m_row(size_t(box.width()) * 3), m_sum(size_t(box.width()) * 3) {
    if (m_out.isNull())
        throw platform::RuntimeError(QStringLiteral("out of memory for a picture"));
    m_out.fill(Qt::black);
    const qint64 inW = in.width(), outW = box.width();
    for (qint64 x = 0; x < outW; ++x) {
        const qint64 start = x * inW, end = (x + 1) * inW; // in units of 1/outW input pixels
        Span& s = m_columns[size_t(x)];
        s.first = int(start / outW);
        const int last = int((end - 1) / outW);
        s.count = last - s.first + 1;
        s.head = float(std::min<qint64>((s.first + 1) * outW, end) - start);
        s.tail = s.count > 1 ? float(end - qint64(last) * outW) : 0;
    }
}

PIXELION_OWN_ROWS_ONLY void RowResampler::addRow(const uchar* row) {
    const int outH = m_out.height();
    if (m_rowOut >= outH || m_rowsIn >= m_in.height())
        return;
    const QRgb* pixels = reinterpret_cast<const QRgb*>(row);
    const float fullShare = float(m_out.width());
    for (size_t x = 0; x < m_columns.size(); ++x) {
        const Span& s = m_columns[x];
        const QRgb* p = pixels + s.first;
        float r = qRed(*p) * s.head, g = qGreen(*p) * s.head, b = qBlue(*p) * s.head;
        for (int i = 1; i < s.count - 1; ++i) {
            r += qRed(p[i]) * fullShare;
            g += qGreen(p[i]) * fullShare;
            b += qBlue(p[i]) * fullShare;
        }
        if (s.count > 1) {
            const QRgb t = p[s.count - 1];
            r += qRed(t) * s.tail;
            g += qGreen(t) * s.tail;
            b += qBlue(t) * s.tail;
        }
        m_row[x * 3] = r;
        m_row[x * 3 + 1] = g;
        m_row[x * 3 + 2] = b;
    }
    // This input row covers [rowsIn * outH, (rowsIn + 1) * outH); output row y covers
    // [y * inH, (y + 1) * inH).
    const qint64 inH = m_in.height();
    qint64 from = qint64(m_rowsIn) * outH;
    const qint64 to = from + outH;
    while (from < to && m_rowOut < outH) {
        const qint64 rowEnd = qint64(m_rowOut + 1) * inH;
        const qint64 upTo = std::min(to, rowEnd);
        const float share = float(upTo - from);
        for (size_t i = 0; i < m_sum.size(); ++i)
            m_sum[i] += m_row[i] * share;
        from = upTo;
        if (from == rowEnd)
            emitRow();
    }
    ++m_rowsIn;
}

PIXELION_OWN_ROWS_ONLY void RowResampler::emitRow() {
    // Every output pixel gathered inW x inH of those units.
    const float whole = float(m_in.width()) * float(m_in.height());
    QRgb* out = reinterpret_cast<QRgb*>(m_out.scanLine(m_rowOut));
    for (int x = 0; x < m_out.width(); ++x) {
        const float* s = &m_sum[size_t(x) * 3];
        out[x] = qRgb(int(s[0] / whole + 0.5f), int(s[1] / whole + 0.5f), int(s[2] / whole + 0.5f));
    }
    std::fill(m_sum.begin(), m_sum.end(), 0.0f);
    ++m_rowOut;
}

QImage shrunk(const QImage& picture, QSize box) {
    if (picture.size() == box)
        return picture;
    RowResampler resampler(picture.size(), box);
    for (int y = 0; y < picture.height(); ++y)
        resampler.addRow(picture.constScanLine(y));
    return resampler.picture();
}

} // namespace display
