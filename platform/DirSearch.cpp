#include "DirSearch.h"

#include <QDir>

#include <algorithm>
#include <filesystem>

#include "Files.h"

#ifdef _WIN32
#include <QFileInfo>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace platform {

bool wildcardMatch(const QString& pattern, const QString& name) {
    // Iterative matcher with one backtrack point: linear in practice, no recursion blow-up.
    const QString p = pattern.toUpper();
    const QString n = name.toUpper();
    qsizetype pi = 0, ni = 0, star = -1, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == u'?' || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == u'*') {
            star = pi++;
            mark = ni;
        } else if (star >= 0) {
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == u'*')
        ++pi;
    return pi == p.size();
}

namespace {

// The names of the folder's regular files (links followed) that match `pattern`, hidden ones
// only when asked for; in no particular order.
QStringList matchingFiles(const QString& folder, const QString& pattern, bool hidden) {
    QStringList names;
#ifdef _WIN32
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& info : entries) {
        if (!info.isFile()) // folders, devices, broken links
            continue;
        if (info.isHidden() && !hidden)
            continue;
        if (wildcardMatch(pattern, info.fileName()))
            names << info.fileName();
    }
#else
    // Listed by their bytes: a name that is no UTF-8 (an old camera card, a Windows zip) is read
    // back as the same bytes, where QDir would hand on a name with U+FFFD that names no file.
    DIR* const dir = ::opendir(encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = decodeName(entry->d_name);
        if (name == u"." || name == u"..")
            continue;
        if (name.startsWith(u'.') && !hidden)
            continue;
        if (!wildcardMatch(pattern, name))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue; // folders, devices, pipes, sockets, broken links
        names << name;
    }
    ::closedir(dir);
#endif
    return names;
}

// The order an NTFS folder lists names in: ordinal order of their upper-cased forms.
void sortAsListed(QStringList& names) {
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const QString ua = a.toUpper(), ub = b.toUpper();
        return ua == ub ? a < b : ua < ub;
    });
}

} // namespace

QStringList findFolders(const QString& folder) {
    QStringList names;
#ifdef _WIN32
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& info : entries) {
        if (!info.isHidden() && !info.isSymLink() && !info.isJunction())
            names << info.fileName();
    }
#else
    DIR* const dir = ::opendir(encodeName(QDir::cleanPath(folder)).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') // hidden, and "." and ".."
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) { // file systems that do not say
            struct stat st {};
            isFolder = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(st.st_mode);
        }
        if (isFolder)
            names << decodeName(entry->d_name);
    }
    ::closedir(dir);
#endif
    sortAsListed(names);
    return names;
}

QStringList findFiles(const QString& pattern, int attributes) {
    const QString path = QDir::fromNativeSeparators(pattern);
    const qsizetype cut = path.lastIndexOf(u'/');
    const QString folder =
        cut < 0 ? QStringLiteral(".") : (cut == 0 ? QStringLiteral("/") : path.left(cut));
    const QString namePattern = path.mid(cut + 1);
    if (namePattern.isEmpty())
        return {};

    // A doubled separator counts as one.
    QStringList names =
        matchingFiles(QDir::cleanPath(folder), namePattern, attributes & kAttrHidden);
    sortAsListed(names);
    return names;
}

bool isFoundAsPlainFile(const QString& path) {
#ifdef _WIN32
    // The search takes the path as a pattern; only the file itself may answer for it.
    return findFiles(path, kAttrNormal).contains(QFileInfo(path).fileName(), Qt::CaseInsensitive);
#else
    return regularFileSize(path) >= 0;
#endif
}

std::optional<FileSizeAndTime> fileSizeAndTime(const QString& path) {
    const std::filesystem::path native = nativePath(path);
    std::error_code error;
    const auto size = std::filesystem::file_size(native, error);
    if (error)
        return std::nullopt;
    const auto modified = std::filesystem::last_write_time(native, error);
    if (error)
        return std::nullopt;
    return FileSizeAndTime{qint64(size), qint64(modified.time_since_epoch().count())};
}

} // namespace platform
