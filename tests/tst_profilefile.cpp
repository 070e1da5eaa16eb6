// Profile files must mean the same here as to the Windows profile functions: reads are checked
// against observed cases, writes against the exact bytes the file must hold afterwards.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "Cp932.h"
#include "ProfileFile.h"

using platform::fromCp932;
using platform::getPrivateProfileString;
using platform::toCp932;
using platform::writePrivateProfileString;

namespace {

// Returns an empty array when the file can't be opened, so a missing file and an empty one look
// alike here; callers that must tell them apart check existence separately with QFileInfo::exists.
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// WriteOnly truncates an existing file, so each row starts from exactly the given bytes; success
// needs both the open and a write of every byte.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Lets Japanese rows be written as readable UTF-8 literals and turned into code page 932 bytes
// with the same toCp932 under test.
QByteArray sjis(const char* utf8) {
    return toCp932(QString::fromUtf8(utf8));
}

} // namespace

// Each data-driven slot has a matching _data slot that QTest runs first; the slot fetches that
// row's values by column name, so the order of addColumn calls must match the order of values
// streamed into each newRow.
class TestProfileFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readObservedCases_data();
    void readObservedCases();
    // Reuses the observed rows, so every case added to the JSON is checked both on its own and
    // with the extra settings written in.
    void showSwitchesLeaveObservedReads_data() { readObservedCases_data(); }
    void showSwitchesLeaveObservedReads();
    void readDefaultsAndCuts_data();
    void readDefaultsAndCuts();
    void write_data();
    void write();
    void writeSameValueLeavesFileUntouched();
    void writeKeepsPermissions();
    void writeFailure_data();
    void writeFailure();
    void roundTrip_data();
    void roundTrip();
    void codePageAvailable();
    void japaneseText_data();
    void japaneseText();
    void codePageControlCodes_data();
    void codePageControlCodes();
    void bestFit_data();
    void bestFit();
    void ctrlZAroundNames();
};

// Every field in the JSON is hex, so file contents, section and key can hold any bytes, including
// NUL and control codes.
void TestProfileFile::readObservedCases_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("count");

    QFile json(QStringLiteral(TEST_DATA_DIR "/profile-vectors.json"));
    // A failed check here stops filling rows and fails the test, reporting the file name.
    QVERIFY2(json.open(QIODevice::ReadOnly), qPrintable(json.fileName()));
    const QJsonArray cases = QJsonDocument::fromJson(json.readAll())["cases"].toArray();
    // Unreadable or malformed JSON gives an empty array; this guard keeps the test from passing
    // with no rows at all.
    QVERIFY(!cases.isEmpty());
    for (const QJsonValue& entry : cases) {
        const QJsonObject c = entry.toObject();
        // A field that is absent or not a string converts to an empty string and so to an empty
        // QByteArray.
        const auto hex = [&](const char* name) {
            return QByteArray::fromHex(c[QLatin1String(name)].toString().toLatin1());
        };
        // exists is false only when file_hex is JSON null; an absent file_hex reads as undefined,
        // not null, so it runs as an existing file with empty contents.
        QTest::newRow(qPrintable(c["name"].toString()))
            << !c["file_hex"].isNull() << hex("file_hex") << hex("section_hex") << hex("key_hex")
            << hex("value_hex") << c["returned_count"].toInt();
    }
}

void TestProfileFile::readObservedCases() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);
    QFETCH(int, count);

    // Each row gets a fresh directory that is removed when it goes out of scope, so no row sees
    // another's file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Slide.INI"));
    if (exists)
        QVERIFY(writeAll(path, file));

    // With an empty default and no buffer size given, a missing key and an empty value both come
    // back empty; the expected bytes decide which one the Windows call gave.
    const QByteArray value = getPrivateProfileString(section, key, QByteArray(), path);
    // Comparing space-separated hex makes a failure print byte lists instead of raw bytes that may
    // hold NUL or control codes.
    QCOMPARE(value.toHex(' '), expected.toHex(' '));
    // Checks the recorded returned_count too, so a JSON case whose value_hex and count disagree
    // fails instead of passing silently.
    QCOMPARE(value.size(), count);
    // Reading never writes, and never creates a missing file.
    QCOMPARE(QFileInfo::exists(path), exists);
    if (exists)
        QCOMPARE(readAll(path), file);
}

// The behaviour settings the program writes at shutdown (Random, SubFolder, Fade in SETUP, and
// here in the section read as well) leave every observed read as it was: what the Windows
// program reads from a file is the same with them as without.
void TestProfileFile::showSwitchesLeaveObservedReads() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);
    // Without a file there is nothing to add the settings to, and writing them would create one
    // and change what the row tests.
    if (!exists)
        QSKIP("no file to add them to");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Slide.INI"));
    QVERIFY(writeAll(path, file));
    // SETUP is always written to; the section under test is added unless it is empty or only
    // whitespace.
    QList<QByteArray> sections{"SETUP"};
    if (!section.trimmed().isEmpty())
        sections << section;
    for (const QByteArray& s : sections)
        for (const char* name : {"Random", "SubFolder", "Fade"})
            QVERIFY(writePrivateProfileString(s, name, "1", path));
    // Makes sure the writes changed the file, so the read below really runs against the added
    // entries.
    QVERIFY(readAll(path) != file);
    QCOMPARE(getPrivateProfileString(section, key, QByteArray(), path).toHex(' '),
             expected.toHex(' '));
}

// Every row reads section Sec, from the fixed file written in readDefaultsAndCuts or from no file;
// at most bufferSize - 1 bytes come back, as the buffer also holds the terminating NUL.
void TestProfileFile::readDefaultsAndCuts_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("defaultValue");
    QTest::addColumn<int>("bufferSize");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray dflt = "dflt";
    QTest::newRow("no file") << false << QByteArray("kana") << dflt << 256 << dflt;
    QTest::newRow("missing key") << true << QByteArray("absent") << dflt << 256 << dflt;
    // An '=' with nothing after it counts as a value, so the default is not used.
    QTest::newRow("empty value is not missing")
        << true << QByteArray("empty") << dflt << 256 << QByteArray();
    // The file line is "nul=ab \0cd": the value stops at the NUL, and the space before it is
    // trimmed, leaving "ab".
    QTest::newRow("NUL ends the value")
        << true << QByteArray("nul") << dflt << 256 << QByteArray("ab");
    // A line holding just the key with no '=' still counts as a match, with an empty value.
    QTest::newRow("key without equals is not missing")
        << true << QByteArray("bare") << dflt << 256 << QByteArray();
    // A 300-byte default with a 256-byte buffer is cut to 255 bytes.
    QTest::newRow("default cut at 255 bytes")
        << false << QByteArray("kana") << QByteArray(300, 'x') << 256 << QByteArray(255, 'x');
    // The default is 1 + 200 * 2 = 401 bytes; the result is 1 + 127 * 2 = 255 bytes, the same
    // limit as the ASCII row, with no character split.
    QTest::newRow("default cut keeps double-byte whole")
        << false << QByteArray("kana") << "a" + sjis("あ").repeated(200) << 256
        << "a" + sjis("あ").repeated(127);
    // A buffer of 4 leaves room for 3 bytes: the first double-byte character fits, but the second
    // would need bytes 3 and 4, so it is dropped whole.
    QTest::newRow("small buffer drops straddling char")
        << true << QByteArray("kana") << QByteArray() << 4 << sjis("あ");
    // A buffer of 5 holds 4 bytes, exactly two double-byte characters.
    QTest::newRow("small buffer exact fit")
        << true << QByteArray("kana") << QByteArray() << 5 << sjis("あい");
    // A buffer of one holds only the terminator, so even the default is cut to nothing.
    QTest::newRow("buffer of one") << true << QByteArray("kana") << dflt << 1 << QByteArray();
}

void TestProfileFile::readDefaultsAndCuts() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, defaultValue);
    QFETCH(int, bufferSize);
    QFETCH(QByteArray, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.ini"));
    if (exists)
        QVERIFY(
            writeAll(path, QByteArrayLiteral("[Sec]\r\nempty=\r\nbare\r\nnul=ab \0cd\r\nkana=") +
                               sjis("あいう") + "\r\n"));
    // The fifth argument is the buffer size.
    QCOMPARE(getPrivateProfileString("Sec", key, defaultValue, path, bufferSize).toHex(' '),
             expected.toHex(' '));
}

// before and after are exact file contents; new lines take the file's own line end, and a new or
// empty file gets CRLF.
void TestProfileFile::write_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("new file") << false << QByteArray() << QByteArray("Sec") << QByteArray("key")
                              << QByteArray("v") << QByteArray("[Sec]\r\nkey=v\r\n");
    // Leading and trailing spaces and tabs are stripped from the section and key names before they
    // are written.
    QTest::newRow("new file from padded names")
        << false << QByteArray() << QByteArray(" Sec\t") << QByteArray("  key ") << QByteArray("v")
        << QByteArray("[Sec]\r\nkey=v\r\n");
    QTest::newRow("empty file") << true << QByteArray() << QByteArray("Sec") << QByteArray("key")
                                << QByteArray("v") << QByteArray("[Sec]\r\nkey=v\r\n");
    QTest::newRow("section appended")
        << true << QByteArray("[A]\r\na=1\r\n") << QByteArray("B") << QByteArray("k")
        << QByteArray("v") << QByteArray("[A]\r\na=1\r\n[B]\r\nk=v\r\n");
    // The missing final line end is added before the new section.
    QTest::newRow("section appended without final line end")
        << true << QByteArray("[A]\r\na=1") << QByteArray("B") << QByteArray("k") << QByteArray("v")
        << QByteArray("[A]\r\na=1\r\n[B]\r\nk=v\r\n");
    // The trailing blank line stays, and the new section follows it with LF line ends.
    QTest::newRow("section appended to LF file")
        << true << QByteArray("[A]\na=1\n\n") << QByteArray("B") << QByteArray("k")
        << QByteArray("v") << QByteArray("[A]\na=1\n\n[B]\nk=v\n");
    // A line starting with ';' is a comment, so the [B] in it is no header; k=1 stays outside any
    // B section, and a new [B] is appended.
    QTest::newRow("commented header is no section")
        << true << QByteArray(";[B]\r\nk=1\r\n") << QByteArray("B") << QByteArray("k")
        << QByteArray("v") << QByteArray(";[B]\r\nk=1\r\n[B]\r\nk=v\r\n");
    // Section names match regardless of case ("a" finds [A]); the new key goes right after the
    // section's last entry, before blank or whitespace-only lines.
    QTest::newRow("key inserted before blank lines and next section")
        << true << QByteArray("[A]\r\na=1\r\n\r\n  \r\n[B]\r\nb=2\r\n") << QByteArray("a")
        << QByteArray("k") << QByteArray("v")
        << QByteArray("[A]\r\na=1\r\nk=v\r\n\r\n  \r\n[B]\r\nb=2\r\n");
    // Only the first matching header is used; the later [a] block and its k=old stay as they are.
    QTest::newRow("key inserted into first block only")
        << true << QByteArray("[A]\r\na=1\r\n[B]\r\n[a]\r\nk=old\r\n") << QByteArray("A")
        << QByteArray("k") << QByteArray("v")
        << QByteArray("[A]\r\na=1\r\nk=v\r\n[B]\r\n[a]\r\nk=old\r\n");
    // A header on the last line, with no line end, gets the file's LF, then the new key line.
    QTest::newRow("key inserted under bare header at end")
        << true << QByteArray("x=0\n[A]") << QByteArray("A") << QByteArray("k") << QByteArray("v")
        << QByteArray("x=0\n[A]\nk=v\n");
    // A lone CR counts as a line end, and the inserted line ends with CR as well.
    QTest::newRow("key inserted in CR-only file")
        << true << QByteArray("[A]\rk=1\r") << QByteArray("A") << QByteArray("n") << QByteArray("2")
        << QByteArray("[A]\rk=1\rn=2\r");
    QTest::newRow("key replaced in LF file")
        << true << QByteArray("[A]\nk=old\nz=1\n") << QByteArray("A") << QByteArray("k")
        << QByteArray("new") << QByteArray("[A]\nk=new\nz=1\n");
    // The key matches regardless of case and surrounding whitespace; the rewritten line keeps the
    // file's spelling MyKey and its CRLF but drops the indent and the spaces around '=' and the
    // value; all other lines keep their line ends.
    QTest::newRow("key replaced keeping spelling and other lines in mixed file")
        << true << QByteArray("; note\n[sec]\r\n\t MyKey = old \r\nx = 1\n[Other]\rmykey=2\r")
        << QByteArray("SEC") << QByteArray("mykey") << QByteArray("new")
        << QByteArray("; note\n[sec]\r\nMyKey=new\r\nx = 1\n[Other]\rmykey=2\r");
    // Of two keys that differ only in case, the first is replaced and keeps its lowercase
    // spelling.
    QTest::newRow("first of duplicate keys replaced")
        << true << QByteArray("[A]\r\nk=1\r\nK=2\r\n") << QByteArray("A") << QByteArray("K")
        << QByteArray("9") << QByteArray("[A]\r\nk=9\r\nK=2\r\n");
    // The bare "k" line is the first match, so it becomes k=v and the later k=later stays.
    QTest::newRow("key line without equals replaced")
        << true << QByteArray("[A]\r\nk\r\nk=later\r\n") << QByteArray("A") << QByteArray("k")
        << QByteArray("v") << QByteArray("[A]\r\nk=v\r\nk=later\r\n");
    // The replaced last line stays without a line end.
    QTest::newRow("last line without line end replaced")
        << true << QByteArray("[A]\r\nk=old") << QByteArray("A") << QByteArray("k")
        << QByteArray("new") << QByteArray("[A]\r\nk=new");
    QTest::newRow("empty value") << true << QByteArray("[A]\r\nk=old\r\n") << QByteArray("A")
                                 << QByteArray("k") << QByteArray() << QByteArray("[A]\r\nk=\r\n");
    // The value is neither quoted nor escaped: quotes, ';', brackets and '=' go in byte for byte.
    QTest::newRow("value written as given")
        << true << QByteArray("[A]\r\nk=old\r\n") << QByteArray("A") << QByteArray("k")
        << QByteArray("\"q\" ; [x]=") << QByteArray("[A]\r\nk=\"q\" ; [x]=\r\n");

    // Trail bytes 0x5C/0x5B/0x5D must not act as "\", "[" or "]", and ア (83 41) is not ヂ (83 61).
    const QByteArray japanese = sjis("[ソフト]\r\n表示=1\r\n[未知の節]\r\nパス=C:\\ソフト\\表\r\n"
                                     "[設定]\r\nヂ=di\r\n表示=旧\r\n\r\n[末尾]\r\n");
    QTest::newRow("japanese key replaced")
        << true << japanese << sjis("設定") << sjis("表示") << sjis("新しい値")
        << sjis("[ソフト]\r\n表示=1\r\n[未知の節]\r\nパス=C:\\ソフト\\表\r\n"
                "[設定]\r\nヂ=di\r\n表示=新しい値\r\n\r\n[末尾]\r\n");
    // The new key goes after the last entry of the section, before the blank line that comes
    // before the next header.
    QTest::newRow("japanese key is not its byte-folded twin")
        << true << japanese << sjis("設定") << sjis("ア") << sjis("a")
        << sjis("[ソフト]\r\n表示=1\r\n[未知の節]\r\nパス=C:\\ソフト\\表\r\n"
                "[設定]\r\nヂ=di\r\n表示=旧\r\nア=a\r\n\r\n[末尾]\r\n");
    // The first section is found and only its entry changes; the entry with the same name in the
    // later section keeps its old value.
    QTest::newRow("japanese section with trail 0x5C")
        << true << japanese << sjis("ソフト") << sjis("表示") << sjis("2")
        << sjis("[ソフト]\r\n表示=2\r\n[未知の節]\r\nパス=C:\\ソフト\\表\r\n"
                "[設定]\r\nヂ=di\r\n表示=旧\r\n\r\n[末尾]\r\n");
    // The new section goes after the final header, and the ']' in the value is written as given.
    QTest::newRow("japanese section appended")
        << true << japanese << sjis("ゾーン") << sjis("表") << sjis("ソ]")
        << japanese + sjis("[ゾーン]\r\n表=ソ]\r\n");
}

// Each row checks the exact bytes, then that no temporary file is left, then that a read returns
// the value; the default "-" lets an empty value be told apart from a miss.
void TestProfileFile::write() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Setting.INI"));
    if (exists)
        QVERIFY(writeAll(path, before));

    QVERIFY(writePrivateProfileString(section, key, value, path));
    QCOMPARE(readAll(path), after);
    // The replacement leaves no temporary file behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Setting.INI")});
    // What was written is what a read gives back.
    QCOMPARE(getPrivateProfileString(section, key, "-", path), value);
}

void TestProfileFile::writeSameValueLeavesFileUntouched() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Setting.INI"));
    // The stored value " same " equals "same" once trimmed, and the key matches regardless of case
    // and indent, so the write has nothing to change.
    const QByteArray before = "[A]\n  k = same \r\nz=1";
    QVERIFY(writeAll(path, before));
    // A fixed past time in UTC, so any rewrite shows up as a changed modification time.
    const QDateTime old = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    {
        // The QFile is closed at the end of this block, before the write under test opens the
        // file.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
    }

    // Section and key differ in case from the file's spelling.
    QVERIFY(writePrivateProfileString("a", "K", "same", path));
    QCOMPARE(readAll(path), before);
    // Even an identical rewrite would renew the modification time.
    QCOMPARE(QFileInfo(path).lastModified().toUTC(), old);
}

// Replacing the file must carry over its mode: owner read and write, group read, nothing for
// others.
void TestProfileFile::writeKeepsPermissions() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Setting.INI"));
    QVERIFY(writeAll(path, "[A]\r\nk=1\r\n"));
    const QFileDevice::Permissions mode =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(path, mode));

    QVERIFY(writePrivateProfileString("A", "k", "2", path));
    QCOMPARE(readAll(path), QByteArray("[A]\r\nk=2\r\n"));
    // Qt's User bits describe the current user's access, not the stored mode, so they are masked
    // off before comparing.
    const QFileDevice::Permissions userBits =
        QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    QCOMPARE(QFile::permissions(path) & ~userBits, mode);
}

// kind picks the setup; "existing" rows use an ordinary writable file but put line-end or NUL
// bytes in the value, which the writer must refuse.
void TestProfileFile::writeFailure_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("missing folder") << QStringLiteral("missing folder") << QByteArray("2");
    QTest::newRow("read-only file") << QStringLiteral("read-only") << QByteArray("2");
    QTest::newRow("folder in place of file") << QStringLiteral("folder") << QByteArray("2");
    // Written as given, these would plant a section and a key that were never asked for.
    QTest::newRow("LF in value") << QStringLiteral("existing") << QByteArray("2\n[B]\nn=3");
    QTest::newRow("CR in value") << QStringLiteral("existing") << QByteArray("2\r[B]\rn=3");
    // QByteArrayLiteral keeps the x after the embedded NUL.
    QTest::newRow("NUL in value") << QStringLiteral("existing") << QByteArrayLiteral("2\0x");
}

void TestProfileFile::writeFailure() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, value);

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("Setting.INI"));
    const QByteArray before = "[A]\r\nk=1\r\n";
    // The folder named in the path doesn't exist; the checks below also require that the writer
    // didn't create it.
    if (kind == u"missing folder") {
        path = dir.filePath(QStringLiteral("missing/Setting.INI"));
    } else if (kind == u"folder") {
        // A directory stands where the file should be.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Setting.INI")));
    } else {
        QVERIFY(writeAll(path, before));
        if (kind == u"read-only")
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                    QFileDevice::ReadOther));
    }

    QVERIFY(!writePrivateProfileString("A", "k", value, path));
    // The second write targets a section missing from the file, so the path that appends a section
    // must fail too.
    QVERIFY(!writePrivateProfileString("B", "n", value, path));

    if (kind == u"missing folder") {
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
    } else if (kind == u"folder") {
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(QDir(path).isEmpty());
    } else {
        QCOMPARE(readAll(path), before);
    }
    if (kind == u"read-only")
        QVERIFY(!(QFile::permissions(path) & QFileDevice::WriteOwner));
    // Counting hidden files as well, exactly one regular file may exist when the path is a file
    // and none otherwise, so a leftover temporary file fails the test.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(),
             QFileInfo(path).isFile() ? 1 : 0);
}

// readBack is what a read gives after the text passes through code page 932 and back.
void TestProfileFile::roundTrip_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("readBack");
    QTest::newRow("japanese path") << QStringLiteral("C:\\ソフト\\表示 写真\\ゾーン")
                                   << QStringLiteral("C:\\ソフト\\表示 写真\\ゾーン");
    QTest::newRow("half-width kana and full-width space")
        << QStringLiteral("ｶﾀｶﾅ\u3000値") << QStringLiteral("ｶﾀｶﾅ\u3000値");
    // The emoji is two UTF-16 units in the QString but gives a single '?'; é becomes e.
    QTest::newRow("characters outside code page 932")
        << QStringLiteral("a\U0001F600b\u00e9") << QStringLiteral("a?be");
    QTest::newRow("folder name with a best-fit character")
        << QStringLiteral("D:\\café 写真") << QStringLiteral("D:\\cafe 写真");
}

void TestProfileFile::roundTrip() {
    QFETCH(QString, text);
    QFETCH(QString, readBack);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Slide.INI"));
    // Japanese section and key names make the header and key bytes pass through the codec too.
    const QByteArray section = toCp932(QStringLiteral("スライド"));
    const QByteArray key = toCp932(QStringLiteral("フォルダ"));
    QVERIFY(writePrivateProfileString(section, key, toCp932(text), path));
    // The new file holds exactly one CRLF section with one entry.
    QCOMPARE(readAll(path), "[" + section + "]\r\n" + key + "=" + toCp932(readBack) + "\r\n");
    QCOMPARE(fromCp932(getPrivateProfileString(section, key, QByteArray(), path)), readBack);
}

// Start-up refuses to run without the codec; here it must be found.
void TestProfileFile::codePageAvailable() {
    QVERIFY(platform::cp932Available());
}

// bytes is the expected code page 932 encoding; each row is checked in both directions.
void TestProfileFile::japaneseText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("kanji") << QStringLiteral("設定") << QByteArray::fromHex("90dd92e8");
    QTest::newRow("katakana and long vowel mark")
        << QStringLiteral("起動エラー") << QByteArray::fromHex("8b4e93ae83478389815b");
    // The row mixes double-byte characters whose trail byte is the backslash byte with a real
    // backslash, and all of them must convert back unchanged.
    QTest::newRow("trail bytes that are backslashes")
        << QStringLiteral("ソフト\\表") << QByteArray::fromHex("835c837483675c955c");
    QTest::newRow("full-width tilde, as Windows maps it")
        << QStringLiteral("1～9") << QByteArray::fromHex("31816039");
    QTest::newRow("circled digit, a Windows extension")
        << QStringLiteral("①") << QByteArray::fromHex("8740");
    QTest::newRow("half-width katakana")
        << QStringLiteral("ｶﾀｶﾅ") << QByteArray::fromHex("b6c0b6c5");
}

void TestProfileFile::japaneseText() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(toCp932(text).toHex(' '), bytes.toHex(' '));
    QCOMPARE(fromCp932(bytes), text);
}

// roundTrips is false where decoding loses information, so only that row skips the reverse check.
void TestProfileFile::codePageControlCodes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("roundTrips");

    // Code page 932 keeps every ASCII control code as it is, ^Z included.
    QTest::newRow("^Z") << QByteArray("\x1a") << QStringLiteral("\u001a") << true;
    QTest::newRow("FS") << QByteArray("\x1c") << QStringLiteral("\u001c") << true;
    QTest::newRow("DEL") << QByteArray("\x7f") << QStringLiteral("\u007f") << true;
    QTest::newRow("between double-byte characters")
        << QByteArray("\x95\x5c\x1a\x83\x5d\x7f\x1c") << QStringLiteral("表\u001aゾ\u007f\u001c")
        << true;
    // The invalid byte decodes to U+FFFD; encoding that would not give the byte back.
    QTest::newRow("invalid byte") << QByteArray::fromHex("618062") << QStringLiteral("a\ufffdb")
                                  << false;
}

void TestProfileFile::codePageControlCodes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(bool, roundTrips);

    QCOMPARE(fromCp932(bytes), text);
    if (roundTrips)
        QCOMPARE(toCp932(text).toHex(' '), bytes.toHex(' '));
}

// Best-fit is one way only: decoding the look-alike does not give the original character back.
void TestProfileFile::bestFit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    // Windows' best-fit conversion: a look-alike for a character code page 932 lacks.
    QTest::newRow("e acute") << QStringLiteral("\u00e9") << QByteArray("e");
    QTest::newRow("yen sign") << QStringLiteral("\u00a5") << QByteArray("\\");
    QTest::newRow("copyright") << QStringLiteral("\u00a9") << QByteArray("c");
    QTest::newRow("cent sign") << QStringLiteral("\u00a2") << QByteArray::fromHex("8191");
    QTest::newRow("pound sign") << QStringLiteral("\u00a3") << QByteArray::fromHex("8192");
    QTest::newRow("guillemet") << QStringLiteral("\u00ab") << QByteArray::fromHex("81e1");
    QTest::newRow("sharp s") << QStringLiteral("\u00df") << QByteArray("s");
    QTest::newRow("hiragana vu") << QStringLiteral("\u3094") << QByteArray::fromHex("8394");
    // Each character without a look-alike becomes one '?', even one outside the BMP that is two
    // UTF-16 units.
    QTest::newRow("no look-alike") << QStringLiteral("\u20ac\U0001F600") << QByteArray("??");
    // A log line naming a file whose name is no UTF-8: each undecodable byte is a lone surrogate.
    QTest::newRow("lone surrogates")
        << QStringLiteral("a") + QChar(0xDC8E) + QChar(0xD800) + "b" << QByteArray("a??b");
    // The literal is split after \x5c so the following 2 isn't read as part of the hex escape; ü
    // becomes u and ² becomes 2.
    QTest::newRow("mixed with what code page 932 holds") << QStringLiteral("Zürich 表\u00b2")
                                                         << QByteArray("Zurich \x95\x5c"
                                                                       "2");
}

// Only the encoding direction is checked.
void TestProfileFile::bestFit() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(toCp932(text).toHex(' '), bytes.toHex(' '));
}

void TestProfileFile::ctrlZAroundNames() {
    // Old editors end a line with ^Z; it is blank around a name for the writer and the reader
    // alike, so both find the same entry.
    const QByteArray z("\x1a");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.ini"));
    // The file has ^Z on both sides of the key, and the write puts ^Z before the section and after
    // the key; the replaced line is written as plain key=new, so the ^Z from the file is gone
    // while the header stays.
    QVERIFY(writeAll(path, "[Sec]\r\n" + z + "key" + z + "=old\r\n"));
    QVERIFY(writePrivateProfileString(z + "Sec", "key" + z, "new", path));
    QCOMPARE(readAll(path), QByteArray("[Sec]\r\nkey=new\r\n"));
    // The read puts ^Z after the section and before the key, the sides the write left plain.
    QCOMPARE(getPrivateProfileString("Sec" + z, z + "key", "dflt", path), QByteArray("new"));
}

// Runs the tests with a QCoreApplication and no GUI; the moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"
