// The slide list, the slideshow control and the picture display, through the real window.
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QtTest>

#include "SlideList.h"
#include "TestServices.h"
#include "Twips.h"
#include "frmStart.h"
#include "mdlSlideDef.h"
#include "mdlSlideSys.h"

namespace {
// Fills a w by h image with one colour and saves it with the format named outright, so the file
// called just "jpg" is written as a JPEG too. A failed save fails the test, but QVERIFY only
// returns from this helper and the caller goes on.
void writeJpeg(const QString& path, int w, int h, QColor colour = Qt::darkCyan) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path, "JPG"));
}
} // namespace

// Each test gets fresh services, a fresh temporary folder of pictures and, once start() is called,
// a real window; cleanup() drops all three again.
class SlideshowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServices> ts;
    // Made anew by init() with a.jpg, b.jpg, c.JPG, d.jpeg and a file named jpg, all 64 by 48.
    std::unique_ptr<QTemporaryDir> pics;
    // Null until start() builds it; randomOrder resets it between its two runs so that each run
    // gets a window of its own.
    std::unique_ptr<frmStart> form;

    // Joins with a forward slash; tests that compare against the list convert their expected names
    // with QDir::toNativeSeparators instead.
    QString pic(const QString& name) const { return pics->path() + "/" + name; }

    // `setup`: more lines of the SETUP section.
    void start(const QString& commandLine = QString(), int interval = 30,
               const QString& setup = QString()) {
        // Writes Slide.INI before the window exists. `setup` goes after the Interval line, so it
        // must carry its own CRLF endings. Interval counts tenths of a second: the default 30
        // gives the 3000 ms timer checked in commandLineStartsTheShow, and 1 gives 100 ms.
        QDir().mkpath(ts->userDataFolder());
        TestServices::writeCp932(ts->userDataFolder() + "/Slide.INI",
                                 "[Debug]\r\nDbgLevel=4\r\n[SETUP]\r\nInterval=" +
                                     QString::number(interval) + "\r\n" + setup);
        // Set before the window is built; the log checks show Form_Load reads it and starts the
        // show from the named file.
        ts->commandLineText = commandLine;
        form = std::make_unique<frmStart>();
        // The window is shown and exposed before any test clicks or reads pixels from it.
        QVERIFY(form->Form_Load());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    // Idle, Running or Stopped, read off the controls; fails on a mixed state.
    QString state() const {
        QStringList s;
        // Builds one digit per player button, in cmdPlayer order: 開始, 停止, 前へ, 次へ. Each button's on
        // glyph must be visible exactly when the button is enabled, and its off glyph exactly when
        // it is not.
        for (int i = 0; i < 4; ++i) {
            const bool enabled = form->cmdPlayer[i]->isEnabled();
            if (form->picOn[i]->isHidden() == enabled || form->picOff[i]->isHidden() != enabled)
                return QStringLiteral("glyph %1 does not follow its button").arg(i);
            s << (enabled ? "1" : "0");
        }
        // Each state needs its button pattern, its menus and its timer to agree. Any other mix
        // returns "mixed" with the pattern, so a QCOMPARE against a state name fails and shows
        // what was seen.
        const QString buttons = s.join("");
        const bool menus = form->mnuFile->isEnabled() && form->mnuTool->isEnabled();
        const bool timer = form->tmrSlideShow->isActive();
        if (buttons == "0000" && menus && !timer)
            return "Idle";
        // Running needs both menus disabled, while `menus` needs both enabled, so a state with one
        // menu on and one off never matches either.
        if (buttons == "0111" && !form->mnuFile->isEnabled() && !form->mnuTool->isEnabled() &&
            timer)
            return "Running";
        if (buttons == "1011" && menus && !timer)
            return "Stopped";
        return "mixed " + buttons;
    }

    // The colour in the middle of the picture on screen: the presentation's when it is open.
    QColor shownColour() const {
        // Reads the centre pixel of the picture on screen. The result is an invalid QColor when
        // nothing is shown.
        const QImage picture =
            form->presentation() ? form->presentation()->picture() : form->imgViewer->picture();
        return picture.isNull() ? QColor() : picture.pixelColor(picture.rect().center());
    }
    // The "n / N" text, read from whichever view is showing.
    QString counter() const {
        return form->presentation() ? form->presentation()->counterText() : form->lblCnt->text();
    }
    // 次へ and 前へ as a user gives them: the buttons, or in full screen the arrow keys.
    void step(bool forward) {
        // In full screen the presentation window takes the arrow keys; otherwise cmdPlayer[3] and
        // cmdPlayer[2] are clicked.
        if (form->presentation())
            QTest::keyClick(form->presentation(), forward ? Qt::Key_Right : Qt::Key_Left);
        else
            QTest::mouseClick(form->cmdPlayer[forward ? 3 : 2], Qt::LeftButton);
    }
    // Waits for the presentation window to be exposed, so that later key clicks and pixel reads
    // reach it.
    void enterFullScreen() {
        form->enterFullScreen();
        QVERIFY(form->presentation());
        QVERIFY(QTest::qWaitForWindowExposed(form->presentation()));
    }

    // Drags and drops local-file URLs onto the picture area. The drag-enter must be accepted for
    // every list a test passes, even two files or a .txt; the refusal messages come from the drop
    // itself.
    void drop(const QStringList& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        data.setUrls(urls);
        const QPointF at(10, 10);
        // The enter event takes an integer point and the drop event takes a floating one; both are
        // the same spot.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form->fraImgArea, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent dropEvent(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form->fraImgArea, &dropEvent);
    }

private Q_SLOTS:
    // The fixed clock makes the log file's name known in advance to the tests that read the log.
    void init() {
        ts = std::make_unique<TestServices>();
        ts->clock = QDateTime(QDate(2026, 12, 7), QTime(22, 38, 42));
        pics = std::make_unique<QTemporaryDir>();
        // The file named jpg has no extension; slideList shows that it is never listed.
        for (const char* name : {"a.jpg", "b.jpg", "c.JPG", "d.jpeg", "jpg"})
            writeJpeg(pic(name), 64, 48);
    }
    // Tears down in reverse order of creation, so the window goes first while the folder and
    // services it used still exist.
    void cleanup() {
        form.reset();
        pics.reset();
        ts.reset();
    }

    // The named file's extension picks the list: .jpg matches c.JPG but not d.jpeg, and .jpeg
    // lists only d.jpeg. showNo is the zero-based index of the named file, or 0 when no listed
    // name equals it exactly.
    void slideList_data() {
        QTest::addColumn<QString>("named");
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<int>("showNo");
        QTest::newRow("b.jpg") << "b.jpg" << QStringList{"a.jpg", "b.jpg", "c.JPG"} << 1;
        QTest::newRow("capital extension")
            << "c.JPG" << QStringList{"a.jpg", "b.jpg", "c.JPG"} << 2;
        QTest::newRow(".jpeg lists only .jpeg") << "d.jpeg" << QStringList{"d.jpeg"} << 0;
        // No listed name equals B.JPG exactly: the current slide stays where it was.
        QTest::newRow("B.JPG for b.jpg") << "B.JPG" << QStringList{"a.jpg", "b.jpg", "c.JPG"} << 0;
        // The bare name jpg still yields the .jpg list, but it is not in that list itself, so
        // showNo stays 0.
        QTest::newRow("a file named jpg") << "jpg" << QStringList{"a.jpg", "b.jpg", "c.JPG"} << 0;
    }
    void slideList() {
        QFETCH(QString, named);
        QFETCH(QStringList, list);
        QFETCH(int, showNo);
        start();
        // fbGetShowFile fills the shared globals sFile, gnShowNo and gsShowFolder, and also moves
        // SlideSettings.RootPath to the picture's folder.
        QVERIFY(fbGetShowFile(pic(named)));
        QCOMPARE(sFile, list);
        QCOMPARE(gnShowNo, showNo);
        QCOMPARE(gsShowFolder, pics->path());
        QCOMPARE(SlideSettings.RootPath, pics->path());
        QVERIFY(ts->messages.isEmpty());
    }

    // The hidden picture sorts first because '.' comes before letters. A read-only picture is
    // still listed, while a directory called folder.jpg is not.
    void hiddenAndReadOnlyPicturesAreListed() {
        writeJpeg(pic(".hidden.jpg"), 8, 8);
        QFile::setPermissions(pic("b.jpg"), QFile::ReadOwner);
        QDir().mkdir(pic("folder.jpg"));
        start();
        QVERIFY(fbGetShowFile(pic("a.jpg")));
        QCOMPARE(sFile.join(","), QString(".hidden.jpg,a.jpg,b.jpg,c.JPG"));
    }

    // Names with a wrong extension get the message. The quoted row ends in a quote mark, so its
    // extension is not jpg. A name with no separator, or a folder holding no pictures, fails
    // without a message.
    void rejectedNamesChangeNothing_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("message");
        QTest::newRow("png") << "PICS/x.png" << true;
        QTest::newRow("quoted path") << "\"PICS/b.jpg\"" << true;
        QTest::newRow("no separator") << "b.jpg" << false;
        QTest::newRow("empty folder") << "PICS/empty/x.jpg" << false;
    }
    void rejectedNamesChangeNothing() {
        QFETCH(QString, path);
        QFETCH(bool, message);
        // The empty folder exists, so its row fails for having no pictures rather than for a
        // missing folder.
        QDir().mkdir(pic("empty"));
        start();
        QVERIFY(fbGetShowFile(pic("b.jpg")));
        // replace() edits the fetched string in place. The row with no PICS keeps the bare
        // "b.jpg".
        QVERIFY(!fbGetShowFile(path.replace("PICS", pics->path())));
        // A rejected name leaves the list and the current slide from the earlier good call
        // untouched.
        QCOMPARE(sFile, (QStringList{"a.jpg", "b.jpg", "c.JPG"}));
        QCOMPARE(gnShowNo, 1);
        QCOMPARE(ts->messages.size(), message ? 1 : 0);
        if (message) {
            QCOMPARE(ts->messages[0].text,
                     QStringLiteral("拡張子が[ jpg]か[jpeg]のファイルを選んでください。"));
            QCOMPARE(ts->messages[0].title, QStringLiteral("ファイル設定エラー"));
            QCOMPARE(ts->messages[0].icon, platform::MsgIcon::Warning);
        }
    }

    // b.jpg is the second of three pictures, so the counter reads "2 / 3" while the log's
    // hnPicNo=1 counts from zero. BPP is 24 even though the image was filled as RGB32.
    void commandLineStartsTheShow() {
        start(pic("b.jpg"));
        QCOMPARE(state(), QString("Running"));
        QCOMPARE(form->lblCnt->text(), QStringLiteral("2 / 3"));
        QVERIFY(!form->imgViewer->isHidden());
        QCOMPARE(form->tmrSlideShow->interval(), 3000);
        const QString log =
            TestServices::readCp932(ts->userDataFolder() + "/Log/20261207_tester_pixelion.dbg");
        QVERIFY(log.contains("[pixelion] GetCommandStrig Command=[" + pic("b.jpg") + "]\r\n"));
        QVERIFY(log.contains("[pixelion] SlideShow_File=[" + pic("b.jpg") + "]\r\n"));
        QVERIFY(log.contains("[pixelion] fbShowPic() Start　hnPicNo=1\r\n"));
        QVERIFY(log.contains("[pixelion] [GetImagSize]　Width=[64]/Height=[48]/BPP=[24]\r\n"));
    }

    // With no name on the command line nothing is listed: "0 / 0", Idle, and no timer.
    void emptyCommandLineOpensIdle() {
        start();
        QCOMPARE(state(), QString("Idle"));
        QCOMPARE(form->lblCnt->text(), QStringLiteral("0 / 0"));
        const QString log =
            TestServices::readCp932(ts->userDataFolder() + "/Log/20261207_tester_pixelion.dbg");
        QVERIFY(log.contains("[pixelion] GetCommandStrig Command=[]\r\n"));
    }

    // c.JPG is the last of three, so Next wraps to index 0 ("1 / 3") and Previous from there goes
    // back to "3 / 3".
    void playerButtonsFollowTheStateTable() {
        start(pic("c.JPG"));
        QCOMPARE(form->lblCnt->text(), QStringLiteral("3 / 3"));
        // Next while running: the next slide (wrapping to the first), then stopped.
        QTest::mouseClick(form->cmdPlayer[3], Qt::LeftButton);
        QCOMPARE(form->lblCnt->text(), QStringLiteral("1 / 3"));
        QCOMPARE(gnShowNo, 0);
        QCOMPARE(state(), QString("Stopped"));
        // Previous on the first slide shows the last; the show stays stopped.
        QTest::mouseClick(form->cmdPlayer[2], Qt::LeftButton);
        QCOMPARE(form->lblCnt->text(), QStringLiteral("3 / 3"));
        QCOMPARE(state(), QString("Stopped"));
        // Start shows the current slide again at once, and runs.
        QTest::mouseClick(form->cmdPlayer[0], Qt::LeftButton);
        QCOMPARE(form->lblCnt->text(), QStringLiteral("3 / 3"));
        QCOMPARE(state(), QString("Running"));
        QTest::mouseClick(form->cmdPlayer[1], Qt::LeftButton);
        QCOMPARE(state(), QString("Stopped"));
    }

    // Interval 1 gives 100 ms. Starting at "2 / 3", the show must reach "3 / 3" and then wrap to
    // "1 / 3", each within 5 s.
    void timerAdvancesAndWraps() {
        start(pic("b.jpg"), 1); // 100 ms
        QCOMPARE(form->tmrSlideShow->interval(), 100);
        QTRY_COMPARE_WITH_TIMEOUT(form->lblCnt->text(), QStringLiteral("3 / 3"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(form->lblCnt->text(), QStringLiteral("1 / 3"), 5000);
        QCOMPARE(state(), QString("Running"));
    }

    // With one slide, both next and previous wrap to index 0, so every tick shows the same picture
    // again and the counter never changes.
    void onePictureListShowsItAgain() {
        start(pic("d.jpeg"), 1);
        QCOMPARE(form->lblCnt->text(), QStringLiteral("1 / 1"));
        QSignalSpy ticks(form->tmrSlideShow, &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 2, 5000);
        QCOMPARE(form->lblCnt->text(), QStringLiteral("1 / 1"));
        QCOMPARE(state(), QString("Running"));
    }

    // b.jpg is removed while a.jpg is showing, so the first 100 ms tick fails to load it and stops
    // the show.
    void deletedPictureStopsTheShow() {
        start(pic("a.jpg"), 1);
        QVERIFY(QFile::remove(pic("b.jpg")));
        QTRY_COMPARE_WITH_TIMEOUT(state(), QString("Stopped"), 5000);
        QCOMPARE(gnShowNo, 1); // Start tries the failed slide again first
        QCOMPARE(ts->messages.size(), 1);
        QCOMPARE(ts->messages[0].title, QStringLiteral("エラー"));
        QCOMPARE(ts->messages[0].icon, platform::MsgIcon::Critical);
        QCOMPARE(ts->messages[0].text,
                 "表示ファイル「b.jpg」を取得できませんでした。\r\n表示フォルダ「" + pics->path() +
                     "」を確認してください。");
        QVERIFY(form->imgViewer->isHidden());
        QCOMPARE(form->lblCnt->text(), QStringLiteral("1 / 3")); // the counter keeps its text
    }

    // Overwrites a.jpg with bytes that this test expects not to decode; the picture still has a
    // .jpg name, so it stays in the list.
    void undecodablePictureGetsTheErrorBox() {
        TestServices::writeBytes(pic("a.jpg"),
                                 QByteArray("\xFF\xD8\xFF\xC0\x00\x11\x08\x00\x10\x00\x10", 11) +
                                     QByteArray(64, '\x55'));
        start(pic("a.jpg"));
        QCOMPARE(ts->messages.size(), 1);
        QVERIFY(ts->messages[0].text.startsWith("表示ファイル「a.jpg」"));
        QCOMPARE(state(), QString("Running")); // the first picture's failure does not stop the show
    }

    // One dropped file builds its folder's list and starts at it. Two files are refused with a
    // message, which stops the show but leaves the list as it was.
    void dropOfOneFileStartsAndOfTwoIsRefused() {
        start();
        drop({pic("b.jpg")});
        QCOMPARE(state(), QString("Running"));
        QCOMPARE(form->lblCnt->text(), QStringLiteral("2 / 3"));
        drop({pic("a.jpg"), pic("d.jpeg")});
        QCOMPARE(ts->messages.size(), 1);
        QCOMPARE(ts->messages[0].text, QStringLiteral("複数ファイルの指定はできません。"));
        QCOMPARE(ts->messages[0].title, QStringLiteral("設定エラー"));
        QCOMPARE(ts->messages[0].icon, platform::MsgIcon::Warning);
        QCOMPARE(state(), QString("Stopped"));
        QCOMPARE(sFile, (QStringList{"a.jpg", "b.jpg", "c.JPG"}));
        // A drop is taken while running too: the show restarts on the new list.
        QTest::mouseClick(form->cmdPlayer[0], Qt::LeftButton);
        drop({pic("d.jpeg")});
        QCOMPARE(state(), QString("Running"));
        QCOMPARE(sFile, QStringList{"d.jpeg"});
    }

    // A .txt drop on an empty list stops the show. Next and Start then act on zero slides, leave
    // "0 / 0" and the viewer hidden, and add no message.
    void failedDropOnEmptyListStopsHarmlessly() {
        start();
        drop({pic("x.txt")});
        QCOMPARE(state(), QString("Stopped")); // Start, Previous and Next enabled on an empty list
        QTest::mouseClick(form->cmdPlayer[3], Qt::LeftButton);
        QTest::mouseClick(form->cmdPlayer[0], Qt::LeftButton);
        QCOMPARE(form->lblCnt->text(), QStringLiteral("0 / 0"));
        QVERIFY(form->imgViewer->isHidden());
        QCOMPARE(ts->messages.size(), 1); // only the extension message
    }

    // The dialog opens at a folder that exists, so that it never opens elsewhere with a missing
    // folder's name in its file-name box; RootPath itself stays as it was.
    void fileDialogOpensAtAFolderThatExists_data() {
        // "-" makes RootPath empty; any other value is appended to the pictures folder, so ""
        // means that folder itself.
        QTest::addColumn<QString>("rootPath"); // under the pictures' folder; "" for none
        QTest::addColumn<bool>("documents");   // whether the documents folder exists
        // "" here means the pictures folder, the nearest existing ancestor in the first three
        // rows: "/gone/deeper" climbs two levels to reach it.
        QTest::addColumn<QString>("opensAt");  // under the pictures' folder, "documents", "parent"
        QTest::newRow("RootPath") << "" << true << "";
        QTest::newRow("RootPath gone: its parent") << "/gone" << true << "";
        QTest::newRow("two levels gone") << "/gone/deeper" << false << "";
        QTest::newRow("no RootPath: documents") << "-" << true << "documents";
        // An empty RootPath becomes the documents folder; a new account may not have one.
        QTest::newRow("no RootPath, no documents: their parent") << "-" << false << "parent";
    }
    void fileDialogOpensAtAFolderThatExists() {
        QFETCH(QString, rootPath);
        QFETCH(bool, documents);
        QFETCH(QString, opensAt);
        // The documents folder exists only in the rows that say so, which decides whether an empty
        // RootPath can open there or must climb to its parent.
        if (documents)
            QVERIFY(QDir().mkpath(ts->documentsFolder));
        start();
        // Set after the window is loaded, so the menu reads this value when it opens the dialog.
        SlideSettings.RootPath = rootPath == "-" ? QString() : pics->path() + rootPath;
        const QString stored = SlideSettings.RootPath;
        // No answer is queued, so the dialog returns nothing; fileDialogStartsTheShowOrCancels
        // shows that this counts as a cancel.
        form->mnuFileRed->trigger();
        QCOMPARE(ts->dialogs.size(), 1);
        const QString expected = opensAt == "documents" ? ts->documentsFolder
                                 : opensAt == "parent"  ? QFileInfo(ts->documentsFolder).path()
                                                        : pics->path() + opensAt;
        QCOMPARE(ts->dialogs[0].initialFolder, expected);
        // Only a non-empty RootPath is checked as kept; an empty one becomes the documents folder.
        if (!stored.isEmpty())
            QCOMPARE(SlideSettings.RootPath, stored);
    }

    // Queued answers are taken one per dialog; with none queued the dialog is cancelled.
    void fileDialogStartsTheShowOrCancels() {
        QVERIFY(QDir().mkpath(ts->documentsFolder));
        start();
        // Cancel: nothing changes but the start folder, which becomes the documents folder.
        form->mnuFileRed->trigger();
        QCOMPARE(ts->dialogs.size(), 1);
        const platform::OpenFileRequest& request = ts->dialogs[0];
        QCOMPARE(request.title, QStringLiteral("読み込むファイルを選択してください。"));
        QCOMPARE(request.nameFilters, (QStringList{"JPG 形式 (*.jpg)", "JPEG 形式 (*.jpeg)"}));
        QCOMPARE(request.initialFolder, ts->documentsFolder);
        QCOMPARE(SlideSettings.RootPath, ts->documentsFolder);
        QCOMPARE(state(), QString("Idle"));
        // A chosen file starts the show; the next dialog opens in its folder.
        ts->dialogAnswers.enqueue(pic("c.JPG"));
        form->mnuFileRed->trigger();
        QCOMPARE(state(), QString("Running"));
        QCOMPARE(form->lblCnt->text(), QStringLiteral("3 / 3"));
        QCOMPARE(SlideSettings.RootPath, pics->path());
        // Stopped first, so the refused x.png below leaves Stopped rather than Running.
        form->cmdPlayer[1]->click();
        ts->dialogAnswers.enqueue(pic("x.png"));
        form->mnuFileRed->trigger();
        QCOMPARE(ts->dialogs.last().initialFolder, pics->path());
        QCOMPARE(state(), QString("Stopped"));
    }

    // ---- random order --------------------------------------------------------------------

    // On the real timer, in the window and in full screen: a pass shows each picture once,
    // starting with the named one, counting 1 to N; the next pass starts with another; 前へ
    // walks back through what was shown. Two shows of the same folder go in different orders.
    void randomOrder_data() {
        // Each row runs the whole random-order check, once in the window and once in full screen.
        QTest::addColumn<bool>("fullScreen");
        QTest::newRow("window") << false;
        QTest::newRow("full screen") << true;
    }
    void randomOrder() {
        QFETCH(bool, fullScreen);
        // Hues 0, 36, … 324 at full saturation keep the ten colours far apart, so JPEG loss cannot
        // make one look like another.
        constexpr int kCount = 10;
        QList<QColor> colours;
        QTemporaryDir folder;
        for (int i = 0; i < kCount; ++i) {
            colours << QColor::fromHsv(i * 36, 255, 230);
            writeJpeg(folder.filePath(QStringLiteral("p%1.jpg").arg(i)), 32, 24, colours.last());
        }
        // Picks the nearest of the ten colours by the sum of the channel differences, accepting
        // only a distance under 60; otherwise it returns -1, which matches no slide.
        const auto slideShown = [&] {
            const QColor c = shownColour();
            int best = -1, bestDistance = 60;
            for (int i = 0; i < kCount; ++i) {
                const int d = qAbs(c.red() - colours[i].red()) +
                              qAbs(c.green() - colours[i].green()) +
                              qAbs(c.blue() - colours[i].blue());
                if (d < bestDistance)
                    best = i, bestDistance = d;
            }
            return best;
        };
        QList<int> firstPasses[2];
        for (int run = 0; run < 2; ++run) {
            // Interval 1 gives 100 ms; Random=1 turns the random order on, starting from p4.jpg.
            start(folder.filePath("p4.jpg"), 1, "Random=1\r\n");
            if (fullScreen)
                enterFullScreen();
            QList<int> shown{slideShown()};
            QStringList counters{counter()};
            // Records the picture and counter at each tick, after the one shown at the start.
            const auto recording = connect(form->tmrSlideShow, &QTimer::timeout, form.get(), [&] {
                shown << slideShown();
                counters << counter();
            });
            // A full pass plus three slides into the next pass, for example 13 entries. Stepping
            // back four times from the last (index 12) then visits 11, 10, 9 and 8, crossing from
            // the second pass's first slide into the first pass.
            QTRY_VERIFY_WITH_TIMEOUT(shown.size() >= kCount + 3, 20000);
            if (fullScreen)
                QTest::keyClick(form->presentation(), Qt::Key_P); // stop
            else
                QTest::mouseClick(form->cmdPlayer[1], Qt::LeftButton);
            QCOMPARE(state(), QString("Stopped"));
            // Disconnected while the lists it writes to still exist; later ticks or form.reset()
            // must not touch them.
            disconnect(recording);

            // The first ten recorded slides form the first pass: a permutation starting at 4,
            // counted "1 / 10" to "10 / 10".
            const QList<int> pass = shown.mid(0, kCount);
            firstPasses[run] = pass;
            QCOMPARE(pass.first(), 4);
            QList<int> sorted = pass;
            std::sort(sorted.begin(), sorted.end());
            for (int i = 0; i < kCount; ++i) {
                QCOMPARE(sorted[i], i);
                QCOMPARE(counters[i], QStringLiteral("%1 / %2").arg(i + 1).arg(kCount));
            }
            QVERIFY(shown[kCount] != pass.last());
            QCOMPARE(counters[kCount], QStringLiteral("1 / %1").arg(kCount));
            // Back through what was shown, over the start of the pass.
            const qsizetype last = shown.size() - 1;
            for (qsizetype k = last - 1; k >= last - 4; --k) {
                step(false);
                QCOMPARE(slideShown(), shown[k]);
                QCOMPARE(counter(), counters[k]);
            }
            // A new window for the second run, so that it draws a new order.
            form.reset();
        }
        // With the first slide fixed at 4, the two passes can differ only in how the other nine
        // are arranged.
        QVERIFY(firstPasses[0] != firstPasses[1]);
    }

    // ---- subfolders ------------------------------------------------------------------------

    // With SubFolder on the list goes on below the named file's folder: its own pictures first,
    // then each folder's, depth first in name order, named by their path from the top. Hidden
    // folders and links to folders (here three of them lead back up) are not entered; hidden
    // pictures are listed, as in the top folder.
    void subfolderList_data() {
        // "folder.jpg" sorting ahead of "Sub1" shows the name order ignores case. Hidden folders,
        // empty folders and links add nothing, and names inside subfolders carry their path from
        // the named file's folder.
        QTest::addColumn<bool>("subFolder");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<int>("showNo");
        QTest::newRow("off: the folder alone")
            << false << "b.jpg" << QStringList{"a.jpg", "b.jpg", "c.JPG"} << 1;
        QTest::newRow("on") << true << "b.jpg"
                            << QStringList{"a.jpg",
                                           "b.jpg",
                                           "c.JPG",
                                           "folder.jpg/inner.jpg",
                                           "Sub1/.h.jpg",
                                           "Sub1/y.jpg",
                                           "Sub1/deeper/z.jpg",
                                           "sub2/x.JPG"}
                            << 1;
        // Only .jpeg pictures are listed here, so the named d.jpeg is first (0) and the one deeper
        // .jpeg follows it.
        QTest::newRow("on, .jpeg")
            << true << "d.jpeg" << QStringList{"d.jpeg", "Sub1/deeper/w.jpeg"} << 0;
    }
    void subfolderList() {
        QFETCH(bool, subFolder);
        QFETCH(QString, named);
        QFETCH(QStringList, list);
        QFETCH(int, showNo);
        for (const char* folder :
             {"Sub1/deeper", "Sub1/.hidden", "sub2", ".git", "folder.jpg", "empty"})
            QVERIFY(QDir().mkpath(pic(folder)));
        for (const char* name :
             {"Sub1/y.jpg", "Sub1/.h.jpg", "Sub1/deeper/z.jpg", "Sub1/deeper/w.jpeg",
              "Sub1/.hidden/h.jpg", "sub2/x.JPG", ".git/g.jpg", "folder.jpg/inner.jpg"})
            writeJpeg(pic(name), 16, 12);
        // The three links lead to the top folder itself, from sub2 to Sub1, and through a relative
        // ".." out of deeper.
        QVERIFY(QFile::link(pics->path(), pic("loop")));
        QVERIFY(QFile::link(pic("Sub1"), pic("sub2/up")));
        QVERIFY(QFile::link("..", pic("Sub1/deeper/back")));
        // SubFolder=1 joins the SETUP section after Interval; the "off" row writes no extra line.
        start(QString(), 30, subFolder ? "SubFolder=1\r\n" : "");
        QVERIFY(fbGetShowFile(pic(named)));
        // sFile holds native separators, so the expected names are converted before comparing.
        QStringList native;
        for (const QString& name : list)
            native << QDir::toNativeSeparators(name);
        QCOMPARE(sFile, native);
        QCOMPARE(gnShowNo, showNo);
        QCOMPARE(gsShowFolder, pics->path());
        QVERIFY(ts->messages.isEmpty());
        // The log counts them as it always did, one record a picture.
        const QString log =
            TestServices::readCp932(ts->userDataFolder() + "/Log/20261207_tester_pixelion.dbg");
        // On the "on" row this looks for "nFNum=8/sFile(ni)=" followed by sub2/x.JPG in native
        // form. The last 400 characters of the log are printed if it is missing.
        QVERIFY2(
            log.contains(
                QStringLiteral("nFNum=%1/sFile(ni)=%2\r\n").arg(native.size()).arg(native.last())),
            qPrintable(log.right(400)));
    }

    // The pictures of the folders below are shown, in the window and in full screen; one that
    // cannot be shown is named by its path from the named file's folder.
    void subfolderPicturesInTheShow_data() {
        QTest::addColumn<bool>("fullScreen");
        QTest::newRow("window") << false;
        QTest::newRow("full screen") << true;
    }
    // Three clearly different colours, one per depth; the loop link under deeper must not add any
    // slide.
    void subfolderPicturesInTheShow() {
        QFETCH(bool, fullScreen);
        QTemporaryDir top;
        QVERIFY(QDir().mkpath(top.filePath("Sub/deeper")));
        const QColor colours[3] = {QColor(220, 30, 30), QColor(30, 200, 30), QColor(30, 60, 220)};
        const QString names[3] = {"a.jpg", "Sub/b.jpg", "Sub/deeper/c.jpg"};
        for (int i = 0; i < 3; ++i)
            writeJpeg(top.filePath(names[i]), 32, 24, colours[i]);
        QVERIFY(QFile::link(top.path(), top.filePath("Sub/deeper/loop")));
        start(top.filePath("a.jpg"), 30, "SubFolder=1\r\n");
        if (fullScreen)
            enterFullScreen();
        // Forward steps from "1 / 3" must show a.jpg, Sub/b.jpg and Sub/deeper/c.jpg in turn, each
        // within 20 per channel of its colour.
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                step(true);
            QCOMPARE(counter(), QStringLiteral("%1 / 3").arg(i + 1));
            const QColor shown = shownColour();
            QVERIFY2(qAbs(shown.red() - colours[i].red()) < 20 &&
                         qAbs(shown.green() - colours[i].green()) < 20 &&
                         qAbs(shown.blue() - colours[i].blue()) < 20,
                     qPrintable(shown.name()));
        }
        // Sub/b.jpg is removed and the show steps back to it from the third slide; the error names
        // it by its path from the top folder.
        QVERIFY(QFile::remove(top.filePath("Sub/b.jpg")));
        step(false);
        QCOMPARE(ts->messages.size(), 1);
        QCOMPARE(ts->messages[0].text, "表示ファイル「" + QDir::toNativeSeparators("Sub/b.jpg") +
                                           "」を取得できませんでした。\r\n表示フォルダ「" +
                                           top.path() + "」を確認してください。");
    }

    // b.jpg is rewritten at 1600 by 1200, a 4:3 picture.
    void resizeRefitsTheShownPicture() {
        writeJpeg(pic("b.jpg"), 1600, 1200);
        start(pic("b.jpg"));
        // Stops the timer, so b.jpg stays on screen during the checks.
        form->cmdPlayer[1]->click();
        QWidget* client = form->centralWidget();
        // Sizes the window so that its client area is 800 by 400 pixels, whatever the frame and
        // menus take.
        form->resize(800 + form->width() - client->width(),
                     400 + form->height() - client->height());
        // Lets the resize be handled before the viewer's place is read.
        QCoreApplication::processEvents();
        // Area 10245 x 5425 twips: the height binds, 5125 high, 6833 wide, centred.
        const TwipsRect box = twipsOf(form->imgViewer);
        // The height binds, leaving (5425 − 5125) / 2 = 150 above. The width follows at 5125 × 4 /
        // 3 ≈ 6833, centred at (10245 − 6833) / 2 = 1706.
        QCOMPARE(box.Height, 5125.f);
        QCOMPARE(box.Width, 6833.f);
        QCOMPARE(box.Left, 1706.f);
        QCOMPARE(box.Top, 150.f);
        // The scaled picture keeps the 4:3 shape: 456 by 342.
        QCOMPARE(form->imgViewer->picture().size(), QSize(456, 342));
        QCOMPARE(form->lblCnt->text(), QStringLiteral("2 / 3"));
    }
};

// A full GUI application, since these tests build real windows.
QTEST_MAIN(SlideshowTest)
#include "tst_slideshow.moc"
