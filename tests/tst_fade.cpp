// The fade between slides, read off the screen: on the offscreen platform from the window's
// backing store, and (CTest tst_fade_desktop) from a real X server with a window manager.
#include <QPixmap>
#include <QScreen>
#include <QtTest>

#include "Crossfade.h"
#include "TestServices.h"
#include "frmStart.h"

namespace {

const QColor kRed(230, 30, 30), kBlue(30, 30, 230), kGreen(30, 200, 30);

void writeJpeg(const QString& path, QColor colour) {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path, "JPG", 95));
}

bool near(QColor a, QColor b) {
    return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24 &&
           qAbs(a.blue() - b.blue()) < 24;
}

// Between red and blue, clearly neither.
bool blended(QColor c) {
    return c.red() > 55 && c.red() < 205 && c.blue() > 55 && c.blue() < 205 && c.green() < 60;
}

} // namespace

class FadeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServices> ts;
    std::unique_ptr<QTemporaryDir> pics;
    std::unique_ptr<frmStart> form;

    // The window started as the program starts, on red.jpg, its show running at `interval`.
    void start(int interval, bool fade = true) {
        QDir().mkpath(ts->userDataFolder());
        TestServices::writeCp932(
            ts->userDataFolder() + "/Slide.INI",
            "[Debug]\r\nDbgLevel=1\r\n[SETUP]\r\nInterval=" + QString::number(interval) +
                "\r\nFade=" + (fade ? "1" : "0") + "\r\n");
        ts->commandLineText = pics->filePath("1red.jpg");
        form = std::make_unique<frmStart>();
        QVERIFY(form->Form_Load());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    const Crossfade& fade() const { return *form->findChild<Crossfade*>(); }

    // The widget the pictures are on: the presentation when it is open.
    QWidget* pictureWidget() const {
        return form->presentation() ? static_cast<QWidget*>(form->presentation())
                                    : static_cast<QWidget*>(form->imgViewer);
    }

    // The colour the display shows in the middle of the picture, as the window system has it.
    QColor onScreen() const {
        QWidget* widget = pictureWidget();
        QWidget* window = widget->window();
        const QPoint at = widget->mapTo(window, widget->rect().center());
        const QImage shot =
            window->screen()->grabWindow(window->winId(), at.x(), at.y(), 1, 1).toImage();
        return shot.isNull() ? QColor() : shot.pixelColor(0, 0);
    }

    // The colours on screen from now until `colour` has been there a while (at most 5 s).
    QList<QColor> watchUntil(QColor colour) {
        QList<QColor> seen;
        QElapsedTimer clock;
        clock.start();
        qint64 since = -1;
        while (clock.elapsed() < 5000 && (since < 0 || clock.elapsed() - since < 150)) {
            seen << onScreen();
            if (!near(seen.last(), colour))
                since = -1;
            else if (since < 0)
                since = clock.elapsed();
            QTest::qWait(4);
        }
        return seen;
    }

    // The colours on screen from now until `ms` have passed.
    QList<QColor> watch(int ms) {
        QList<QColor> seen;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            seen << onScreen();
            QTest::qWait(4);
        }
        return seen;
    }

    static QString describe(const QList<QColor>& colours) {
        QStringList names;
        for (const QColor& c : colours)
            if (names.isEmpty() || names.last() != c.name())
                names << c.name();
        return names.join(' ');
    }

private Q_SLOTS:
    void init() {
        ts = std::make_unique<TestServices>();
        pics = std::make_unique<QTemporaryDir>();
        writeJpeg(pics->filePath("1red.jpg"), kRed);
        writeJpeg(pics->filePath("2blue.jpg"), kBlue);
        writeJpeg(pics->filePath("3green.jpg"), kGreen);
    }
    void cleanup() {
        form.reset();
        pics.reset();
        ts.reset();
    }

    void duration_data() {
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("duration");
        QTest::newRow("0.1 s: a third") << 100 << 33;
        QTest::newRow("0.5 s: a third") << 500 << 166;
        QTest::newRow("0.9 s: 300 ms") << 900 << 300;
        QTest::newRow("100 s: 300 ms") << 100000 << 300;
    }
    void duration() {
        QFETCH(int, period);
        QFETCH(int, duration);
        QCOMPARE(fadeDurationMs(period), duration);
    }

    // On the show's own timer, red fades into blue: frames of both blended come to the screen,
    // blue ever more, until blue alone; in the window and in full screen.
    void blendedFramesOnScreen_data() {
        QTest::addColumn<bool>("fullScreen");
        QTest::newRow("window") << false;
        QTest::newRow("full screen") << true;
    }
    void blendedFramesOnScreen() {
        QFETCH(bool, fullScreen);
        start(10); // 1 s, a fade of 300 ms
        if (fullScreen) {
            form->enterFullScreen();
            QVERIFY(form->presentation());
            QVERIFY(QTest::qWaitForWindowExposed(form->presentation()));
        }
        QTRY_VERIFY(near(onScreen(), kRed));
        // Through the tick the show's timer gives, to blue.
        const QList<QColor> seen = watchUntil(kBlue);
        QVERIFY2(near(seen.last(), kBlue), qPrintable(describe(seen)));
        QList<QColor> between;
        for (const QColor& c : seen)
            if (blended(c) && (between.isEmpty() || between.last() != c))
                between << c;
        QVERIFY2(between.size() >= 3, qPrintable(describe(seen)));
        // Blue comes in and red goes out, frame by frame.
        for (qsizetype i = 1; i < between.size(); ++i) {
            QVERIFY2(between[i].blue() >= between[i - 1].blue() - 8, qPrintable(describe(seen)));
            QVERIFY2(between[i].red() <= between[i - 1].red() + 8, qPrintable(describe(seen)));
        }
        QVERIFY(!fade().isRunning());
        QCOMPARE(form->imgViewer->opacity(), 1.0);
    }

    // Without Fade the next picture comes whole at once.
    void noFadeWhenOff() {
        start(10, false);
        QTRY_VERIFY(near(onScreen(), kRed));
        QSignalSpy ticks(form->tmrSlideShow, &QTimer::timeout);
        QVERIFY(ticks.wait(3000));
        QVERIFY(!fade().isRunning());
        const QList<QColor> seen = watch(300);
        for (const QColor& c : seen)
            QVERIFY2(near(c, kBlue), qPrintable(describe(seen)));
    }

    // 次へ, 前へ or a resize during a fade ends it at once: the new slide comes whole.
    void stepDuringAFadeEndsIt_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("次へ") << "next" << kGreen;
        QTest::newRow("前へ") << "previous" << kRed;
        QTest::newRow("resize") << "resize" << kBlue;
    }
    void stepDuringAFadeEndsIt() {
        QFETCH(QString, what);
        QFETCH(QColor, colour);
        start(300); // 30 s: the fade lasts 300 ms, and no tick comes after it
        QTest::mouseClick(form->cmdPlayer[1], Qt::LeftButton);
        QTest::mouseClick(form->cmdPlayer[3], Qt::LeftButton); // red -> blue, by hand
        QVERIFY(fade().isRunning());
        if (what == "resize") {
            form->resize(form->width() + 40, form->height() + 30);
            QTRY_VERIFY(!fade().isRunning());
        } else {
            QTest::mouseClick(form->cmdPlayer[what == "next" ? 3 : 2], Qt::LeftButton);
            QVERIFY(!fade().isRunning());
        }
        QCOMPARE(form->imgViewer->opacity(), 1.0);
        QVERIFY(!form->findChild<FadingPicture*>()->isVisible());
        QTRY_VERIFY(near(onScreen(), colour));
        const QList<QColor> seen = watch(150);
        for (const QColor& c : seen)
            QVERIFY2(near(c, colour), qPrintable(describe(seen)));
    }
};

QTEST_MAIN(FadeTest)
#include "tst_fade.moc"
