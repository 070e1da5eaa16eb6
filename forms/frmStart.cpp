// frmStart: the window's handlers and routines: start-up and shutdown, the layout, the menus
// and exit, the slide list's handlers, the show's handlers and the picture display.
#include "frmStart.h"

#include <cstdio>
#include <utility>

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QTimer>
#include <QWindow>

#include "ButtonKeys.h"
#include "Error.h"
#include "EventGuard.h"
#include "Files.h"
#include "LoadedForms.h"
#include "MainLayout.h"
#include "Services.h"
#include "SlideList.h"
#include "SlideShow.h"
#include "StartupTrace.h"
#include "Twips.h"
#include "WindowPlacement.h"
#include "frmOption.h"
#include "mdlComApi.h"
#include "mdlComCtrlFile.h"
#include "mdlComCtrlString.h"
#include "mdlComDebug.h"
#include "mdlComFunction.h"
#include "mdlComSlideIni.h"
#include "mdlComWinPos.h"
#include "mdlSlideDef.h"
#include "mdlSlideSys.h"

using platform::kSep;
using namespace layout;

// ---- construction --------------------------------------------------------------------------

frmStart::frmStart(std::unique_ptr<display::PictureCache> pictures) {
    setObjectName(QStringLiteral("frmStart"));
    setWindowTitle(kMainWindowCaption);
    setWindowIcon(QIcon(QStringLiteral(":/icon.png")));
    setupControls(this);
    m_placement = new WindowPlacement(this, kMainWindowCaption, WindowPlacement::Keeps::Rectangle);
    m_placement->setMinimumOuterTwips(kMinOuterWidth, kMinOuterHeight);
    connectHandlers();
    clickButtonsOnEnter(this);
    registerLoadedForm(this);

    m_area = new PictureArea(this, fraImgArea, imgViewer, m_show, std::move(pictures));
    tmrReadAhead = m_area->settleTimer();
    connect(m_area, &PictureArea::leaveRequested, this,
            [this] { guarded("leaveFullScreen", [&] { leaveFullScreen(); }); });
    m_keys = new PresentationKeyPacer(
        this,
        [this](PresentationKey key) {
            guarded("presentationKey", [&] { presentationKeyPressed(key); });
        },
        [this] { return presentation() && !m_unloaded; });
    connect(m_area, &PictureArea::keyCommand, m_keys, &PresentationKeyPacer::press);
}

frmStart::~frmStart() {
    unregisterLoadedForm(this);
}

// Each control's event goes to the handler of its name, explicitly, and never lets an
// exception out.
void frmStart::connectHandlers() {
    centralWidget()->installEventFilter(this); // its size runs the layout
    fraImgArea->installEventFilter(this);      // a double click opens the full screen
    imgViewer->installEventFilter(this);
    for (int i = 0; i < int(cmdPlayer.size()); ++i)
        connect(cmdPlayer[i], &QPushButton::clicked, this,
                [this, i] { guarded("cmdPlayer_Click", [&] { cmdPlayer_Click(qint16(i)); }); });
    connect(cmdEnd, &QPushButton::clicked, this,
            [this] { guarded("cmdEnd_Click", [&] { cmdEnd_Click(); }); });
    connect(mnuFileRed, &QAction::triggered, this,
            [this] { guarded("mnuFileRed_Click", [&] { mnuFileRed_Click(); }); });
    connect(mnuEnd, &QAction::triggered, this,
            [this] { guarded("mnuEnd_Click", [&] { mnuEnd_Click(); }); });
    connect(mnuOption, &QAction::triggered, this,
            [this] { guarded("mnuOption_Click", [&] { mnuOption_Click(); }); });
    connect(actFullScreen, &QAction::triggered, this,
            [this] { guarded("enterFullScreen", [&] { enterFullScreen(); }); });

    m_show = new SlideShow(this);
    tmrSlideShow = m_show->timer(); // created stopped
    // While the load handler shows the first picture, with the window already on screen, a
    // tick waits for the next one, and a drop for the picture to be shown: a tick due just as
    // the picture came would otherwise run in fbShowPic's closing round of events and step to
    // the next slide inside the first.
    connect(tmrSlideShow, &QTimer::timeout, this, [this] {
        if (!m_loading && !m_area->waitingForFirstPicture())
            guarded("tmrSlideShow_Timer", [&] { tmrSlideShow_Timer(); });
    });
    connect(fraImgArea, &DropFrame::dropped, this, [this](const QMimeData* mime) {
        if (m_loading) {
            m_dropWhenLoaded = mime->urls();
            return;
        }
        guarded("imgViewer_OLEDragDrop", [&] { imgViewer_OLEDragDrop(mime); });
    });
}

float frmStart::clientWidthTwips() const {
    return pixelsToTwips(centralWidget()->width());
}
float frmStart::clientHeightTwips() const {
    return pixelsToTwips(centralWidget()->height());
}

// The window's automatic redraw concerns only what the form draws on itself, which is nothing
// here: its controls paint themselves, and Qt batches their moves until the event loop runs.
// Turning the window's updates off instead froze every control under a message box.
void frmStart::setRedraw(bool) {}

// ---- start-up and shutdown ---------------------------------------------------------------------

// A start that fails says why in the 起動エラー box (unless `text` is empty), writes nothing of
// the user's, and unloads the form.
bool frmStart::failStart(const QString& text, const char* why) {
    if (why)
        std::fprintf(stderr, "pixelion: start-up failed: %s\n", why);
    m_startFailed = true;
    if (!text.isEmpty())
        platform::services().messageBox({text, QStringLiteral("起動エラー"),
                                         platform::MsgIcon::Warning, platform::MsgButtons::Ok});
    Form_Unload();
    return false;
}

bool frmStart::Form_Load() {
    const bool loaded = load();
    if (loaded && m_closeWhenLoaded) {
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    } else if (loaded && !m_dropWhenLoaded.isEmpty()) {
        QMetaObject::invokeMethod(
            this,
            [this, urls = m_dropWhenLoaded] {
                QMimeData mime;
                mime.setUrls(urls);
                guarded("imgViewer_OLEDragDrop", [&] { imgViewer_OLEDragDrop(&mime); });
            },
            Qt::QueuedConnection);
    }
    m_dropWhenLoaded.clear();
    return loaded;
}

// The load handler itself. The window may be on screen before it ends (its first picture
// decoding): a close or a drop meanwhile is kept for when it has ended.
bool frmStart::load() {
    const QScopedValueRollback loading(m_loading, true);
    // Without the code page every settings file would read as empty and be replaced by the
    // default copy: say so and touch nothing.
    if (!platform::services().canConvertCp932())
        return failStart(
            QStringLiteral("文字コード（シフトJIS）を変換できないため起動できません。\r\n"
                           "QtのICU対応（libicu）を確認してください。"),
            "Qt cannot convert code page 932");
    bool loaded = gbLoadSlideIni();
    if (!loaded && gbCpLocalIni())
        loaded = gbLoadSlideIni();
    if (!loaded)
        return failStart(
            QStringLiteral("設定情報を取得できませんでした。INIファイルを確認してください。"),
            nullptr);
    m_loaded = true;

    try {
        QString user, folder;
        qint32 pid = 0;
        gGetUserInfo(user, pid, folder);
        gDebugLog(97, QString(), qint16(SlideSettings.DbgLevel), user, SlideSettings.LogKeepCount,
                  pid, folder);
        if (!SlideSettings.IniBackupPath.isEmpty())
            gDebugLog(1,
                      QStringLiteral("Slide.INIを読み込めなかったため既定の設定に置き換えました。"
                                     "元のファイル=[") +
                          SlideSettings.IniBackupPath + QStringLiteral("]"));

        m_placement->restore();
        // The move runs the layout, as on Windows, though the window is not shown yet: the
        // picture of the command line is then fitted into the area it will have.
        if (layout())
            layout()->activate();
        Form_Resize();

        fInitForm();

        const QString sendTo = gsGetSpecialFolder(qintptr(0), platform::kFolderSendTo);
        gDebugLog(2, QStringLiteral("GetSendToPath SendTo=[") + sendTo + QStringLiteral("]"));

        const QString command = platform::services().commandLine();
        gDebugLog(2, QStringLiteral("GetCommandStrig Command=[") + command + QStringLiteral("]"));
        if (!command.isEmpty() && fbGetShowFile(command))
            fCtrlSlideShow(true);
    } catch (const LogWriteError& e) {
        // Started from a menu or a file manager, the user would otherwise see nothing at all.
        return failStart(
            QStringLiteral("ログを書き込めないため起動できません。\r\nログフォルダ「") + e.folder +
                QStringLiteral("」を確認してください。\r\n") + e.reason,
            e.what());
    } catch (const std::exception& e) {
        return failStart(QString(), e.what());
    }
    return true;
}

void frmStart::Form_Unload() {
    if (m_unloaded)
        return;
    m_unloaded = true;
    tmrSlideShow->stop();
    m_area->windowClosing();
    try {
        // A window that start-up never placed has no rectangle of the user's to remember, and
        // a start that failed writes nothing: the user's files stay as they were.
        if (m_placement->isPlaced() && !m_startFailed)
            m_placement->store();
        // Without loaded settings there is nothing to write back, and writing would replace
        // the user's usable entries with empty ones.
        if (m_loaded && !m_startFailed && !fbSaveSlideIni())
            gDebugLog(2, QStringLiteral("[ERR] WrightINI"));

        const QList<QWidget*> forms = loadedForms();
        for (qsizetype i = forms.size() - 1; i >= 0; --i) {
            if (forms[i] != this)
                forms[i]->close();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pixelion: shutdown: %s\n", e.what());
    }
    try {
        gDebugLog(99, QString());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pixelion: end of log: %s\n", e.what());
    }
}

void frmStart::closeEvent(QCloseEvent* e) {
    if (m_loading) {
        m_closeWhenLoaded = true;
        e->ignore();
        return;
    }
    Form_Unload();
    e->accept();
}

void frmStart::fInitForm() {
    mnuVerVal->setText(gsGetVersion());
    imgViewer->hide(); // stretches its picture, no border
    fraImgArea->setFrameStyle(QFrame::Box | QFrame::Plain);
    fraImgArea->setAcceptsDrops(true);
    fSetTimer();
    for (int i = 0; i < int(cmdPlayer.size()); ++i) {
        cmdPlayer[i]->setEnabled(false);
        picOn[i]->hide();
        picOff[i]->show();
    }
    lblCnt->setText(QStringLiteral("0") + QStringLiteral(" / ") + QStringLiteral("0"));
}

void frmStart::fSetTimer() {
    tmrSlideShow->stop();
    tmrSlideShow->setInterval(slideTimerPeriodMs());
}

bool frmStart::fbSaveSlideIni() {
    try {
        if (!gbPutIniString(SlideSettings.IniPath, QStringLiteral("RootPath"),
                            platform::programBaseName(), SlideSettings.RootPath))
            return false;
        return gbPutIniString(SlideSettings.IniPath, QStringLiteral("SETUP"),
                              QStringLiteral("Interval"),
                              QString::number(SlideSettings.Interval)) &&
               writeShowSwitches(SlideSettings.IniPath);
    } catch (const std::exception&) {
        return false;
    }
}

// ---- layout --------------------------------------------------------------------------------

bool frmStart::eventFilter(QObject* watched, QEvent* e) {
    if ((watched == fraImgArea || watched == imgViewer) &&
        e->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        guarded("enterFullScreen", [&] { enterFullScreen(); });
        return true;
    }
    if (watched == centralWidget() && e->type() == QEvent::Resize)
        guarded("Form_Resize", [&] { Form_Resize(); });
    return QMainWindow::eventFilter(watched, e);
}

void frmStart::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    // One layout a change, as on Windows: maximising and restoring change the size, and the
    // resize runs the layout; minimising and restoring from it change only the state.
    if (e->type() == QEvent::WindowStateChange &&
        (isMinimized() ||
         static_cast<QWindowStateChangeEvent*>(e)->oldState().testFlag(Qt::WindowMinimized)))
        guarded("Form_Resize", [&] { Form_Resize(); });
}

void frmStart::Form_Resize() {
    setRedraw(false);
    if (isMinimized())
        return; // redraw stays off until the window is restored

    m_placement->keepMinimumOuterSize();

    const MainLayout l = mainLayout(clientWidthTwips(), clientHeightTwips());
    setTwips(lblMsg, l.lblMsg);
    setTwips(lblCnt, l.lblCnt);
    setTwips(fraImgArea, l.fraImgArea);

    if (!imgViewer->isHidden()) {
        // While the user changes the size of a window on screen, the picture is resampled from
        // what is held, not decoded again.
        const PictureArea::Resizing resizing(*m_area);
        fbShowPic(gnShowNo);
    }

    // The re-fit let pending events run, and a nested layout may have run for a newer size:
    // the rest goes where the size is now.
    const MainLayout now = mainLayout(clientWidthTwips(), clientHeightTwips());
    setTwips(fraFunc, now.fraFunc);
    setTwips(cmdEnd, now.cmdEnd);
    for (int i = 0; i < int(cmdPlayer.size()); ++i) {
        const TwipsRect on = twipsOf(picOn[i]);
        const TwipsRect off = twipsOf(picOff[i]);
        setTwips(picOff[i], {on.Left, on.Top, off.Width, off.Height});
    }
    setRedraw(true);
}

// ---- menus and exit ------------------------------------------------------------------------

// Closing is always safe (the unload traps its own errors): the exit commands close even when
// their record cannot be written.
static void logExit(const QString& record) {
    try {
        gDebugLog(4, record);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pixelion: %s %s\n", qPrintable(record), e.what());
    }
}

void frmStart::cmdEnd_Click() {
    logExit(QStringLiteral("cmdEnd_Click()."));
    close();
}

void frmStart::mnuEnd_Click() {
    logExit(QStringLiteral("mnuend_Click()."));
    close();
}

void frmStart::mnuOption_Click() {
    gDebugLog(4, QStringLiteral("mnuOption_Click()."));
    frmOption::load().gfForm_Show();
    fSetTimer();
}

namespace {

QString boolText(bool b) {
    return b ? QStringLiteral("True") : QStringLiteral("False");
}
} // namespace

// ---- slide list -------------------------------------------------------------------------------

void frmStart::mnuFileRed_Click() {
    gDebugLog(4, QStringLiteral("mnuFileRed_Click() Start."));
    try {
        if (SlideSettings.RootPath.isEmpty())
            SlideSettings.RootPath = gsGetSpecialFolder(qintptr(0), platform::kFolderDocuments);
        const QString path = platform::services().openFileDialog(slideFileRequest());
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
        const QStringList files = droppedFiles(mime);
        if (files.isEmpty()) {
            gDebugLog(4, QStringLiteral("imgViewer_OLEDragDrop() End."));
            return;
        }
        if (files.size() > 1) {
            platform::services().messageBox({QStringLiteral("複数ファイルの指定はできません。"),
                                             QStringLiteral("設定エラー"),
                                             platform::MsgIcon::Warning, platform::MsgButtons::Ok});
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
        m_show->start(slideTimerPeriodMs(), SlideSettings.Random);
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
        m_show->step(+1);
        fbShowPic(gnShowNo);
        fCtrlSlideShow(false);
        break;
    case 2:
        m_show->step(-1);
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
    m_show->step(+1);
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

        const QString counter = QString::number(m_show->place(hnPicNo) + 1) +
                                QStringLiteral(" / ") + QString::number(SlideShow::count());
        // At start-up the window goes on screen while its first picture decodes: with the
        // counter it is about to show, and without the box, which is fitted once the window is
        // framed.
        if (!isVisible())
            lblCnt->setText(counter);
        imgViewer->hide();
        m_area->showWhileFirstPictureDecodes(path);
        // Meanwhile the window may change size: the box is fitted again (the picture then is a
        // resample of the one decoded).
        QImage picture;
        QSize area;
        do {
            area = fraImgArea->size();
            fSetPicSize(path, 3);
            const TwipsRect box = twipsOf(imgViewer);
            picture = m_area->picture(path, display::boxPixelSize(box.Width, box.Height,
                                                                  platform::twipsPerPixel(),
                                                                  devicePixelRatioF()));
        } while (fraImgArea->size() != area);
        imgViewer->setPicture(picture);
        imgViewer->show();
        imgViewer->repaint();
        lblCnt->setText(counter);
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
        // On Wayland a window opened over a full-screen one does not get the keyboard: the box
        // would not answer Return or Space. There the presentation is left first.
        if (presentation() && onWayland())
            leaveFullScreen();
        showPictureError(name);
        if (running && !m_unloaded)
            tmrSlideShow->start();
        gDebugLog(4, QStringLiteral("fbShowPic() End"));
        return false;
    }
}

// The box fitted to the picture and centred in the area.
void frmStart::fSetPicSize(const QString& hsPath, qint32 hnType) {
    m_area->fitBox(hsPath, hnType);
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
