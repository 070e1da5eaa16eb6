#pragma once
// One baseline JPEG decoded on two cores: the first picture of a show, while the second core
// would otherwise idle. The entropy-coded data, most of a decode's time, is split in two: at
// the first restart marker after its middle where the file has them, otherwise by decoding the
// second half speculatively from a bit near the middle and keeping its MCUs from where they
// meet the first half's (Huffman codes fall back into step within a few MCUs; the DC values,
// coded as differences, are then off by one constant a component). Each half's inverse DCT and
// colour conversion run on its own thread too. The bytes are decoded where they stand, stuffed
// zeros and markers in place, as each thread reads them.
//
// Taken: baseline and extended sequential 8-bit Huffman JPEGs (SOF0, SOF1), grey or YCbCr,
// with or without restart intervals, at scales whose chroma libjpeg-turbo scales in its
// inverse DCT instead of upsampling (4:4:4 and grey at every scale, 4:2:0 at 1/8 to 1/2).
// Everything else (progressive, arithmetic, 12-bit, CMYK, RGB, 4:2:2, 4:2:0 at full size, ...)
// is "not handled", and so is damaged data wherever it shows (codes that cannot be, a block
// running past its end, restart intervals out of step, data cut short): the caller then
// decodes it the usual way. Damage that still reads as valid codes gives a picture, as in
// libjpeg-turbo.
//
// Threads: decodeOnTwoCores() runs on the calling thread and one thread of its own, which it
// ends before returning; where the halves are to meet, the calling thread waits for the other
// (leaving the core to it on a busy machine). It touches no shared state; any number may run
// at once. Its second thread is worth starting only on a free core: otherwise it costs about
// what the usual decode does, a little more.
#include <QImage>
#include <QString>

#include <functional>

namespace display {

struct SplitDecode {
    enum class Split {
        None,        // nothing decoded: `notHandled` says why
        AtRestart,   // the halves were split at a restart marker
        Speculative, // the second half was decoded from a bit near the middle and met the first
        Serial       // the halves never met: the calling thread decoded it all
    };
    // Format_RGB32 at ceil(width * eighths / 8) x ceil(height * eighths / 8), as stored (no
    // EXIF orientation applied); null when not decoded.
    QImage image;
    QString notHandled; // why, when `image` is null ("cancelled" after a cancel)
    Split split = Split::None;
    // The first MCU (raster order) taken from the second thread's work; -1 when none.
    qint64 secondHalfFrom = -1;
    bool cancelled = false;
};

// The size of a picture of `picture` pixels decoded at `eighths`/8, each side rounded up, as
// libjpeg-turbo rounds it.
QSize sizeAtScale(QSize picture, int eighths);

// Reads up to `n` bytes of the file from `offset` into `to`: how many it read, fewer only at the
// end of the file or on an error. Called from both threads at once.
using ByteReader = std::function<qsizetype(qint64 offset, uchar* to, qsizetype n)>;

// Decodes the JPEG file of `size` bytes that `read` reads at `eighths`/8 of its size, `eighths`
// being 1, 2, 4 or 8. Each thread reads its part a window at a time (256 KB): the file is never
// held whole. `cancel`, when given, is asked between MCU rows, on both threads at once: once it
// says yes, the decode returns soon with no image and `cancelled` set. The second thread starts
// at once, or, when `joinWhenFree` is given, at the first row of MCUs where it says a core is
// free (it is asked at every row until then; it should be cheap), on the part left; until then,
// and where it never says so, the calling thread decodes alone (Split::Serial).
SplitDecode decodeOnTwoCores(const ByteReader& read, qint64 size, int eighths,
                             const std::function<bool()>& cancel = {},
                             const std::function<bool()>& joinWhenFree = {});
// The same for a file in memory.
SplitDecode decodeOnTwoCores(const uchar* data, qsizetype size, int eighths,
                             const std::function<bool()>& cancel = {});

} // namespace display
