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
        return {false, false, false, false, true};
    case State::Running:
        return {false, true, true, true, false};
    case State::Stopped:
        return {true, false, true, true, true};
    }
    return {};
}

void SlideShow::start(int periodMs) {
    m_timer.setInterval(periodMs);
    m_timer.start();
    m_state = State::Running;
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
    gnShowNo += by;
}

qint32 SlideShow::wrapped(qint32 number, qsizetype count) {
    const qint32 last = qint32(count) - 1;
    if (number > last)
        return 0;
    if (number < 0)
        return last;
    return number;
}

QString SlideShow::path(qint32 number) {
    return gsShowFolder + platform::kSep + sFile[number];
}
