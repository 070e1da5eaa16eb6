/*
 * Runs and paints the fade between slides. Crossfade ticks a precise timer at about the screen's
 * refresh interval and emits frame() on each tick. progress() works from an elapsed clock, not
 * from counted ticks. FadingPicture holds the old picture and its rectangle and reads progress
 * from the Crossfade it refers to, which must therefore outlive it. On each frame it repaints only
 * the part outside the new picture.
 */
#include "Crossfade.h"

#include <QPainter>
#include <QRegion>
#include <QScreen>

int fadeDurationMs(int periodMs) {
    // For example, a 600 ms period gives 200 ms and 3000 ms is capped at 300; a negative period
    // gives 0.
    return qBound(0, periodMs / 3, 300);
}

Crossfade::Crossfade(QObject* parent) : QObject(parent) {
    m_ticks.setTimerType(Qt::PreciseTimer);
    connect(&m_ticks, &QTimer::timeout, this, [this] {
        // The tick that reaches the duration stops the timer before emitting, so that last frame
        // already reads progress 1.
        if (m_clock.elapsed() >= m_durationMs)
            m_ticks.stop();
        Q_EMIT frame();
    });
}

void Crossfade::start(int durationMs, const QScreen* screen) {
    // A refresh rate below 1, as an unknown one may report, falls back to 60 Hz.
    const qreal rate = screen && screen->refreshRate() >= 1 ? screen->refreshRate() : 60;
    m_durationMs = durationMs;
    m_clock.start();
    // At 60 Hz, 1000/60 rounds to a 17 ms interval. qMax keeps it at 1 ms or more for rates above
    // 2000 Hz.
    m_ticks.start(qMax(1, qRound(1000 / rate)));
}

bool Crossfade::finish() {
    if (!m_ticks.isActive())
        return false;
    m_ticks.stop();
    Q_EMIT frame();
    return true;
}

qreal Crossfade::progress() const {
    // A stopped timer means the fade has ended or was finished, so the new picture is whole. A
    // zero duration never divides.
    if (!m_ticks.isActive() || m_durationMs <= 0)
        return 1;
    return qMin<qreal>(1, qreal(m_clock.elapsed()) / m_durationMs);
}

void paintFadingOut(QPainter& painter, const QImage& old, const QRect& oldRect,
                    const QRect& newRect, qreal progress) {
    if (old.isNull() || oldRect.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Under the new picture the old one stays whole, so that the two blend into each other
    // rather than into the background; around it, it fades out.
    const QRegion covered = QRegion(oldRect).intersected(newRect);
    const QRegion around = QRegion(oldRect).subtracted(newRect);
    if (!covered.isEmpty()) {
        painter.setClipRegion(covered);
        painter.drawImage(oldRect, old);
    }
    // At progress 1 the surrounding part is fully faded, so it is not drawn at all.
    if (!around.isEmpty() && progress < 1) {
        painter.setClipRegion(around);
        painter.setOpacity(1 - progress);
        painter.drawImage(oldRect, old);
    }
    painter.restore();
}

FadingPicture::FadingPicture(QWidget* area, const Crossfade& fade) : QWidget(area), m_fade(fade) {
    setObjectName(QStringLiteral("fadingPicture"));
    setAttribute(Qt::WA_TransparentForMouseEvents); // clicks and drops go to the area
    hide();
}

void FadingPicture::fadeOut(const QImage& old, const QRect& oldRect, const QRect& newRect) {
    m_old = old;
    m_oldRect = oldRect;
    m_newRect = newRect;
    // The rectangles are in the area's coordinates, so the layer must cover the whole area.
    setGeometry(parentWidget()->rect());
    show();
    update();
}

void FadingPicture::frame() {
    update(QRegion(m_oldRect).subtracted(m_newRect));
}

void FadingPicture::letGo() {
    m_old = QImage();
    hide();
}

void FadingPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFadingOut(painter, m_old, m_oldRect, m_newRect, m_fade.progress());
}
