// Files that change under a running show or carry names that are no UTF-8: a FIFO where a
// picture or a settings file was never blocks the program, and a name from an old camera card
// or a Windows zip is listed, shown and reported like any other.
#include <QBuffer>
#include <QMimeData>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CommandLineOptions.h"
#include "GetImage.h"
#include "JpegMarkers.h"
#include "PictureLoader.h"
#include "ProfileFile.h"
#include "TestServices.h"
#include "frmStart.h"
#include "mdlComCtrlFile.h"
#include "mdlSlideDef.h"
#include "mdlSlideSys.h"

namespace {

// Turns a hang into a failure. Opening a FIFO for reading waits for a writer, and nothing on
// the waiting thread can end the wait. If a reader still holds one of the FIFOs once the time is
// up, the watchdog opens them for writing, again and again until it is finished: each waiting
// reader then goes on (and reads an empty file), and blocked() says that one waited.
class FifoWatchdog {
public:
    explicit FifoWatchdog(QByteArrayList fifos)
        : m_fifos(std::move(fifos)), m_thread([this] { run(); }) {}
    ~FifoWatchdog() { finish(); }

    void finish() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool blocked() const { return m_blocked; }

private:
    void run() {
        using namespace std::chrono_literals;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, 5s, [this] { return m_done; }))
            return;
        do {
            for (const QByteArray& fifo : std::as_const(m_fifos)) {
                // Succeeds only while some reader has the FIFO open, or waits to.
                const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_blocked = true;
                    ::close(fd);
                }
            }
        } while (!m_wake.wait_for(lock, 20ms, [this] { return m_done; }));
    }

    const QByteArrayList m_fifos;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::atomic<bool> m_blocked = false;
    std::thread m_thread;
};

// Raw file-system calls, so that a name is exactly the bytes given.
void makeFifo(const QByteArray& path) {
    ::unlink(path.constData());
    QVERIFY2(::mkfifo(path.constData(), 0600) == 0, path.constData());
}

bool isFifo(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

void writeRaw(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
}

QByteArray flatJpeg(QColor colour) {
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(colour);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return buffer.data();
}

bool near(QColor seen, QColor expected) {
    return qAbs(seen.red() - expected.red()) < 24 && qAbs(seen.green() - expected.green()) < 24 &&
           qAbs(seen.blue() - expected.blue()) < 24;
}

// The command line the program takes from these raw arguments, as main() hands it on.
QString commandLineOf(const QByteArray& path) {
    const char* argv[] = {"pixelion", path.constData()};
    return platform::commandLineFromArguments(commandArguments(2, argv), QDir::currentPath());
}

QString missingFileBox(const QString& name, const QString& folder) {
    return "表示ファイル「" + name + "」を取得できませんでした。\r\n" + "表示フォルダ「" + folder +
           "」を確認してください。";
}

enum class Reader { ProfileRead, ProfileWrite, Header, Orientation, Decode, MacCompanion, Default };

} // namespace
Q_DECLARE_METATYPE(Reader)

class StrangeFilesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServices> ts;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<frmStart> form;
    std::unique_ptr<FifoWatchdog> watchdog; // outlives the window: its decodes may wait too

    QByteArray raw(const QByteArray& relative) const {
        return QFile::encodeName(dir->path()) + '/' + relative;
    }

    void writeSlideIni(int interval) {
        QDir().mkpath(ts->userDataFolder());
        TestServices::writeCp932(
            ts->userDataFolder() + "/Slide.INI",
            "[Debug]\r\nDbgLevel=4\r\n[SETUP]\r\nInterval=" + QString::number(interval) + "\r\n");
    }

    void startWindow(const QString& commandLine) {
        ts->commandLineText = commandLine;
        form = std::make_unique<frmStart>();
        QVERIFY(form->Form_Load());
        form->show();
    }

    void checkNothingBlocked() {
        watchdog->finish();
        QVERIFY2(!watchdog->blocked(), "a FIFO was opened in a way that waits for a writer");
    }
    // The window's decodes may wait too: it is closed before the watchdog is asked.
    void closeAndCheckNothingBlocked() {
        form.reset();
        checkNothingBlocked();
    }

    // The colour in the middle of the picture on screen.
    QColor shownColour() const {
        const QImage shown = form->imgViewer->picture();
        return shown.isNull() ? QColor() : shown.pixelColor(shown.width() / 2, shown.height() / 2);
    }

private Q_SLOTS:
    void init() {
        ts = std::make_unique<TestServices>();
        ts->installDefaultSlideIni();
        dir = std::make_unique<QTemporaryDir>();
    }
    void cleanup() {
        form.reset();
        watchdog.reset();
        dir.reset();
        ts.reset();
    }

    // A listed picture that is no regular file when its turn comes is refused like a missing
    // one: the error box, and the show stops.
    void slideReplacedWhileTheShowRuns_data() {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("deleted") << false;
        QTest::newRow("FIFO") << true;
    }
    void slideReplacedWhileTheShowRuns() {
        QFETCH(bool, fifo);
        writeRaw(raw("a.jpg"), flatJpeg(Qt::red));
        writeRaw(raw("b.jpg"), flatJpeg(Qt::blue));
        writeSlideIni(1);
        watchdog = std::make_unique<FifoWatchdog>(QByteArrayList{raw("b.jpg")});
        startWindow(dir->path() + "/a.jpg");
        QCOMPARE(sFile, QStringList({"a.jpg", "b.jpg"}));
        QCOMPARE(gnShowNo, 0);
        QVERIFY(form->tmrSlideShow->isActive());
        if (fifo)
            makeFifo(raw("b.jpg"));
        else
            QCOMPARE(::unlink(raw("b.jpg").constData()), 0);

        bool ticked = false, running = true;
        connect(form->tmrSlideShow, &QTimer::timeout, form.get(), [&] {
            if (!ticked)
                running = form->tmrSlideShow->isActive();
            ticked = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(ticked, 30000);
        QCOMPARE(gnShowNo, 1);
        QCOMPARE(ts->messages.size(), 1);
        QCOMPARE(ts->messages[0].title, QStringLiteral("エラー"));
        QCOMPARE(ts->messages[0].icon, platform::MsgIcon::Critical);
        QCOMPARE(ts->messages[0].text, missingFileBox("b.jpg", dir->path()));
        QVERIFY(!running);
        QVERIFY(form->cmdPlayer[0]->isEnabled());
        QCOMPARE(form->lblCnt->text(), QStringLiteral("1 / 2"));
        closeAndCheckNothingBlocked();
    }

    // Every reader of a picture or a settings file, given a FIFO: each fails as it fails for a
    // file it cannot open, and none waits for a writer.
    void readersOfAFifo_data() {
        QTest::addColumn<Reader>("reader");
        QTest::addColumn<QString>("name");
        QTest::newRow("profile value") << Reader::ProfileRead << "Setting.INI";
        QTest::newRow("profile write") << Reader::ProfileWrite << "Setting.INI";
        QTest::newRow("picture header") << Reader::Header << "a.jpg";
        QTest::newRow("EXIF orientation") << Reader::Orientation << "a.jpg";
        QTest::newRow("picture decode") << Reader::Decode << "a.jpg";
        QTest::newRow("Mac companion check") << Reader::MacCompanion << "._a.jpg";
        QTest::newRow("default Slide.INI") << Reader::Default << "Slide.INI";
    }
    void readersOfAFifo() {
        QFETCH(Reader, reader);
        QFETCH(QString, name);
        const QByteArray fifo = raw(name.toUtf8());
        const QString path = dir->path() + u'/' + name;
        makeFifo(fifo);
        watchdog = std::make_unique<FifoWatchdog>(QByteArrayList{fifo});
        switch (reader) {
        case Reader::ProfileRead:
            QCOMPARE(platform::getPrivateProfileString("Window", "Key", "default", path),
                     QByteArray("default"));
            break;
        case Reader::ProfileWrite:
            // As for a folder in its place: nothing is written, the FIFO stays.
            QVERIFY(!platform::writePrivateProfileString("Window", "Key", "value", path));
            QVERIFY(isFifo(fifo));
            break;
        case Reader::Header:
            for (qint32 type = 0; type <= 5; ++type) {
                const ImageInfo info = GetImageInfo(path, type);
                QCOMPARE(info.Width, 0);
                QCOMPARE(info.Height, 0);
            }
            break;
        case Reader::Orientation:
            QCOMPARE(measurePicture(path, 3).orientation, 1);
            break;
        case Reader::Decode:
            QVERIFY_THROWS_EXCEPTION(std::exception, display::loadPicture(path, QSize(64, 48)));
            break;
        case Reader::MacCompanion:
            // Unreadable counts as a picture, so its error shows when its turn comes.
            QVERIFY(!isMacCompanion(dir->path(), name));
            break;
        case Reader::Default:
            // The default copy beside the program cannot be read: no copy, the user's file stays.
            ts->programPath = dir->path() + "/pixelion";
            writeSlideIni(30);
            SlideSettings.IniPath = ts->userDataFolder() + "/Slide.INI";
            QVERIFY(!gbCpLocalIni());
            QCOMPARE(
                platform::getPrivateProfileString("SETUP", "Interval", "", SlideSettings.IniPath),
                QByteArray("30"));
            break;
        }
        checkNothingBlocked();
    }

    // A FIFO in place of a settings file at start-up: the program starts and shows its picture.
    void settingsFileIsAFifo_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("staysFifo");
        // Unreadable settings are replaced by the default copy; the window position is not
        // stored over something that is no file.
        QTest::newRow("Slide.INI") << "Slide.INI" << false;
        QTest::newRow("Setting.INI") << "Setting.INI" << true;
    }
    void settingsFileIsAFifo() {
        QFETCH(QString, name);
        QFETCH(bool, staysFifo);
        writeRaw(raw("a.jpg"), flatJpeg(Qt::red));
        writeSlideIni(600);
        const QByteArray fifo = QFile::encodeName(ts->userDataFolder() + u'/' + name);
        makeFifo(fifo);
        watchdog = std::make_unique<FifoWatchdog>(QByteArrayList{fifo});
        startWindow(dir->path() + "/a.jpg");
        QVERIFY(ts->messages.isEmpty());
        QVERIFY(form->imgViewer->isVisible());
        QCOMPARE(form->lblCnt->text(), QStringLiteral("1 / 1"));
        closeAndCheckNothingBlocked();
        QCOMPARE(isFifo(fifo), staysFifo);
    }

    // Names as an old camera card (code page 932) or a Windows zip leave them, which are no
    // UTF-8: listed beside the others, shown by their own bytes, and named in the error box with
    // U+FFFD where they cannot be decoded. The folder's name may be such a name too.
    void namesThatAreNoUtf8_data() {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("file"); // the green picture among a red and a blue one
        QTest::addColumn<QString>("shownFolder");
        QTest::addColumn<QString>("shownFile");
        // 写真 in code page 932: 8E is no lead byte in UTF-8, CA 90 happens to be U+0290.
        QTest::newRow("CP932 file name") << QByteArray("pics") << QByteArray("\x8e\xca\x90\x5e.jpg")
                                         << "pics" << QStringLiteral("\uFFFD\u0290^.jpg");
        QTest::newRow("Latin-1 file name") << QByteArray("pics") << QByteArray("caf\xe9.jpg")
                                           << "pics" << QStringLiteral("caf\uFFFD.jpg");
        // The bytes UTF-8 would give U+DC80, which no UTF-8 may hold.
        QTest::newRow("encoded surrogate") << QByteArray("pics") << QByteArray("\xed\xb2\x80.jpg")
                                           << "pics" << QStringLiteral("\uFFFD\uFFFD\uFFFD.jpg");
        QTest::newRow("CP932 folder name") << QByteArray("\x8e\xca") << QByteArray("m.jpg")
                                           << QStringLiteral("\uFFFD\uFFFD") << "m.jpg";
    }
    void namesThatAreNoUtf8() {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, file);
        QFETCH(QString, shownFolder);
        QFETCH(QString, shownFile);
        QCOMPARE(::mkdir(raw(folder).constData(), 0755), 0);
        writeRaw(raw(folder + "/a.jpg"), flatJpeg(Qt::red));
        writeRaw(raw(folder + '/' + file), flatJpeg(Qt::green));
        writeRaw(raw(folder + "/z.jpg"), flatJpeg(Qt::blue));
        writeSlideIni(600);
        startWindow(commandLineOf(raw(folder + "/a.jpg")));

        QCOMPARE(sFile.size(), 3);
        QCOMPARE(form->lblCnt->text(), QStringLiteral("%1 / 3").arg(gnShowNo + 1));
        QCOMPARE(sFile[gnShowNo], QStringLiteral("a.jpg"));
        QVERIFY(ts->messages.isEmpty());
        qint32 green = -1;
        for (qint32 i = 0; i < sFile.size(); ++i) {
            if (sFile[i] != QStringLiteral("a.jpg") && sFile[i] != QStringLiteral("z.jpg"))
                green = i;
        }
        QVERIFY(green >= 0);
        for (int i = 0; i < 3 && gnShowNo != green; ++i)
            form->cmdPlayer[3]->click();
        QCOMPARE(gnShowNo, green);
        QVERIFY(ts->messages.isEmpty());
        QVERIFY2(near(shownColour(), Qt::green), qPrintable(shownColour().name()));

        // Gone when its turn comes again: the box names it as it can.
        QCOMPARE(::unlink(raw(folder + '/' + file).constData()), 0);
        for (int i = 0; i < 3; ++i)
            form->cmdPlayer[3]->click();
        QCOMPARE(gnShowNo, green);
        QCOMPARE(ts->messages.size(), 1);
        QCOMPARE(ts->messages[0].text, missingFileBox(shownFile, dir->path() + '/' + shownFolder));
    }

    // Dropped from a file manager, which percent-encodes the name's bytes: the show starts at
    // that very picture.
    void droppedFileWithANameThatIsNoUtf8() {
        QCOMPARE(::mkdir(raw("pics").constData(), 0755), 0);
        writeRaw(raw("pics/a.jpg"), flatJpeg(Qt::red));
        writeRaw(raw("pics/\x8e\xca\x90\x5e.jpg"), flatJpeg(Qt::green));
        writeSlideIni(600);
        startWindow(QString());
        QVERIFY(sFile.isEmpty());

        QMimeData data;
        data.setUrls({QUrl::fromEncoded("file://" +
                                        raw("pics/\x8e\xca\x90\x5e.jpg").toPercentEncoding("/"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(form->fraImgArea, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form->fraImgArea, &drop);

        QCOMPARE(sFile.size(), 2);
        QVERIFY(form->tmrSlideShow->isActive());
        QCOMPARE(form->lblCnt->text(), QStringLiteral("%1 / 2").arg(gnShowNo + 1));
        QVERIFY(sFile[gnShowNo] != QStringLiteral("a.jpg"));
        QVERIFY(ts->messages.isEmpty());
        QVERIFY2(near(shownColour(), Qt::green), qPrintable(shownColour().name()));
    }
};

QTEST_MAIN(StrangeFilesTest)
#include "tst_strangefiles.moc"
