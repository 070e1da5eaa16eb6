#pragma once
// The show without its window: which slide of the list is current, whether the show runs, the
// timer that steps it, the order it goes through the list in, and the state of the player
// controls that follows. The main window's handlers drive it and show what it says; the slide
// list itself is mdlSlideDef's.
#include <QObject>
#include <QString>
#include <QTimer>

#include "ShowOrder.h"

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

    // Running, with a tick every `periodMs`; the first one full period from now. `shuffled`
    // chooses the order from here on: the list's own, or a random one, made now for the list
    // as it is, starting with the current slide; a random order already made for this list
    // goes on where it was.
    void start(int periodMs, bool shuffled = false);
    // Stopped: no more ticks.
    void stop();

    // The slide list: the current slide and stepping through it.
    static qint32 current();
    static qsizetype count();
    // Moves the current slide `by` slides in the show's order. In the list's own order the
    // number may leave the list: showing it brings it back in.
    void step(qint32 by);
    // True while the show goes in a random order.
    bool shuffled() const;
    // The slide `offset` steps from the current one in the show's order (random order only:
    // the list's own is the number plus the offset, wrapped).
    qint32 slideAt(qint32 offset);
    // The place of slide `number`, the current one, in the show: in a random show its place in
    // the pass, else the number itself. The counter shows it from 1.
    qint32 place(qint32 number) const;
    // A slide number brought into the list: past the last one is the first, before the first
    // one is the last. Only for a list that is not empty.
    static qint32 wrapped(qint32 number, qsizetype count);
    // The file of slide `number` (in range).
    static QString path(qint32 number);

private:
    bool orderFitsList() const;

    QTimer m_timer;
    State m_state = State::Idle;
    bool m_shuffled = false;
    ShowOrder m_order;
    // The list the random order was made for.
    quint64 m_orderList = 0;
    QString m_orderFolder;
};
