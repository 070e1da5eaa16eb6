// Pictures as phones and cameras write them: turned by an EXIF orientation, with a colour
// profile, progressive and large. Each is shown as every other viewer shows it.
#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QtTest>

#include "GetImage.h"
#include "JpegDecoder.h"
#include "JpegMarkers.h"
#include "PictureFit.h"
#include "PictureLoader.h"
#include "Processor.h"
#include "ReadAhead.h"
#include "RowResampler.h"
#include "TestServices.h"
#include "frmStart.h"
#include "mdlSlideDef.h"

namespace {

QByteArray encode(const QImage& image, int quality = 95) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image))
        qFatal("cannot encode: %s", qPrintable(writer.errorString()));
    return buffer.data();
}

// Gradients with a fine pattern: detail in every block, so that the two-core decode's halves
// fall into step as in a photograph.
QImage detailedPhoto(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x * y) % 251));
    return image;
}

// Four quadrants of four colours, so every turn and mirror gives a different picture.
QImage quadrants(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    const QRgb colours[4] = {qRgb(220, 30, 30), qRgb(30, 200, 40), qRgb(30, 40, 220),
                             qRgb(230, 220, 30)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, colours[(x >= w / 2 ? 1 : 0) + (y >= h / 2 ? 2 : 0)]);
    return image;
}

// An EXIF block (APP1) holding only the orientation tag, put right after the start of image as
// cameras put it.
QByteArray withOrientation(const QByteArray& jpeg, int orientation, bool bigEndian) {
    const auto u16 = [&](int v) {
        const char b[2] = {char(bigEndian ? v >> 8 : v & 0xFF),
                           char(bigEndian ? v & 0xFF : v >> 8)};
        return QByteArray(b, 2);
    };
    const auto u32 = [&](int v) {
        return bigEndian ? u16(v >> 16) + u16(v & 0xFFFF) : u16(v & 0xFFFF) + u16(v >> 16);
    };
    QByteArray tiff = QByteArray(bigEndian ? "MM" : "II") + u16(42) + u32(8);
    tiff += u16(1) + u16(0x0112) + u16(3) + u32(1) + u16(orientation) + u16(0) + u32(0);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // Segment lengths are big-endian whatever the EXIF block's own order.
    const qsizetype length = payload.size() + 2;
    const QByteArray segment =
        QByteArray::fromHex("FFE1") + char(length >> 8) + char(length & 0xFF) + payload;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The first APP2 segment (an ICC profile) split into two, as large profiles are stored.
QByteArray withProfileInTwoSegments(const QByteArray& jpeg) {
    const qsizetype at = jpeg.indexOf(QByteArray("\xFF\xE2", 2));
    if (at < 0)
        return {};
    const int length = quint8(jpeg[at + 2]) * 256 + quint8(jpeg[at + 3]);
    const QByteArray payload = jpeg.mid(at + 4, length - 2); // "ICC_PROFILE\0", seq, count, data
    const QByteArray tag = payload.left(12);
    const QByteArray profile = payload.mid(14);
    const qsizetype half = profile.size() / 2;
    const auto segment = [&](int seq, const QByteArray& part) {
        const QByteArray body = tag + char(seq) + char(2) + part;
        return QByteArray::fromHex("FFE2") + char((body.size() + 2) >> 8) +
               char((body.size() + 2) & 0xFF) + body;
    };
    return jpeg.left(at) + segment(1, profile.left(half)) + segment(2, profile.mid(half)) +
           jpeg.mid(at + 2 + length);
}

QColor colourAt(const QImage& image, double fx, double fy) {
    return image.pixelColor(int(image.width() * fx), int(image.height() * fy));
}

bool near(QColor a, QColor b, int tolerance) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class PhotosTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        TestServices::writeBytes(path, bytes);
        return path;
    }

private Q_SLOTS:
    void orientation_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("bigEndian");
        for (int o = 1; o <= 8; ++o) {
            QTest::addRow("%d, Motorola order", o) << o << true;
            QTest::addRow("%d, Intel order", o) << o << false;
        }
    }
    void orientation() {
        QFETCH(int, orientation);
        QFETCH(bool, bigEndian);
        const QString path =
            write("o.jpg", withOrientation(encode(quadrants(96, 64)), orientation, bigEndian));
        // One reading of the header: the stored size and the orientation.
        const MeasuredPicture measured = measurePicture(path, 3);
        QCOMPARE(measured.orientation, orientation);

        // The header reader gives the stored size; the fit and the picture follow the turn.
        const ImageInfo info = GetImageInfo(path, 3);
        QCOMPARE(info, (ImageInfo{3, 96, 64, 24}));
        QCOMPARE(measured.info, info);
        const PictureBox fit = fitShownPicture(info, measured.orientation, 6000, 4000);
        const bool turned = orientation >= 5;
        QCOMPARE(fit.Width > fit.Height, !turned);

        // What Qt's own reader makes of the tag, at full size, is what every viewer shows.
        QImageReader reference(path);
        reference.setAutoTransform(true);
        const QImage expected = reference.read();
        QCOMPARE(expected.size(), turned ? QSize(64, 96) : QSize(96, 64));
        const QImage shown = display::loadPicture(path, expected.size());
        QCOMPARE(shown.size(), expected.size());
        for (const double fx : {0.25, 0.75})
            for (const double fy : {0.25, 0.75})
                QVERIFY2(near(colourAt(shown, fx, fy), colourAt(expected, fx, fy), 24),
                         qPrintable(QStringLiteral("at %1,%2: %3, expected %4")
                                        .arg(fx)
                                        .arg(fy)
                                        .arg(colourAt(shown, fx, fy).name(),
                                             colourAt(expected, fx, fy).name())));
    }

    void brokenExifReadsAsUpright_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray jpeg = encode(quadrants(32, 16));
        QByteArray bad = withOrientation(jpeg, 6, false);
        bad[2 + 4 + 6] = 'X'; // no byte-order mark
        QTest::newRow("no byte-order mark") << bad;
        QTest::newRow("value out of range") << withOrientation(jpeg, 9, true);
        QTest::newRow("no EXIF") << jpeg;
        QByteArray cut = withOrientation(jpeg, 6, true);
        cut[2 + 2] = 0;
        cut[2 + 3] = 12; // the segment says it ends before the tag
        QTest::newRow("segment shorter than its directory") << cut;
    }
    void brokenExifReadsAsUpright() {
        QFETCH(QByteArray, bytes);
        QCOMPARE(measurePicture(write("b.jpg", bytes), 3).orientation, 1);
    }

    // A portrait photo from a phone, stored landscape, in the real window: a portrait box, and
    // the log's header line as the file's header gives it.
    void portraitPhotoInTheWindow() {
        TestServices ts;
        const QString path =
            write("IMG_0001.jpg", withOrientation(encode(quadrants(400, 300)), 6, true));
        QDir().mkpath(ts.userDataFolder());
        TestServices::writeCp932(ts.userDataFolder() + "/Slide.INI",
                                 "[Debug]\r\nDbgLevel=4\r\n[SETUP]\r\nInterval=1000\r\n");
        ts.commandLineText = path;
        ts.clock = QDateTime(QDate(2026, 12, 10), QTime(10, 0));
        frmStart form;
        QVERIFY(form.Form_Load());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY(!form.imgViewer->isHidden());
        QVERIFY(form.imgViewer->height() > form.imgViewer->width());
        const QImage picture = form.imgViewer->picture();
        QVERIFY(picture.height() > picture.width());
        // Turned a quarter clockwise: the stored top-left (red) is now at the top right.
        QVERIFY(near(colourAt(picture, 0.75, 0.25), QColor(220, 30, 30), 30));
        const QString log =
            TestServices::readCp932(ts.userDataFolder() + "/Log/20261210_tester_pixelion.dbg");
        QVERIFY2(log.contains("[GetImagSize]　Width=[400]/Height=[300]/BPP=[24]"),
                 qPrintable(log.right(2000)));
        form.close();
    }

    void colourProfile_data() {
        QTest::addColumn<QColorSpace>("space");
        QTest::addColumn<bool>("twoSegments");
        QTest::newRow("Adobe RGB") << QColorSpace(QColorSpace::AdobeRgb) << false;
        QTest::newRow("Display P3") << QColorSpace(QColorSpace::DisplayP3) << false;
        QTest::newRow("Adobe RGB over two segments") << QColorSpace(QColorSpace::AdobeRgb) << true;
    }
    void colourProfile() {
        QFETCH(QColorSpace, space);
        QFETCH(bool, twoSegments);
        const QColor stored(40, 170, 90);
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(stored);
        image.setColorSpace(space);
        QByteArray jpeg = encode(image, 100);
        QVERIFY2(jpeg.contains("ICC_PROFILE"), "the writer kept no profile");
        if (twoSegments)
            jpeg = withProfileInTwoSegments(jpeg);
        const QString path = write("p.jpg", jpeg);

        const QColor expected = space.transformationToColorSpace(QColorSpace::SRgb).map(stored);
        QVERIFY(!near(expected, stored, 8)); // the profile matters for this colour
        const QColor shown = colourAt(display::loadPicture(path, QSize(32, 24)), 0.5, 0.5);
        QVERIFY2(near(shown, expected, 4),
                 qPrintable(shown.name() + " shown, " + expected.name() + " expected"));
    }

    void noProfileIsLeftAsItIs() {
        const QColor stored(40, 170, 90);
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(stored);
        const QString path = write("n.jpg", encode(image, 100));
        const QColor shown = colourAt(display::loadPicture(path, QSize(32, 24)), 0.5, 0.5);
        QVERIFY2(near(shown, stored, 3), qPrintable(shown.name()));
    }

    // The memory a progressive decode may take: what a real picture of the file's size can
    // need, and what the machine has.
    void progressiveMemoryRule_data() {
        QTest::addColumn<qint64>("coefficients");
        QTest::addColumn<qint64>("fileBytes");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<bool>("fits");
        const qint64 mb = 1 << 20;
        // 12000 x 9000, 4:4:4: 648 MB of coefficients in a 40 MB file.
        QTest::newRow("108 MP 4:4:4 photo") << 648 * mb << 40 * mb << 8192 * mb << true;
        QTest::newRow("the same, little memory") << 648 * mb << 40 * mb << 512 * mb << false;
        QTest::newRow("memory unknown") << 648 * mb << 40 * mb << qint64(-1) << true;
        QTest::newRow("1.4 KB claiming 400 MP") << 2400 * mb << qint64(1434) << 8192 * mb << false;
        QTest::newRow("flat picture, small file") << 200 * mb << 1 * mb << 8192 * mb << true;
        QTest::newRow("just past one bit a block")
            << qint64(1024 * 1000 + 1) << qint64(1000) << 8192 * mb << false;
    }
    void progressiveMemoryRule() {
        QFETCH(qint64, coefficients);
        QFETCH(qint64, fileBytes);
        QFETCH(qint64, available);
        QFETCH(bool, fits);
        QCOMPARE(display::progressiveFits(coefficients, fileBytes, available), fits);
    }

    // A decode no longer wanted stops at the next row it would make, or while a progressive
    // file's scans are read in: asked whether to go on, the first yes ends it.
    void calledOffDecodeStops_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("baseline") << "baseline";
        QTest::newRow("progressive") << "progressive";
        QTest::newRow("CMYK") << "cmyk";
    }
    void calledOffDecodeStops() {
        QFETCH(QString, kind);
        QString path;
        if (kind == "cmyk") {
            path = QFINDTESTDATA("data/cmyk.jpg");
        } else {
            path = dir.filePath(kind + ".jpg");
            QImage noise(1600, 1200, QImage::Format_RGB32);
            quint32 x = 7;
            for (int row = 0; row < noise.height(); ++row)
                for (int col = 0; col < noise.width(); ++col) {
                    x = x * 1664525u + 1013904223u;
                    noise.setPixel(col, row, x >> 8);
                }
            QImageWriter writer(path, "jpeg");
            writer.setProgressiveScanWrite(kind == "progressive");
            QVERIFY(writer.write(noise));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        display::JpegDecoder decoder(file, path);
        QCOMPARE(decoder.isProgressive(), kind == "progressive");
        const QSize box = decoder.size() / 2;
        // Undisturbed, it asks many times on the way.
        int asked = 0;
        {
            QFile again(path);
            QVERIFY(again.open(QIODevice::ReadOnly));
            display::JpegDecoder whole(again, path);
            QCOMPARE(whole.read(box, [&] { return ++asked, false; }).size(), box);
        }
        QVERIFY2(asked > 8, qPrintable(QString::number(asked)));
        // Told to stop halfway, it stops there.
        const int stopAt = asked / 2;
        int askedNow = 0;
        QVERIFY_THROWS_EXCEPTION(display::DecodeCalledOff,
                                 decoder.read(box, [&] { return ++askedNow >= stopAt; }));
        QCOMPARE(askedNow, stopAt);
    }

    // A baseline photo decoded on both cores is the picture the usual decode makes: turned as
    // its EXIF orientation says, its colour profile applied, at the box's size or covering it.
    void bothCoresMakeTheSamePicture_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("cover");
        QTest::newRow("upright, to the box") << 1 << false;
        QTest::newRow("turned, to the box") << 6 << false;
        QTest::newRow("turned, covering") << 8 << true;
    }
    void bothCoresMakeTheSamePicture() {
        QFETCH(int, orientation);
        QFETCH(bool, cover);
        QImage photo = detailedPhoto(1203, 803);
        photo.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
        const QString path =
            write("both.jpg", withOrientation(encode(photo, 90), orientation, true));
        const QSize box = orientation >= 5 ? QSize(190, 290) : QSize(290, 190);
        const QImage usual =
            display::PictureReader(path).read(box, {}, cover, display::Cores::One).image;
        const display::DecodedPicture split =
            display::PictureReader(path).read(box, {}, cover, display::Cores::Both);
        QVERIFY(split.bothCores);
        const QImage& both = split.image;
        QCOMPARE(both.size(), usual.size());
        QCOMPARE(both.format(), QImage::Format_RGB32);
        int most = 0;
        for (int y = 0; y < both.height(); ++y)
            for (int x = 0; x < both.width(); ++x) {
                const QRgb a = both.pixel(x, y), b = usual.pixel(x, y);
                most = std::max({most, qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)),
                                 qAbs(qBlue(a) - qBlue(b))});
            }
        QVERIFY2(most <= 3, qPrintable(QString::number(most)));
    }

    // Both cores only where they are free and the picture at the decoder's scale is small:
    // with a busy loop on every core, or for a picture of 4 MP at full scale, the decode is the
    // usual one.
    void bothCoresOnlyWhenFree() {
        const QString path = write("free.jpg", encode(detailedPhoto(1203, 803), 90));
        QVERIFY(display::PictureReader(path)
                    .read(QSize(300, 200), {}, false, display::Cores::Both)
                    .bothCores);
        const QString large = write("large.jpg", encode(detailedPhoto(2400, 1800), 90));
        const display::DecodedPicture full = display::PictureReader(large).read(
            QSize(2400, 1800), {}, false, display::Cores::BothWhenFree);
        QCOMPARE(full.image.size(), QSize(2400, 1800));
        QVERIFY(!full.bothCores);
#ifndef Q_OS_LINUX
        QSKIP("the processor's load is read from /proc");
#else
        const int cores = QThread::idealThreadCount();
        std::vector<std::unique_ptr<QProcess>> loops;
        for (int i = 0; i < cores; ++i) {
            loops.push_back(std::make_unique<QProcess>());
            loops.back()->start(QStringLiteral("sh"),
                                {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            QVERIFY(loops.back()->waitForStarted());
        }
        QTest::qWait(500); // long enough for them to be seen busy over their life
        const int idle = platform::idleCores();
        const int keptBusy = platform::coresKeptBusyByOtherPrograms();
        const display::DecodedPicture picture = display::PictureReader(path).read(
            QSize(300, 200), {}, false, display::Cores::BothWhenFree);
        for (auto& loop : loops) {
            loop->kill();
            loop->waitForFinished();
        }
        QCOMPARE(idle, 0);
        QVERIFY2(keptBusy >= cores, qPrintable(QString::number(keptBusy)));
        QVERIFY(!picture.image.isNull());
        QVERIFY(!picture.bothCores);
#endif
    }

    // Rows shrunk into the box as they come make the picture a smooth scale of the whole makes,
    // at every ratio: whole, fractional, extreme; a flat colour stays exactly that colour.
    void rowsShrunkAsTheyCome_data() {
        QTest::addColumn<QSize>("in");
        QTest::addColumn<QSize>("box");
        QTest::newRow("a quarter") << QSize(400, 300) << QSize(100, 75);
        QTest::newRow("fractional") << QSize(401, 299) << QSize(133, 97);
        QTest::newRow("one way only") << QSize(300, 200) << QSize(300, 71);
        QTest::newRow("the same size") << QSize(64, 48) << QSize(64, 48);
        QTest::newRow("to a pixel") << QSize(90, 70) << QSize(1, 1);
        QTest::newRow("panorama") << QSize(8125, 3) << QSize(1300, 1);
    }
    void rowsShrunkAsTheyCome() {
        QFETCH(QSize, in);
        QFETCH(QSize, box);
        QImage picture(in, QImage::Format_RGB32);
        for (int y = 0; y < in.height(); ++y)
            for (int x = 0; x < in.width(); ++x)
                picture.setPixel(x, y,
                                 qRgb(x * 255 / in.width(), y * 255 / in.height(), (x + y) % 256));
        display::RowResampler shrink(in, box);
        for (int y = 0; y < in.height(); ++y)
            shrink.addRow(picture.constScanLine(y));
        const QImage made = shrink.picture();
        QCOMPARE(made.size(), box);
        const QImage reference =
            picture.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The red and green gradients: within rounding of Qt's own smooth scale.
        for (int y = 0; y < box.height(); ++y)
            for (int x = 0; x < box.width(); ++x) {
                const QRgb a = made.pixel(x, y), b = reference.pixel(x, y);
                QVERIFY2(qAbs(qRed(a) - qRed(b)) <= 2 && qAbs(qGreen(a) - qGreen(b)) <= 2,
                         qPrintable(QStringLiteral("at %1,%2: %3, Qt %4")
                                        .arg(x)
                                        .arg(y)
                                        .arg(a, 8, 16)
                                        .arg(b, 8, 16)));
            }
        QImage flat(in, QImage::Format_RGB32);
        flat.fill(qRgb(201, 7, 99));
        display::RowResampler shrinkFlat(in, box);
        for (int y = 0; y < in.height(); ++y)
            shrinkFlat.addRow(flat.constScanLine(y));
        const QImage flatMade = shrinkFlat.picture();
        for (int y = 0; y < box.height(); ++y)
            for (int x = 0; x < box.width(); ++x)
                QCOMPARE(flatMade.pixel(x, y), qRgb(201, 7, 99));
    }

    // A 108-megapixel progressive 4:4:4 photo needs 648 MB of coefficients: more than any one
    // fixed limit that would still refuse a bomb. Run alone, by the test "bigphoto".
    void largeProgressivePhoto() {
        if (qEnvironmentVariable("PIXELION_BIG_PHOTO") != "1")
            QSKIP("run by the test bigphoto");
        const QString path = dir.filePath("big.jpg");
        const int made = QProcess::execute(
            "convert", {"-size", "12000x9000", "gradient:#204080-#e0c040", "-sampling-factor",
                        "1x1", "-interlace", "JPEG", "-quality", "92", path});
        QCOMPARE(made, 0);
        const QImage shown = display::loadPicture(path, QSize(1040, 780));
        QCOMPARE(shown.size(), QSize(1040, 780));
        // The gradient runs from top to bottom.
        QVERIFY2(near(colourAt(shown, 0.5, 0.02), QColor(0x20, 0x40, 0x80), 12),
                 qPrintable(colourAt(shown, 0.5, 0.02).name()));
        QVERIFY2(near(colourAt(shown, 0.5, 0.98), QColor(0xe0, 0xc0, 0x40), 12),
                 qPrintable(colourAt(shown, 0.5, 0.98).name()));
    }
};

QTEST_MAIN(PhotosTest)
#include "tst_photos.moc"
