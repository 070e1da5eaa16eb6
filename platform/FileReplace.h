#pragma once
// Replacing a whole file so that any failure leaves the old one as it was.
#include <QByteArray>
#include <QString>

namespace platform {

// Writes `bytes` to a new file beside `path`, makes sure they reached the disk, and renames it
// over `path`. On any failure (full disk, no permission, a write cut short) the new file is
// removed, `path` is left as it was, and the result is false with the reason in `error` when
// given.
bool replaceFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

} // namespace platform
