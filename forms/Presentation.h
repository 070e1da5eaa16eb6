#pragma once
// The full-screen presentation: the main window's show on the whole of one screen, black around
// the picture, driven from the keyboard. It shows what the main window gives it and asks the
// main window to act on the keys; the show itself stays the main window's.
#include <functional>

#include <QImage>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

class QScreen;

// What a key does in the presentation.
enum class PresentationKey { None, Next, Previous, StartOrStop, Leave };

// Right, Down, Page Down and Space step on; Left, Up, Page Up and Backspace step back; Enter
// and P start or stop; F11 and Esc leave. Only without modifiers (the keypad's Enter counts).
PresentationKey presentationKey(int key, Qt::KeyboardModifiers modifiers);

// A key held down repeats faster than large pictures decode, and each step lets pending events
// run once its picture is on screen: the next key would step inside that step, and so on, each
// level holding its pictures until all return. A key that comes during a step waits instead,
// replacing any key already waiting, and acts once the step is done.
class PresentationKeyPacer : public QObject {
public:
    // `act` handles one key; `wanted` says whether a key that waited should still act.
    PresentationKeyPacer(QObject* parent, std::function<void(PresentationKey)> act,
                         std::function<bool()> wanted);
    void press(PresentationKey key);

private:
    std::function<void(PresentationKey)> m_act;
    std::function<bool()> m_wanted;
    bool m_stepping = false;                           // a key is being handled
    PresentationKey m_pending = PresentationKey::None; // the key that came meanwhile
};

class Presentation : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal counterOpacity READ counterOpacity WRITE setCounterOpacity)
public:
    // A window of its own over `owner`, which owns it; open() shows it.
    explicit Presentation(QWidget* owner);

    // Full screen on `screen`, the pointer hidden after a moment without movement.
    void open(QScreen* screen);
    // The area the picture is fitted to: the whole screen, in device pixels.
    QSize pictureArea() const;

    // The picture at pictureArea()'s scale, drawn one to one at the centre. With `fadeIn` it
    // fades in over the picture before as fadeFrame() says, until fadeFrame(1).
    void setPicture(const QImage& picture, bool fadeIn = false);
    const QImage& picture() const { return m_picture; }
    // How far the fade has come, from 0 to 1; at 1 the picture before is let go.
    void fadeFrame(qreal progress);

    // The counter's text ("k / N"); shown only by flashCounter().
    void setCounterText(const QString& text);
    QString counterText() const { return m_counterText; }
    // Shows the counter in a corner for a moment, then fades it out.
    void flashCounter();
    qreal counterOpacity() const { return m_counterOpacity; }
    void setCounterOpacity(qreal opacity);

    // How long the pointer and the counter stay after the last movement or change.
    static constexpr int kIdleMs = 2000;
    // How long the counter then takes to fade out.
    static constexpr int kCounterFadeMs = 400;

Q_SIGNALS:
    // A key of presentationKey()'s table other than Leave.
    void keyCommand(PresentationKey key);
    // F11, Esc, a double click, or the window closed from outside.
    void leaveRequested();

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QFont counterFont() const;
    QRect counterRect() const;

    QRect pictureRect(const QImage& picture) const;

    QImage m_picture;
    QImage m_previous; // fading out while the fade runs
    qreal m_fadeProgress = 1;
    QString m_counterText;
    qreal m_counterOpacity = 0;
    QPointF m_lastPointer{-1, -1};
    QTimer m_pointerIdle;
    QTimer m_counterHold;
    QPropertyAnimation m_counterFade;
};
