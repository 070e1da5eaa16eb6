// The picture area on its own, in a plain window: this picture for this box, what it reads
// ahead and when, the presentation, and the first picture's head start.
#include <QImageWriter>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include "PictureArea.h"
#include "PictureLoader.h"
#include "SlideShow.h"
#include "TestServices.h"
#include "Twips.h"
#include "mdlSlideDef.h"

using display::PictureCache;

namespace {
QImage gradient(int w, int h, int shift) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 255 / w + shift) % 256, y * 255 / h, 128));
    return image;
}
} // namespace

class PictureAreaTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServices> ts;
    std::unique_ptr<QTemporaryDir> pics;
    std::unique_ptr<QWidget> window;
    QWidget* frame = nullptr;
    ImageBox* box = nullptr;
    std::unique_ptr<SlideShow> show;
    PictureArea* area = nullptr;
    QStringList decodedHere, decodedOnWorker;

    QString pic(int i) const { return pics->path() + QStringLiteral("/p%1.jpg").arg(i); }

    // A window with a picture area of 9000 x 6000 twips holding a box of 6000 x 4000.
    void makeWindow(std::unique_ptr<PictureCache> cache = nullptr) {
        window = std::make_unique<QWidget>();
        window->resize(700, 500);
        frame = new QWidget(window.get());
        setTwips(frame, {300, 300, 9000, 6000});
        box = new ImageBox(frame);
        setTwips(box, {1500, 1000, 6000, 4000});
        show = std::make_unique<SlideShow>();
        area = new PictureArea(window.get(), frame, box, show.get(), std::move(cache));
        QObject::connect(&area->cache(), &PictureCache::decodeStarted, this,
                         [this](const QString& path, QSize, bool onWorker) {
                             (onWorker ? decodedOnWorker : decodedHere)
                                 << QFileInfo(path).fileName();
                         });
    }

private Q_SLOTS:
    void init() {
        ts = std::make_unique<TestServices>();
        pics = std::make_unique<QTemporaryDir>();
        for (int i = 0; i < 3; ++i) {
            QImageWriter writer(pic(i), "jpeg");
            QVERIFY(writer.write(gradient(1200, 800, i * 80)));
        }
        sFile = {QStringLiteral("p0.jpg"), QStringLiteral("p1.jpg"), QStringLiteral("p2.jpg")};
        gsShowFolder = pics->path();
        gnShowNo = 0;
        decodedHere.clear();
        decodedOnWorker.clear();
    }
    void cleanup() {
        window.reset();
        show.reset();
        resetSlideList();
        ts.reset();
    }

    // The picture comes at the box's size, as the loader makes it; asked again, it is held.
    void thisPictureThisBox() {
        makeWindow();
        const QSize size(400, 267);
        const QImage shown = area->picture(pic(0), size);
        QCOMPARE(shown.size(), size);
        QCOMPARE(shown, display::loadPicture(pic(0), size));
        QCOMPARE(decodedHere, QStringList{"p0.jpg"});
        QCOMPARE(area->picture(pic(0), size), shown);
        QCOMPARE(decodedHere.size(), 1);
    }

    // Once the window is on screen, the stopped show reads the next and the previous slide
    // ahead on workers, at the box the window's fit gives them.
    void readsTheNeighboursAheadOnScreen() {
        makeWindow();
        box->setPicture(area->picture(pic(0), QSize(400, 267)));
        box->show();
        area->shown(QStringLiteral("1 / 3"));
        QVERIFY(decodedOnWorker.isEmpty()); // not on screen yet
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_COMPARE(decodedOnWorker, (QStringList{"p1.jpg", "p2.jpg"}));
        // Each is then there without a decode.
        QTRY_VERIFY(!area->cache().isReadingAhead());
        area->picture(pic(1), QSize(400, 267));
        QCOMPARE(decodedHere, QStringList{"p0.jpg"});
    }

    // Full screen: the picture for the screen, shown there; back, the box's picture is a
    // resample of it, not a decode.
    void presentationTakesTheScreen() {
        makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        box->setPicture(area->picture(pic(0), QSize(400, 267)));
        box->show();
        area->enterFullScreen(window->screen(), QStringLiteral("1 / 3"));
        QVERIFY(area->presentation());
        QVERIFY(QTest::qWaitForWindowExposed(area->presentation()));
        const QSize screen = area->presentation()->pictureArea();
        const QImage large = area->picture(pic(0), QSize(400, 267));
        QVERIFY2(large.width() == screen.width() || large.height() == screen.height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(large.width()).arg(large.height())));
        const QStringList before = decodedHere;
        area->leaveFullScreen();
        QVERIFY(!area->presentation());
        QCOMPARE(box->picture().size(), QSize(400, 267));
        QCOMPARE(decodedHere, before);
    }

    // main() starts the named picture's decode before the window exists; the window's first
    // ask waits for it instead of decoding again.
    void firstPictureHeadStart() {
        auto cache = std::make_unique<PictureCache>();
        PictureCache* const pictures = cache.get();
        QSignalSpy started(pictures, &PictureCache::decodeStarted);
        PictureArea::readAheadFirstPicture(*pictures, pic(1));
        QCOMPARE(started.size(), 1);
        QCOMPARE(started[0][2].toBool(), true); // on a worker
        // The real box comes out a little smaller than the guess (the frame and the menu bar).
        const QSize guess = started[0][1].toSize();
        const QSize real =
            guess.scaled(guess.width() * 9 / 10, guess.height(), Qt::KeepAspectRatio);
        makeWindow(std::move(cache));
        gnShowNo = 1;
        const QImage shown = area->picture(pic(1), real);
        QCOMPARE(shown.size(), real);
        QVERIFY(decodedHere.isEmpty());
    }

    // With the head start still decoding, the window goes on screen and paints while it
    // waits, and is framed by the window manager meanwhile (here: made smaller); the box is
    // measured after that, for the picture's one resample.
    void firstPictureWaitedForOnScreen() {
        QVERIFY(QImageWriter(pic(1), "jpeg").write(gradient(4000, 3000, 40)));
        auto cache = std::make_unique<PictureCache>();
        PictureCache* const pictures = cache.get();
        PictureArea::readAheadFirstPicture(*pictures, pic(1));
        makeWindow(std::move(cache));
        gnShowNo = 1;
        if (!pictures->isDecodingAhead())
            QSKIP("the decode ended before the window was made");
        bool onScreenWhileWaiting = false;
        QTimer::singleShot(0, window.get(), [&] {
            onScreenWhileWaiting = window->isVisible() && area->waitingForFirstPicture();
            window->resize(650, 480);
        });
        area->showWhileFirstPictureDecodes(pic(1));
        QVERIFY(onScreenWhileWaiting);
        QVERIFY(!area->waitingForFirstPicture());
        QVERIFY(!pictures->isDecodingAhead());
        QCOMPARE(window->size(), QSize(650, 480));
        const QImage shown = area->picture(pic(1), QSize(380, 285));
        QCOMPARE(shown.size(), QSize(380, 285));
        QVERIFY(decodedHere.isEmpty());
    }
};

QTEST_MAIN(PictureAreaTest)
#include "tst_picturearea.moc"
