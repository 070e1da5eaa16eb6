// What users' files and hands do to the real window: pictures of extreme proportions, file
// names with line breaks, a key held down over large pictures in full screen.
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QtTest>

#include "PictureCache.h"
#include "Presentation.h"
#include "TestServices.h"
#include "frmStart.h"
#include "mdlSlideDef.h"

namespace {
// Photo-like detail, so that decoding takes a photo's time per pixel.
QImage detailed(int w, int h, int seed) {
    QImage image(w, h, QImage::Format_RGB32);
    quint32 x = 2463534242u + quint32(seed);
    for (int row = 0; row < h; ++row) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int col = 0; col < w; ++col) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            line[col] = qRgb(int(x & 0xff), (col * 255 / w), (row * 255 / h));
        }
    }
    return image;
}

// The deepest nesting of fbShowPic in a log: a step taken inside another step's round of
// pending events shows as a second "Start" before the first "End".
int deepestShowPic(const QString& log) {
    int depth = 0, deepest = 0;
    for (const QString& line : log.split(QStringLiteral("\r\n"))) {
        if (line.contains(QStringLiteral("fbShowPic() Start")))
            deepest = qMax(deepest, ++depth);
        else if (line.contains(QStringLiteral("fbShowPic() End")))
            --depth;
    }
    return deepest;
}
} // namespace

class FaultsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServices> ts;
    std::unique_ptr<QTemporaryDir> pics;
    std::unique_ptr<frmStart> form;

    QString pic(const QString& name) const { return pics->path() + "/" + name; }
    QString log() const {
        return TestServices::readCp932(ts->userDataFolder() + "/Log/20261213_tester_pixelion.dbg");
    }

    void start(const QString& named, int interval = 30) {
        QDir().mkpath(ts->userDataFolder());
        TestServices::writeCp932(
            ts->userDataFolder() + "/Slide.INI",
            "[Debug]\r\nDbgLevel=4\r\n[SETUP]\r\nInterval=" + QString::number(interval) + "\r\n");
        ts->commandLineText = pic(named);
        form = std::make_unique<frmStart>();
        QVERIFY(form->Form_Load());
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

private Q_SLOTS:
    void init() {
        ts = std::make_unique<TestServices>();
        ts->clock = QDateTime(QDate(2026, 12, 13), QTime(9, 30));
        pics = std::make_unique<QTemporaryDir>();
    }
    void cleanup() {
        form.reset();
        pics.reset();
        ts.reset();
    }

    // A picture whose fitted side rounds to nothing is still drawn, a pixel thin.
    void extremeProportionsAreDrawn_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("panorama 65000 x 20") << QSize(65000, 20);
        QTest::newRow("tower 20 x 65000") << QSize(20, 65000);
    }
    void extremeProportionsAreDrawn() {
        QFETCH(QSize, size);
        QImage red(size, QImage::Format_RGB32);
        red.fill(QColor(220, 20, 20));
        QVERIFY(red.save(pic("strip.jpg"), "JPG", 90));
        start("strip.jpg");
        QVERIFY(ts->messages.isEmpty());
        QVERIFY(form->imgViewer->isVisible());
        const QRect box = form->imgViewer->geometry();
        QVERIFY2(box.width() >= 1 && box.height() >= 1,
                 qPrintable(QStringLiteral("%1 x %2").arg(box.width()).arg(box.height())));
        const QRect area = form->fraImgArea->rect();
        QVERIFY2(area.contains(box),
                 qPrintable(QStringLiteral("box %1,%2 %3 x %4 in an area of %5 x %6; the log:\n%7")
                                .arg(box.x())
                                .arg(box.y())
                                .arg(box.width())
                                .arg(box.height())
                                .arg(area.width())
                                .arg(area.height())
                                .arg(log())));
        // On screen: the red strip in the middle of the picture area.
        const QImage shot = form->fraImgArea->grab().toImage();
        const QColor middle = shot.pixelColor(box.center());
        QVERIFY2(middle.red() > 150 && middle.green() < 90 && middle.blue() < 90,
                 qPrintable(middle.name()));
    }

    // At start-up the window goes on screen while its first picture decodes, and events run:
    // a tick of the show, a close or a drop meanwhile each wait until the picture is shown.
    void eventsWhileTheFirstPictureDecodes_data() {
        QTest::addColumn<QString>("event");
        QTest::newRow("a tick") << "tick";
        QTest::newRow("a close") << "close";
        QTest::newRow("a drop") << "drop";
    }
    void eventsWhileTheFirstPictureDecodes() {
        QFETCH(QString, event);
        QVERIFY(detailed(6000, 4000, 1).save(pic("first.jpg"), "JPG", 92));
        QVERIFY(detailed(640, 480, 2).save(pic("second.jpg"), "JPG"));
        QTemporaryDir other;
        const QString dropped = other.filePath("dropped.jpg");
        QVERIFY(detailed(640, 480, 3).save(dropped, "JPG"));
        QDir().mkpath(ts->userDataFolder());
        // Interval 1: a tick is due long before a 24 MP picture is decoded.
        TestServices::writeCp932(ts->userDataFolder() + "/Slide.INI",
                                 "[Debug]\r\nDbgLevel=4\r\n[SETUP]\r\nInterval=1\r\n");
        ts->commandLineText = pic("first.jpg");
        auto cache = std::make_unique<display::PictureCache>();
        PictureArea::readAheadFirstPicture(*cache, pic("first.jpg"));
        QVERIFY(cache->isReadingAhead());
        form = std::make_unique<frmStart>(std::move(cache));

        // Posted now, run by the first round of events: the one while the picture decodes.
        bool ranWhileDecoding = false;
        QTimer::singleShot(0, form.get(), [&] {
            ranWhileDecoding = form->isVisible() && form->imgViewer->isHidden();
            if (event == "close") {
                form->close();
            } else if (event == "drop") {
                QMimeData mime;
                mime.setUrls({QUrl::fromLocalFile(dropped)});
                Q_EMIT form->fraImgArea->dropped(&mime);
            }
        });
        QVERIFY(form->Form_Load());
        QVERIFY(ranWhileDecoding);
        // The load ended with the first slide on screen, its counter, and no step inside it.
        QCOMPARE(form->lblCnt->text(), QStringLiteral("1 / 2"));
        QVERIFY(form->imgViewer->isVisible());
        QCOMPARE(deepestShowPic(log()), 1);
        QVERIFY(!form->isUnloaded());
        if (event == "tick") {
            QVERIFY(log().indexOf("tmrSlideShow_Timer") < 0 ||
                    log().indexOf("tmrSlideShow_Timer") > log().indexOf("fbShowPic() End"));
            QVERIFY(QTest::qWaitFor([&] { return form->lblCnt->text() == "2 / 2"; }, 5000));
        } else if (event == "close") {
            QVERIFY(QTest::qWaitFor([&] { return form->isUnloaded(); }, 5000));
            QVERIFY(!form->isVisible());
        } else {
            QVERIFY(QTest::qWaitFor(
                [&] { return gsShowFolder == QDir::toNativeSeparators(other.path()); }, 5000));
            QCOMPARE(form->lblCnt->text(), QStringLiteral("1 / 1"));
        }
    }

    // A file name with a line break is one record of the log, escaped.
    void lineBreakInNameKeepsOneRecordALine() {
        QVERIFY(detailed(64, 48, 1).save(pic("a.jpg"), "JPG"));
        QVERIFY(detailed(64, 48, 2).save(pic("line\nbreak.jpg"), "JPG"));
        start("line\nbreak.jpg");
        QCOMPARE(sFile.size(), 2);
        QVERIFY(form->imgViewer->isVisible());
        // Any line break starts a line, as a reader of the log sees it.
        static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
        const QStringList lines = log().split(lineBreak, Qt::SkipEmptyParts);
        static const QRegularExpression record(
            QStringLiteral("^4012 2026/12/13 09:30:00 (\\[pixelion\\] |=-=)"));
        for (const QString& line : lines)
            QVERIFY2(record.match(line).hasMatch(), qPrintable(line));
        QVERIFY(log().contains(QStringLiteral("sFile(ni)=line\\nbreak.jpg")));
    }

    // Right held down in full screen over pictures slower to decode than the key repeats: a
    // step never starts inside another, so no pictures pile up, and the show ends on the slide
    // the last step reached, with its counter.
    void heldKeyInFullScreenDoesNotPileUpSteps() {
        for (int i = 0; i < 6; ++i)
            QVERIFY(detailed(2400, 1600, i).save(pic(QString("p%1.jpg").arg(i)), "JPG", 92));
        start("p0.jpg");
        QTest::mouseClick(form->cmdPlayer[1], Qt::LeftButton); // stop the show
        QTest::keyClick(form.get(), Qt::Key_F11);
        Presentation* const presentation = form->presentation();
        QVERIFY(presentation);
        QVERIFY(QTest::qWaitForWindowExposed(presentation));
        QVERIFY(QTest::qWaitFor([&] { return form->tmrReadAhead->isActive() == false; }, 5000));

        // Thirty repeats arrive at once, as they do while a decode holds the thread.
        constexpr int kRepeats = 30;
        for (int i = 0; i < kRepeats; ++i)
            QCoreApplication::postEvent(presentation, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right,
                                                                    Qt::NoModifier, QString(),
                                                                    i > 0 /* auto-repeat */));
        const auto steps = [&] {
            return int(log().count(QStringLiteral("cmdPlayer_Click() End")));
        };
        int seen = -1;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const int now = steps();
                const bool still = now == seen && now >= 3; // start, stop and at least one step
                seen = now;
                return still;
            },
            20000));
        QTest::qWait(300);
        QCOMPARE(deepestShowPic(log()), 1);
        const int stepped = steps() - 1; // less the click on 停止
        QVERIFY2(stepped >= 2 && stepped < kRepeats, qPrintable(QString::number(stepped)));
        QCOMPARE(gnShowNo, stepped % 6);
        QCOMPARE(form->lblCnt->text(), QStringLiteral("%1 / 6").arg(stepped % 6 + 1));
    }
};

QTEST_MAIN(FaultsTest)
#include "tst_faults.moc"
