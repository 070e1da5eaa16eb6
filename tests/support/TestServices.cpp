/*
 * A services double for tests: it records every message box and file dialog request and answers
 * from queues the test fills, and it gives folders inside directories the test owns. Its
 * constructor installs it as the services in force and its destructor uninstalls it, so its
 * lifetime bounds what services() returns. The byte and CP932 helpers read and write whole files
 * for checking results.
 */
#include "TestServices.h"

#include <QDir>
#include <QFile>

#include "Cp932.h"
#include "mdlComDebug.h"
#include "mdlSlideDef.h"
#include "mdlSlideSys.h"

TestServices::TestServices() {
    profileFolder = profileDir.path();
    programPath = programDir.path() + QStringLiteral("/pixelion");
    documentsFolder = profileDir.path() + QStringLiteral("/Documents");
    // Installed before the three reset calls, so any services() call they make reaches this
    // object.
    platform::setServices(this);
    resetSlideSettings();
    resetSlideList();
    resetDebugLog();
}

TestServices::~TestServices() {
    // Resets to null, not to any earlier object, so SystemServices answers afterwards.
    platform::setServices(nullptr);
}

platform::MsgAnswer TestServices::messageBox(const platform::MessageBoxRequest& request) {
    messages << request;
    // Runs after the request is recorded, so a test can act while the box counts as open.
    if (whileBoxOpen)
        whileBoxOpen();
    return messageAnswers.isEmpty() ? platform::MsgAnswer::Ok : messageAnswers.dequeue();
}

QString TestServices::openFileDialog(const platform::OpenFileRequest& request) {
    dialogs << request;
    return dialogAnswers.isEmpty() ? QString() : dialogAnswers.dequeue();
}

QString TestServices::specialFolder(int code) const {
    return code == platform::kFolderDocuments ? documentsFolder : QString();
}

QList<QRect> TestServices::screenGeometries() const {
    // The primary screen sits at the origin, with the extra screens after it in the order given.
    return QList<QRect>{QRect(QPoint(), screenPixels)} + moreScreens;
}

QRect TestServices::availableScreenArea(const QRect& outer) const {
    for (const QRect& screen : screenGeometries()) {
        if (screen.contains(outer.center()))
            return screen;
    }
    // No panels are subtracted: a window's area is its whole screen, or the primary screen when
    // its centre lies on none.
    return QRect(QPoint(), screenPixels);
}

QString TestServices::userDataFolder() const {
    return profileFolder + QStringLiteral("/ピクセリオン");
}

void TestServices::installDefaultSlideIni() const {
    const QString target = programDir.path() + QStringLiteral("/Slide.INI");
    // QFile::copy does not overwrite, hence the remove; owner write is then set, since
    // writePrivateProfileString refuses a file without it.
    QFile::remove(target);
    QFile::copy(QStringLiteral(DEFAULT_SLIDE_INI), target);
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

QByteArray TestServices::readBytes(const QString& path) {
    QFile f(path);
    // An unreadable file reads as empty, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestServices::writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QString TestServices::readCp932(const QString& path) {
    return platform::fromCp932(readBytes(path));
}

void TestServices::writeCp932(const QString& path, const QString& text) {
    writeBytes(path, platform::toCp932(text));
}
