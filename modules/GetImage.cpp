/*
 * Reads the width, height and bits per pixel of BMP, GIF, JPEG and PNG files from their first
 * header bytes, without decoding the picture. measurePicture chooses the reader: type 0 by the
 * file's signature bytes, 1 to 4 directly, 5 by the name's extension, and any other number gives
 * an empty result. Each reader first checks that the file is a plain file of at least two bytes
 * and that its signature matches, and returns a default ImageInfo otherwise. Read errors, a JPEG
 * header cut short and a 32-bit size above the signed range throw platform::RuntimeError instead.
 * GetImageInfo and ReadJpegHeader keep only the ImageInfo part, dropping the JPEG orientation and
 * component count.
 */
#include "GetImage.h"

#include <QFile>

#include "DirSearch.h"
#include "Error.h"
#include "Files.h"
#include "JpegHeader.h"

namespace {

[[noreturn]] void cannotRead(const QString& path, const QString& why) {
    throw platform::RuntimeError(QStringLiteral("cannot read %1: %2").arg(path, why));
}

[[noreturn]] void cannotRead(const QString& path, const QFile& file) {
    cannotRead(path, file.errorString());
}

void openToRead(QFile& file, const QString& path) {
    QString why;
    if (!platform::openForReading(file, path, &why))
        cannotRead(path, why);
}

// The first `size` bytes of the file; bytes beyond the end of a short file stay 0.
QByteArray readHead(const QString& path, qint64 size) {
    QFile file;
    openToRead(file, path);
    QByteArray buffer(size, '\0');
    qint64 got = 0;
    // A read may return fewer bytes than asked, so the loop goes on until size bytes are in or the
    // file ends (read gives 0); a negative read throws.
    while (got < size) {
        const qint64 read = file.read(buffer.data() + got, size - got);
        if (read < 0)
            cannotRead(path, file);
        if (read == 0)
            break;
        got += read;
    }
    return buffer;
}

quint32 byteAt(const QByteArray& buffer, int offset) {
    // The byte is taken as unsigned, so 0xFF compares as 255 rather than widening to a negative
    // value; the offset must lie within the buffer readHead sized.
    return quint8(buffer[offset]);
}

qint32 littleEndian16(const QByteArray& b, int offset) {
    return qint32(byteAt(b, offset) + byteAt(b, offset + 1) * 256);
}

// A 32-bit size with its top bit set does not fit the signed result: a top-down BMP's
// negative height or a corrupt PNG must not come back as a huge or negative picture.
qint32 checked32(quint32 value, const QString& path) {
    if (value > 0x7FFFFFFFu)
        throw platform::RuntimeError(
            QStringLiteral("picture size %1 in %2 overflows").arg(value).arg(path));
    return qint32(value);
}

qint32 littleEndian32(const QByteArray& b, int offset, const QString& path) {
    return checked32(byteAt(b, offset) | byteAt(b, offset + 1) << 8 | byteAt(b, offset + 2) << 16 |
                         byteAt(b, offset + 3) << 24,
                     path);
}

qint32 bigEndian32(const QByteArray& b, int offset, const QString& path) {
    return checked32(byteAt(b, offset) << 24 | byteAt(b, offset + 1) << 16 |
                         byteAt(b, offset + 2) << 8 | byteAt(b, offset + 3),
                     path);
}

} // namespace

bool IsImageFileReadable(const QString& hsPath) {
    if (!platform::isFoundAsPlainFile(hsPath)) // hidden and system files count as missing
        return false;
    // Size minus one above zero means at least two bytes: a file of zero or one byte counts as
    // unreadable.
    return platform::regularFileSize(hsPath) - 1 > 0;
}

ImageInfo ReadBmpHeader(const QString& hsPath) {
    if (!IsImageFileReadable(hsPath))
        return {};
    const QByteArray b = readHead(hsPath, 54);
    if (byteAt(b, 0) != 0x42 || byteAt(b, 1) != 0x4D)
        return {};
    ImageInfo info;
    info.ImageType = 1;
    // The width at 18 and the height at 22 are 32-bit little-endian; a stored height of -10 reads
    // as 0xFFFFFFF6 and throws in checked32.
    info.Width = littleEndian32(b, 18, hsPath);
    info.Height = littleEndian32(b, 22, hsPath);
    info.BPP = littleEndian16(b, 28);
    return info;
}

ImageInfo ReadGifHeader(const QString& hsPath) {
    if (!IsImageFileReadable(hsPath))
        return {};
    const QByteArray b = readHead(hsPath, 13);
    if (byteAt(b, 0) != 0x47 || byteAt(b, 1) != 0x49 || byteAt(b, 2) != 0x46)
        return {};
    ImageInfo info;
    info.ImageType = 2;
    info.Width = littleEndian16(b, 6);
    info.Height = littleEndian16(b, 8);
    // The low three bits of the packed byte at 10 give the bits per pixel less one: 7 gives 8 and
    // 0 gives 1.
    info.BPP = qint32(byteAt(b, 10) & 7) + 1;
    return info;
}

namespace {

MeasuredPicture measureJpeg(const QString& hsPath) {
    if (!IsImageFileReadable(hsPath))
        return {};
    QFile file;
    openToRead(file, hsPath);
    const JpegHeader header = readJpegHeader(file);
    // A cut-off size frame throws, whereas a missing frame only leaves ImageType at 0.
    if (header.sizeFrameCut)
        throw platform::RuntimeError(QStringLiteral("%1 ends inside its JPEG header").arg(hsPath));
    MeasuredPicture measured;
    measured.orientation = header.orientation;
    if (header.hasFrame)
        measured.components = header.frame.components;
    // Without a size frame, orientation and components can still be set while the info stays
    // default; BPP is 24 whatever the component count.
    if (header.hasSizeFrame) {
        measured.info.ImageType = 3;
        measured.info.Height = header.sizeFrame.height;
        measured.info.Width = header.sizeFrame.width;
        measured.info.BPP = 24;
    }
    return measured;
}

} // namespace

ImageInfo ReadJpegHeader(const QString& hsPath) {
    return measureJpeg(hsPath).info;
}

ImageInfo ReadPngHeader(const QString& hsPath) {
    if (!IsImageFileReadable(hsPath))
        return {};
    const QByteArray b = readHead(hsPath, 29);
    if (byteAt(b, 0) != 0x89 || byteAt(b, 1) != 0x50 || byteAt(b, 2) != 0x4E ||
        byteAt(b, 3) != 0x47)
        return {};
    ImageInfo info;
    info.ImageType = 4;
    info.Width = bigEndian32(b, 16, hsPath);
    info.Height = bigEndian32(b, 20, hsPath);
    // Bit depth is at 24 and colour type at 25; for example, depth 8 with type 2 gives BPP 24.
    const qint32 depth = qint32(byteAt(b, 24));
    switch (byteAt(b, 25)) {
    case 0: // greyscale
    case 3: // palette
        info.BPP = depth;
        break;
    case 2: // truecolour
        info.BPP = depth * 3;
        break;
    default: // with alpha, or unknown
        info.BPP = 0;
        break;
    }
    return info;
}

MeasuredPicture measurePicture(const QString& hsPath, qint32 hnType) {
    if (!IsImageFileReadable(hsPath))
        return {};
    switch (hnType) {
    case 0: {
        // Four bytes are enough for every signature; the chosen reader then reopens the file and
        // checks it again.
        const QByteArray b = readHead(hsPath, 4);
        const auto is = [&](int offset, quint32 value) { return byteAt(b, offset) == value; };
        if (is(0, 0x42) && is(1, 0x4D))
            return {ReadBmpHeader(hsPath)};
        if (is(0, 0x47) && is(1, 0x49) && is(2, 0x46))
            return {ReadGifHeader(hsPath)};
        if (is(0, 0xFF) && is(1, 0xD8))
            return measureJpeg(hsPath);
        if (is(0, 0x89) && is(1, 0x50) && is(2, 0x4E) && is(3, 0x47))
            return {ReadPngHeader(hsPath)};
        return {};
    }
    case 1:
        return {ReadBmpHeader(hsPath)};
    case 2:
        return {ReadGifHeader(hsPath)};
    case 3:
        return measureJpeg(hsPath);
    case 4:
        return {ReadPngHeader(hsPath)};
    case 5: {
        // Lowered first so that .JPG and .Jpeg match; only the name decides, so a PNG named .bmp
        // fails ReadBmpHeader's signature check and comes back empty.
        const QString name = hsPath.toLower();
        const auto like = [&](const char* pattern) {
            return platform::wildcardMatch(QLatin1String(pattern), name);
        };
        if (like("*.bmp"))
            return {ReadBmpHeader(hsPath)};
        if (like("*.gif"))
            return {ReadGifHeader(hsPath)};
        if (like("*.jpg") || like("*.jpeg"))
            return measureJpeg(hsPath);
        if (like("*.png"))
            return {ReadPngHeader(hsPath)};
        return {};
    }
    default:
        return {};
    }
}

ImageInfo GetImageInfo(const QString& hsPath, qint32 hnType) {
    return measurePicture(hsPath, hnType).info;
}
