#pragma once
// The slideshow screen: its handlers and routines. Start-up and shutdown, the layout, the menus,
// the slide list's handlers, the show's handlers and the picture display; the show's state is
// SlideShow's, the pictures are PictureArea's, the window's place is WindowPlacement's.
#include <array>
#include <memory>

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "PictureArea.h"
#include "frmStartControls.h"

class QAction;
class SlideShow;
class WindowPlacement;
class QMenu;
class QMimeData;

class frmStart : public QMainWindow, public frmStartControls {
    Q_OBJECT
public:
    // `pictures` may come with a decode already under way (start-up); by default the window
    // makes its own, reading two slides ahead.
    explicit frmStart(std::unique_ptr<display::PictureCache> pictures = nullptr);
    ~frmStart() override;

    // The pictures of the slides, read ahead and on screen.
    display::PictureCache& pictures() { return m_area->cache(); }

    // The load handler. False when start-up ended on a failure path: the form has then been
    // unloaded (its shutdown ran) and must not be shown.
    bool Form_Load();
    // The unload handler: runs once, whichever way the window closes.
    void Form_Unload();
    bool isUnloaded() const { return m_unloaded; }

    // The controls are frmStartControls's; the timers are the show's and the picture area's.
    QTimer* tmrSlideShow = nullptr;
    // Reading ahead waits until the window is on screen and its size has been still a moment
    // (a drag of the frame delivers a new size every 20-100 ms); this times the wait.
    QTimer* tmrReadAhead = nullptr;

    // The client area (below the menu bar), in twips.
    float clientWidthTwips() const;
    float clientHeightTwips() const;

    // Routines of the window.
    void fInitForm();
    void fSetTimer();
    bool fbSaveSlideIni();
    void Form_Resize();
    void cmdEnd_Click();
    void mnuEnd_Click();
    void mnuOption_Click();
    void mnuFileRed_Click();
    void imgViewer_OLEDragDrop(const QMimeData* mime);
    void fCtrlSlideShow(bool hbStart);
    void cmdPlayer_Click(qint16 Index);
    void tmrSlideShow_Timer();
    bool fbShowPic(qint32& hnPicNo);
    void fSetPicSize(const QString& hsPath, qint32 hnType);

    // The full-screen presentation of the slide list, on the screen the window is on; with no
    // slide list, nothing. Entering and leaving change neither the slide, nor the show, nor
    // the log.
    void enterFullScreen();
    void leaveFullScreen();
    // The open presentation, else null.
    Presentation* presentation() const { return m_area->presentation(); }

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void connectHandlers();
    bool failStart(const QString& text, const char* why);
    void setRedraw(bool on);
    void presentationKeyPressed(PresentationKey key);

    bool load();

    bool m_loading = false;         // in the load handler
    bool m_closeWhenLoaded = false; // the window was closed meanwhile
    QList<QUrl> m_dropWhenLoaded;   // files dropped meanwhile
    bool m_loaded = false;
    bool m_unloaded = false;
    bool m_startFailed = false; // the load handler ended on a failure path
    WindowPlacement* m_placement = nullptr;
    SlideShow* m_show = nullptr; // the show's state and order; its timer is tmrSlideShow
    PictureArea* m_area = nullptr;
    PresentationKeyPacer* m_keys = nullptr;
};
