#include "FileReplace.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace platform {

namespace {
bool syncToDisk(int fd) {
#ifdef _WIN32
    return _commit(fd) == 0;
#else
    return ::fsync(fd) == 0;
#endif
}
} // namespace

bool replaceFileAtomically(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile out(path);
    // Unbuffered: a buffered QSaveFile only writes at commit, and there a failed write (a full
    // disk) is not reported, so commit() renamed an empty or cut-off file over the old one.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = out.errorString();
        return false;
    }
    // A file system may report a full disk only when the data is flushed: sync before the
    // rename, and take a failure there as a failed write.
    const bool written = out.write(bytes) == bytes.size();
    if (!written || !syncToDisk(out.handle())) {
        if (error)
            *error = written ? QString::fromLocal8Bit(std::strerror(errno)) : out.errorString();
        out.cancelWriting(); // the new file is removed, the old one stays
        return false;
    }
    if (!out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

} // namespace platform
