#pragma once
// A slide's picture fading in over the one before: how far the fade has come, a frame at each
// refresh of the screen while it runs, and the picture that fades out under the new one.
//
// Threads: user-interface thread only.
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QTimer>
#include <QWidget>

class QPainter;
class QScreen;

// How long a fade lasts in a show that steps every `periodMs`: about 300 ms, never more than a
// third of the period, so that the shortest interval still shows every picture whole for most
// of its time.
int fadeDurationMs(int periodMs);

class Crossfade : public QObject {
    Q_OBJECT
public:
    explicit Crossfade(QObject* parent = nullptr);

    // Starts a fade of `durationMs`, its frames coming at the refresh rate of `screen` (60 Hz
    // when it has none).
    void start(int durationMs, const QScreen* screen);
    // Ends a running fade at once; true when one was running.
    bool finish();
    bool isRunning() const { return m_ticks.isActive(); }
    // How far the new picture has come in, from 0 to 1; 1 when no fade runs. It follows the
    // clock, so a late frame does not make the fade longer.
    qreal progress() const;
    int frameIntervalMs() const { return m_ticks.interval(); }

Q_SIGNALS:
    // A frame is due, or the fade has ended: paint again.
    void frame();

private:
    QTimer m_ticks;
    QElapsedTimer m_clock;
    int m_durationMs = 0;
};

// Paints the picture `old`, shown at `oldRect`, as a fade at `progress` leaves it: whole where
// the new picture at `newRect` covers it (the new one is then painted over it with the opacity
// `progress`), fading out into what is below it elsewhere.
void paintFadingOut(QPainter& painter, const QImage& old, const QRect& oldRect,
                    const QRect& newRect, qreal progress);

// The window's picture that fades out: a layer of the picture area under the picture box, over
// the whole area, that mouse clicks and drops go through.
class FadingPicture : public QWidget {
    Q_OBJECT
public:
    FadingPicture(QWidget* area, const Crossfade& fade);
    // Shows `old` at `oldRect` of the area, fading out as the new picture comes in at `newRect`.
    void fadeOut(const QImage& old, const QRect& oldRect, const QRect& newRect);
    // A frame of the fade: only the part around the new picture changes here (the picture box
    // paints the rest).
    void frame();
    // Hides it and lets the picture go.
    void letGo();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const Crossfade& m_fade;
    QImage m_old;
    QRect m_oldRect, m_newRect;
};
