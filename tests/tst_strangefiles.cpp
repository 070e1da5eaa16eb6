// Files that change under a running show: a FIFO where a picture or a settings file was never
// blocks the program.
#include <QBuffer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
            QCOMPARE(exifOrientation(path), 1);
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
};

QTEST_MAIN(StrangeFilesTest)
#include "tst_strangefiles.moc"
