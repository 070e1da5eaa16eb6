/*
 * Supplies the operating-system implementation of the services seam, a process-wide switch that
 * lets another implementation answer instead, and helpers that derive the program folder, program
 * name and twip sizes from whichever services are in force. services() returns the installed
 * object when one is set, and otherwise a SystemServices built on first use; setServices() only
 * stores the pointer. Screen queries go through primaryScreen(), which is null unless the
 * application object is a QGuiApplication, so runs without a desktop get 1920×1080 pixels at 96
 * dpi. The twip helpers always ask services(), so an installed test double changes their results
 * too.
 */
#include "Services.h"

#include "Cp932.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>

#include <cstdio>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace platform {

namespace {
// Null means the built-in SystemServices answers; the pointer is read and written without any
// synchronisation.
Services* installed = nullptr;

// Used when there is no screen to ask (no GUI application, or a test without one).
constexpr QSize kFallbackScreen{1920, 1080};
constexpr double kFallbackDpi = 96.0;

// qobject_cast gives null for a plain QCoreApplication or for no application at all, so the
// QGuiApplication call is made only when a GUI application exists.
QScreen* primaryScreen() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
               ? QGuiApplication::primaryScreen()
               : nullptr;
}
} // namespace

Services& services() {
    static SystemServices system;
    return installed ? *installed : system;
}

void setServices(Services* s) {
    installed = s;
}

MsgAnswer SystemServices::messageBox(const MessageBoxRequest& request) {
    // With no dialog to show, every request is answered Ok, so an OkCancel request counts as
    // confirmed.
    fprintf(stderr, "%s: %s\n",
            qUtf8Printable(request.title.isEmpty() ? kProgramTitle : request.title),
            qUtf8Printable(request.text));
    return MsgAnswer::Ok;
}

QString SystemServices::openFileDialog(const OpenFileRequest&) {
    // Always empty, which callers take as a cancelled dialog.
    return QString();
}

QDateTime SystemServices::now() const {
    return QDateTime::currentDateTime();
}

QString SystemServices::userProfileFolder() const {
    const QString profile = qEnvironmentVariable("USERPROFILE");
#ifdef _WIN32
    return profile;
#else
    // The per-user folder is made in here: the root of the file system, which an unset or
    // empty variable would give, is never taken. Then HOME, then the account's own entry.
    const auto usable = [](const QString& folder) {
        // cleanPath folds forms such as "//" or "/./" to "/", so those are refused as well;
        // "/home/a/" cleans to "/home/a" and is accepted.
        return !folder.isEmpty() && QDir::cleanPath(folder) != QStringLiteral("/");
    };
    if (usable(profile))
        return profile;
    const QString home = qEnvironmentVariable("HOME");
    if (usable(home))
        return home;
    // getpwuid_r stores the entry's strings in this buffer; if it is too small the call fails and
    // the function falls through to an empty result.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir) {
        const QString account = QFile::decodeName(found->pw_dir);
        if (usable(account))
            return account;
    }
    return QString();
#endif
}

QString SystemServices::logonUserName() const {
#ifdef _WIN32
    wchar_t buffer[257] = {};
    // In/out size: room for 256 characters and the terminator. On any failure the name is empty.
    DWORD size = 257;
    if (!GetUserNameW(buffer, &size))
        return QString();
    return QString::fromWCharArray(buffer);
#else
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString();
#endif
}

qint32 SystemServices::processId() const {
    return static_cast<qint32>(QCoreApplication::applicationPid());
}

QString SystemServices::specialFolder(int code) const {
    switch (code) {
    case kFolderDocuments:
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    case kFolderSendTo:
#ifdef _WIN32
        return QDir::toNativeSeparators(qEnvironmentVariable("APPDATA") +
                                        "/Microsoft/Windows/SendTo");
#else
        return QString(); // no Send-to folder on Linux desktops
#endif
    default:
        return QString();
    }
}

QString SystemServices::programFilePath() const {
    // applicationFilePath() needs an application object; without one on Linux the /proc/self/exe
    // link target is used. canonicalFilePath() is empty for a path that does not exist, so the
    // path as found is kept then.
    QString path =
        QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
#ifndef _WIN32
    if (path.isEmpty())
        path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
#endif
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return QDir::toNativeSeparators(canonical.isEmpty() ? path : canonical);
}

QString SystemServices::commandLine() const {
    QStringList args = QCoreApplication::arguments();
    // The first entry is the program's own name.
    if (!args.isEmpty())
        args.removeFirst();
#ifdef _WIN32
    // Windows hands the program its text as typed; Qt has split it, so join it back.
    return args.join(u' ');
#else
    // Arguments passed to setArguments() win over Qt's list, even when that list is empty.
    return commandLineFromArguments(m_arguments.value_or(args), QDir::currentPath());
#endif
}

void SystemServices::setArguments(const QStringList& arguments) {
    m_arguments = arguments;
}

QSize SystemServices::primaryScreenPixels() const {
    if (QScreen* screen = primaryScreen())
        return screen->size();
    return kFallbackScreen;
}

QRect SystemServices::availableScreenArea(const QRect& outer) const {
    if (!primaryScreen())
        return QRect();
    // The screen under the window's centre; a centre on no screen falls back to the primary
    // screen's area.
    QScreen* screen = QGuiApplication::screenAt(outer.center());
    return (screen ? screen : primaryScreen())->availableGeometry();
}

QList<QRect> SystemServices::screenGeometries() const {
    QList<QRect> geometries;
    if (QScreen* primary = primaryScreen()) {
        geometries.append(primary->geometry());
        // The primary screen is skipped here because it was already added first.
        for (QScreen* screen : QGuiApplication::screens()) {
            if (screen != primary)
                geometries.append(screen->geometry());
        }
    }
    return geometries;
}

double SystemServices::logicalDpi() const {
    if (QScreen* screen = primaryScreen())
        return screen->logicalDotsPerInchX();
    return kFallbackDpi;
}

int SystemServices::versionMajor() const {
    return PIXELION_VERSION_MAJOR;
}
int SystemServices::versionMinor() const {
    return PIXELION_VERSION_MINOR;
}

QString commandLineFromArguments(const QStringList& arguments, const QString& currentDir) {
    const QString text = arguments.join(u' ');
    // A quoted text is passed on as it stands: the program reports it, it does not guess.
    if (text.isEmpty() || text.startsWith(u'"') || !QFileInfo(text).isRelative())
        return text;
    return QDir::toNativeSeparators(QDir(currentDir).absoluteFilePath(text));
}

QString programFolder() {
    return QDir::toNativeSeparators(QFileInfo(services().programFilePath()).absolutePath());
}

QString programBaseName() {
    return QFileInfo(services().programFilePath()).completeBaseName();
}

double twipsPerPixel() {
    // 1440 twips to the inch: 96 dpi gives 15, 144 dpi gives 10.
    return 1440.0 / services().logicalDpi();
}

QSize primaryScreenTwips() {
    const QSize px = services().primaryScreenPixels();
    const double tpp = twipsPerPixel();
    // Each side is rounded on its own: 1920×1080 at 96 dpi gives 28800×16200.
    return QSize(qRound(px.width() * tpp), qRound(px.height() * tpp));
}

QList<QRect> screensTwips() {
    const double tpp = twipsPerPixel();
    QList<QRect> screens;
    for (const QRect& px : services().screenGeometries())
        screens.append(QRect(qRound(px.x() * tpp), qRound(px.y() * tpp), qRound(px.width() * tpp),
                             qRound(px.height() * tpp)));
    return screens;
}

bool SystemServices::canConvertCp932() const {
    return cp932Available();
}

} // namespace platform
