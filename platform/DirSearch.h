#pragma once
// Directory search with wildcards and attribute filters, standing in for the Windows search
// that the program was designed on.
#include <optional>

#include <QString>
#include <QStringList>

namespace platform {

// Attribute bits, as the Windows search takes them. Plain and read-only files are always found.
enum DirAttributes { kAttrNormal = 0, kAttrReadOnly = 1, kAttrHidden = 2, kAttrSystem = 4 };

// Names (without folder) of the regular files matching `pattern`: a folder, a separator and a
// name pattern with "*" and "?", matched without regard to case. On Linux a name starting
// with "." counts as hidden. Names come in ordinal order of their upper-cased forms, the order
// an NTFS folder lists them in. Errors end the search quietly: the result is then shorter.
QStringList findFiles(const QString& pattern, int attributes);

// Names of the folders in `folder` that a listing of the pictures below it goes into: not
// hidden, and not a link to a folder (which may lead back up and never end), in the order
// findFiles gives names. Errors end the search quietly.
QStringList findFolders(const QString& folder);

// True when `path` names a regular file that a search for plain files finds under its own
// name, the path taken as a path and not as a pattern. On Windows hidden and system files count
// as missing; on Linux no file is hidden or system for this, so the file is looked at directly
// rather than by listing its folder.
bool isFoundAsPlainFile(const QString& path);

// The size in bytes of the regular file at `path` and when it was last written, in the file
// system's own clock and resolution (ns on Linux); nothing when it cannot be examined. Any
// thread.
struct FileSizeAndTime {
    qint64 size = 0;
    qint64 modified = 0;
};
std::optional<FileSizeAndTime> fileSizeAndTime(const QString& path);

// True when `name` matches the wildcard `pattern` ("*" any run, "?" one character), ignoring case.
bool wildcardMatch(const QString& pattern, const QString& name);

} // namespace platform
