#pragma once
// Where a top-level window opens and what of its place is remembered in Setting.INI: the
// stored outer rectangle (frame included) applied so the whole window lies on the screen, again
// once the window manager's frame is known, and read back in twips with the window's state.
// The main window and the options dialog both place themselves through here.

#include <QElapsedTimer>
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>

#include "mdlComWinPos.h"

class QScreen;
class QWidget;

// True on Wayland, where a program cannot know or choose where its windows are, and a window
// opened over a full-screen one does not get the keyboard.
bool onWayland();

// The frame the window manager put around `window`; none while it is not known.
QMargins frameOf(const QWidget* window);

class WindowPlacement : public QObject {
public:
    // What the window keeps of its stored rectangle: all of it, or only its place (a window
    // of fixed size).
    enum class Keeps { Rectangle, Place };

    WindowPlacement(QWidget* window, const QString& caption, Keeps keeps);

    // The smallest outer size (frame included) the user can give the window, in twips; set at
    // once, and again each time the rectangle is applied, the frame being known by then.
    void setMinimumOuterTwips(float width, float height);
    // Sets the minimum for the frame as now known, and grows a window (not maximised nor full
    // screen) found smaller than it: one placed before its frame was known.
    void keepMinimumOuterSize();

    // Reads the stored rectangle and applies it. Errors of the settings file go to the caller.
    void restore();
    // Whether restore() has run: only then is there a rectangle of the user's to store.
    bool isPlaced() const { return m_placed; }

    // The window's outer rectangle in twips and its state code, as they are stored.
    WinPos outerTwips() const;
    qint32 stateCode() const;
    // Stores them (a minimised, maximised or full-screen window leaves the stored rectangle as
    // it was).
    void store() const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void apply();
    void applyMinimumSize();
    // Once the window manager has taken the shown window in: the frame applied, or the size a
    // tiling one imposed noted.
    void settleOnceShown();
    void fitFrameOnScreen();
    void watchScreen(QScreen* screen);
    void keepOnScreens();

    QWidget* m_window;
    QString m_caption;
    Keeps m_keeps;
    bool m_placed = false;
    WinPos m_restored{};        // what restore() read, twips
    QRect m_outer;              // the outer rectangle to apply, pixels
    QMargins m_appliedFrame;    // the frame margins m_outer was applied with
    QSize m_appliedSize;        // the size of the window inside them
    QSize m_tileSize;           // the size a tiling window manager gave it instead
    QElapsedTimer m_frameWatch; // since the first show: how long to look for the frame
    bool m_settled = false;
    float m_minimumWidth = 0, m_minimumHeight = 0; // outer, twips; none by default
    QTimer* m_screensChanged; // one look at the window once a change of the screens has settled
};
