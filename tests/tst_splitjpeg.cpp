// One baseline JPEG decoded on two cores: the picture must be libjpeg-turbo's at the same
// scale, whichever way the work was split (at a restart marker, from a bit near the middle, or
// not at all), and whatever it does not take it must say so instead of guessing.
#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QtTest>

#include <atomic>

#include "LibJpeg.h"
#include "SplitJpeg.h"

using Split = display::SplitDecode::Split;
Q_DECLARE_METATYPE(Split)
Q_DECLARE_METATYPE(LibJpegEncoding)

namespace {

// Gradients under noise, with a flat band whose blocks carry nothing but their DC: what the
// decoder meets in photographs, in little space.
QImage testPicture(int w, int h, quint32 seed) {
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            if (y < h / 5) {
                row[x] = qRgb(70, 130, 200);
                continue;
            }
            const auto noise = [&] { return int(random.bounded(41)) - 20; };
            row[x] =
                qRgb(qBound(0, x * 255 / w + noise(), 255), qBound(0, y * 255 / h + noise(), 255),
                     qBound(0, (x + y) * 255 / (w + h) + noise(), 255));
        }
    }
    return image;
}

QByteArray jpeg(const QImage& image, const LibJpegEncoding& encoding) {
    const QByteArray bytes = encodeWithLibjpeg(image, encoding);
    if (bytes.isEmpty())
        qFatal("libjpeg-turbo could not encode the test picture");
    return bytes;
}

LibJpegEncoding sampling(int h, int v, int restartInterval = 0) {
    LibJpegEncoding e;
    e.lumaH = h;
    e.lumaV = v;
    e.restartInterval = restartInterval;
    return e;
}

LibJpegEncoding grey(int restartInterval = 0) {
    LibJpegEncoding e;
    e.grey = true;
    e.restartInterval = restartInterval;
    return e;
}

display::SplitDecode decode(const QByteArray& bytes, int eighths,
                            const std::function<bool()>& cancel = {}) {
    return display::decodeOnTwoCores(reinterpret_cast<const uchar*>(bytes.constData()),
                                     bytes.size(), eighths, cancel);
}

// The largest difference of any channel of any pixel, and where it is.
QString compare(const QImage& ours, const QImage& theirs, int& largest) {
    largest = 0;
    QString where;
    for (int y = 0; y < theirs.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(ours.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(theirs.constScanLine(y));
        for (int x = 0; x < theirs.width(); ++x) {
            const int d =
                std::max({qAbs(qRed(a[x]) - qRed(b[x])), qAbs(qGreen(a[x]) - qGreen(b[x])),
                          qAbs(qBlue(a[x]) - qBlue(b[x])), qAbs(qAlpha(a[x]) - 255)});
            if (d > largest) {
                largest = d;
                where = QStringLiteral("at %1,%2: %3, libjpeg-turbo %4")
                            .arg(x)
                            .arg(y)
                            .arg(a[x], 8, 16)
                            .arg(b[x], 8, 16);
            }
        }
    }
    return where;
}

QByteArray testFile(const char* name) {
    QFile file(QStringLiteral(TEST_DATA_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", name);
    return file.readAll();
}

} // namespace

class SplitJpegTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void agreesWithLibjpeg_data() {
        QTest::addColumn<LibJpegEncoding>("encoding");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("alteration");
        QTest::addColumn<Split>("split");
        QTest::addColumn<int>("eighths");
        struct Kind {
            const char* name;
            LibJpegEncoding encoding;
            QList<int> scales;
            Split split;
        };
        // 203 x 141 ends inside an MCU both ways. The restart intervals are 1 and 5 MCUs.
        const Kind kinds[] = {
            {"4:2:0", sampling(2, 2), {1, 2, 4}, Split::Speculative},
            {"4:2:0, restart 5", sampling(2, 2, 5), {1, 2, 4}, Split::AtRestart},
            {"4:4:4", sampling(1, 1), {1, 2, 4, 8}, Split::Speculative},
            {"4:4:4, restart 1", sampling(1, 1, 1), {1, 2, 4, 8}, Split::AtRestart},
            {"grey", grey(), {1, 2, 4, 8}, Split::Speculative},
            {"grey, restart 5", grey(5), {1, 2, 4, 8}, Split::AtRestart},
        };
        for (const Kind& k : kinds)
            for (const int eighths : k.scales)
                QTest::addRow("%s at %d/8", k.name, eighths)
                    << k.encoding << QSize(203, 141) << QString() << k.split << eighths;
        // Extended sequential coding is decoded alike. A picture of one MCU has no second half,
        // and bytes after the last MCU keep the speculative half from ending where it must:
        // both are decoded by the first thread alone.
        QTest::addRow("4:2:0 as extended sequential, at 2/8")
            << sampling(2, 2) << QSize(203, 141) << QStringLiteral("SOF1") << Split::Speculative
            << 2;
        // Larger: a long speculative half, which must fall into step and keep it.
        QTest::addRow("4:2:0, 1024 x 683, at 1/8")
            << sampling(2, 2) << QSize(1024, 683) << QString() << Split::Speculative << 1;
        QTest::addRow("4:4:4, 1024 x 683, at 4/8")
            << sampling(1, 1) << QSize(1024, 683) << QString() << Split::Speculative << 4;
        // Files larger than the piece each thread reads at a time, markers and stuffed bytes
        // falling across their edges.
        QTest::addRow("4:2:0, restart 7, 1600 x 1200, at 2/8")
            << sampling(2, 2, 7) << QSize(1600, 1200) << QString() << Split::AtRestart << 2;
        QTest::addRow("4:4:4, 1600 x 1200, at 1/8")
            << sampling(1, 1) << QSize(1600, 1200) << QString() << Split::Speculative << 1;
        QTest::addRow("one restart interval, at 2/8")
            << sampling(2, 2, 1000) << QSize(203, 141) << QString() << Split::Speculative << 2;
        QTest::addRow("one MCU, at 4/8")
            << sampling(2, 2) << QSize(16, 16) << QString() << Split::Serial << 4;
        QTest::addRow("bytes after the last MCU, at 2/8")
            << sampling(2, 2) << QSize(203, 141) << QStringLiteral("padded") << Split::Serial << 2;
    }
    void agreesWithLibjpeg() {
        QFETCH(LibJpegEncoding, encoding);
        QFETCH(QSize, size);
        QFETCH(QString, alteration);
        QFETCH(Split, split);
        QFETCH(int, eighths);
        QByteArray bytes = jpeg(testPicture(size.width(), size.height(), 7), encoding);
        if (alteration == QLatin1String("SOF1")) {
            const qsizetype sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
            QVERIFY(sof > 0);
            bytes[sof + 1] = char(0xC1);
        } else if (alteration == QLatin1String("padded")) {
            QVERIFY(bytes.endsWith("\xFF\xD9"));
            bytes.insert(bytes.size() - 2, QByteArray(24, '\x5A'));
        }
        const QImage theirs = decodeWithLibjpeg(reinterpret_cast<const uchar*>(bytes.constData()),
                                                bytes.size(), eighths);
        QVERIFY(!theirs.isNull());
        const display::SplitDecode ours = decode(bytes, eighths);
        QVERIFY2(!ours.image.isNull(), qPrintable(ours.notHandled));
        QCOMPARE(ours.image.format(), QImage::Format_RGB32);
        QCOMPARE(ours.image.size(), theirs.size());
        QCOMPARE(ours.split, split);
        // Where the halves met or were split: inside the picture, never at its first MCU.
        if (split == Split::Serial)
            QCOMPARE(ours.secondHalfFrom, -1);
        else
            QVERIFY2(ours.secondHalfFrom > 0, qPrintable(QString::number(ours.secondHalfFrom)));
        int largest = 0;
        const QString where = compare(ours.image, theirs, largest);
        QVERIFY2(largest <= 2, qPrintable(where));
    }

    void notHandled_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("eighths");
        QTest::addColumn<QString>("reason"); // a part of it: refused for the right reason
        const QImage picture = testPicture(64, 48, 3);
        LibJpegEncoding progressive = sampling(2, 2);
        progressive.progressive = true;
        LibJpegEncoding arithmetic = sampling(2, 2);
        arithmetic.arithmetic = true;
        QTest::newRow("progressive")
            << jpeg(picture, progressive) << 2 << QStringLiteral("not sequential Huffman");
        QTest::newRow("arithmetic coding")
            << jpeg(picture, arithmetic) << 2 << QStringLiteral("not sequential Huffman");
        QTest::newRow("arithmetic coding, file")
            << testFile("arithmetic.jpg") << 2 << QStringLiteral("not sequential Huffman");
        QTest::newRow("CMYK") << testFile("cmyk.jpg") << 2 << QStringLiteral("4 components");
        // Chroma that libjpeg-turbo upsamples after its inverse DCT.
        QTest::newRow("4:2:2") << jpeg(picture, sampling(2, 1)) << 2
                               << QStringLiteral("upsampling");
        QTest::newRow("4:2:0 at 8/8")
            << jpeg(picture, sampling(2, 2)) << 8 << QStringLiteral("upsampling");
        QTest::newRow("scale 3/8") << jpeg(picture, sampling(1, 1)) << 3 << QStringLiteral("scale");
        QByteArray twelveBit = jpeg(picture, sampling(1, 1));
        twelveBit[twelveBit.indexOf(QByteArray("\xFF\xC0", 2)) + 4] = 12;
        QTest::newRow("12-bit") << twelveBit << 2 << QStringLiteral("8-bit");
        // Restart markers out of their order, and one missing: damage, found where it stands.
        const QByteArray restarts = jpeg(picture, sampling(2, 2, 1));
        const qsizetype first = restarts.indexOf(QByteArray("\xFF\xD0", 2));
        const qsizetype second = restarts.indexOf(QByteArray("\xFF\xD1", 2));
        QVERIFY(first > 0 && second > first);
        QByteArray swapped = restarts;
        swapped[first + 1] = char(0xD1);
        swapped[second + 1] = char(0xD0);
        QTest::newRow("restart markers out of order") << swapped << 2 << QStringLiteral("damaged");
        qsizetype last = restarts.size() - 2;
        while (last > 0 &&
               !(quint8(restarts[last]) == 0xFF && (quint8(restarts[last + 1]) & 0xF8) == 0xD0))
            --last;
        QVERIFY(last > second);
        QTest::newRow("the last restart marker missing")
            << QByteArray(restarts).remove(last, 2) << 2 << QStringLiteral("damaged");
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        QImageWriter(&png, "png").write(picture);
        QTest::newRow("PNG") << png.data() << 2 << QStringLiteral("not a JPEG");
        QTest::newRow("empty") << QByteArray() << 2 << QStringLiteral("no data");
    }
    void notHandled() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, eighths);
        QFETCH(QString, reason);
        const display::SplitDecode result = decode(bytes, eighths);
        QVERIFY(result.image.isNull());
        QVERIFY2(result.notHandled.contains(reason), qPrintable(result.notHandled));
        QCOMPARE(result.split, Split::None);
        QVERIFY(!result.cancelled);
    }

    // Cut or damaged data never crashes or reads outside the file: a cut scan is refused (its
    // MCUs are not all there), damage inside the data gives a picture of the right size or a
    // refusal.
    void damaged_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("cut");
        const QImage picture = testPicture(203, 141, 11);
        for (const auto& [name, encoding] :
             {std::pair{"4:2:0", sampling(2, 2)}, std::pair{"4:2:0, restart 3", sampling(2, 2, 3)},
              std::pair{"grey", grey()}}) {
            const QByteArray bytes = jpeg(picture, encoding);
            for (const int percent : {10, 50, 90})
                QTest::addRow("%s cut at %d %%", name, percent)
                    << bytes.left(bytes.size() * percent / 100) << true;
            for (const int percent : {3, 30, 49, 51, 70, 99}) {
                QByteArray flipped = bytes;
                const qsizetype at = flipped.size() * percent / 100;
                flipped[at] = char(flipped[at] ^ 0x5A);
                QTest::addRow("%s flipped at %d %%", name, percent) << flipped << false;
            }
            QByteArray zeros = bytes;
            zeros.replace(bytes.size() / 2, 64, QByteArray(64, '\0'));
            QTest::addRow("%s zeroed in the middle", name) << zeros << false;
        }
    }
    void damaged() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, cut);
        for (const int eighths : {1, 4}) {
            const display::SplitDecode result = decode(bytes, eighths);
            if (cut) {
                QVERIFY(result.image.isNull());
                QVERIFY(!result.notHandled.isEmpty());
            } else if (!result.image.isNull()) {
                QCOMPARE(result.image.size(),
                         QSize((203 * eighths + 7) / 8, (141 * eighths + 7) / 8));
            }
        }
    }

    // A second thread that joins once a core is free: after the first thread has decoded rows
    // of its own it takes a share of what is left, and the picture is the same; one that never
    // joins leaves the whole picture to the first thread.
    void secondThreadJoinsWhenFree_data() {
        QTest::addColumn<LibJpegEncoding>("encoding");
        QTest::addColumn<int>("joinAtRow"); // -1: never
        QTest::addColumn<Split>("split");
        QTest::newRow("4:2:0, joins at row 12") << sampling(2, 2) << 12 << Split::Speculative;
        QTest::newRow("4:2:0, restart 9, joins at row 12")
            << sampling(2, 2, 9) << 12 << Split::AtRestart;
        QTest::newRow("4:2:0, never joins") << sampling(2, 2) << -1 << Split::Serial;
        QTest::newRow("4:2:0, joins too late to share") << sampling(2, 2) << 70 << Split::Serial;
    }
    void secondThreadJoinsWhenFree() {
        QFETCH(LibJpegEncoding, encoding);
        QFETCH(int, joinAtRow);
        QFETCH(Split, split);
        // 75 rows of 16-pixel MCUs; asked once a row until it joins.
        const QByteArray bytes = jpeg(testPicture(800, 1200, 13), encoding);
        int asked = 0;
        const auto read = [&](qint64 offset, uchar* to, qsizetype n) -> qsizetype {
            const qsizetype got = qBound<qint64>(0, bytes.size() - offset, n);
            memcpy(to, bytes.constData() + offset, size_t(got));
            return got;
        };
        const display::SplitDecode ours = display::decodeOnTwoCores(
            read, bytes.size(), 2, {}, [&] { return ++asked > joinAtRow && joinAtRow >= 0; });
        QVERIFY2(!ours.image.isNull(), qPrintable(ours.notHandled));
        QCOMPARE(ours.split, split);
        if (joinAtRow >= 0 && split != Split::Serial) {
            QCOMPARE(asked, joinAtRow + 1);
            // It joined in what was left after those rows: 800 / 16 = 50 MCUs a row.
            QVERIFY2(ours.secondHalfFrom > qint64(joinAtRow) * 50,
                     qPrintable(QString::number(ours.secondHalfFrom)));
        }
        int largest = 0;
        const QString where = compare(
            ours.image,
            decodeWithLibjpeg(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size(), 2),
            largest);
        QVERIFY2(largest <= 2, qPrintable(where));
    }

    // A file cut short while it is read (rewritten in place by another program) is refused,
    // whichever thread meets the end; it never reads as more than the reader gives.
    void fileCutWhileRead() {
        for (const int restartInterval : {0, 4}) {
            const QByteArray bytes =
                jpeg(testPicture(1600, 1200, 9), sampling(2, 2, restartInterval));
            QVERIFY(bytes.size() > 2 * 256 * 1024); // more than a piece read at a time
            for (const int percent : {20, 60, 95}) {
                const qint64 end = bytes.size() * percent / 100;
                const auto read = [&](qint64 offset, uchar* to, qsizetype n) -> qsizetype {
                    const qsizetype got = qBound<qint64>(0, end - offset, n);
                    if (got > 0)
                        memcpy(to, bytes.constData() + offset, size_t(got));
                    return got;
                };
                const display::SplitDecode result =
                    display::decodeOnTwoCores(read, bytes.size(), 2);
                QVERIFY2(result.image.isNull(), qPrintable(QString::number(percent)));
                QCOMPARE(result.notHandled, QStringLiteral("damaged data"));
            }
        }
    }

    // A cancel is seen on both threads: nothing is drawn, and the result says so.
    void cancel() {
        const QByteArray bytes = jpeg(testPicture(1200, 800, 5), sampling(2, 2));
        std::atomic<int> asked = 0;
        const display::SplitDecode result = decode(bytes, 2, [&] { return ++asked > 0; });
        QVERIFY(result.cancelled);
        QVERIFY(result.image.isNull());
        QCOMPARE(result.notHandled, QStringLiteral("cancelled"));
        QVERIFY(asked > 0);
        QVERIFY(!decode(bytes, 2, [] { return false; }).image.isNull());
    }
};

QTEST_GUILESS_MAIN(SplitJpegTest)
#include "tst_splitjpeg.moc"
