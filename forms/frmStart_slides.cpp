// frmStart: the slide list, the slideshow control and the picture display.
#include <utility>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include "Error.h"
#include "EventGuard.h"
#include "Files.h"
#include "GetImage.h"
#include "MainLayout.h"
#include "PictureFit.h"
#include "Services.h"
#include "SlideShow.h"
#include "StartupTrace.h"
#include "Twips.h"
#include "frmStart.h"
#include "mdlComApi.h"
#include "mdlComCtrlFile.h"
#include "mdlComCtrlString.h"
#include "mdlComDebug.h"
#include "mdlComSlideIni.h"
#include "mdlComWinPos.h"
#include "mdlSlideDef.h"
#include "mdlSlideSys.h"

using platform::kSep;

namespace {

QString boolText(bool b) {
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

// Where the file dialog opens: `folder`, else its nearest parent that exists, else the
// documents folder, else the home folder. A dialog asked for a folder that is not there opens
// somewhere else with the missing name typed into its file-name box.
QString existingFolderFor(const QString& folder) {
    for (QString f = folder; !f.isEmpty();) {
        if (QFileInfo(f).isDir())
            return f;
        const QString parent = QFileInfo(f).path();
        if (parent == f || parent == QLatin1String("."))
            break;
        f = parent;
    }
    const QString documents = platform::services().specialFolder(platform::kFolderDocuments);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void warn(const QString& text, const QString& title) {
    platform::services().messageBox(
        {text, title, platform::MsgIcon::Warning, platform::MsgButtons::Ok});
}
} // namespace

// ---- slide list -------------------------------------------------------------------------------

bool frmStart::fbGetShowFile(const QString& hsFilePath) {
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
            if (fbGetPicFiles(pattern, nFNum, list) && !list.isEmpty()) {
                qint32 showNo = gnShowNo;
                for (qint32 ni = 0; ni < list.size(); ++ni) {
                    if (list[ni] == file)
                        showNo = ni;
                    gDebugLog(2, QStringLiteral("nFNum=") + QString::number(nFNum) +
                                     QStringLiteral("/sFile(ni)=") + list[ni]);
                }
                sFile = list;
                gnShowNo = showNo;
                gsShowFolder = drive + kSep + folder;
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
    gDebugLog(4, QStringLiteral("fbGetShowFile() Err."));
    gDebugLog(4, QStringLiteral("fbGetShowFile() End."));
    return false;
}

void frmStart::mnuFileRed_Click() {
    gDebugLog(4, QStringLiteral("mnuFileRed_Click() Start."));
    try {
        if (SlideSettings.RootPath.isEmpty())
            SlideSettings.RootPath = gsGetSpecialFolder(qintptr(0), platform::kFolderDocuments);
        platform::OpenFileRequest request;
        request.title = QStringLiteral("読み込むファイルを選択してください。");
        request.initialFolder = existingFolderFor(SlideSettings.RootPath);
        for (const QString& ext : kSlideExtensions)
            request.nameFilters << ext.toUpper() + QStringLiteral(" 形式 (*.") + ext +
                                       QStringLiteral(")");
        const QString path = platform::services().openFileDialog(request);
        if (path.isEmpty())
            return;
        if (fbGetShowFile(path)) {
            fCtrlSlideShow(true);
        } else {
            gDebugLog(4, QStringLiteral("mnuFileRed_Click() Err."));
            fCtrlSlideShow(false);
        }
        gDebugLog(4, QStringLiteral("mnuFileRed_Click() End."));
    } catch (const std::exception&) {
        gDebugLog(4, QStringLiteral("mnuFileRed_Click() Err."));
        fCtrlSlideShow(false);
        gDebugLog(4, QStringLiteral("mnuFileRed_Click() End."));
    }
}

void frmStart::imgViewer_OLEDragDrop(const QMimeData* mime) {
    gDebugLog(4, QStringLiteral("imgViewer_OLEDragDrop() Start."));
    try {
        QStringList files;
        if (mime && mime->hasUrls()) {
            for (const QUrl& url : mime->urls()) {
                if (!url.isLocalFile()) {
                    files.clear();
                    break;
                }
                files << QDir::toNativeSeparators(platform::localFilePath(url));
            }
        }
        if (files.isEmpty()) {
            gDebugLog(4, QStringLiteral("imgViewer_OLEDragDrop() End."));
            return;
        }
        if (files.size() > 1) {
            warn(QStringLiteral("複数ファイルの指定はできません。"), QStringLiteral("設定エラー"));
        } else if (fbGetShowFile(files.first())) {
            fCtrlSlideShow(true);
            gDebugLog(4, QStringLiteral("imgViewer_OLEDragDrop() End."));
            return;
        }
    } catch (const std::exception&) {
        // ends as a failed build
    }
    gDebugLog(4, QStringLiteral("imgViewer_OLEDragDrop() Err."));
    fCtrlSlideShow(false);
    gDebugLog(4, QStringLiteral("imgViewer_OLEDragDrop() End."));
}

// ---- slideshow control ---------------------------------------------------------------------

void frmStart::fCtrlSlideShow(bool hbStart) {
    gDebugLog(4, QStringLiteral("fCtrlSlideShow() Start hbStart=") + boolText(hbStart));
    setRedraw(false);
    if (hbStart)
        m_show->start(slideTimerPeriodMs());
    else
        m_show->stop();
    const PlayerControls controls = m_show->controls();
    cmdPlayer[0]->setEnabled(controls.start);
    cmdPlayer[1]->setEnabled(controls.stop);
    mnuFile->setEnabled(controls.menus);
    mnuTool->setEnabled(controls.menus);
    // The slide is shown once the show runs, before 前へ and 次へ are enabled: a click in the
    // round of events it lets run finds them as they were.
    if (hbStart)
        fbShowPic(gnShowNo);
    cmdPlayer[2]->setEnabled(controls.previous);
    cmdPlayer[3]->setEnabled(controls.next);
    for (size_t i = 0; i < cmdPlayer.size(); ++i) {
        const bool enabled = cmdPlayer[i]->isEnabled();
        picOn[i]->setVisible(enabled);
        picOff[i]->setVisible(!enabled);
    }
    setRedraw(true);
    gDebugLog(4, QStringLiteral("fCtrlSlideShow() End hbStart=") + boolText(hbStart));
}

void frmStart::cmdPlayer_Click(qint16 Index) {
    gDebugLog(4, QStringLiteral("cmdPlayer_Click() Start index=") + QString::number(Index));
    switch (Index) {
    case 0:
        fCtrlSlideShow(true);
        break;
    case 1:
        fCtrlSlideShow(false);
        break;
    case 3:
        SlideShow::step(+1);
        fbShowPic(gnShowNo);
        fCtrlSlideShow(false);
        break;
    case 2:
        SlideShow::step(-1);
        fbShowPic(gnShowNo);
        fCtrlSlideShow(false);
        break;
    default:
        break;
    }
    gDebugLog(4, QStringLiteral("cmdPlayer_Click() End index=") + QString::number(Index));
}

void frmStart::tmrSlideShow_Timer() {
    gDebugLog(4,
              QStringLiteral("tmrSlideShow_Timer() Start gnShowNo=") + QString::number(gnShowNo));
    SlideShow::step(+1);
    if (!fbShowPic(gnShowNo))
        fCtrlSlideShow(false);
    gDebugLog(4, QStringLiteral("tmrSlideShow_Timer() End gnShowNo=") + QString::number(gnShowNo));
}

// ---- picture display -----------------------------------------------------------------------

bool frmStart::fbShowPic(qint32& hnPicNo) {
    QString name;
    try {
        gDebugLog(4, QStringLiteral("fbShowPic() Start　hnPicNo=") + QString::number(hnPicNo));
        // Nothing to show yet: fail quietly, touching nothing.
        if (sFile.isEmpty()) {
            gDebugLog(4, QStringLiteral("fbShowPic() End"));
            return false;
        }
        hnPicNo = SlideShow::wrapped(hnPicNo, SlideShow::count());
        name = sFile[hnPicNo];
        const QString path = SlideShow::path(hnPicNo);
        gDebugLog(3, QStringLiteral("SlideShow_File=[") + path + QStringLiteral("]"));

        imgViewer->hide();
        fSetPicSize(path, 3);
        const TwipsRect box = twipsOf(imgViewer);
        imgViewer->setPicture(m_area->picture(path, display::boxPixelSize(box.Width, box.Height,
                                                                          platform::twipsPerPixel(),
                                                                          devicePixelRatioF())));
        imgViewer->show();
        imgViewer->repaint();
        lblCnt->setText(QString::number(hnPicNo + 1) + QStringLiteral(" / ") +
                        QString::number(SlideShow::count()));
        m_area->shown(lblCnt->text());
        QCoreApplication::processEvents();
        gDebugLog(4, QStringLiteral("fbShowPic() End"));
        return true;
    } catch (const std::exception&) {
        gDebugLog(4, QStringLiteral("fbShowPic() Err"));
        // The show pauses while the box is open: a modal box lets timer ticks through, and each
        // would show the next slide behind it and open a box of its own. The tick that failed
        // stops the show once the box is closed; any other caller finds it running on.
        const bool running = tmrSlideShow->isActive();
        tmrSlideShow->stop();
        platform::services().messageBox(
            {QStringLiteral("表示ファイル「") + platform::displayName(name) +
                 QStringLiteral("」を取得できませんでした。") + QStringLiteral("\r\n") +
                 QStringLiteral("表示フォルダ「") + platform::displayName(gsShowFolder) +
                 QStringLiteral("」を確認してください。"),
             QStringLiteral("エラー"), platform::MsgIcon::Critical, platform::MsgButtons::Ok});
        if (running && !m_unloaded)
            tmrSlideShow->start();
        gDebugLog(4, QStringLiteral("fbShowPic() End"));
        return false;
    }
}

void frmStart::fSetPicSize(const QString& hsPath, qint32 hnType) {
    // The header is read once: its size and its orientation.
    const MeasuredPicture measured = measurePicture(hsPath, hnType);
    const ImageInfo& info = measured.info;
    gDebugLog(4, QStringLiteral("[GetImagSize]　Width=[") + QString::number(info.Width) +
                     QStringLiteral("]/Height=[") + QString::number(info.Height) +
                     QStringLiteral("]/BPP=[") + QString::number(info.BPP) + QStringLiteral("]"));
    const TwipsRect area = twipsOf(fraImgArea);
    const float AW = area.Width;
    const float AH = area.Height;
    gDebugLog(4, QStringLiteral("[GetFieldSize1]　Width=[") + formatSingle(AW) +
                     QStringLiteral("]/Height=[") + formatSingle(AH) + QStringLiteral("]"));
    const PictureBox fit = fitShownPicture(info, measured.orientation, AW, AH);
    TwipsRect box = twipsOf(imgViewer);
    gDebugLog(4, QStringLiteral("[GetFieldSize2Bef]　Width=[") + formatSingle(box.Width) +
                     QStringLiteral("]/Height=[") + formatSingle(box.Height) + QStringLiteral("]"));
    box.Height = fit.Height;
    box.Width = fit.Width;
    box.Left = (AW - box.Width) / 2;
    box.Top = (AH - box.Height) / 2;
    setTwips(imgViewer, box);
    // Drawn at least a pixel high and wide: a 65000 x 20 panorama fits in less than a row.
    imgViewer->resize(imgViewer->size().expandedTo(QSize(1, 1)));
    const TwipsRect after = twipsOf(imgViewer);
    gDebugLog(4, QStringLiteral("[GetFieldSize2Aft]　Width=[") + formatSingle(after.Width) +
                     QStringLiteral("]/Height=[") + formatSingle(after.Height) +
                     QStringLiteral("]/Left=[") + formatSingle(after.Left) +
                     QStringLiteral("]/Top=[") + formatSingle(after.Top) + QStringLiteral("]"));
}

// ---- full screen --------------------------------------------------------------------------

void frmStart::enterFullScreen() {
    if (m_unloaded)
        return;
    m_area->enterFullScreen(screen(), lblCnt->text());
}

void frmStart::leaveFullScreen() {
    if (!presentation())
        return;
    m_area->leaveFullScreen();
    activateWindow();
}

void frmStart::presentationKeyPressed(PresentationKey key) {
    // A key held down repeats faster than large pictures decode, and each step lets pending
    // events run once its picture is on screen: the next key would step inside that step, and
    // so on, each level holding its pictures until all return. A key that comes during a step
    // waits instead, replacing any key already waiting, and acts once the step is done.
    if (m_keyStepping) {
        m_pendingKey = key;
        return;
    }
    m_keyStepping = true;
    const auto done = qScopeGuard([this] {
        m_keyStepping = false;
        if (m_pendingKey != PresentationKey::None)
            QTimer::singleShot(0, this, [this] {
                const PresentationKey next = std::exchange(m_pendingKey, PresentationKey::None);
                if (presentation() && !m_unloaded)
                    guarded("presentationKey", [&] { presentationKeyPressed(next); });
            });
    });
    // Each key is its button: it acts only when the button is enabled, through its handler.
    const auto press = [this](qint16 index) {
        if (!cmdPlayer[size_t(index)]->isEnabled())
            return false;
        cmdPlayer_Click(index);
        return true;
    };
    switch (key) {
    case PresentationKey::Next:
    case PresentationKey::Previous:
        if (press(key == PresentationKey::Next ? 3 : 2) && presentation())
            presentation()->flashCounter();
        break;
    case PresentationKey::StartOrStop:
        if (!press(0))
            press(1);
        break;
    case PresentationKey::Leave: // comes as leaveRequested()
    case PresentationKey::None:
        break;
    }
}
