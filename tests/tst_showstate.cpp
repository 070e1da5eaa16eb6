// The show's state table, on the show object alone: no window.
#include <QSignalSpy>
#include <QtTest>

#include "SlideShow.h"
#include "mdlSlideDef.h"

Q_DECLARE_METATYPE(SlideShow::State)

namespace {
// Operations as the window's handlers apply them: s = start at 3 s, t = stop.
void run(SlideShow& show, const QString& operations) {
    for (const QChar op : operations)
        op == u's' ? show.start(3000) : show.stop();
}
} // namespace

class ShowStateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { resetSlideList(); }

    void stateTable_data() {
        QTest::addColumn<QString>("operations");
        QTest::addColumn<SlideShow::State>("state");
        QTest::addColumn<bool>("timer");
        // 開始, 停止, 前へ, 次へ, and the File and Tool menus.
        QTest::addColumn<QString>("controls");
        using S = SlideShow::State;
        QTest::newRow("idle after start-up") << "" << S::Idle << false << "0000 menus";
        QTest::newRow("idle -> running") << "s" << S::Running << true << "0111 -";
        QTest::newRow("idle -> stopped (failed build)")
            << "t" << S::Stopped << false << "1011 menus";
        QTest::newRow("running -> stopped") << "st" << S::Stopped << false << "1011 menus";
        QTest::newRow("stopped -> running") << "sts" << S::Running << true << "0111 -";
        QTest::newRow("running -> running (new list)") << "ss" << S::Running << true << "0111 -";
        QTest::newRow("stopped -> stopped") << "stt" << S::Stopped << false << "1011 menus";
    }
    void stateTable() {
        QFETCH(QString, operations);
        QFETCH(SlideShow::State, state);
        QFETCH(bool, timer);
        QFETCH(QString, controls);
        SlideShow show;
        run(show, operations);
        QCOMPARE(show.state(), state);
        QCOMPARE(show.timer()->isActive(), timer);
        const PlayerControls c = show.controls();
        QString seen;
        for (int i = 0; i < 4; ++i)
            seen += c.button(i) ? u'1' : u'0';
        seen += c.menus ? QStringLiteral(" menus") : QStringLiteral(" -");
        QCOMPARE(seen, controls);
        QCOMPARE(c, SlideShow::controlsFor(state));
    }

    // The period is taken at each start; the first tick comes a whole period later.
    void startTakesThePeriod() {
        SlideShow show;
        QSignalSpy ticks(show.timer(), &QTimer::timeout);
        show.start(100);
        QCOMPARE(show.timer()->interval(), 100);
        QVERIFY(ticks.wait(2000));
        show.stop();
        show.start(100000);
        QCOMPARE(show.timer()->interval(), 100000);
        QVERIFY(!ticks.wait(300));
    }

    void wrapAround_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("wrapped");
        QTest::newRow("in range") << 2 << 5 << 2;
        QTest::newRow("past the last -> first") << 5 << 5 << 0;
        QTest::newRow("far past the last -> first") << 9 << 5 << 0;
        QTest::newRow("before the first -> last") << -1 << 5 << 4;
        QTest::newRow("far before the first -> last") << -7 << 5 << 4;
        QTest::newRow("one slide, next") << 1 << 1 << 0;
        QTest::newRow("one slide, previous") << -1 << 1 << 0;
    }
    void wrapAround() {
        QFETCH(int, number);
        QFETCH(int, count);
        QFETCH(int, wrapped);
        QCOMPARE(SlideShow::wrapped(number, count), wrapped);
    }

    void stepsTheCurrentSlide() {
        sFile = {QStringLiteral("a.jpg"), QStringLiteral("b.jpg")};
        gsShowFolder = QStringLiteral("/pics");
        gnShowNo = 1;
        SlideShow::step(+1);
        QCOMPARE(SlideShow::current(), 2); // brought into the list when shown
        SlideShow::step(-2);
        QCOMPARE(SlideShow::current(), 0);
        QCOMPARE(SlideShow::path(1), QStringLiteral("/pics/b.jpg"));
    }
};

QTEST_GUILESS_MAIN(ShowStateTest)
#include "tst_showstate.moc"
