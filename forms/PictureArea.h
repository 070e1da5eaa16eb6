#pragma once
// The main window's picture area: the slides' pictures for the picture box or the full-screen
// presentation, the cache that holds them, when the neighbours are read ahead, and the decode
// of the first picture that starts before the window exists. The window's handlers fit the box
// (the layout's rule) and ask here for "this picture, this box".
//
// Threads: user-interface thread only; the decodes run on the cache's workers.
#include <memory>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "Crossfade.h"
#include "PictureCache.h"
#include "Presentation.h"
#include "ReadAhead.h"

class QTimer;
class SlideShow;

// The main window's caption; window positions are stored under it.
inline const QString kMainWindowCaption = QStringLiteral("スライド画面");

// The image control: draws its picture stretched to its own size, no border.
class ImageBox : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }
    // Below 1 while the picture fades in over the one before (drawn under it).
    void setPictureOpacity(qreal opacity);
    qreal opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage m_picture;
    qreal m_opacity = 1;
    bool m_paintedOnce = false;
};

class PictureArea : public QObject {
    Q_OBJECT
public:
    // `window` shows the pictures in `box`, which lies in `frame` (the picture area, placed in
    // twips); `show` is the show, whose order the read-ahead follows. `cache` may come with the
    // first picture's decode under way; by default the area makes its own, reading two slides
    // ahead.
    PictureArea(QWidget* window, QWidget* frame, ImageBox* box, SlideShow* show,
                std::unique_ptr<display::PictureCache> cache = nullptr);
    ~PictureArea() override;

    // Called first thing in main(), before the application object exists: starts decoding the
    // picture named on `commandLine` for the box the stored window rectangle will give it, so
    // that the decode runs while the program starts. Never throws.
    static void readAheadFirstPicture(display::PictureCache& pictures,
                                      const QString& commandLine) noexcept;

    // Fits the picture box to the picture of `path` (read with GetImage's `type`) and centres
    // it in the area, as the layout's rule has it. Throws as the header reader.
    void fitBox(const QString& path, qint32 type);
    // The picture of the slide `path` for the picture box's size in device pixels `box`; with
    // the presentation open, decoded for the screen and shown there as well. Held, read ahead,
    // resampled, or decoded here with the next slide started beside it. Throws as the loader.
    // With Fade on, a new slide fades in over the one on screen (the box is already where the
    // new picture goes); a slide asked for during a fade ends that fade and comes at once.
    QImage picture(const QString& path, QSize box);
    // Start-up, with the picture of `path` still decoding: the window goes on screen with its
    // menus, buttons and counter, and paints meanwhile; returns once the picture is decoded.
    // Events other than the user's input run (see waitingForFirstPicture()), and the window's
    // size may change (the window manager frames it): its box is measured after this.
    // Nothing when the window is on screen or nothing decodes ahead.
    void showWhileFirstPictureDecodes(const QString& path);
    // True while showWhileFirstPictureDecodes() waits, the window on screen: a tick, a close or
    // a drop then must wait for the picture.
    bool waitingForFirstPicture() const { return m_waitingForFirst; }
    // The slide is on screen with `counter`: the presentation shows it too, and the neighbours
    // are read ahead once the window is on screen and its size has been still a moment.
    void shown(const QString& counter);

    // While the size of a window on screen changes, the pictures are resampled from what is
    // held, not decoded; one made coarse is decoded again once the size has settled.
    class Resizing {
    public:
        explicit Resizing(PictureArea& area);
        ~Resizing();
        Resizing(const Resizing&) = delete;
        Resizing& operator=(const Resizing&) = delete;

    private:
        PictureArea& m_area;
        bool m_was;
    };

    // The full-screen presentation of the slide shown, with its `counter`, on `screen`; nothing
    // without a slide.
    void enterFullScreen(QScreen* screen, const QString& counter);
    void leaveFullScreen();
    Presentation* presentation() const { return m_presentation; }

    // The window is closing: calls everything off.
    void windowClosing();
    // The fade between two slides, while it runs.
    const Crossfade& fade() const { return *m_fade; }

    display::PictureCache& cache() { return *m_cache; }
    // Times the wait before reading ahead (a drag of the frame delivers a new size every
    // 20-100 ms; the window must be on screen).
    QTimer* settleTimer() const { return m_settle; }

Q_SIGNALS:
    // From the presentation: leave it, or a key for the show.
    void leaveRequested();
    void keyCommand(PresentationKey key);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    display::SlideView slideView() const;
    display::AreaView areaView() const;
    QSize boxPixels() const;
    bool hasSlide() const;
    void readAheadWhenSettled();
    void settled();
    bool endFade();
    void fadeFrame();

    QWidget* m_window;
    QWidget* m_frame;
    ImageBox* m_box;
    SlideShow* m_show;
    std::unique_ptr<display::PictureCache> m_cache;
    display::ReadAhead m_readAhead;
    QTimer* m_settle = nullptr;
    bool m_resizing = false;
    bool m_readAheadAfterPaint = false; // put off until the first picture is on screen
    bool m_waitingForFirst = false;
    bool m_framePainted = false; // for the start-up trace
    bool m_firstTraced = false;  // the first picture's line of the start-up trace written
    double m_firstAskedMs = -1;  // when it was first asked for, waited for or decoded
    bool m_closed = false;
    QPointer<Presentation> m_presentation;
    // The slide on screen since shown() (invalid while the next one is being asked for, and
    // after one that failed): where a fade starts from.
    struct OnScreen {
        QString path;
        QRect rect; // of the picture box in the area
        bool valid = false;
    } m_onScreen;
    QString m_asked; // the slide asked for last
    Crossfade* m_fade = nullptr;
    FadingPicture* m_fadingOut = nullptr;
};
