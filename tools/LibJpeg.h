#pragma once
// libjpeg-turbo's own encoder and decoder, for the tests and the benchmark of our JPEG
// decoding: files of every sampling and restart interval, and the reference decode at a scale.
#include <QByteArray>
#include <QImage>

struct LibJpegEncoding {
    int quality = 90;
    int lumaH = 2; // the luma's sampling factors; chroma has 1 x 1
    int lumaV = 2;
    bool grey = false;
    int restartInterval = 0; // MCUs, 0 for none
    bool progressive = false;
    bool arithmetic = false;
};

// `image` as libjpeg-turbo encodes it; empty on failure.
QByteArray encodeWithLibjpeg(const QImage& image, const LibJpegEncoding& encoding);

// libjpeg-turbo's decode at `eighths`/8 with its defaults (fancy upsampling, the accurate
// integer inverse DCT), as RGB32; null when it fails.
QImage decodeWithLibjpeg(const uchar* data, qsizetype size, int eighths);
