#pragma once
// The show without its window: which slide of the list is current, whether the show runs, the
// timer that steps it, and the state of the player controls that follows. The main window's
// handlers drive it and show what it says; the slide list itself is mdlSlideDef's.
#include <QObject>
#include <QString>
#include <QTimer>

// The player controls as the show's state sets them.
struct PlayerControls {
    bool start = false;    // 開始
    bool stop = false;     // 停止
    bool previous = false; // 前へ
    bool next = false;     // 次へ
    bool menus = true;     // the File and Tool menus

    // By the buttons' index: 0 start, 1 stop, 2 previous, 3 next.
    bool button(int index) const;
    friend bool operator==(const PlayerControls&, const PlayerControls&) = default;
};

class SlideShow : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Running, Stopped };

    explicit SlideShow(QObject* parent = nullptr);

    // The timer that steps the running show (the window's tmrSlideShow); its ticks come as
    // timeouts on the user-interface thread.
    QTimer* timer() { return &m_timer; }

    State state() const { return m_state; }
    PlayerControls controls() const { return controlsFor(m_state); }
    static PlayerControls controlsFor(State state);

    // Running, with a tick every `periodMs`; the first one full period from now.
    void start(int periodMs);
    // Stopped: no more ticks.
    void stop();

    // The slide list: the current slide and stepping through it.
    static qint32 current();
    static qsizetype count();
    static void step(qint32 by);
    // A slide number brought into the list: past the last one is the first, before the first
    // one is the last. Only for a list that is not empty.
    static qint32 wrapped(qint32 number, qsizetype count);
    // The file of slide `number` (in range).
    static QString path(qint32 number);

private:
    QTimer m_timer;
    State m_state = State::Idle;
};
