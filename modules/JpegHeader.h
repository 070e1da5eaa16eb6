#pragma once
// One walk over a JPEG's segments, from its start-of-image marker to its first scan, that
// gives what each reader of the header needs: the size the header reader reports, the frame
// the decoder plans its memory by, and the orientation the camera stored. The file is read
// once, seeking past what is not needed: a large picture costs no more than a small one.
//
// Threads: any; it reads only the device it is given.
#include <QIODevice>

// A start-of-frame segment.
struct JpegFrame {
    int marker = 0;
    qint32 width = 0;
    qint32 height = 0;
    int components = 0;
    // Progressive coding (0xC2, 0xC6, 0xCA, 0xCE): the decoder holds every coefficient.
    bool progressive = false;
    // What holding every coefficient takes: two bytes for each sample of each component.
    qint64 coefficientBytes = 0;
};

struct JpegHeader {
    bool startsAsJpeg = false; // FF D8
    // The header reader's frame: the first of 0xC0-0xC3 and 0xC9-0xCB, the markers that carry
    // the picture's size, met before the first scan. `sizeFrameCut`: the file ends inside it.
    bool hasSizeFrame = false;
    bool sizeFrameCut = false;
    JpegFrame sizeFrame;
    // The decoder's frame: the first start-of-frame of any coding process, whole.
    bool hasFrame = false;
    JpegFrame frame;
    // The EXIF orientation (1 to 8) of an APP1 block before the frame; 1 when there is none.
    int orientation = 1;
};

// Walks the segments as the header reader steps through them: 0xFF fill bytes and stray bytes
// between segments are skipped, as libjpeg skips them; the walk ends at the header reader's
// frame, at the first scan, or where fewer than five bytes are left. Throws
// platform::RuntimeError where the device cannot be read.
JpegHeader readJpegHeader(QIODevice& file);
