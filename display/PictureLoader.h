#pragma once
// Decodes a picture file for a box of a given size in pixels: a JPEG by libjpeg-turbo at the
// smallest scale (n/8) that still covers the box, its rows shrunk into the box as they come
// (JpegDecoder), so the file is read as the decoder goes and no picture larger than the box is
// held. Other formats behind a .jpg name are read by Qt's image readers as what they are.
//
// Threads: every function here may run on any thread; none touches shared state.
#include <functional>
#include <memory>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>

namespace display {

// A picture as the decoder gave it.
struct DecodedPicture {
    QImage image;  // Format_RGB32, at the box's size (or covering it, when asked), upright as
                   // the EXIF orientation says, in sRGB colours
    QSize picture; // the file's own size in pixels, as its header gives it (stored, not turned)
    bool bothCores = false; // decoded on two threads
};

// Whether a JPEG's decode may take both cores: never; once the second is free (no other decode
// of this program runs and nothing else, in this program or another, needs the core), where no
// other program keeps a core busy and the picture at the decoder's scale has at most 2 MP; or
// from the start. The last two decode a baseline JPEG with the two-core decoder (SplitJpeg.h)
// even where the second core never joins.
enum class Cores { One, BothWhenFree, Both };

// The picture of `path` for `box` (a box of no size gets one pixel), the box being the picture's
// as shown (turned by its EXIF orientation). A picture cut short or with damaged data shows as
// far as it goes, as in every viewer. Throws platform::RuntimeError when the file cannot be read
// or decoded, claims more than 2^28 pixels, or is progressive and would need more decoder memory
// than a real picture of its file size can, or than the machine has. `cores` as for
// PictureReader::read().
DecodedPicture decodeForBox(const QString& path, QSize box, Cores cores = Cores::One);

// The same in two steps: opening the file and reading its header, then decoding. The first
// finds Qt's reader for the file, which must not happen on another thread while the application
// object is being made: a decode started before it exists opens its file first. Any thread, one
// at a time.
class JpegDecoder;

class PictureReader {
public:
    explicit PictureReader(const QString& path); // throws as decodeForBox() does
    ~PictureReader();
    // Once. A JPEG's decode asks `calledOff` between rows and, once it says yes, stops and
    // throws DecodeCalledOff. With `cover`, a JPEG comes at the decoder's scale that covers the
    // box rather than at the box's size, to be fitted once its real box is known. A baseline
    // JPEG is decoded on two threads as `cores` allows.
    DecodedPicture read(QSize box, const std::function<bool()>& calledOff = {}, bool cover = false,
                        Cores cores = Cores::One);

private:
    // For Cores::BothWhenFree: the picture at the decoder's scale is small enough (2 MP) and
    // no other program keeps a core busy.
    bool worthBothCores(QSize box) const;
    // Null where it cannot (then the usual decode); throws DecodeCalledOff. With `whenFree` the
    // second core joins once it is free; `bothCores` says whether it did.
    QImage readOnBothCores(QSize box, bool cover, const std::function<bool()>& calledOff,
                           bool whenFree, bool& bothCores);

    QString m_path;
    QFile m_file;
    std::unique_ptr<JpegDecoder> m_jpeg;
    std::unique_ptr<QImageReader> m_reader; // anything else behind a .jpg name
    QSize m_size;
    int m_orientation = 1;
};

// The most decodes (PictureReader::read) that ran at once in this process since the last
// reset, on any threads: what the read-ahead's limit is seen by. Any thread.
int mostDecodesAtOnce();
void resetMostDecodesAtOnce();

// True when a progressive JPEG whose coefficients take `coefficientBytes` can be a real picture
// of a `fileBytes` file and fits in `availableBytes` of memory (negative: not known).
bool progressiveFits(qint64 coefficientBytes, qint64 fileBytes, qint64 availableBytes);

// `decoded` resampled to exactly `box` pixels (a box of no size gets one pixel), smoothly.
QImage fitToBox(const QImage& decoded, QSize box);

// Both in one: the picture of `path` at exactly `box` pixels.
QImage loadPicture(const QString& path, QSize box);

} // namespace display
