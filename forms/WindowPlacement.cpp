#include "WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "Services.h"
#include "Twips.h"
#include "mdlComCtrlString.h"

namespace {
// A window manager frames a window some time after it is mapped, and no event says when: the
// frame is looked for at these moments after the first show, and not after the last.
constexpr int kFrameLookMs[] = {25, 50, 100, 250, 500, 1000};
constexpr qint64 kFrameLookLimitMs = 1500;
// A Wayland compositor gives a window its size in its first configure after the window is
// shown; by this time it has.
constexpr qint64 kWaylandSettledMs = 400;
// A change of monitors arrives as several signals (a screen gone, another resized, its panels);
// the window is looked at once they have settled.
constexpr int kScreensSettleMs = 100;

// The last frame the window manager gave one of our windows: before a window is shown its own
// frame is unknown, and the next one it frames is most likely framed alike.
QMargins s_knownFrame;
} // namespace

QMargins frameOf(const QWidget* window) {
    const QMargins frame =
        window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    // While the window manager takes a window in, its frame may be a 1 x 1 window for a
    // moment, and the margins Qt derives from it are negative: no frame is known yet.
    if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0)
        return {};
    return frame;
}

namespace {
// The window with its frame, as far as the frame is known.
QRect outerOf(const QWidget* window) {
    return window->geometry().marginsAdded(frameOf(window));
}
} // namespace

bool onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

WindowPlacement::WindowPlacement(QWidget* window, const QString& caption, Keeps keeps)
    : QObject(window), m_window(window), m_caption(caption), m_keeps(keeps),
      m_screensChanged(new QTimer(this)) {
    window->installEventFilter(this);
    m_screensChanged->setSingleShot(true);
    m_screensChanged->setInterval(kScreensSettleMs);
    connect(m_screensChanged, &QTimer::timeout, this, &WindowPlacement::keepOnScreens);
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        m_screensChanged->start();
    });
    connect(qApp, &QGuiApplication::screenRemoved, m_screensChanged, qOverload<>(&QTimer::start));
}

void WindowPlacement::watchScreen(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, m_screensChanged, qOverload<>(&QTimer::start));
    connect(screen, &QScreen::availableGeometryChanged, m_screensChanged,
            qOverload<>(&QTimer::start));
}

// A monitor unplugged or made smaller can leave the window off every screen, out of reach until
// the next start: it is moved, and where it must reduced, onto the screen nearest to it, as a
// stored rectangle is at start-up. A window still on the screens, even across two, stays.
void WindowPlacement::keepOnScreens() {
    if (!m_window->isVisible() || m_window->isMinimized() || m_window->isMaximized() ||
        m_window->isFullScreen())
        return;
    const QRect frame = outerOf(m_window);
    const QList<QRect> screens = platform::services().screenGeometries();
    if (screens.isEmpty() || liesOnScreens(frame, screens))
        return;
    const QRect fitted =
        fitOnScreen(frame, platform::services().availableScreenArea(nearestScreen(frame, screens)));
    if (m_keeps == Keeps::Place)
        m_window->move(fitted.topLeft());
    else
        m_window->setGeometry(fitted.marginsRemoved(frameOf(m_window)));
}

void WindowPlacement::setMinimumOuterTwips(float width, float height) {
    m_minimumWidth = width;
    m_minimumHeight = height;
    applyMinimumSize();
}

void WindowPlacement::applyMinimumSize() {
    if (m_minimumWidth <= 0 && m_minimumHeight <= 0)
        return;
    const QMargins frame = frameOf(m_window);
    m_window->setMinimumSize(twipsToPixels(m_minimumWidth) - frame.left() - frame.right(),
                             twipsToPixels(m_minimumHeight) - frame.top() - frame.bottom());
}

void WindowPlacement::keepMinimumOuterSize() {
    applyMinimumSize();
    const double tpp = platform::twipsPerPixel();
    // The frame as far as it is known: a frame not known yet is not a small window.
    const QSize outer = m_window->size().grownBy(frameOf(m_window));
    if (!m_window->isMaximized() && !m_window->isFullScreen() &&
        (float(outer.width() * tpp) < m_minimumWidth ||
         float(outer.height() * tpp) < m_minimumHeight)) {
        const QSize inner = m_window->size();
        m_window->resize(inner.width() + qMax(0, twipsToPixels(m_minimumWidth) - outer.width()),
                         inner.height() + qMax(0, twipsToPixels(m_minimumHeight) - outer.height()));
    }
}

void WindowPlacement::restore() {
    WinPos pos{0, 0, 0, 0};
    gGetWinPos(m_caption, pos);
    m_restored = pos;
    const QPoint topLeft(twipsToPixels(pos[0]), twipsToPixels(pos[1]));
    if (m_keeps == Keeps::Rectangle) {
        m_outer = QRect(topLeft, QSize(twipsToPixels(pos[2]), twipsToPixels(pos[3])));
    } else {
        // Its own size, and the frame it will get: the whole window must fit on the screen.
        const QMargins frame = frameOf(m_window).isNull() ? s_knownFrame : QMargins();
        m_outer = QRect(topLeft, outerOf(m_window).size().grownBy(frame));
    }
    apply();
    m_placed = true;
}

// Moves the window to the outer rectangle, fitted onto its screen, in one step. The frame's
// size is known only once the window exists (on some desktops only once it is shown), so this
// runs again then.
void WindowPlacement::apply() {
    if (m_keeps == Keeps::Place) {
        m_window->move(
            fitOnScreen(m_outer, platform::services().availableScreenArea(m_outer)).topLeft());
        return;
    }
    m_window->winId(); // the native window, so that its frame margins are known where they can be
    applyMinimumSize();
    const QMargins frame = frameOf(m_window);
    const QRect outer = fitOnScreen(m_outer, platform::services().availableScreenArea(m_outer));
    if (frame.isNull() && !m_window->isVisible()) {
        // Not framed yet (X11 frames a window only once it is shown): placed by its frame's
        // corner, which the window manager puts where it is asked, the window opens at its
        // place at once instead of moving there once framed. Until its own frame is known its
        // size counts the last frame seen.
        const QSize size = outer.size().shrunkBy(s_knownFrame);
        m_window->resize(size);
        m_window->windowHandle()->resize(size);
        m_window->windowHandle()->setFramePosition(outer.topLeft());
        m_appliedFrame = frame;
        m_appliedSize = size;
        return;
    }
    // The window's own rectangle, inside the frame.
    m_window->setGeometry(outer.marginsRemoved(frame));
    m_appliedFrame = frame;
    m_appliedSize = outer.marginsRemoved(frame).size();
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_window && e->type() == QEvent::Show && m_placed) {
        if (m_keeps == Keeps::Place) {
            // Its frame is known only once it is shown, a moment after: the whole window, frame
            // included, must lie on the screen, or a modal dialog out of reach would block the
            // program.
            QTimer::singleShot(0, this, [this] { fitFrameOnScreen(); });
            for (int ms : kFrameLookMs)
                QTimer::singleShot(ms, this, [this] { fitFrameOnScreen(); });
        } else if (m_window->windowHandle() && !m_frameWatch.isValid()) {
            // The stored rectangle is the outer one, so it is applied again once the frame is
            // known, a moment after showing, when the window manager has settled it (applied
            // while it is still taking the window in, the size came out wrong). A window
            // without a frame (no window manager) keeps its place.
            m_frameWatch.start();
            for (int ms : kFrameLookMs)
                QTimer::singleShot(ms, this, [this] { settleOnceShown(); });
        }
    }
    return QObject::eventFilter(watched, e);
}

void WindowPlacement::settleOnceShown() {
    QWindow* const window = m_window->windowHandle();
    if (!window || !m_window->isVisible() || m_settled ||
        m_frameWatch.elapsed() > kFrameLookLimitMs)
        return;
    // While the window manager takes the window in, Qt may see it as 1 x 1 for a moment.
    if (m_window->isMaximized() || m_window->isFullScreen() || m_window->isMinimized() ||
        window->geometry().width() <= 1 || window->geometry().height() <= 1)
        return;
    if (onWayland()) {
        // No frame to know and no place to set; but a tiling compositor (sway) gives the window
        // the size of its tile, as i3 does below, and that size is not the user's to store.
        if (m_frameWatch.elapsed() < kWaylandSettledMs)
            return;
        m_settled = true;
        if (window->geometry().size() != m_appliedSize)
            m_tileSize = window->geometry().size();
        return;
    }
    const QMargins frame = frameOf(m_window);
    if (frame.isNull())
        return;
    m_settled = true;
    s_knownFrame = frame;
    // A tiling window manager (i3) gives an X11 window the size of its tile, whatever size it
    // asked for. Applied again, the stored size would only be believed by Qt, which would lay
    // the window out for it while the tile stays as it is; and the tile's size is the window
    // manager's, not the user's, so it is not stored either.
    if (QGuiApplication::platformName() == QLatin1String("xcb") &&
        window->geometry().size() != m_appliedSize) {
        m_tileSize = window->geometry().size();
        return;
    }
    if (frame != m_appliedFrame)
        apply();
}

void WindowPlacement::fitFrameOnScreen() {
    if (!m_window->isVisible())
        return;
    if (!frameOf(m_window).isNull())
        s_knownFrame = frameOf(m_window);
    const QRect frame = outerOf(m_window);
    const QRect fitted = fitOnScreen(frame, platform::services().availableScreenArea(frame));
    if (fitted.topLeft() != frame.topLeft())
        m_window->move(fitted.topLeft());
}

WinPos WindowPlacement::outerTwips() const {
    const QRect outer = outerOf(m_window);
    const double tpp = platform::twipsPerPixel();
    if (m_keeps == Keeps::Place)
        return {roundHalfEven(outer.x() * tpp), roundHalfEven(outer.y() * tpp), 0, 0};
    return {roundHalfEven(outer.x() * tpp), roundHalfEven(outer.y() * tpp),
            roundHalfEven(outer.width() * tpp), roundHalfEven(outer.height() * tpp)};
}

qint32 WindowPlacement::stateCode() const {
    return m_window->isMinimized()   ? kWindowMinimized
           : m_window->isMaximized() ? kWindowMaximized
                                     : kWindowNormal;
}

void WindowPlacement::store() const {
    // A window the desktop holds full screen covers the screen, like a maximised one: its
    // normal rectangle is the one stored.
    if (m_window->isFullScreen())
        return;
    if (m_tileSize.isValid() && m_window->size() == m_tileSize)
        return;
    WinPos pos = outerTwips();
    // A Wayland client cannot know where its windows are (Qt reports 0,0): the place stored by
    // a session that could know it stays, with what this one does know, the size.
    if (onWayland()) {
        pos[0] = m_restored[0];
        pos[1] = m_restored[1];
    }
    gPutWinPos(m_caption, pos, stateCode());
}
