// The window position store: reading an entry back (splitting, default, pulling onto the
// screen) and the rules for writing one.
#include <QFile>
#include <QtTest>

#include "Cp932.h"
#include "ProfileFile.h"
#include "TestServices.h"
#include "mdlComWinPos.h"

// Lets WinPos be the type of a QFETCH column, since QTest needs every column type registered as a
// metatype.
Q_DECLARE_METATYPE(WinPos)

namespace QTest {
// QCOMPARE prints a mismatching WinPos as its four elements joined by commas, the same form as a
// stored entry. QTest frees the returned string with delete[], so it must come from qstrdup.
template <> char* toString(const WinPos& p) {
    return qstrdup(QStringLiteral("%1,%2,%3,%4").arg(p[0]).arg(p[1]).arg(p[2]).arg(p[3]).toUtf8());
}
} // namespace QTest

namespace {

// Each caption, prefixed with the program's name and a hyphen, gives a key under [Window_Pos], for
// example "pixelion-スライド画面".
const QString kMain = QStringLiteral("スライド画面");
const QString kOption = QStringLiteral("設定画面");
// Default for storedEntry, so that an absent key can be told apart from an empty value.
const QByteArray kMissing = "<missing>";

QString settingIni(const TestServices& ts) {
    return ts.userDataFolder() + "/Setting.INI";
}

// Writes Setting.INI as a person editing it by hand would (code page 932, CR LF).
void writeSettingIni(const TestServices& ts, const QString& text) {
    QDir().mkpath(ts.userDataFolder());
    QFile f(settingIni(ts));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(platform::toCp932(text));
}

// Returns the raw stored value. The key is converted to code page 932 because the file itself is
// written in it.
QByteArray storedEntry(const TestServices& ts, const QString& key) {
    return platform::getPrivateProfileString("Window_Pos", platform::toCp932(key), kMissing,
                                             settingIni(ts));
}

} // namespace

// Each test sets up its own TestServices, giving it the screen size, the extra monitors or the
// program path that the expected results of gGetWinPos and gPutWinPos depend on.
class TestWinPos : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsStoredEntry_data();
    void readsStoredEntry();
    void readDoesNotTouchCallerElementsWithoutField();
    void writesOnlyWhenAllowed_data();
    void writesOnlyWhenAllowed();
    void keyIsProgramNameAndCaption();
    void otherEntriesAreLeftAlone();
    void writtenEntryReadsBack();
    void placesOnEveryMonitor_data();
    void placesOnEveryMonitor();
    void windowsAfterTheScreensChange_data();
    void windowsAfterTheScreensChange();
    void rectanglesFitTheScreen_data();
    void rectanglesFitTheScreen();
};

void TestWinPos::readsStoredEntry_data() {
    QTest::addColumn<QString>("entry"); // null: no entry at all
    QTest::addColumn<int>("screenWidthPixels");
    QTest::addColumn<WinPos>("expected");

    // "1,2,3," plus these 247 spaces plus "45" make exactly 255 bytes.
    const QString spaces247(247, u' ');
    // At 15 twips per pixel, a 1920 x 1080 screen is 28800 x 16200 twips. That is where the limits
    // in the rows below come from.
    QTest::newRow("no entry gives the default")
        << QString() << 1920 << WinPos{1000, 1000, 2000, 2000};
    // The entry exists but is empty, so no field is parsed. The caller's zeros stay, and the
    // default is not applied.
    QTest::newRow("empty entry keeps the zeros") << QString("") << 1920 << WinPos{0, 0, 0, 0};
    QTest::newRow("two fields") << "100,200" << 1920 << WinPos{100, 200, 0, 0};
    // A field that is no number leaves the caller's element as it was. Here that element is 0, as
    // readDoesNotTouchCallerElementsWithoutField also shows.
    QTest::newRow("first field not a number") << "abc,20,30,40" << 1920 << WinPos{0, 20, 30, 40};
    QTest::newRow("five fields") << "1,2,3,4,5" << 1920 << WinPos{1, 2, 3, 4};
    QTest::newRow("two leading commas") << ",,3,4" << 1920 << WinPos{0, 0, 3, 4};
    QTest::newRow("empty field in the middle") << "7,,9,10" << 1920 << WinPos{7, 0, 9, 10};
    // Surrounding spaces and a plus sign are accepted. Fractions round half to even, so 4.5 gives
    // 4 and 5.5 gives 6.
    QTest::newRow("spaces, sign and fractions") << " 12 ,+3,4.5,5.5" << 1920 << WinPos{12, 3, 4, 6};
    // 2147483648 is one past the largest 32-bit int, so the field counts as no number and stays 0.
    QTest::newRow("field beyond 32 bits") << "1,2147483648,3,4" << 1920 << WinPos{1, 0, 3, 4};
    // A Left at or past the screen width of 28800 twips is replaced by half that width, 14400. A
    // Left of 28799 is kept as it is.
    QTest::newRow("Left at the screen width")
        << "28800,10,20,30" << 1920 << WinPos{14400, 10, 20, 30};
    QTest::newRow("Left one below the screen width")
        << "28799,10,20,30" << 1920 << WinPos{28799, 10, 20, 30};
    QTest::newRow("Left far beyond the screen")
        << "99999,10,20,30" << 1920 << WinPos{14400, 10, 20, 30};
    // Top is checked the same way against the height: 16200 or more becomes 8100.
    QTest::newRow("Top at the screen height")
        << "10,16200,20,30" << 1920 << WinPos{10, 8100, 20, 30};
    QTest::newRow("Top one below the screen height")
        << "10,16199,20,30" << 1920 << WinPos{10, 16199, 20, 30};
    QTest::newRow("both beyond the screen")
        << "30000,17000,5,6" << 1920 << WinPos{14400, 8100, 5, 6};
    // 1921 and 1923 pixels are 28815 and 28845 twips: the halves round to the even neighbour.
    QTest::newRow("odd screen width, half rounds up")
        << "30000,0,0,0" << 1921 << WinPos{14408, 0, 0, 0};
    QTest::newRow("odd screen width, half rounds down")
        << "30000,0,0,0" << 1923 << WinPos{14422, 0, 0, 0};
    // Negative values are not pulled back when read, although writesOnlyWhenAllowed shows they are
    // never stored on a single screen.
    QTest::newRow("negative Left and Top as read")
        << "-500,-20,300,400" << 1920 << WinPos{-500, -20, 300, 400};
    // The value is read back cut to 255 bytes.
    QTest::newRow("255 bytes read whole")
        << "1,2,3," + spaces247 + "45" << 1920 << WinPos{1, 2, 3, 45};
    // The extra space makes 256 bytes, so the cut drops the final "5" and the fourth field reads
    // 4.
    QTest::newRow("256 bytes lose the last")
        << "1,2,3, " + spaces247 + "45" << 1920 << WinPos{1, 2, 3, 4};
}

void TestWinPos::readsStoredEntry() {
    QFETCH(QString, entry);
    QFETCH(int, screenWidthPixels);
    QFETCH(WinPos, expected);

    TestServices ts;
    ts.screenPixels = QSize(screenWidthPixels, 1080);
    if (!entry.isNull())
        writeSettingIni(ts, "[Window_Pos]\r\npixelion-スライド画面=" + entry + "\r\n");

    // Starts from zeros so that the rows show which elements the read left untouched.
    WinPos pos{0, 0, 0, 0};
    gGetWinPos(kMain, pos);
    QCOMPARE(pos, expected);
}

void TestWinPos::readDoesNotTouchCallerElementsWithoutField() {
    TestServices ts;
    // The empty fields and the non-number "x" leave all four preset elements as they were.
    writeSettingIni(ts, "[Window_Pos]\r\npixelion-設定画面=,x,,\r\n");
    WinPos pos{11, 22, 33, 44};
    gGetWinPos(kOption, pos);
    QCOMPARE(pos, (WinPos{11, 22, 33, 44}));
}

void TestWinPos::writesOnlyWhenAllowed_data() {
    QTest::addColumn<WinPos>("pos");
    QTest::addColumn<int>("state");
    QTest::addColumn<QByteArray>("expected"); // the entry afterwards; it starts as "5,6,7,8"

    QTest::newRow("normal window")
        << WinPos{100, 200, 300, 400} << 0 << QByteArray("100,200,300,400");
    QTest::newRow("at 0,0") << WinPos{0, 0, 300, 400} << 0 << QByteArray("0,0,300,400");
    QTest::newRow("dialog stores no size")
        << WinPos{1200, 900, 0, 0} << 0 << QByteArray("1200,900,0,0");
    // State 1 (minimised) and state 2 (maximised) write nothing, so the earlier "5,6,7,8" remains.
    // Only state 0 stores.
    QTest::newRow("minimised") << WinPos{100, 200, 300, 400} << 1 << QByteArray("5,6,7,8");
    QTest::newRow("maximised") << WinPos{0, 0, 28800, 16200} << 2 << QByteArray("5,6,7,8");
    // On a single screen, a negative Left or Top, or one at or past the screen's twip width or
    // height, is refused whole rather than clipped.
    QTest::newRow("negative Left") << WinPos{-1, 200, 300, 400} << 0 << QByteArray("5,6,7,8");
    QTest::newRow("negative Top") << WinPos{100, -60, 300, 400} << 0 << QByteArray("5,6,7,8");
    QTest::newRow("Left at the screen width")
        << WinPos{28800, 0, 300, 400} << 0 << QByteArray("5,6,7,8");
    QTest::newRow("Left one below the screen width")
        << WinPos{28799, 0, 300, 400} << 0 << QByteArray("28799,0,300,400");
    QTest::newRow("Top at the screen height")
        << WinPos{0, 16200, 300, 400} << 0 << QByteArray("5,6,7,8");
    QTest::newRow("Top one below the screen height")
        << WinPos{0, 16199, 300, 400} << 0 << QByteArray("0,16199,300,400");
}

void TestWinPos::writesOnlyWhenAllowed() {
    QFETCH(WinPos, pos);
    QFETCH(int, state);
    QFETCH(QByteArray, expected);

    TestServices ts;
    writeSettingIni(ts, "[Window_Pos]\r\npixelion-スライド画面=5,6,7,8\r\n");
    gPutWinPos(kMain, pos, state);
    QCOMPARE(storedEntry(ts, "pixelion-スライド画面"), expected);
}

void TestWinPos::keyIsProgramNameAndCaption() {
    TestServices ts;
    // The key uses the program's base name without its extension, so "Viewer.exe" gives keys
    // beginning "Viewer-".
    ts.programPath = ts.programDir.path() + "/Viewer.exe";
    // No Setting.INI and no per-user folder yet: the first write creates both.
    gPutWinPos(kOption, WinPos{1500, 1200, 0, 0});
    QCOMPARE(storedEntry(ts, "Viewer-設定画面"), QByteArray("1500,1200,0,0"));
    // Nothing is written under the key built from the default program name.
    QCOMPARE(storedEntry(ts, "pixelion-設定画面"), kMissing);

    // Minimised with no entry yet: nothing is created.
    gPutWinPos(kMain, WinPos{100, 100, 100, 100}, kWindowMinimized);
    QCOMPARE(storedEntry(ts, "Viewer-スライド画面"), kMissing);
}

void TestWinPos::otherEntriesAreLeftAlone() {
    TestServices ts;
    const QString before = "; hand-made\r\n[Window_Pos]\r\npixelion-スライド画面=1,2,3,4\r\n"
                           "other-設定画面=9,9,9,9\r\n[Other]\r\nkey=value\r\n";
    writeSettingIni(ts, before);

    gPutWinPos(kOption, WinPos{300, 400, 0, 0});

    QFile f(settingIni(ts));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString after = platform::fromCp932(f.readAll());
    QCOMPARE(storedEntry(ts, "pixelion-設定画面"), QByteArray("300,400,0,0"));
    // Every line of the file before is still there, unchanged and in its order.
    QString rest = after;
    // Removing the one new line must give back the earlier text exactly, so no other line was
    // changed, moved or dropped.
    rest.remove("pixelion-設定画面=300,400,0,0\r\n");
    QCOMPARE(rest, before);
}

void TestWinPos::writtenEntryReadsBack() {
    TestServices ts;
    gPutWinPos(kMain, WinPos{2345, 1234, 9780, 5670});
    WinPos pos{0, 0, 0, 0};
    gGetWinPos(kMain, pos);
    QCOMPARE(pos, (WinPos{2345, 1234, 9780, 5670}));
    // The other caption still reads the default.
    WinPos other{0, 0, 0, 0};
    gGetWinPos(kOption, other);
    // Entries are kept per caption. Writing one leaves the other absent, and an absent entry reads
    // as the default 1000,1000,2000,2000.
    QCOMPARE(other, (WinPos{1000, 1000, 2000, 2000}));
}

// With more than one monitor, a rectangle wholly on any of them is read and stored as it is;
// one on a monitor that is gone, or partly off every monitor, is pulled back or not stored as
// on one screen. The primary screen is 1600 x 1000 px (24000 x 15000 twips) at 0,0.
void TestWinPos::placesOnEveryMonitor_data() {
    // The monitors are given in pixels and the entries in twips, 15 per pixel. The right monitor
    // therefore spans 24000 to 48000 twips across.
    QTest::addColumn<QList<QRect>>("monitors"); // beside the primary one, pixels
    QTest::addColumn<WinPos>("place");
    QTest::addColumn<WinPos>("opened");
    QTest::addColumn<bool>("stored");
    const QRect right(1600, 0, 1600, 1000);
    const QRect below(0, 1000, 1920, 1080);
    const QRect left(-1280, 0, 1280, 1024);
    const WinPos onRight{30000, 3000, 12000, 9000};
    QTest::newRow("on the monitor right of the primary")
        << QList<QRect>{right} << onRight << onRight << true;
    // Without the second monitor, a Left of 30000 is past the primary's 24000 twips, so it becomes
    // half that width, 12000. The entry is not stored.
    QTest::newRow("that monitor unplugged")
        << QList<QRect>{} << onRight << WinPos{12000, 3000, 12000, 9000} << false;
    // 40000 + 12000 ends at 52000, past the right monitor's 48000. The rectangle is therefore
    // handled as if there were only the primary screen.
    QTest::newRow("partly past its right edge")
        << QList<QRect>{right} << WinPos{40000, 3000, 12000, 9000}
        << WinPos{12000, 3000, 12000, 9000} << false;
    // The monitor below spans 15000 to 31200 twips down. 16500 + 9000 = 25500, so the rectangle
    // fits on it.
    QTest::newRow("on a monitor below")
        << QList<QRect>{right, below} << WinPos{1500, 16500, 12000, 9000}
        << WinPos{1500, 16500, 12000, 9000} << true;
    // The left monitor spans -19200 to 0 twips, which holds the range -18000 to -7500.
    QTest::newRow("on a monitor left of the primary")
        << QList<QRect>{left} << WinPos{-18000, 1500, 10500, 7500}
        << WinPos{-18000, 1500, 10500, 7500} << true;
    // With a zero size, only the point 45000,12000 has to lie on a monitor.
    QTest::newRow("the dialog's place on the right monitor")
        << QList<QRect>{right} << WinPos{45000, 12000, 0, 0} << WinPos{45000, 12000, 0, 0} << true;
}
void TestWinPos::placesOnEveryMonitor() {
    QFETCH(QList<QRect>, monitors);
    QFETCH(WinPos, place);
    QFETCH(WinPos, opened);
    QFETCH(bool, stored);

    TestServices ts;
    ts.screenPixels = QSize(1600, 1000);
    ts.moreScreens = monitors;
    const QString entry =
        QStringLiteral("%1,%2,%3,%4").arg(place[0]).arg(place[1]).arg(place[2]).arg(place[3]);
    writeSettingIni(ts, "[Window_Pos]\r\npixelion-スライド画面=" + entry + "\r\n");
    WinPos pos{0, 0, 0, 0};
    gGetWinPos(kMain, pos);
    QCOMPARE(pos, opened);

    writeSettingIni(ts, "[Window_Pos]\r\npixelion-スライド画面=5,6,7,8\r\n");
    gPutWinPos(kMain, place);
    QCOMPARE(storedEntry(ts, "pixelion-スライド画面"),
             stored ? entry.toLatin1() : QByteArray("5,6,7,8"));
    // Minimised there, it keeps the last normal place as on one screen.
    writeSettingIni(ts, "[Window_Pos]\r\npixelion-スライド画面=5,6,7,8\r\n");
    // kWindowMinimized refuses the write even where state 0 would have stored the entry.
    gPutWinPos(kMain, place, kWindowMinimized);
    QCOMPARE(storedEntry(ts, "pixelion-スライド画面"), QByteArray("5,6,7,8"));
}

// A stored rectangle that does not lie wholly on the screen is moved, and where it is
// larger reduced, so that it does; one that fits stays as it is.
void TestWinPos::rectanglesFitTheScreen_data() {
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QRect>("opened");
    const QRect screen(0, 0, 1600, 1000);
    QTest::newRow("fits") << QRect(100, 100, 800, 600) << QRect(100, 100, 800, 600);
    // (1000,700,800,600) ends at 1800,1300. Moving it back by 200 and 300 gives 800,400, with the
    // size kept.
    QTest::newRow("past the right and bottom edges")
        << QRect(1000, 700, 800, 600) << QRect(800, 400, 800, 600);
    QTest::newRow("off the screen, negative")
        << QRect(-2000, -2000, 800, 600) << QRect(0, 0, 800, 600);
    // A size larger than the screen is cut to it, and the rectangle becomes the whole available
    // area.
    QTest::newRow("larger than the screen") << QRect(66, 66, 66666, 66666) << screen;
    QTest::newRow("10000 x 6000 px on 1600 x 1000") << QRect(67, 67, 10000, 6000) << screen;
    QTest::newRow("a screen with a panel at the top")
        << QRect(0, 0, 800, 600) << QRect(0, 30, 800, 600);
}
void TestWinPos::rectanglesFitTheScreen() {
    QFETCH(QRect, stored);
    QFETCH(QRect, opened);
    // Only the "panel" row uses a work area that starts 30 px down, so a rectangle placed at the
    // top is pushed down to y 30.
    const QRect available = QString(QTest::currentDataTag()).contains("panel")
                                ? QRect(0, 30, 1600, 970)
                                : QRect(0, 0, 1600, 1000);
    QCOMPARE(fitOnScreen(stored, available), opened);
}

// After a change of monitors: a window still wholly on the screens stays, even across two;
// one that is not goes to the screen it mostly lies on, or to the nearest.
void TestWinPos::windowsAfterTheScreensChange_data() {
    QTest::addColumn<QRect>("window");
    QTest::addColumn<bool>("onScreens");
    QTest::addColumn<QRect>("nearest");
    const QRect primary(0, 0, 1600, 1000);
    const QRect right(1600, 0, 1280, 800);
    QTest::newRow("on the primary") << QRect(100, 100, 700, 500) << true << primary;
    // Spanning 1200 to 1900, the window lies 400 px on the primary and 300 px on the right
    // monitor, so the primary is nearest. Both parts lie within 800 px of height, so the window
    // counts as on the screens.
    QTest::newRow("across both, within their heights")
        << QRect(1200, 100, 700, 500) << true << primary;
    // Spanning 1500 to 2200, the window overlaps the primary by 100 px and the right monitor by
    // 600 px.
    QTest::newRow("mostly on the right one") << QRect(1500, 100, 700, 500) << true << right;
    // Its bottom edge at 1100 is past the right monitor's 800, so part of it lies on no screen.
    QTest::newRow("below the right one's bottom edge")
        << QRect(1700, 600, 700, 500) << false << right;
    // The window overlaps neither screen, and it goes to the right monitor, which ends at 2880 px.
    QTest::newRow("where a monitor was, right of both")
        << QRect(3200, 100, 700, 500) << false << right;
    QTest::newRow("far below both") << QRect(100, 5000, 700, 500) << false << primary;
}
void TestWinPos::windowsAfterTheScreensChange() {
    QFETCH(QRect, window);
    QFETCH(bool, onScreens);
    QFETCH(QRect, nearest);
    const QList<QRect> screens{QRect(0, 0, 1600, 1000), QRect(1600, 0, 1280, 800)};
    QCOMPARE(liesOnScreens(window, screens), onScreens);
    QCOMPARE(nearestScreen(window, screens), nearest);
}

QTEST_GUILESS_MAIN(TestWinPos)
#include "tst_winpos.moc"
