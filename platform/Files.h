#pragma once
// File names as the file system holds them, and opening a file for reading without waiting.
//
// On Linux a file name is bytes, and nothing makes them UTF-8: an old camera card or a Windows
// zip leaves names in code page 932. Qt decodes such a name to U+FFFD, and the name it encodes
// back then names no file. Here a name decodes without loss instead: UTF-8 as usual, and each
// byte that is not part of a valid UTF-8 sequence becomes a lone surrogate U+DC80..U+DCFF
// (what Python calls "surrogateescape"). UTF-8 never encodes a surrogate, so the bytes that would
// (ED A0..BF xx) are invalid and escaped byte by byte like any other: each escape stands for one
// byte, a name that holds U+DC80 in UTF-8 decodes to three escapes, and no two byte strings decode
// to the same text. On Windows names are UTF-16 and need none of this.
#include <filesystem>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QFile;
class QUrl;

namespace platform {

// A file name or a command-line argument from the operating system's bytes, without loss.
QString decodeName(QByteArrayView bytes);
// The bytes decodeName() took the name from. A lone surrogate that is no escape (it came from
// elsewhere, it names no file) becomes "?".
QByteArray encodeName(const QString& name);
// The name for a person to read: every lone surrogate, escape or not, becomes U+FFFD.
QString displayName(const QString& name);
// The path of a local file's URL (a dropped file). A file manager writes the name's bytes
// percent-encoded; QUrl::toLocalFile() would decode those of a name that is no UTF-8 to U+FFFD.
QString localFilePath(const QUrl& url);
// The path in the form the C++ library's file functions take.
std::filesystem::path nativePath(const QString& path);

// Opens `path` for reading into `file`, only when it is a regular file. The open never waits: a
// FIFO put where a picture or a settings file was would block a plain open until something
// writes to it. False, with the reason in `error` when given, for a file that is missing,
// unreadable or no regular file.
bool openForReading(QFile& file, const QString& path, QString* error = nullptr);

// Reads up to `n` bytes of the open `file` from `offset` into `to`, without moving its position:
// any number of threads may read one file at once. How many it read, fewer only at the end of
// the file; -1 on an error.
qint64 readAt(QFile& file, qint64 offset, char* to, qint64 n);

// The size of the regular file at `path` (links followed); -1 when there is none.
qint64 regularFileSize(const QString& path);

} // namespace platform
