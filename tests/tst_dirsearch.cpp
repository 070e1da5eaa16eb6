/*
 * Tests the platform layer's folder search, wildcard matching, conversion of file names between
 * bytes and text, and lookup of file size and time. initTestCase fills one shared temporary folder
 * that findFiles, picFilesAppendAndCount and fileSizeAndTime read, so it has to run before them,
 * as Qt Test arranges. Each data-driven slot takes its rows from the matching _data function. The
 * remaining tests build their own temporary folders so that their entries do not disturb the
 * shared listing.
 */
#include <QtTest>

#include <chrono>
#include <filesystem>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "DirSearch.h"
#include "Files.h"
#include "mdlComCtrlFile.h"

using platform::kAttrHidden;
using platform::kAttrNormal;
using platform::kAttrReadOnly;
using platform::kAttrSystem;

namespace {
// Creates or truncates the file and writes one byte, so every fixture file has size 1, as
// fileSizeAndTime expects; a failed open is reported with the path but only returns from this
// helper.
void touch(const QString& path) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("x");
}
} // namespace

class TestDirSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void findFiles_data();
    void findFiles();
    void orderOfUpperCasedNames();
    void wildcardMatch_data();
    void wildcardMatch();
    void picFilesAppendAndCount();
    void names_data();
    void names();
    void everyShortNameRoundTrips();
    void namesThatAreNoUtf8AreFound();
    void fileSizeAndTime_data();
    void fileSizeAndTime();
    void modifiedTimeOfANonAsciiName();

private:
    // Shared by all slots and removed with the test object, so the fixture exists once per run.
    QTemporaryDir dir;
    // Set in initTestCase; every pattern and name in the rows is appended to it.
    QString folder;
};

// One folder with the kinds of entries a picture folder may hold.
void TestDirSearch::initTestCase() {
    QVERIFY(dir.isValid());
    folder = dir.path();
    // The names let rows tell real matches from near ones: extensions in both cases, a dot-name,
    // another extension, and "jpgx", which only starts with jpg.
    for (const char* name : {"b.jpg", "a.jpg", "c.JPG", "d.jpeg", ".e.jpg", "ro.jpg", "x.jpgx"})
        touch(folder + u'/' + QLatin1String(name));
    // Only the owner's read bit is left, so ro.jpg is read-only, yet the rows still expect it
    // under plain attributes.
    QVERIFY(QFile::setPermissions(folder + QStringLiteral("/ro.jpg"), QFile::ReadOwner));
    // A folder with a picture's name, which listings must leave out and fileSizeAndTime must
    // reject.
    QVERIFY(QDir(folder).mkdir(QStringLiteral("sub.jpg")));
#ifdef Q_OS_UNIX
    // A named pipe is no regular file, so the "files only" row lists neither it nor sub.jpg.
    QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe.jpg")).constData(), 0600),
             0);
#endif
}

void TestDirSearch::findFiles_data() {
    QTest::addColumn<QString>("pattern"); // under the fixture folder
    // A bit mask of kAttr flags, carried as int.
    QTest::addColumn<int>("attributes");
    QTest::addColumn<QStringList>("names");
    const QStringList jpg{"a.jpg", "b.jpg", "c.JPG", "ro.jpg"};
    QTest::newRow("extension, any case") << "/*.jpg" << int(kAttrNormal) << jpg;
    QTest::newRow("pattern in capitals") << "/*.JPG" << int(kAttrNormal) << jpg;
    // Only with kAttrHidden does the dot-name appear, and it comes first.
    QTest::newRow("hidden on request")
        << "/*.jpg" << int(kAttrReadOnly | kAttrHidden)
        << QStringList{".e.jpg", "a.jpg", "b.jpg", "c.JPG", "ro.jpg"};
    // kAttrSystem alone does not bring in the dot-name.
    QTest::newRow("system is not hidden") << "/*.jpg" << int(kAttrSystem) << jpg;
    QTest::newRow("other extension") << "/*.jpeg" << int(kAttrNormal) << QStringList{"d.jpeg"};
    QTest::newRow("one character")
        << "/?.jpg" << int(kAttrNormal) << QStringList{"a.jpg", "b.jpg", "c.JPG"};
    // A name without wildcards still matches in any case and comes back as stored.
    QTest::newRow("exact name, other case") << "/B.JPG" << int(kAttrNormal) << QStringList{"b.jpg"};
    QTest::newRow("files only") << "/*" << int(kAttrNormal)
                                << QStringList{"a.jpg",  "b.jpg",  "c.JPG",
                                               "d.jpeg", "ro.jpg", "x.jpgx"};
    QTest::newRow("doubled separator") << "//*.jpg" << int(kAttrNormal) << jpg;
    // A missing folder and an empty name pattern both give an empty list rather than a failure.
    QTest::newRow("missing folder") << "/missing/*.jpg" << int(kAttrHidden) << QStringList();
    QTest::newRow("no name pattern") << "/" << int(kAttrHidden) << QStringList();
}

void TestDirSearch::findFiles() {
    QFETCH(QString, pattern);
    QFETCH(int, attributes);
    QFETCH(QStringList, names);
    QCOMPARE(platform::findFiles(folder + pattern, attributes), names);
}

// The order an NTFS folder lists names in: "_" sorts after the letters, whatever their case.
void TestDirSearch::orderOfUpperCasedNames() {
    QTemporaryDir sorted;
    // Created out of order, so the expected order can only come from the search's sorting.
    for (const char* name : {"_c.jpg", "b.jpg", "a1.jpg", "Z.jpg", "a.jpg", "A.jpg"})
        touch(sorted.path() + u'/' + QLatin1String(name));
    // Upper-cased, "A1.JPG" follows "A.JPG" because '.' precedes '1', and "_C.JPG" follows "Z.JPG"
    // because '_' comes after 'Z'; compared in lower case, '_' would come before the letters.
    const QStringList expected{"A.jpg", "a.jpg", "a1.jpg", "b.jpg", "Z.jpg", "_c.jpg"};
    QCOMPARE(platform::findFiles(sorted.path() + QStringLiteral("/*.jpg"), kAttrNormal), expected);
}

void TestDirSearch::wildcardMatch_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");
    QTest::newRow("star") << "*.jpg"
                          << "photo.JPG" << true;
    QTest::newRow("longer extension") << "*.jpg"
                                      << "photo.jpgx" << false;
    // The second star has to take "YbZ", passing over a b, for the final c to meet the end of the
    // name.
    QTest::newRow("star needs backtracking") << "a*b*c"
                                             << "aXbYbZc" << true;
    QTest::newRow("star at the end") << "a*"
                                     << "a" << true;
    // '?' needs exactly one character, while the star in "a*" may be empty.
    QTest::newRow("question needs a character") << "a?"
                                                << "a" << false;
    QTest::newRow("question is one character") << "a?c"
                                               << "abc" << true;
    QTest::newRow("empty pattern") << ""
                                   << "a" << false;
}

void TestDirSearch::wildcardMatch() {
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    QCOMPARE(platform::wildcardMatch(pattern, name), matches);
}

// The picture list keeps what it held, adds hidden and read-only pictures, and counts them.
void TestDirSearch::picFilesAppendAndCount() {
    // The count starts at the one entry already held: 1 + 5 found = 6.
    qint32 count = 1;
    QStringList list{QStringLiteral("earlier.jpg")};
    QVERIFY(fbGetPicFiles(folder + QStringLiteral("/*.jpg"), count, list));
    QCOMPARE(count, 6);
    QCOMPARE(list, (QStringList{"earlier.jpg", ".e.jpg", "a.jpg", "b.jpg", "c.JPG", "ro.jpg"}));

    qint32 none = 0;
    QStringList empty;
    // A missing folder still returns true and leaves the count and the list untouched.
    QVERIFY(fbGetPicFiles(folder + QStringLiteral("/missing/*.jpg"), none, empty));
    QCOMPARE(none, 0);
    QVERIFY(empty.isEmpty());
}

namespace {
// Builds text from raw UTF-16 units, including lone surrogates such as 0xDC8E, which a string
// literal cannot hold.
QString chars(std::initializer_list<char16_t> units) {
    QString text;
    for (char16_t u : units)
        text += QChar(u);
    return text;
}
} // namespace

// A name's bytes, the text they decode to, and what a person is shown of it.
void TestDirSearch::names_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QString fffd(QChar::ReplacementCharacter);
    QTest::newRow("ASCII") << QByteArray("a.jpg") << "a.jpg"
                           << "a.jpg";
    QTest::newRow("UTF-8") << QString("写真.jpg").toUtf8() << "写真.jpg"
                           << "写真.jpg";
    QTest::newRow("UTF-8 beyond the BMP")
        << QByteArray("\xf0\x9f\x93\xb7") << QStringLiteral("\U0001F4F7")
        << QStringLiteral("\U0001F4F7");
    QTest::newRow("byte-order mark kept") << QByteArray("\xef\xbb\xbf"
                                                        "a")
                                          << QStringLiteral("\uFEFFa") << QStringLiteral("\uFEFFa");
    // Each byte that is not part of valid UTF-8 decodes to U+DC00 plus the byte, so 0x8E becomes
    // U+DC8E; the middle pair happens to be valid UTF-8 and stays one character.
    QTest::newRow("code page 932") << QByteArray("\x8e\xca\x90\x5e") << chars({0xDC8E, 0x290, '^'})
                                   << fffd + QStringLiteral("\u0290^");
    QTest::newRow("Latin-1") << QByteArray("caf\xe9") << "caf" + chars({0xDCE9}) << "caf" + fffd;
    QTest::newRow("lone continuation byte") << QByteArray("\x80") << chars({0xDC80}) << fffd;
    QTest::newRow("no lead byte in UTF-8")
        << QByteArray("\xff\xfe") << chars({0xDCFF, 0xDCFE}) << fffd + fffd;
    QTest::newRow("sequence cut at the end")
        << QByteArray("a\xe5\x86") << "a" + chars({0xDCE5, 0xDC86}) << "a" + fffd + fffd;
    QTest::newRow("sequence cut by ASCII") << QByteArray("\xe5\x86"
                                                         "a")
                                           << chars({0xDCE5, 0xDC86, 'a'}) << fffd + fffd + "a";
    // Overlong and out-of-range forms are refused byte by byte, so each byte gets its own escape.
    QTest::newRow("overlong slash")
        << QByteArray("\xc0\xaf") << chars({0xDCC0, 0xDCAF}) << fffd + fffd;
    QTest::newRow("overlong in three bytes")
        << QByteArray("\xe0\x80\xaf") << chars({0xDCE0, 0xDC80, 0xDCAF}) << fffd + fffd + fffd;
    QTest::newRow("beyond U+10FFFF")
        << QByteArray("\xf4\x90\x80\x80") << chars({0xDCF4, 0xDC90, 0xDC80, 0xDC80})
        << fffd + fffd + fffd + fffd;
    // U+DC80 in UTF-8 form is no UTF-8: its three bytes are escaped one by one, and so cannot be
    // taken for the escape of the single byte 0x80.
    QTest::newRow("U+DC80 written as UTF-8")
        << QByteArray("\xed\xb2\x80") << chars({0xDCED, 0xDCB2, 0xDC80}) << fffd + fffd + fffd;
}

void TestDirSearch::names() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(platform::decodeName(bytes), text);
    // Hex with spaces makes a failing comparison readable byte by byte.
    QCOMPARE(platform::encodeName(text).toHex(' '), bytes.toHex(' '));
    // The display form swaps every escape for U+FFFD and leaves valid text, the BOM included, as
    // it is.
    QCOMPARE(platform::displayName(text), shown);
}

// Every name of one or two bytes (the 65 536 pairs hold every kind of invalid start) comes back
// as the same bytes, so no two of them share a text.
void TestDirSearch::everyShortNameRoundTrips() {
    // A second byte of 0 stands for no second byte, which gives 255 one-byte and 255 × 255
    // two-byte names.
    for (int first = 1; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            QByteArray bytes(1, char(first));
            if (second)
                bytes += char(second);
            // If two byte strings decoded to the same text, encoding could return only one of
            // them, so a round trip for every name shows that no two share a text.
            if (platform::encodeName(platform::decodeName(bytes)) != bytes)
                QFAIL(qPrintable("no round trip for " + bytes.toHex(' ')));
        }
    }
}

// Listed by their bytes, and found again by the names the listing gave.
void TestDirSearch::namesThatAreNoUtf8AreFound() {
#ifdef Q_OS_UNIX
    QTemporaryDir sub;
    // Made with raw mkdir so that the bytes reach the disk unchanged.
    const QByteArray cp932Folder = QFile::encodeName(sub.path()) + "/\x8e\xca";
    QCOMPARE(::mkdir(cp932Folder.constData(), 0755), 0);
    const QString decoded = platform::decodeName(cp932Folder);
    for (const QByteArray& name : {QByteArray("\x8e\xca\x90\x5e.jpg"), QByteArray("a.jpg")}) {
        const int fd = ::open((cp932Folder + '/' + name).constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    // The pattern in capitals checks that case folding still applies beside an undecodable name.
    const QStringList names = platform::findFiles(decoded + QStringLiteral("/*.JPG"), kAttrNormal);
    QCOMPARE(names, QStringList({"a.jpg", platform::decodeName("\x8e\xca\x90\x5e.jpg")}));
    for (const QString& name : names)
        QVERIFY(platform::isFoundAsPlainFile(decoded + u'/' + name));
    // The display form has lost the escaped bytes, so this path names nothing on disk.
    QVERIFY(!platform::isFoundAsPlainFile(platform::displayName(decoded) + u'/' + names[1]));
#endif
}

void TestDirSearch::fileSizeAndTime_data() {
    QTest::addColumn<QString>("name"); // in the fixture folder
    QTest::addColumn<qint64>("size");  // -1: nothing to examine
    QTest::newRow("file") << "a.jpg" << qint64(1);
    QTest::newRow("read-only file") << "ro.jpg" << qint64(1);
    QTest::newRow("folder") << "sub.jpg" << qint64(-1);
    QTest::newRow("missing") << "missing.jpg" << qint64(-1);
#ifdef Q_OS_UNIX
    QTest::newRow("pipe") << "pipe.jpg" << qint64(-1);
#endif
}

void TestDirSearch::fileSizeAndTime() {
    QFETCH(QString, name);
    QFETCH(qint64, size);
    const auto found = platform::fileSizeAndTime(folder + u'/' + name);
    // A value is expected exactly when the row gives a size of 0 or more.
    QCOMPARE(found.has_value(), size >= 0);
    if (found)
        QCOMPARE(found->size, size);
}

// The name goes to the system in its own encoding, and the time is the file's, to the
// resolution the file system keeps.
void TestDirSearch::modifiedTimeOfANonAsciiName() {
    QTemporaryDir other;
    const QString path = other.filePath(QStringLiteral("写真 ｶﾅ.jpg"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("abc"), qint64(3));
    }
    // Sets the time through Qt and reads it back through fileSizeAndTime; any failure gives
    // nullopt, and the size check confirms that the right file was read.
    const auto writtenAt = [&](const QDateTime& time) -> std::optional<qint64> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) ||
            !file.setFileTime(time, QFileDevice::FileModificationTime))
            return std::nullopt;
        file.close();
        const auto found = platform::fileSizeAndTime(path);
        if (!found || found->size != 3)
            return std::nullopt;
        return found->modified;
    };
    // The second time lies 1.5 s later, so the difference checks both the sub-second part and the
    // unit of the result.
    const QDateTime earlier = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    const std::optional<qint64> first = writtenAt(earlier);
    const std::optional<qint64> second = writtenAt(earlier.addMSecs(1500));
    QVERIFY(first && second);
    using Ticks = std::filesystem::file_time_type::duration;
    QCOMPARE(*second - *first,
             qint64(std::chrono::duration_cast<Ticks>(std::chrono::milliseconds(1500)).count()));
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestDirSearch)
#include "tst_dirsearch.moc"
