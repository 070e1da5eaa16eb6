/*
 * The full-screen window paints the picture one to one, centred on black, and cross-fades from the
 * previous picture as fadeFrame() advances the progress. It also draws a counter in the lower
 * right corner, which a hold timer and then a property animation fade out. presentationKey() maps
 * keys to commands: Leave, a double click and a close emit leaveRequested(), and the other
 * commands emit keyCommand(). PresentationKeyPacer runs one key at a time and replays a key that
 * came during a step from the event loop. Pointer movement shows the cursor and flashes the
 * counter, and the idle timer hides the cursor again.
 */
#include "Presentation.h"

#include <cmath>
#include <utility>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScopeGuard>
#include <QScreen>

#include "Crossfade.h"

PresentationKeyPacer::PresentationKeyPacer(QObject* parent,
                                           std::function<void(PresentationKey)> act,
                                           std::function<bool()> wanted)
    : QObject(parent), m_act(std::move(act)), m_wanted(std::move(wanted)) {}

void PresentationKeyPacer::press(PresentationKey key) {
    // A key that comes while m_act runs is only stored, overwriting any key already waiting, so
    // only the latest of a burst acts.
    if (m_stepping) {
        m_pending = key;
        return;
    }
    m_stepping = true;
    // The guard clears m_stepping even if m_act throws. The waiting key is posted with a zero
    // delay, so it runs after the step has returned instead of inside it.
    const auto done = qScopeGuard([this] {
        m_stepping = false;
        if (m_pending != PresentationKey::None)
            QTimer::singleShot(0, this, [this] {
                const PresentationKey next = std::exchange(m_pending, PresentationKey::None);
                // wanted() is asked at replay time, because the state may have changed since the
                // key came.
                if (m_wanted())
                    press(next);
            });
    });
    m_act(key);
}

PresentationKey presentationKey(int key, Qt::KeyboardModifiers modifiers) {
    // KeypadModifier is masked out, so the keypad's keys count as the plain ones. Shift+Right, for
    // example, gives None.
    if ((modifiers & ~Qt::KeypadModifier) != Qt::NoModifier)
        return PresentationKey::None;
    switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        return PresentationKey::Next;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_PageUp:
    case Qt::Key_Backspace:
        return PresentationKey::Previous;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_P:
        return PresentationKey::StartOrStop;
    case Qt::Key_F11:
    case Qt::Key_Escape:
        return PresentationKey::Leave;
    default:
        return PresentationKey::None;
    }
}

Presentation::Presentation(QWidget* owner)
    : QWidget(owner, Qt::Window), m_counterFade(this, "counterOpacity") {
    setObjectName(QStringLiteral("presentation"));
    setWindowTitle(owner ? owner->windowTitle() : QString());
    // Everything is painted here, black included: nothing of the system's background shows.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);

    m_pointerIdle.setSingleShot(true);
    m_pointerIdle.setInterval(kIdleMs);
    connect(&m_pointerIdle, &QTimer::timeout, this, [this] { setCursor(Qt::BlankCursor); });
    m_counterHold.setSingleShot(true);
    m_counterHold.setInterval(kIdleMs);
    // The fade starts from the current opacity, so it stays smooth even when the counter is only
    // partly shown.
    connect(&m_counterHold, &QTimer::timeout, this, [this] {
        m_counterFade.setStartValue(m_counterOpacity);
        m_counterFade.setEndValue(0.0);
        m_counterFade.start();
    });
    m_counterFade.setDuration(kCounterFadeMs);
}

void Presentation::open(QScreen* screen) {
    if (screen) {
        setScreen(screen);
        // Placed on the screen first: a window manager makes a window full screen on the
        // screen the window is on.
        setGeometry(screen->geometry());
    }
    showFullScreen();
    raise();
    activateWindow();
    setFocus();
    m_pointerIdle.start();
}

QSize Presentation::pictureArea() const {
    const QScreen* s = screen();
    if (!s)
        return size();
    // For example, a 1920x1080 logical screen at ratio 1.5 gives 2880x1620. Without a screen, the
    // widget's own size is returned in logical pixels.
    const QSize logical = s->geometry().size();
    const qreal ratio = s->devicePixelRatio();
    return QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio));
}

void Presentation::setPicture(const QImage& picture, bool fadeIn) {
    // Without fadeIn, the old picture is dropped and the progress is 1, so paintEvent draws the
    // new one opaque. With fadeIn, it starts fully transparent.
    m_previous = fadeIn ? m_picture : QImage();
    m_fadeProgress = fadeIn ? 0 : 1;
    m_picture = picture;
    // Drawn at device pixels, one picture pixel to one screen pixel.
    m_picture.setDevicePixelRatio(devicePixelRatioF());
    update();
}

void Presentation::fadeFrame(qreal progress) {
    // When no previous picture is held, nothing fades, so these calls do nothing.
    if (m_previous.isNull())
        return;
    m_fadeProgress = progress;
    // Only where the two pictures are: the black around them stays as it is.
    update(QRegion(pictureRect(m_previous)).united(pictureRect(m_picture)));
    if (progress >= 1)
        m_previous = QImage();
}

QRect Presentation::pictureRect(const QImage& picture) const {
    // For example, a width of 1280 and a shown width of 1001 give a left edge of floor(139.5) =
    // 139.
    const QSizeF shown = picture.deviceIndependentSize();
    // On whole logical pixels, so that the picture's pixels meet the screen's.
    return QRect(QPoint(int(std::floor((width() - shown.width()) / 2)),
                        int(std::floor((height() - shown.height()) / 2))),
                 shown.toSize());
}

void Presentation::setCounterText(const QString& text) {
    if (text == m_counterText)
        return;
    // The old rectangle is taken before the text changes, so a shorter new text still repaints
    // what the longer one covered.
    const QRect before = counterRect();
    m_counterText = text;
    if (m_counterOpacity > 0)
        update(before.united(counterRect()));
}

void Presentation::flashCounter() {
    // Stopping the animation keeps it from lowering the opacity again after it is set to 1.
    // Restarting the hold gives another kIdleMs.
    m_counterFade.stop();
    setCounterOpacity(1.0);
    m_counterHold.start();
}

void Presentation::setCounterOpacity(qreal opacity) {
    if (qFuzzyCompare(opacity, m_counterOpacity))
        return;
    m_counterOpacity = opacity;
    update(counterRect());
}

QFont Presentation::counterFont() const {
    QFont f = font();
    // For example, a screen 1080 pixels high gives 30 pixels.
    f.setPixelSize(qMax(14, height() / 36)); // readable from across the room
    return f;
}

QRect Presentation::counterRect() const {
    const int margin = qMax(12, height() / 60);
    const QFontMetrics metrics(counterFont());
    const QSize text = metrics.size(
        Qt::TextSingleLine, m_counterText.isEmpty() ? QStringLiteral("0 / 0") : m_counterText);
    const int pad = metrics.height() / 2;
    // pad is half a line high. The box gets pad on each side horizontally and pad in total
    // vertically.
    const QSize box(text.width() + 2 * pad, text.height() + pad);
    return QRect(QPoint(width() - margin - box.width(), height() - margin - box.height()), box);
}

void Presentation::paintEvent(QPaintEvent* e) {
    QPainter painter(this);
    // With WA_OpaquePaintEvent and no system background, every exposed pixel must be painted here.
    painter.fillRect(e->rect(), Qt::black);
    if (!m_picture.isNull()) {
        const QRect at = pictureRect(m_picture);
        if (!m_previous.isNull()) {
            // The old picture is drawn first, and the new one is drawn over it at the fade's
            // progress.
            paintFadingOut(painter, m_previous, pictureRect(m_previous), at, m_fadeProgress);
            painter.setOpacity(m_fadeProgress);
        }
        painter.drawImage(at.topLeft(), m_picture);
        painter.setOpacity(1);
    }
    if (m_counterOpacity > 0 && !m_counterText.isEmpty()) {
        const QRect box = counterRect();
        painter.setOpacity(m_counterOpacity);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath rounded;
        rounded.addRoundedRect(box, box.height() / 4.0, box.height() / 4.0);
        painter.fillPath(rounded, QColor(0, 0, 0, 160));
        painter.setFont(counterFont());
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, m_counterText);
    }
}

void Presentation::keyPressEvent(QKeyEvent* e) {
    const PresentationKey key = presentationKey(e->key(), e->modifiers());
    if (key == PresentationKey::None) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    if (key == PresentationKey::Leave) {
        // Only the first press of a held Esc or F11 asks to leave.
        if (!e->isAutoRepeat())
            Q_EMIT leaveRequested();
        return;
    }
    Q_EMIT keyCommand(key);
}

void Presentation::mouseMoveEvent(QMouseEvent* e) {
    // Some systems send a move without movement (a window mapped under the pointer).
    if (e->globalPosition() == m_lastPointer)
        return;
    m_lastPointer = e->globalPosition();
    unsetCursor();
    m_pointerIdle.start();
    flashCounter();
}

void Presentation::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        Q_EMIT leaveRequested();
}

void Presentation::closeEvent(QCloseEvent* e) {
    // Closed by the window manager (Alt+F4): the main window takes it down as it does for Esc.
    e->ignore();
    Q_EMIT leaveRequested();
}
