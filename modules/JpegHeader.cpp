/*
 * Walks a JPEG's segments from its start-of-image marker, reading each four-byte segment head
 * through Reader and jumping by the stored length, so only heads, an EXIF payload and frame
 * segments are read. Stray bytes hand the walk to findJpegMarker(). An APP1 before any frame gives
 * the orientation. The first start-of-frame is parsed by parseFrame() for the decoder, and the
 * first size-carrying one ends the walk.
 */
#include "JpegHeader.h"

#include <QByteArray>

#include "Error.h"
#include "JpegMarkers.h"

namespace {

// Start-of-frame markers that carry the picture size for the header reader.
bool carriesSize(int marker) {
    // The other start-of-frame markers, 0xC5-0xC7 and 0xCD-0xCF, only fill the decoder's frame,
    // and the walk goes on past them.
    return (marker >= 0xC0 && marker <= 0xC3) || (marker >= 0xC9 && marker <= 0xCB);
}

bool isProgressive(int marker) {
    return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

class Reader {
public:
    explicit Reader(QIODevice& file) : m_file(file), m_size(file.size()) {}
    qint64 size() const { return m_size; }
    // `count` bytes at `pos`; fewer where the data ends first.
    QByteArray at(qint64 pos, qint64 count) {
        if (!m_file.seek(pos))
            throw platform::RuntimeError(QStringLiteral("cannot read a JPEG header: seek failed"));
        // The count is clipped to what lies before the size, so a read near the end returns the
        // shorter tail: size 100 and at(95, 10) read 5 bytes. Only a shortfall inside that clipped
        // count, on an open device, throws.
        const QByteArray bytes = m_file.read(qMin(count, qMax<qint64>(0, m_size - pos)));
        if (m_file.isOpen() && bytes.size() < qMin(count, qMax<qint64>(0, m_size - pos)))
            throw platform::RuntimeError(
                QStringLiteral("cannot read a JPEG header: %1").arg(m_file.errorString()));
        return bytes;
    }

private:
    QIODevice& m_file;
    qint64 m_size;
};

quint8 byteOf(const QByteArray& b, qsizetype i) {
    return quint8(b[i]);
}

// The frame from its segment's bytes (marker first); false when they are cut off.
bool parseFrame(const QByteArray& s, JpegFrame& f) {
    if (s.size() < 10)
        return false;
    f.marker = byteOf(s, 1);
    // Byte 0 is 0xFF, 1 the marker, 2-3 the length, 4 the precision, 5-6 the height, 7-8 the width
    // and 9 the component count. Each component then takes three bytes; the middle one holds
    // horizontal sampling in its high nibble and vertical sampling in its low nibble.
    f.height = byteOf(s, 5) * 256 + byteOf(s, 6);
    f.width = byteOf(s, 7) * 256 + byteOf(s, 8);
    f.components = byteOf(s, 9);
    f.progressive = isProgressive(f.marker);
    if (s.size() < 10 + 3 * f.components)
        return false;
    // Zero sampling factors count as 1, so no division below is by zero.
    int hMax = 1, vMax = 1;
    for (int i = 0; i < f.components; ++i) {
        hMax = qMax(hMax, byteOf(s, 11 + 3 * i) >> 4);
        vMax = qMax(vMax, byteOf(s, 11 + 3 * i) & 15);
    }
    f.coefficientBytes = 0;
    for (int i = 0; i < f.components; ++i) {
        const int hs = qMax(1, byteOf(s, 11 + 3 * i) >> 4);
        const int vs = qMax(1, byteOf(s, 11 + 3 * i) & 15);
        // Each component's samples are the picture's size scaled by its sampling over the largest,
        // rounded up to 8x8 blocks of 64 two-byte coefficients. For 100x75 with Y at 2x2 and two
        // chroma at 1x1, Y is 13x10 blocks, 16640 bytes. Each chroma is 50x37 samples, 7x5 blocks,
        // 4480 bytes, for 25600 in all.
        const qint64 blocksAcross = (qint64(f.width) * hs / hMax + 7) / 8;
        const qint64 blocksDown = (qint64(f.height) * vs / vMax + 7) / 8;
        f.coefficientBytes += blocksAcross * blocksDown * 64 * 2;
    }
    return true;
}

} // namespace

JpegHeader readJpegHeader(QIODevice& file) {
    JpegHeader header;
    Reader r(file);
    const qint64 n = r.size();
    const QByteArray soi = r.at(0, 2);
    header.startsAsJpeg = soi.size() == 2 && byteOf(soi, 0) == 0xFF && byteOf(soi, 1) == 0xD8;
    if (!header.startsAsJpeg)
        return header;
    bool frameMet = false; // the orientation counts only before the frame
    bool orientationRead = false;
    qint64 pos = 2;
    // At least five bytes must remain from pos, so the four-byte head read next is whole.
    while (pos < n - 4) {
        const QByteArray b = r.at(pos, 4);
        const int marker = byteOf(b, 1);
        if (byteOf(b, 0) != 0xFF || marker == 0xFF || marker == 0x00) {
            pos = findJpegMarker(file, pos);
            if (pos < 0)
                return header;
            continue;
        }
        // The frame header comes before the first scan; what follows the scan's header is
        // coded data.
        if (marker == 0xDA)
            return header;
        const qint64 length = byteOf(b, 2) * 256 + byteOf(b, 3);
        if (isStartOfFrame(marker)) {
            JpegFrame f;
            // 775 bytes is the longest a frame segment can be: ten head bytes and 255 components
            // of three bytes each.
            const bool whole = parseFrame(r.at(pos, 10 + 3 * 255), f);
            if (!frameMet) {
                frameMet = true;
                header.hasFrame = whole;
                if (whole)
                    header.frame = f;
            }
            if (carriesSize(marker)) {
                // The width's last byte is at pos + 8, and the loop only guaranteed five bytes.
                if (pos + 9 > n) {
                    header.sizeFrameCut = true;
                    return header;
                }
                if (!whole) { // the size is there, the components are cut off
                    const QByteArray s = r.at(pos, 9);
                    f.marker = marker;
                    f.height = byteOf(s, 5) * 256 + byteOf(s, 6);
                    f.width = byteOf(s, 7) * 256 + byteOf(s, 8);
                }
                header.hasSizeFrame = true;
                header.sizeFrame = f;
                return header;
            }
        } else if (marker == 0xD9) {
            frameMet = true; // an end of image before any frame: no orientation after it
        } else if (marker == 0xE1 && !frameMet && !orientationRead && length >= 2) {
            const QByteArray payload = r.at(pos + 4, length - 2);
            if (payload.startsWith(QByteArray("Exif\0\0", 6))) {
                header.orientation = exifOrientationOf(payload);
                orientationRead = true;
            }
        }
        // The length counts its own two bytes and the payload, but not the marker's two bytes.
        pos += 2 + length;
    }
    return header;
}
