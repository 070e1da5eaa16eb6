#include "PictureLoader.h"

#include <atomic>
#include <chrono>

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QThread>
#include <QTransform>

#include "Error.h"
#include "Files.h"
#include "JpegDecoder.h"
#include "JpegHeader.h"
#include "JpegMarkers.h"
#include "Memory.h"
#include "Processor.h"
#include "RowResampler.h"
#include "SplitJpeg.h"
#include "StartupTrace.h"

namespace display {

namespace {

using platform::RuntimeError;

// A header may claim any size: a file of a kilobyte claiming 20000 x 20000 pixels would make a
// progressive decode zero-fill gigabytes even at 1/8 scale. The largest camera pictures are
// about 200 megapixels; more than 2^28 (16384 x 16384) is refused before anything is decoded.
constexpr qint64 kMaxPixels = qint64(1) << 28;

// The most pixels a picture at the decoder's scale may have to be decoded on both cores.
constexpr qint64 kMostPixelsOnBothCores = qint64(2) << 20;

std::atomic<int> decodesRunning = 0;
std::atomic<int> decodesMost = 0;

// Counts a decode while it runs.
struct Running {
    Running() {
        const int now = ++decodesRunning;
        int most = decodesMost.load();
        while (now > most && !decodesMost.compare_exchange_weak(most, now)) {
        }
    }
    ~Running() { --decodesRunning; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
};

// The picture as it stood when taken, from the picture as stored and its EXIF orientation.
QImage oriented(const QImage& stored, int orientation) {
    switch (orientation) {
    case 2:
        return stored.mirrored(true, false);
    case 3:
        return stored.mirrored(true, true);
    case 4:
        return stored.mirrored(false, true);
    case 5:
        return stored.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return stored.transformed(QTransform().rotate(90));
    case 7:
        return stored.transformed(QTransform().rotate(270)).mirrored(true, false);
    case 8:
        return stored.transformed(QTransform().rotate(270));
    default:
        return stored;
    }
}

} // namespace

bool progressiveFits(qint64 coefficientBytes, qint64 fileBytes, qint64 availableBytes) {
    // Every block of a complete picture costs at least one bit of the file in its first scan and
    // holds 128 bytes of coefficients: more than 1024 bytes of them for each byte of the file is
    // no real picture (a 1.4 KB file claiming 100 megapixels), and a real one must fit in memory.
    if (coefficientBytes > 1024 * fileBytes)
        return false;
    return availableBytes < 0 || coefficientBytes <= availableBytes;
}

PictureReader::PictureReader(const QString& path) : m_path(path) {
    QString why;
    if (!platform::openForReading(m_file, path, &why))
        throw RuntimeError(QStringLiteral("cannot open %1: %2").arg(path, why));
    // The header walk the box was measured by: the same frame, the same orientation. Anything
    // unreadable there gives no frame; the decoder then says what is wrong.
    JpegHeader header;
    try {
        header = readJpegHeader(m_file);
    } catch (const RuntimeError&) {
    }
    if (header.hasFrame && header.frame.progressive &&
        !progressiveFits(header.frame.coefficientBytes, m_file.size(),
                         platform::availableMemoryBytes()))
        throw RuntimeError(QStringLiteral("%1 would need too much decoder memory").arg(path));
    m_orientation = header.orientation;
    m_file.seek(0);
    // The orientation is applied here, from the same reading of the EXIF block as the box was
    // fitted by.
    if (startsLikeJpeg(m_file)) {
        m_jpeg = std::make_unique<JpegDecoder>(m_file, path);
        m_size = m_jpeg->size();
    } else {
        // Qt's readers take whatever else hides behind a .jpg name.
        m_reader = std::make_unique<QImageReader>(&m_file);
        m_reader->setAutoTransform(false);
        m_size = m_reader->size();
    }
    if (m_size.isValid() && qint64(m_size.width()) * m_size.height() > kMaxPixels)
        throw RuntimeError(QStringLiteral("%1 claims more than 2^28 pixels").arg(path));
}

PictureReader::~PictureReader() = default;

DecodedPicture PictureReader::read(QSize requested, const std::function<bool()>& calledOff,
                                   bool cover, Cores cores) {
    const Running running;
    const QSize requestedBox = requested.expandedTo(QSize(1, 1));
    const QSize box = swapsSides(m_orientation) ? requestedBox.transposed() : requestedBox;
    QImage image;
    bool bothCores = false;
    if (m_jpeg && (cores == Cores::Both || (cores == Cores::BothWhenFree && worthBothCores(box))))
        image = readOnBothCores(box, cover, calledOff, cores == Cores::BothWhenFree, bothCores);
    if (m_jpeg && image.isNull()) {
        try {
            image = m_jpeg->read(box, calledOff,
                                 cover ? JpegDecoder::Fit::Cover : JpegDecoder::Fit::Exact);
        } catch (const DecodeCalledOff&) {
            throw;
        } catch (const RuntimeError& e) {
            throw RuntimeError(
                QStringLiteral("%1: %2").arg(m_path, QString::fromStdString(e.what())));
        }
    } else if (!m_jpeg) {
        m_reader->setScaledSize(box);
        image = m_reader->read();
        if (image.isNull())
            throw RuntimeError(
                QStringLiteral("cannot decode %1: %2").arg(m_path, m_reader->errorString()));
    }
    // A camera's Adobe RGB or a phone's Display P3 shown as it was meant, converted once at the
    // box's size; a picture without a profile (sRGB by convention) is left as it is.
    const QColorSpace profile = image.colorSpace();
    if (profile.isValid() && profile != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace::SRgb);
    if (image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    return {oriented(image, m_orientation), m_size, bothCores};
}

bool PictureReader::worthBothCores(QSize box) const {
    // The two-core decode holds the picture at the decoder's scale and the second half's
    // samples until it is done, where the usual decode shrinks its rows into the box as they
    // come: a 24 MP picture at 1/4 scale is 6 MB, at 1/2 (a full-screen box of 1920 x 1080)
    // 24 MB more than a show's memory allows.
    const QSize scaled = sizeAtScale(m_size, JpegDecoder::eighthsFor(m_size, box));
    if (qint64(scaled.width()) * scaled.height() > kMostPixelsOnBothCores)
        return false;
    // A program that keeps a core busy leaves this decode one core: the usual decode.
    return platform::coresKeptBusyByOtherPrograms() <= 0;
}

QImage PictureReader::readOnBothCores(QSize box, bool cover, const std::function<bool()>& calledOff,
                                      bool whenFree, bool& bothCores) {
    // Read, not mapped: a file cut short by another program while it is decoded must end the
    // decode, not the program.
    const auto read = [this](qint64 offset, uchar* to, qsizetype n) {
        return qsizetype(platform::readAt(m_file, offset, reinterpret_cast<char*>(to), n));
    };
    // The second core joins once nothing else needs it: not while another decode of this
    // program runs, nor while the window is being made at start-up, nor while another program
    // keeps it busy. Asked every 2 ms at most (a read of /proc/loadavg).
    std::chrono::steady_clock::time_point lastAsked;
    const auto joinWhenFree = [&lastAsked] {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastAsked < std::chrono::milliseconds(2))
            return false;
        lastAsked = now;
        const int idle = platform::idleCores();
        const bool join =
            decodesRunning == 1 && (idle < 0 ? QThread::idealThreadCount() >= 2 : idle >= 1);
        if (join)
            qCInfo(lcStartup, "second core joins the decode %.1f ms after start",
                   msSinceProcessStart());
        return join;
    };
    const SplitDecode split =
        decodeOnTwoCores(read, m_file.size(), JpegDecoder::eighthsFor(m_size, box), calledOff,
                         whenFree ? std::function<bool()>(joinWhenFree) : std::function<bool()>());
    if (split.cancelled)
        throw DecodeCalledOff();
    bothCores = split.split == SplitDecode::Split::AtRestart ||
                split.split == SplitDecode::Split::Speculative;
    if (split.image.isNull())
        return {}; // not one it takes: the usual decode
    const bool covers = split.image.width() >= box.width() && split.image.height() >= box.height();
    QImage image =
        covers ? (cover ? split.image : shrunk(split.image, box)) : fitToBox(split.image, box);
    image.setColorSpace(m_jpeg->colourSpace());
    return image;
}

int mostDecodesAtOnce() {
    return decodesMost.load();
}

void resetMostDecodesAtOnce() {
    decodesMost = decodesRunning.load();
}

DecodedPicture decodeForBox(const QString& path, QSize box, Cores cores) {
    return PictureReader(path).read(box, {}, false, cores);
}

QImage fitToBox(const QImage& decoded, QSize requested) {
    const QSize box = requested.expandedTo(QSize(1, 1));
    if (decoded.size() == box)
        return decoded;
    QImage fitted = decoded.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (fitted.isNull())
        throw RuntimeError(QStringLiteral("out of memory for a picture"));
    return fitted.format() == QImage::Format_RGB32 ? fitted
                                                   : fitted.convertToFormat(QImage::Format_RGB32);
}

QImage loadPicture(const QString& path, QSize box) {
    return decodeForBox(path, box).image;
}

} // namespace display
