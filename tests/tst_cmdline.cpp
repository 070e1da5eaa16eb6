/*
 * Checks how the program reads its command line. terminalAnswer gives the help or version text
 * only when the argument list is exactly one known option, spelled exactly. The help and version
 * texts carry the version the installed services report. Any other argument list, once
 * commandArguments has dropped the program name, goes to platform::commandLineFromArguments, which
 * joins it and makes it absolute against the given folder to form the picture path.
 */
#include <QtTest>

#include "CommandLineOptions.h"
#include "Services.h"
#include "TestServices.h"

namespace {
// Reports a chosen program version instead of the built one.
class VersionServices : public TestServices {
public:
    // A minor version of 7 shows as "2.07" in textsCarryTheVersion, so the minor number is written
    // with two digits.
    int versionMajor() const override { return 2; }
    int versionMinor() const override { return 7; }
};

// The text a row expects from terminalAnswer: None means no text, so the arguments go on to the
// picture path.
enum class Answer { None, Help, Version };
} // namespace
// Needed so that Answer can be a QTest data column.
Q_DECLARE_METATYPE(Answer)

class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answers_data();
    void answers();
    void textsCarryTheVersion();
    void otherArgumentsReachThePicturePath_data();
    void otherArgumentsReachThePicturePath();
};

void TestCommandLine::answers_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Answer>("answer");
    QTest::newRow("--help") << QStringList{"--help"} << Answer::Help;
    QTest::newRow("-h") << QStringList{"-h"} << Answer::Help;
    QTest::newRow("--version") << QStringList{"--version"} << Answer::Version;
    QTest::newRow("nothing") << QStringList{} << Answer::None;
    QTest::newRow("picture") << QStringList{"/pics/a.jpg"} << Answer::None;
    // An option counts only when it is the sole argument; followed by anything, the whole list is
    // a picture path.
    QTest::newRow("option and picture") << QStringList{"--help", "a.jpg"} << Answer::None;
    QTest::newRow("picture and option") << QStringList{"a.jpg", "--version"} << Answer::None;
    QTest::newRow("other case") << QStringList{"--HELP"} << Answer::None;
    QTest::newRow("unknown option") << QStringList{"--verbose"} << Answer::None;
    QTest::newRow("-v is no option") << QStringList{"-v"} << Answer::None;
    // Only the exact spelling counts: a path to a file named --help, or the option in quotes, is
    // no option.
    QTest::newRow("file named --help") << QStringList{"./--help"} << Answer::None;
    QTest::newRow("quoted") << QStringList{"\"--help\""} << Answer::None;
    QTest::newRow("empty argument") << QStringList{""} << Answer::None;
}

void TestCommandLine::answers() {
    QFETCH(QStringList, arguments);
    QFETCH(Answer, answer);
    const std::optional<QString> text = terminalAnswer(arguments);
    switch (answer) {
    case Answer::None:
        // On failure, prints the text that came back although none was expected.
        QVERIFY2(!text, qPrintable(text.value_or(QString())));
        break;
    case Answer::Help:
        QCOMPARE(text, std::optional<QString>(helpText()));
        break;
    case Answer::Version:
        QCOMPARE(text, std::optional<QString>(versionText()));
        break;
    }
}

void TestCommandLine::textsCarryTheVersion() {
    // Constructing the services installs them, so versionText reads 2 and 7 until the destructor
    // uninstalls them at the end of this test.
    VersionServices services;
    QCOMPARE(versionText(), QStringLiteral("ピクセリオン (pixelion) Version 2.07\n"));

    const QString help = helpText();
    QVERIFY(help.startsWith(versionText()));
    // Both options are explained, in both languages, and the text ends its last line.
    for (const char* word :
         {"--help", "--version", "使い方", "Usage", "pixelion [", "終了", "exit"})
        QVERIFY2(help.contains(QString::fromUtf8(word)), word);
    // A help text without a final line end would leave the shell prompt on its last line.
    QVERIFY(help.endsWith(u'\n'));
    QVERIFY(!help.contains(u'\t'));
}

void TestCommandLine::otherArgumentsReachThePicturePath_data() {
    QTest::addColumn<QByteArrayList>("argv");
    QTest::addColumn<QString>("commandLine");
    QTest::newRow("relative picture")
        << QByteArrayList{"pixelion", "写真 1.jpg"} << QStringLiteral("/home/u/写真 1.jpg");
    QTest::newRow("absolute picture")
        << QByteArrayList{"/usr/bin/pixelion", "/pics/a.jpg"} << QStringLiteral("/pics/a.jpg");
    QTest::newRow("unknown option")
        << QByteArrayList{"pixelion", "--verbose"} << QStringLiteral("/home/u/--verbose");
    QTest::newRow("option with more")
        << QByteArrayList{"pixelion", "--help", "a.jpg"} << QStringLiteral("/home/u/--help a.jpg");
    QTest::newRow("nothing") << QByteArrayList{"pixelion"} << QString();
    // An old camera card's code page 932: the bytes that are no UTF-8 are kept as escapes.
    QTest::newRow("name that is no UTF-8")
        << QByteArrayList{"pixelion", "/pics/\x8e\xca.jpg"}
        << QStringLiteral("/pics/") + QChar(0xDC8E) + QChar(0xDCCA) + QStringLiteral(".jpg");
}

void TestCommandLine::otherArgumentsReachThePicturePath() {
    QFETCH(QByteArrayList, argv);
    QFETCH(QString, commandLine);
    // The pointers point into argv's byte arrays, which outlive the call.
    std::vector<const char*> raw;
    for (const QByteArray& a : argv)
        raw.push_back(a.constData());
    const QStringList arguments = commandArguments(int(raw.size()), raw.data());
    // commandArguments drops only the program name and keeps every other argument.
    QCOMPARE(arguments.size(), argv.size() - 1);
    QVERIFY(!terminalAnswer(arguments));
    QCOMPARE(platform::commandLineFromArguments(arguments, QStringLiteral("/home/u")), commandLine);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_cmdline.moc"
