/*
 * Holds the show's state and timer, and chooses between stepping gnShowNo through the list's own
 * order and following a ShowOrder. The random order is tied to the list it was made for by
 * gnListBuilds, gsShowFolder and the count. While all three match, starting again continues it;
 * once any differs, the show uses the list's own order until start() makes a new one.
 */
#include "SlideShow.h"

#include "Services.h"
#include "mdlSlideDef.h"

bool PlayerControls::button(int index) const {
    switch (index) {
    case 0:
        return start;
    case 1:
        return stop;
    case 2:
        return previous;
    case 3:
        return next;
    default:
        return false;
    }
}

SlideShow::SlideShow(QObject* parent) : QObject(parent) {
    m_timer.setObjectName(QStringLiteral("tmrSlideShow"));
    m_timer.setTimerType(Qt::PreciseTimer); // the shortest interval is 0.1 s
}

PlayerControls SlideShow::controlsFor(State state) {
    switch (state) {
    case State::Idle:
        // Idle enables only the menus. Running enables stop and stepping with the menus off.
        // Stopped enables everything but stop.
        return {false, false, false, false, true};
    case State::Running:
        return {false, true, true, true, false};
    case State::Stopped:
        return {true, false, true, true, true};
    }
    // A state outside the enum gives the defaults: every button off and the menus on.
    return {};
}

void SlideShow::start(int periodMs, bool shuffled) {
    // Starting a running timer restarts it, so the first tick is a full period away.
    m_timer.setInterval(periodMs);
    m_timer.start();
    m_state = State::Running;
    m_shuffled = shuffled;
    if (!shuffled) {
        m_order.clear();
    } else if (!orderFitsList() && !sFile.isEmpty()) {
        // Stepping in the list's own order may have left gnShowNo outside the list, so it is
        // brought back before it becomes the first slide of the pass.
        gnShowNo = wrapped(gnShowNo, sFile.size());
        m_order.begin(sFile.size(), gnShowNo);
        m_orderList = gnListBuilds;
        m_orderFolder = gsShowFolder;
    }
}

bool SlideShow::orderFitsList() const {
    return !m_order.isEmpty() && m_orderList == gnListBuilds && m_orderFolder == gsShowFolder &&
           m_order.count() == sFile.size();
}

bool SlideShow::shuffled() const {
    return m_shuffled && orderFitsList();
}

qint32 SlideShow::slideAt(qint32 offset) {
    if (shuffled())
        return m_order.peek(offset);
    const qsizetype n = sFile.size();
    // Wrapped by modulo, unlike wrapped(): with 5 slides, number 4 and offset 1 give 0, and number
    // 0 and offset -1 give 4.
    return n == 0 ? 0 : qint32(((gnShowNo + offset) % n + n) % n);
}

qint32 SlideShow::place(qint32 number) const {
    return shuffled() && m_order.current() == number ? m_order.place() : number;
}

void SlideShow::stop() {
    m_timer.stop();
    m_state = State::Stopped;
}

qint32 SlideShow::current() {
    return gnShowNo;
}

qsizetype SlideShow::count() {
    return sFile.size();
}

void SlideShow::step(qint32 by) {
    if (!shuffled()) {
        gnShowNo += by;
        return;
    }
    m_order.step(by);
    gnShowNo = m_order.current();
}

qint32 SlideShow::wrapped(qint32 number, qsizetype count) {
    const qint32 last = qint32(count) - 1;
    // Not a modulo: with 5 slides, 7 and 5 both give 0, and -3 gives 4.
    if (number > last)
        return 0;
    if (number < 0)
        return last;
    return number;
}

QString SlideShow::path(qint32 number) {
    // The entry may carry sub-folder names as part of its path from gsShowFolder.
    return gsShowFolder + platform::kSep + sFile[number];
}
