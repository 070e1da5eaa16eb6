#pragma once
// A JPEG decoded by libjpeg-turbo for a box: at the smallest scale (1/8, 1/4, 1/2 or 1) that
// still covers the box, so most pixels are never computed, its rows shrunk into the box as they
// come, so no picture larger than the box is ever held. A decode can be called off: it then
// stops within a row of output or a row of blocks of input (a few milliseconds) and throws
// DecodeCalledOff.
//
// Threads: one object, one thread at a time; objects on different threads share nothing.
#include <functional>
#include <memory>

#include <QColorSpace>
#include <QIODevice>
#include <QImage>
#include <QSize>

#include "Error.h"

namespace display {

// A decode stopped because it was no longer wanted.
class DecodeCalledOff : public platform::RuntimeError {
public:
    DecodeCalledOff() : platform::RuntimeError(QStringLiteral("decode called off")) {}
};

class JpegDecoder {
public:
    // Reads the header of the JPEG `device` (open, at its start) holds; the device must outlive
    // the decoder. Throws platform::RuntimeError when it is no JPEG libjpeg-turbo can read.
    JpegDecoder(QIODevice& device, const QString& name);
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    QSize size() const; // as stored, before any EXIF turn
    bool isProgressive() const;
    // The colour profile the file carries; invalid when none (or one not read).
    QColorSpace colourSpace();

    // The decoder's scale for a `picture` shown in `box`, in eighths (1, 2, 4 or 8): the
    // smallest of libjpeg-turbo's fast scales that still covers the box.
    static int eighthsFor(QSize picture, QSize box);

    // Once: the picture at exactly `box` pixels (as stored), Format_RGB32, with the colour
    // profile the file carries set on it (not applied); or, with Fit::Cover, the picture at
    // the decoder's scale that covers `box`, for a box not known exactly yet. `calledOff`, when
    // given, is asked between rows; once it says yes the decode ends with DecodeCalledOff. A
    // stream with damaged or missing data decodes as far as it goes; one that cannot go on
    // throws.
    enum class Fit { Exact, Cover };
    QImage read(QSize box, const std::function<bool()>& calledOff = {}, Fit fit = Fit::Exact);

    struct State; // what libjpeg's callbacks reach

private:
    std::unique_ptr<State> d;
};

// True when `device`'s first bytes are a JPEG's start of image. Leaves the position at 0.
bool startsLikeJpeg(QIODevice& device);

} // namespace display
