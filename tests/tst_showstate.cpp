// The show's state table, on the show object alone: no window.
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

#include "ShowOrder.h"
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
        SlideShow show;
        show.step(+1);
        QCOMPARE(SlideShow::current(), 2); // brought into the list when shown
        show.step(-2);
        QCOMPARE(SlideShow::current(), 0);
        QCOMPARE(SlideShow::path(1), QStringLiteral("/pics/b.jpg"));
        QCOMPARE(show.place(0), 0);
    }

    // ---- random order ----------------------------------------------------------------------

    // Each pass is every slide once; the first starts with the named one, each one after it
    // with another slide than the one just shown; the place counts from 0 in every pass.
    void passesArePermutations_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("named");
        QTest::newRow("one slide") << 1 << 0;
        QTest::newRow("two") << 2 << 1;
        QTest::newRow("three, the last named") << 3 << 2;
        QTest::newRow("fifty") << 50 << 17;
        QTest::newRow("100 000") << 100000 << 99999;
    }
    void passesArePermutations() {
        QFETCH(int, count);
        QFETCH(int, named);
        ShowOrder order;
        order.begin(count, named);
        QCOMPARE(order.current(), named);
        qint32 last = -1;
        for (int pass = 0; pass < 3; ++pass) {
            QList<qint32> seen;
            for (int k = 0; k < count; ++k) {
                if (k > 0 || pass > 0)
                    order.step(+1);
                QCOMPARE(order.place(), k);
                seen << order.current();
            }
            if (pass > 0 && count > 1)
                QVERIFY(seen.first() != last);
            last = seen.last();
            std::sort(seen.begin(), seen.end());
            for (int i = 0; i < count; ++i)
                QCOMPARE(seen[i], i);
        }
    }

    // Two shows of the same list go in different orders.
    void twoOrdersDiffer() {
        ShowOrder a, b;
        a.begin(40, 0);
        b.begin(40, 0);
        QList<qint32> seenA, seenB;
        for (int i = 0; i < 40; ++i, a.step(+1), b.step(+1)) {
            seenA << a.current();
            seenB << b.current();
        }
        QVERIFY(seenA != seenB);
    }

    // Back walks through what was shown, into the pass before; past the oldest slide kept it
    // goes to the last slide of the pass being shown. What peek() tells is where a step goes.
    void backWalksWhatWasShown() {
        ShowOrder order(7);
        order.begin(5, 3);
        QList<qint32> shown{order.current()};
        for (int i = 0; i < 7; ++i) { // into the second pass
            const qint32 ahead = order.peek(+1);
            QCOMPARE(order.peek(+2), [copy = order]() mutable {
                copy.step(+2);
                return copy.current();
            }());
            order.step(+1);
            QCOMPARE(order.current(), ahead);
            shown << order.current();
        }
        QCOMPARE(order.place(), 2);
        for (int i = 6; i >= 0; --i) {
            const qint32 behind = order.peek(-1);
            order.step(-1);
            QCOMPARE(order.current(), shown[i]);
            QCOMPARE(order.current(), behind);
        }
        QCOMPARE(order.place(), 0); // the first slide of the first pass
        order.step(+7);             // on again through the passes as they were
        QCOMPARE(order.current(), shown[7]);
        order.step(-7);
        order.step(-1);
        QCOMPARE(order.place(), 4); // the last of the second pass
        const qint32 last = order.current();
        order.step(+1); // a third pass, not starting with it
        QCOMPARE(order.place(), 0);
        QVERIFY(order.current() != last);
    }

    // The show takes a random order at a start, for the list as it is then, from the current
    // slide; a start of the same list goes on in it; a new list or turning it off leaves it.
    void showTakesItsOrderAtTheStart() {
        sFile.clear();
        for (int i = 0; i < 8; ++i)
            sFile << QStringLiteral("p%1.jpg").arg(i);
        gsShowFolder = QStringLiteral("/pics");
        gnShowNo = 5;
        SlideShow show;
        show.start(3000, true);
        QVERIFY(show.shuffled());
        QCOMPARE(SlideShow::current(), 5);
        QCOMPARE(show.place(5), 0);
        const qint32 next = show.slideAt(+1);
        show.step(+1);
        QCOMPARE(SlideShow::current(), next);
        QCOMPARE(show.place(next), 1);
        show.stop();
        show.step(+1);
        const qint32 third = SlideShow::current();
        show.start(3000, true); // Start again: the same pass goes on
        QCOMPARE(SlideShow::current(), third);
        QCOMPARE(show.place(third), 2);

        ++gnListBuilds; // a new list, named at slide 1
        gnShowNo = 1;
        show.start(3000, true);
        QCOMPARE(show.place(1), 0);

        show.start(3000, false); // off: the list's own order from the current slide
        QVERIFY(!show.shuffled());
        show.step(+1);
        QCOMPARE(SlideShow::current(), 2);
        QCOMPARE(show.place(2), 2);
    }
};

QTEST_GUILESS_MAIN(ShowStateTest)
#include "tst_showstate.moc"
