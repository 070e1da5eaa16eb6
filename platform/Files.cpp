/*
 * Converts file names between QString and the operating system's form: on Windows through Qt's own
 * conversions, on Linux byte by byte, where validSequence() decides which bytes decodeName() takes
 * as UTF-8 and which it escapes, and appendUtf8() lets encodeName() rebuild the same bytes. The
 * other functions take a path in that QString form and turn it back into bytes (or a native path)
 * before asking the system. openForReading() makes the QFile that readAt() then reads by offset;
 * nothing is shared between calls.
 */
#include "Files.h"

#include <QFile>
#include <QUrl>

#include <algorithm>

#ifdef _WIN32
#include <QFileInfo>

#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

#ifndef _WIN32
// Byte b (0x80..0xFF) escapes to kFirstEscape + (b - 0x80), so 0x93 becomes U+DC93; bytes below
// 0x80 are never escaped.
constexpr char16_t kFirstEscape = 0xDC80; // stands for the byte 0x80; 0xDCFF for 0xFF

// The length of the valid UTF-8 sequence at `at` and its code point; 0 when the bytes there
// are no valid sequence: a stray continuation byte, a lead byte without its continuation bytes,
// an overlong form, a surrogate or a code point beyond U+10FFFF.
int validSequence(QByteArrayView bytes, qsizetype at, char32_t& codePoint) {
    const uchar lead = uchar(bytes[at]);
    int length = 0;
    // The second byte's range is narrowed per lead byte, so that a single check rejects overlong
    // forms, surrogates and code points above U+10FFFF: E0 80 80 fails because 0x80 is below 0xA0.
    uchar low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;   // below: overlong
        high = lead == 0xED ? 0x9F : high; // above: a surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;   // below: overlong
        high = lead == 0xF4 ? 0x8F : high; // above: beyond U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is invalid; its bytes are then escaped one at a
    // time.
    if (at + length > bytes.size())
        return 0;
    // Keeps the lead byte's payload bits: for C3 A9 the mask is 0x1F, giving 3, and then (3 << 6)
    // | 0x29 = 0xE9.
    codePoint = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        const uchar c = uchar(bytes[at + k]);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
            return 0;
        codePoint = (codePoint << 6) | (c & 0x3F);
    }
    return length;
}

// Only ever given code points of 0x80 and above, since encodeName() writes ASCII itself, so there
// is no one-byte form here; U+00E9 becomes C3 A9.
void appendUtf8(QByteArray& bytes, char32_t c) {
    if (c < 0x800) {
        bytes += char(0xC0 | (c >> 6));
    } else {
        if (c < 0x10000) {
            bytes += char(0xE0 | (c >> 12));
        } else {
            bytes += char(0xF0 | (c >> 18));
            bytes += char(0x80 | ((c >> 12) & 0x3F));
        }
        bytes += char(0x80 | ((c >> 6) & 0x3F));
    }
    bytes += char(0x80 | (c & 0x3F));
}
#endif

} // namespace

QString decodeName(QByteArrayView bytes) {
#ifdef _WIN32
    return QString::fromLocal8Bit(bytes);
#else
    QString name;
    name.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const uchar lead = uchar(bytes[i]);
        char32_t c = lead;
        const int length = lead < 0x80 ? 1 : validSequence(bytes, i, c);
        // Only the one bad byte is escaped and decoding resumes at the next, so a stray lead byte
        // does not swallow the valid characters that follow it.
        if (length == 0) {
            name += QChar(char16_t(kFirstEscape + (lead - 0x80)));
            ++i;
            continue;
        }
        // A code point beyond U+FFFF takes two UTF-16 units.
        if (QChar::requiresSurrogates(c)) {
            name += QChar(QChar::highSurrogate(c));
            name += QChar(QChar::lowSurrogate(c));
        } else {
            name += QChar(char16_t(c));
        }
        i += length;
    }
    return name;
#endif
}

QByteArray encodeName(const QString& name) {
#ifdef _WIN32
    return name.toLocal8Bit();
#else
    QByteArray bytes;
    bytes.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (c < 0x80) {
            bytes += char(c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < name.size() &&
                   name[i + 1].isLowSurrogate()) {
            appendUtf8(bytes, QChar::surrogateToUcs4(c, name[i + 1].unicode()));
            ++i;
        } else if (c >= kFirstEscape && c <= kFirstEscape + 0x7F) {
            bytes += char(0x80 + (c - kFirstEscape));
        } else if (QChar::isSurrogate(c)) {
            bytes += '?';
        } else {
            appendUtf8(bytes, c);
        }
    }
    return bytes;
#endif
}

QString displayName(const QString& name) {
    QString shown = name;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // A valid pair is left as it is and its low half is skipped.
        if (shown[i].isHighSurrogate() && i + 1 < shown.size() && shown[i + 1].isLowSurrogate())
            ++i;
        else if (shown[i].isSurrogate())
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

QString localFilePath(const QUrl& url) {
#ifdef _WIN32
    return url.toLocalFile();
#else
    // Only a URL with no host is decoded by its bytes.
    if (!url.host().isEmpty()) // file://host/share/..., which only Windows opens
        return url.toLocalFile();
    // FullyEncoded keeps the percent escapes, so fromPercentEncoding() yields the name's raw bytes
    // for decodeName().
    return decodeName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
#endif
}

std::filesystem::path nativePath(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    // Built from the escaped bytes, so a name from decodeName() reaches the same file.
    return std::filesystem::path(encodeName(path).toStdString());
#endif
}

bool openForReading(QFile& file, const QString& path, QString* error) {
    file.setFileName(path);
#ifdef _WIN32
    if (file.open(QIODevice::ReadOnly))
        return true;
    if (error)
        *error = file.errorString();
    return false;
#else
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever. A regular file reads the
    // same with the flag as without it.
    const int fd = ::open(encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // The type of what was opened, not of what the name pointed to a moment before.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("not a regular file"));
    }
    // AutoCloseHandle hands the descriptor to the QFile, which closes it on close().
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    return true;
#endif
}

qint64 readAt(QFile& file, qint64 offset, char* to, qint64 n) {
    qint64 done = 0;
#ifdef _WIN32
    // The offset is passed in the OVERLAPPED structure, split into its low and high 32 bits.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    while (done < n) {
        OVERLAPPED at{};
        const quint64 from = quint64(offset + done);
        at.Offset = DWORD(from);
        at.OffsetHigh = DWORD(from >> 32);
        DWORD got = 0;
        // The byte count is a DWORD, so each call asks for at most 1 GiB and the loop reads the
        // rest.
        const DWORD ask = DWORD(std::min<qint64>(n - done, 1 << 30));
        if (!ReadFile(handle, to + done, ask, &got, &at))
            return GetLastError() == ERROR_HANDLE_EOF ? done : -1;
        if (got == 0)
            break;
        done += got;
    }
#else
    const int fd = file.handle();
    while (done < n) {
        const ssize_t got = ::pread(fd, to + done, size_t(n - done), off_t(offset + done));
        // A read interrupted by a signal is retried from the same offset.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        // Zero bytes means the end of the file, so the count returned falls short of n.
        if (got == 0)
            break;
        done += got;
    }
#endif
    return done;
}

qint64 regularFileSize(const QString& path) {
#ifdef _WIN32
    const QFileInfo info(path);
    return info.isFile() ? info.size() : -1;
#else
    struct stat st {};
    // stat() follows links, so a link to a regular file gives that file's size.
    if (::stat(encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return qint64(st.st_size);
#endif
}

} // namespace platform
