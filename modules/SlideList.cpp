/*
 * Builds the slide list from one chosen picture and supplies the file-dialog, drop and error-box
 * pieces around it. fbGetShowFile() lists the folder's pictures of the chosen extension, then,
 * with SubFolder on, those below it through listPicturesBelow(). Only on success does it write
 * sFile, gnShowNo, gsShowFolder and RootPath and bump gnListBuilds, which tells the show that a
 * new list exists.
 */
#include "SlideList.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "DirSearch.h"
#include "Files.h"
#include "Services.h"
#include "mdlComCtrlFile.h"
#include "mdlComCtrlString.h"
#include "mdlComDebug.h"
#include "mdlSlideDef.h"
#include "mdlSlideSys.h"

using platform::kSep;

namespace {
void warn(const QString& text, const QString& title) {
    platform::services().messageBox(
        {text, title, platform::MsgIcon::Warning, platform::MsgButtons::Ok});
}

// Appends the pictures of every folder below `folder` that the listing goes into, depth first:
// each folder's own pictures, then its folders, in the order the search gives names. They are
// named by their path from the top folder, `prefix` being that of `folder`.
void listPicturesBelow(const QString& folder, const QString& prefix, const QString& suffix,
                       qint32& count, QStringList& list) {
    for (const QString& sub : platform::findFolders(folder)) {
        const QString path = folder + kSep + sub;
        // Entries carry their path from the top folder, so gsShowFolder joined with an entry names
        // the file.
        const QString relative = prefix.isEmpty() ? sub : prefix + kSep + sub;
        QStringList names;
        fbGetPicFiles(path + kSep + QStringLiteral("*.") + suffix, count, names);
        for (const QString& name : std::as_const(names))
            list << relative + kSep + name;
        // Recursing after the folder's own files makes the order depth first.
        listPicturesBelow(path, relative, suffix, count, list);
    }
}
} // namespace

bool fbGetShowFile(const QString& hsFilePath) {
    try {
        gDebugLog(4, QStringLiteral("fbGetShowFile() Start. hsFilePath=") + hsFilePath);
        QString drive, folder, file;
        fbSplitPath(hsFilePath, drive, folder, file);
        gDebugLog(2, QStringLiteral("SelDir Drive=[") + drive + QStringLiteral("]Dir[") + folder +
                         QStringLiteral("]File=[") + file + QStringLiteral("]"));
        const QString suffix = fsGetSuffix(file);
        gDebugLog(2, QStringLiteral("SAFIX=") + suffix);

        bool ok = false;
        if (!isSlideExtension(suffix)) {
            warn(QStringLiteral("拡張子が[ ") + kSlideExtensions[0] + QStringLiteral("]か[") +
                     kSlideExtensions[1] + QStringLiteral("]のファイルを選んでください。"),
                 QStringLiteral("ファイル設定エラー"));
        } else {
            qint32 nFNum = 0;
            QStringList list;
            const QString pattern = drive + kSep + folder + kSep + QStringLiteral("*.") + suffix;
            fbGetPicFiles(pattern, nFNum, list);
            // Sub-folder entries follow every file of the top folder.
            if (SlideSettings.SubFolder)
                listPicturesBelow(drive + kSep + folder, QString(), suffix, nFNum, list);
            if (!list.isEmpty()) {
                // Without a match for the chosen name, the slide number held before stays, now
                // applied to the new list.
                qint32 showNo = gnShowNo;
                for (qint32 ni = 0; ni < list.size(); ++ni) {
                    if (list[ni] == file)
                        showNo = ni;
                    gDebugLog(2, QStringLiteral("nFNum=") + QString::number(nFNum) +
                                     QStringLiteral("/sFile(ni)=") + list[ni]);
                }
                // The globals are written together only here, after the list is whole. A rejected
                // extension, an empty listing or an exception leaves the shown list as it was.
                sFile = list;
                gnShowNo = showNo;
                gsShowFolder = drive + kSep + folder;
                // The counter differs for each list built, so a random order made for an older
                // list with the same folder and count is not reused.
                ++gnListBuilds;
                SlideSettings.RootPath = gsShowFolder;
                ok = true;
            }
        }
        if (ok) {
            gDebugLog(4, QStringLiteral("fbGetShowFile() End."));
            return true;
        }
    } catch (const std::exception&) {
        // falls through to the failure path
    }
    // Any std::exception from the listing ends here as a plain failure, logged like an empty list.
    gDebugLog(4, QStringLiteral("fbGetShowFile() Err."));
    gDebugLog(4, QStringLiteral("fbGetShowFile() End."));
    return false;
}

// Where the file dialog opens: `folder`, else its nearest parent that exists, else the
// documents folder, else the home folder. A dialog asked for a folder that is not there opens
// somewhere else with the missing name typed into its file-name box.
QString fileDialogFolder(const QString& folder) {
    // For /photos/a/b where only /photos exists, the loop tries /photos/a/b and then /photos/a,
    // and returns /photos.
    for (QString f = folder; !f.isEmpty();) {
        if (QFileInfo(f).isDir())
            return f;
        const QString parent = QFileInfo(f).path();
        // A root is its own parent and a bare name's parent is ".", so the climb stops there
        // instead of looping.
        if (parent == f || parent == QLatin1String("."))
            break;
        f = parent;
    }
    const QString documents = platform::services().specialFolder(platform::kFolderDocuments);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

platform::OpenFileRequest slideFileRequest() {
    platform::OpenFileRequest request;
    request.title = QStringLiteral("読み込むファイルを選択してください。");
    request.initialFolder = fileDialogFolder(SlideSettings.RootPath);
    // One filter per extension, with the name upper-cased: jpg would give "JPG 形式 (*.jpg)".
    for (const QString& ext : kSlideExtensions)
        request.nameFilters << ext.toUpper() + QStringLiteral(" 形式 (*.") + ext +
                                   QStringLiteral(")");
    return request;
}

QStringList droppedFiles(const QMimeData* mime) {
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls()) {
        // One non-local address empties the whole result, so a mixed drop is refused rather than
        // taken in part.
        if (!url.isLocalFile())
            return {};
        files << QDir::toNativeSeparators(platform::localFilePath(url));
    }
    return files;
}

void showPictureError(const QString& name) {
    // The slide's name and the show folder go on two lines, joined by CR LF.
    platform::services().messageBox(
        {QStringLiteral("表示ファイル「") + platform::displayName(name) +
             QStringLiteral("」を取得できませんでした。") + QStringLiteral("\r\n") +
             QStringLiteral("表示フォルダ「") + platform::displayName(gsShowFolder) +
             QStringLiteral("」を確認してください。"),
         QStringLiteral("エラー"), platform::MsgIcon::Critical, platform::MsgButtons::Ok});
}
