// Settings files through the real start-up and shutdown of the main window.
#include <functional>

#include <QDir>
#include <QFile>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

#include "TestServices.h"
#include "frmStart.h"
#include "mdlComSlideIni.h"
#include "mdlSlideSys.h"

// Each test builds its own TestServices and writes Slide.INI under its userDataFolder, while the
// settings themselves live in the global SlideSettings; a test that loads twice calls
// resetSlideSettings() between the loads so that the second load's values can only come from the
// file.
class SettingsTest : public QObject {
    Q_OBJECT

    QString slideIni(const TestServices& ts) const { return ts.userDataFolder() + "/Slide.INI"; }
    // The per-user folder is created first, because several tests start with nothing on disk and
    // the file must still be written there in CP932, the encoding the tests also read back with.
    void writeSlideIni(const TestServices& ts, const QString& text) const {
        QDir().mkpath(ts.userDataFolder());
        TestServices::writeCp932(slideIni(ts), text);
    }

private Q_SLOTS:
    // With only the default copy installed and no per-user folder yet, Form_Load() must create the
    // user's Slide.INI from that copy and load from it: DbgLevel 1 and Interval 30 come from the
    // default, and IniPath already names the user's copy.
    void firstStartSeedsFromDefaultCopy() {
        TestServices ts;
        ts.installDefaultSlideIni();
        // Precondition of the test: the folder is absent, so the load itself has to create it.
        QVERIFY(!QFileInfo::exists(ts.userDataFolder()));
        {
            frmStart form;
            QVERIFY(form.Form_Load());
            QCOMPARE(SlideSettings.DbgLevel, 1);
            QCOMPARE(SlideSettings.Interval, 30);
            QCOMPARE(SlideSettings.IniPath, slideIni(ts));
            QVERIFY(ts.messages.isEmpty());
            // Showing and then closing the window runs the shutdown path, which writes the
            // settings back to the user's copy.
            form.show();
            form.close();
        }
        // The copy was written back at close: the default's entries plus RootPath.
        const QString text = TestServices::readCp932(slideIni(ts));
        QVERIFY2(text.contains("[Debug]\r\nDbgLevel=1\r\n"), qPrintable(text));
        QVERIFY2(text.contains("[SETUP]\r\nInterval=30\r\n"), qPrintable(text));
        QVERIFY2(text.contains("[RootPath]\r\npixelion=\r\n"), qPrintable(text));
        // The second start loads the user's file directly.
        resetSlideSettings();
        // After the reset, only the file written at close can give Interval 30 here.
        QVERIFY(gbLoadSlideIni());
        QCOMPARE(SlideSettings.Interval, 30);
    }

    // Without a default copy, Form_Load() fails, the window is unloaded, exactly one warning with
    // the start-up title appears, and neither Slide.INI nor Setting.INI is created.
    void missingDefaultCopyShowsStartupMessage() {
        TestServices ts; // no default copy beside the program
        frmStart form;
        QVERIFY(!form.Form_Load());
        QVERIFY(form.isUnloaded());
        QCOMPARE(ts.messages.size(), 1);
        QCOMPARE(ts.messages[0].text,
                 QStringLiteral("設定情報を取得できませんでした。INIファイルを確認してください。"));
        QCOMPARE(ts.messages[0].title, QStringLiteral("起動エラー"));
        QCOMPARE(ts.messages[0].icon, platform::MsgIcon::Warning);
        QVERIFY(!QFileInfo::exists(slideIni(ts)));
        QVERIFY(!QFileInfo::exists(ts.userDataFolder() + "/Setting.INI"));
    }

    // Each row gives the DbgLevel and Interval text, whether the load succeeds, and the values
    // left behind: levels 7 and -1 both come out as 1, while 0 and 4 are kept.
    void loadConvertsValues_data() {
        QTest::addColumn<QString>("dbgLevel");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<int>("expectedLevel");
        QTest::addColumn<int>("expectedInterval");
        QTest::newRow("level 7 is 1") << "7"
                                      << "30" << true << 1 << 30;
        QTest::newRow("level -1 is 1") << "-1"
                                       << "30" << true << 1 << 30;
        QTest::newRow("level 4") << "4"
                                 << "30" << true << 4 << 30;
        QTest::newRow("level 0") << "0"
                                 << "30" << true << 0 << 30;
        // The level fails first, so nothing has been set and both values stay 0.
        QTest::newRow("level not a number") << "x"
                                            << "30" << false << 0 << 0;
        // Surrounding spaces are ignored and the value 2.5 comes out as level 2.
        QTest::newRow("level with spaces and fraction") << " 2.5 "
                                                        << "30" << true << 2 << 30;
        QTest::newRow("interval 0 kept") << "1"
                                         << "0" << true << 1 << 0;
        QTest::newRow("interval 5000 kept") << "1"
                                            << "5000" << true << 1 << 5000;
        QTest::newRow("interval empty") << "1"
                                        << "" << false << 1 << 0;
        // 2147483648 is one more than the largest int, so the load fails after DbgLevel has
        // already been set to 1.
        QTest::newRow("interval overflow") << "1"
                                           << "2147483648" << false << 1 << 0;
    }
    // Only the Debug and SETUP sections are written, so every row that loads also shows that a
    // missing RootPath section does not fail the load.
    void loadConvertsValues() {
        QFETCH(QString, dbgLevel);
        QFETCH(QString, interval);
        QFETCH(bool, loads);
        QFETCH(int, expectedLevel);
        QFETCH(int, expectedInterval);
        TestServices ts;
        writeSlideIni(ts, "[Debug]\r\nDbgLevel=" + dbgLevel +
                              "\r\n[SETUP]\r\nInterval=" + interval + "\r\n");
        QCOMPARE(gbLoadSlideIni(), loads);
        // A failed load keeps what it had set before the failing entry.
        QCOMPARE(SlideSettings.DbgLevel, expectedLevel);
        QCOMPARE(SlideSettings.Interval, expectedInterval);
    }

    // A user file that cannot be loaded (DbgLevel=x) is replaced by the default copy without any
    // message: Interval becomes 30 instead of 55, and RootPath becomes empty instead of /old.
    void unusableFileIsReplacedByDefault() {
        TestServices ts;
        ts.installDefaultSlideIni();
        writeSlideIni(
            ts,
            "[Debug]\r\nDbgLevel=x\r\n[SETUP]\r\nInterval=55\r\n[RootPath]\r\npixelion=/old\r\n");
        frmStart form;
        QVERIFY(form.Form_Load());
        QCOMPARE(SlideSettings.Interval, 30);
        QCOMPARE(SlideSettings.RootPath, QString());
        QVERIFY(ts.messages.isEmpty());
        form.close();
    }

    // With no default copy to fall back on, start-up fails and the user's unusable file stays
    // exactly as it was written.
    void failedStartupKeepsUsableEntries() {
        TestServices ts; // no default copy: the seeding fails
        const QString original =
            "[Debug]\r\nDbgLevel=x\r\n[SETUP]\r\nInterval=55\r\n[RootPath]\r\npixelion=/photos\r\n";
        writeSlideIni(ts, original);
        frmStart form;
        QVERIFY(!form.Form_Load());
        QCOMPARE(TestServices::readCp932(slideIni(ts)), original);
    }

    // The value is a slash plus 299 ASCII letters, 300 bytes in all, and it reads back as only its
    // first 255 bytes.
    void longValueReadsBackCutTo255Bytes() {
        TestServices ts;
        const QString longPath = "/" + QString(299, QLatin1Char('p'));
        writeSlideIni(ts,
                      "[Debug]\r\nDbgLevel=1\r\n[SETUP]\r\nInterval=30\r\n[RootPath]\r\npixelion=" +
                          longPath + "\r\n");
        QVERIFY(gbLoadSlideIni());
        QCOMPARE(SlideSettings.RootPath, longPath.left(255));
    }

    // On write-back, the comment line, the unknown entry with its spaces, the blank line, other
    // sections and Japanese text all survive. Interval is replaced in place, and the missing
    // RootPath section is appended at the end.
    void writeBackKeepsOtherLinesAndJapanese() {
        TestServices ts;
        const QString original =
            "; 手で書いたメモ\r\n[Debug]\r\nDbgLevel=1\r\nExtra = keep me \r\n\r\n"
            "[SETUP]\r\nInterval=30\r\nColour=青\r\n[Other]\r\nx=表示\r\n";
        writeSlideIni(ts, original);
        {
            frmStart form;
            QVERIFY(form.Form_Load());
            SlideSettings.RootPath = "/写真/旅行";
            // A negative interval is written and read back as -5, not clamped.
            SlideSettings.Interval = -5;
            form.close();
        }
        const QString expected =
            "; 手で書いたメモ\r\n[Debug]\r\nDbgLevel=1\r\nExtra = keep me \r\n\r\n"
            "[SETUP]\r\nInterval=-5\r\nColour=青\r\n[Other]\r\nx=表示\r\n"
            "[RootPath]\r\npixelion=/写真/旅行\r\n";
        QCOMPARE(TestServices::readCp932(slideIni(ts)), expected);
        resetSlideSettings();
        QVERIFY(gbLoadSlideIni());
        QCOMPARE(SlideSettings.RootPath, QStringLiteral("/写真/旅行"));
        QCOMPARE(SlideSettings.Interval, -5);
    }

    // The file is made read-only before close, so the write-back fails: the file keeps its
    // original text, Interval=99 never reaches it, and the log records the error and still ends
    // with the closing banner.
    void failedRootPathWriteSkipsIntervalAndIsLogged() {
        TestServices ts;
        const QString original = "[Debug]\r\nDbgLevel=2\r\n[SETUP]\r\nInterval=30\r\n";
        writeSlideIni(ts, original);
        // The fixed clock sets the date in the log file's name read below.
        ts.clock = QDateTime(QDate(2026, 12, 7), QTime(22, 38, 42));
        {
            frmStart form;
            QVERIFY(form.Form_Load());
            SlideSettings.Interval = 99;
            // Dropping the owner's write permission is what makes the shutdown write fail.
            QFile::setPermissions(slideIni(ts), QFile::ReadOwner | QFile::ReadGroup);
            form.close();
        }
        QFile::setPermissions(slideIni(ts), QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(TestServices::readCp932(slideIni(ts)), original);
        const QString log =
            TestServices::readCp932(ts.userDataFolder() + "/Log/20261207_tester_pixelion.dbg");
        QVERIFY2(log.contains("[pixelion] [ERR] WrightINI\r\n"), qPrintable(log));
        QVERIFY2(log.endsWith("=-=-=-=-=-=【pixelionアプリケーション終了】=-=-=-=-=-=\r\n"),
                 qPrintable(log));
    }

    // A plain file sitting where the per-user folder belongs makes start-up fail with one message;
    // the file is neither replaced nor changed.
    void plainFileInPlaceOfFolderFailsStartup() {
        TestServices ts;
        ts.installDefaultSlideIni();
        TestServices::writeBytes(ts.userDataFolder(), "not a folder");
        frmStart form;
        QVERIFY(!form.Form_Load());
        QCOMPARE(ts.messages.size(), 1);
        QCOMPARE(TestServices::readBytes(ts.userDataFolder()), QByteArray("not a folder"));
    }

    // The timer period is Interval times 100 ms, held to 100 to 100000 ms: 0 gives 100, 5000 and
    // the largest int both give 100000, and the largest int does not overflow.
    void timerPeriodFollowsInterval_data() {
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("period");
        QTest::newRow("1") << 1 << 100;
        QTest::newRow("30") << 30 << 3000;
        QTest::newRow("1000") << 1000 << 100000;
        QTest::newRow("0 held") << 0 << 100;
        QTest::newRow("5000 held") << 5000 << 100000;
        QTest::newRow("huge held") << 2147483647 << 100000;
    }
    void timerPeriodFollowsInterval() {
        QFETCH(int, interval);
        QFETCH(int, period);
        TestServices ts;
        writeSlideIni(ts, "[Debug]\r\nDbgLevel=0\r\n[SETUP]\r\nInterval=" +
                              QString::number(interval) + "\r\n");
        frmStart form;
        QVERIFY(form.Form_Load());
        QCOMPARE(form.tmrSlideShow->interval(), period);
        // Loading sets the period but does not start the show's timer.
        QVERIFY(!form.tmrSlideShow->isActive());
        form.close();
    }

    // Random, SubFolder and Fade beside Interval: 1 is on, anything else (or nothing) off, and
    // no value of theirs fails a load or touches what the other entries load as.
    void showSwitchesLoad_data() {
        QTest::addColumn<QString>("setup"); // the SETUP section's lines after Interval
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << ""
                              << "000";
        QTest::newRow("all on") << "Random=1\r\nSubFolder=1\r\nFade=1\r\n"
                                << "111";
        QTest::newRow("all off") << "Random=0\r\nSubFolder=0\r\nFade=0\r\n"
                                 << "000";
        // Key names match in any case, and spaces around the key and the value are ignored.
        QTest::newRow("any case, spaces") << "random = 1 \r\nSUBFOLDER=1\r\n"
                                          << "110";
        QTest::newRow("not 0 or 1") << "Random=2\r\nSubFolder=-1\r\nFade=yes\r\n"
                                    << "000";
        // An empty value, 1.0 and a full-width digit one all count as off.
        QTest::newRow("not a number, empty, fraction") << "Random=\r\nSubFolder=1.0\r\nFade=１\r\n"
                                                       << "000";
        // A value that starts with 1 but runs on to 300 bytes ending in x counts as off.
        QTest::newRow("300 bytes") << "Fade=1" + QString(299, QLatin1Char(' ')) + "x\r\n"
                                   << "000";
        // When a key appears twice, the first line wins.
        QTest::newRow("first of two") << "Fade=1\r\nFade=0\r\n"
                                      << "001";
    }
    // Whatever the switches hold, the load succeeds and DbgLevel, Interval and RootPath load as
    // written.
    void showSwitchesLoad() {
        QFETCH(QString, setup);
        QFETCH(QString, expected);
        TestServices ts;
        writeSlideIni(ts, "[Debug]\r\nDbgLevel=3\r\n[SETUP]\r\nInterval=45\r\n" + setup +
                              "[RootPath]\r\npixelion=/写真\r\n");
        QVERIFY(gbLoadSlideIni());
        QCOMPARE(QString("%1%2%3")
                     .arg(int(SlideSettings.Random))
                     .arg(int(SlideSettings.SubFolder))
                     .arg(int(SlideSettings.Fade)),
                 expected);
        QCOMPARE(SlideSettings.DbgLevel, 3);
        QCOMPARE(SlideSettings.Interval, 45);
        QCOMPARE(SlideSettings.RootPath, QStringLiteral("/写真"));
    }

    // At shutdown a switch is written beside Interval only when the file does not already mean
    // its value: a user who never turns one on keeps the file the program always wrote.
    void showSwitchesWrittenBackWhenChanged() {
        TestServices ts;
        const QString head = "[Debug]\r\nDbgLevel=1\r\n[SETUP]\r\nInterval=30\r\n";
        const QString root = "[RootPath]\r\npixelion=\r\n";
        // Each run loads from the file left by the run before, applies the change after loading,
        // and writes back at close.
        const auto runWith = [&](const std::function<void()>& change) {
            frmStart form;
            QVERIFY(form.Form_Load());
            change();
            form.close();
        };
        // Fade=7 already means off and Fade stays off, so this line is left untouched. Only the
        // RootPath section is added.
        writeSlideIni(ts, head + "Fade=7\r\n");
        runWith([] {});
        QCOMPARE(TestServices::readCp932(slideIni(ts)), head + "Fade=7\r\n" + root);
        runWith([] {
            SlideSettings.Random = true;
            SlideSettings.Fade = true;
        });
        // Fade=7 is rewritten in place as Fade=1, and Random=1 is placed after it, before the
        // RootPath section.
        QCOMPARE(TestServices::readCp932(slideIni(ts)), head + "Fade=1\r\nRandom=1\r\n" + root);
        runWith([] { SlideSettings.Random = false; });
        // The file says Random is on, so turning it off writes Random=0 rather than leaving the
        // line out.
        QCOMPARE(TestServices::readCp932(slideIni(ts)), head + "Fade=1\r\nRandom=0\r\n" + root);
        resetSlideSettings();
        // Reloading shows that the written lines mean what was set: Random off, SubFolder off as
        // it was never written, and Fade on.
        QVERIFY(gbLoadSlideIni());
        QVERIFY(!SlideSettings.Random && !SlideSettings.SubFolder && SlideSettings.Fade);
    }

    // The folder the per-user folder goes in, from the environment as the system gives it.
    void profileFolderFromEnvironment_data() {
        QTest::addColumn<QByteArray>("userProfile"); // "-" for unset
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<QString>("expected"); // "account" for the password database's entry

        QTest::newRow("USERPROFILE") << QByteArray("/p") << QByteArray("/h") << "/p";
        QTest::newRow("USERPROFILE unset") << QByteArray("-") << QByteArray("/h") << "/h";
        QTest::newRow("USERPROFILE empty") << QByteArray("") << QByteArray("/h") << "/h";
        QTest::newRow("both unset") << QByteArray("-") << QByteArray("-") << "account";
        QTest::newRow("both empty") << QByteArray("") << QByteArray("") << "account";
        QTest::newRow("HOME is the root") << QByteArray("-") << QByteArray("/") << "account";
        // "//" is the root once cleaned, so it is passed over like an unset USERPROFILE and HOME
        // is used.
        QTest::newRow("USERPROFILE is the root") << QByteArray("//") << QByteArray("/h") << "/h";
    }
    void profileFolderFromEnvironment() {
        QFETCH(QByteArray, userProfile);
        QFETCH(QByteArray, home);
        QFETCH(QString, expected);
        const QByteArray savedProfile = qgetenv("USERPROFILE"), savedHome = qgetenv("HOME");
        const bool hadProfile = qEnvironmentVariableIsSet("USERPROFILE");
        const bool hadHome = qEnvironmentVariableIsSet("HOME");
        // The guard puts both variables back on any exit, including an early return from a failed
        // check, so later tests see the environment they started with.
        auto restore = qScopeGuard([&] {
            hadProfile ? qputenv("USERPROFILE", savedProfile) : qunsetenv("USERPROFILE");
            hadHome ? qputenv("HOME", savedHome) : qunsetenv("HOME");
        });
        const auto set = [](const char* name, const QByteArray& value) {
            // "-" in the table means the variable is unset, while an empty array sets it to an
            // empty value.
            value == "-" ? qunsetenv(name) : qputenv(name, value);
        };
        set("USERPROFILE", userProfile);
        set("HOME", home);

        const QString found = platform::SystemServices().userProfileFolder();
        if (expected == "account") {
            // The fallback is the home folder that the password database gives for the effective
            // user.
            const passwd* account = getpwuid(geteuid());
            QVERIFY(account && account->pw_dir);
            QCOMPARE(found, QFile::decodeName(account->pw_dir));
            QVERIFY(!found.isEmpty());
            // Even the fallback result is never empty and never the root.
            QVERIFY(QDir::cleanPath(found) != "/");
        } else {
            QCOMPARE(found, expected);
        }
    }
};

// QTEST_MAIN runs every private slot as a test; the moc include is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
