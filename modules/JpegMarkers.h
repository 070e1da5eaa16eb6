#pragma once
// The rules of a JPEG's segments that its header walk follows: where the next marker is, which
// markers start a frame, and the orientation the camera stored.
//
// Threads: any; each call reads only the device it is given.
#include <QByteArray>
#include <QIODevice>

// True when the device's data starts as a JPEG's, with the start-of-image marker (FF D8).
bool startsAsJpeg(QIODevice& file);

// True for every start-of-frame marker, of any coding process (0xC0 to 0xCF but for the table
// and extension markers 0xC4, 0xC8 and 0xCC).
constexpr bool isStartOfFrame(int marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The position of the next marker at or after `pos` (its 0xFF), found as libjpeg finds it:
// bytes that are not 0xFF are skipped, so are 0xFF fill bytes before a marker, and 0xFF 0x00
// is no marker. -1 when the data ends first or cannot be read.
qint64 findJpegMarker(QIODevice& file, qint64 pos);

// The orientation (1 to 8) an EXIF block (an APP1 payload, "Exif\0\0" and a TIFF header)
// stores: how the stored picture must be turned and mirrored to stand as it was taken. 1,
// upright, when it holds none or cannot be read.
int exifOrientationOf(const QByteArray& exif);

// True for the orientations that turn the picture a quarter (5 to 8): its width and height as
// shown are its height and width as stored.
constexpr bool swapsSides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}
