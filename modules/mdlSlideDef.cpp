/*
 * Defines the slide list's shared globals, resets them to their starting values, and tests a
 * suffix against the slide extensions.
 */
#include "mdlSlideDef.h"

QStringList sFile;
QString gsShowFolder;
qint32 gnShowNo = 0;
quint64 gnListBuilds = 0;

void resetSlideList() {
    sFile.clear();
    gsShowFolder.clear();
    gnShowNo = 0;
    gnListBuilds = 0;
}

bool isSlideExtension(const QString& suffix) {
    // Lowering first lets "JPG" and "Jpeg" match as well.
    const QString lower = suffix.toLower();
    return lower == kSlideExtensions[0] || lower == kSlideExtensions[1];
}
