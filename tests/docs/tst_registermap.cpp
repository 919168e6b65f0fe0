// The register map of the README and of kt22ctl(1) against the one in the code: the texts must be
// exactly those that the code's table gives. On a failure the message holds the text to paste.

#include "module/modulesettings.h"
#include "buildpath.h"
#include "module/registermap.h"
#include "testmain.h"

#include <QFile>
#include <QTest>

namespace {

// Returns an empty list when the file cannot be opened; readmeTable then fails its emptiness
// check, and manPageSection fails to find a REGISTERS heading.
QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

} // namespace

class TestRegisterMap : public QObject
{
    Q_OBJECT
private slots:
    void tableFollowsTheConstants();
    void lineBlockIsListedWhole();
    void signedRegisters_data();
    void signedRegisters();
    void parityNames_data();
    void parityNames();
    void stopBitsNames_data();
    void stopBitsNames();
    void stopBitsNamesRefuseOtherNumbers();
    void readmeTable();
    void manPageSection();
};

void TestRegisterMap::tableFollowsTheConstants()
{
    // The table is built from the constants, not written beside them: spot checks of what a user
    // looks up most.
    const auto entries = RegisterMap::entries();
    QVERIFY(entries.size() >= 10);
    // Entries must be in rising order without overlap: an entry at 420 with count 4 ends at 424,
    // so the next one may start no lower than 424.
    for (qsizetype i = 1; i < entries.size(); ++i)
        QVERIFY(entries[i - 1].first + entries[i - 1].count <= entries[i].first);
    const QString table = RegisterMap::markdownTable();
    // Each row gives the register in hex, then its decimal address, then that address plus one for
    // mbpoll's -r, as 0x001F, 31 and 32.
    QVERIFY(table.contains(QStringLiteral("| 0x001F (31; mbpoll -r 32) | read/write | baud rate code")));
    QVERIFY(table.contains(QStringLiteral("5 = 9600")));
    QVERIFY(table.contains(QStringLiteral("0 = none, 1 = odd, 2 = even")));
    QVERIFY(table.contains(QStringLiteral("0 = 1, 1 = 1.5, 2 = 2")));
    QVERIFY(table.contains(QStringLiteral("| 0x0021 (33; mbpoll -r 34) | read | identifier")));
    QVERIFY(table.contains(QStringLiteral("| 0x01A4 … 0x01A7 (420 … 423; mbpoll -r 421 … 424) | read/write | present output")));
    QVERIFY(table.contains(QStringLiteral("| 0x01F4 … 0x01F7 (500 … 503; mbpoll -r 501 … 504) | read/write | value CH1 … CH4 take at power-on")));
    // 500 is 0x01F4, the first power-on register in the row checked above.
    QCOMPARE(ModuleSettings::PowerOnRegister, quint16(500));
}

void TestRegisterMap::lineBlockIsListedWhole()
{
    // Every register of the block that info, save and scan --stations read in one request has a row.
    for (int reg = ModuleSettings::LineBlockFirst; reg < ModuleSettings::LineBlockFirst + ModuleSettings::LineBlockCount; ++reg) {
        // A register counts as listed if any entry's range holds it, from first up to but not
        // including first plus count.
        bool listed = false;
        for (const RegisterMap::Entry &e : RegisterMap::entries())
            listed = listed || (reg >= e.first && reg < e.first + e.count);
        // The failure message names the missing register in hex.
        QVERIFY2(listed, qPrintable(QString::number(reg, 16)));
    }
    QVERIFY(RegisterMap::markdownTable().contains(QStringLiteral("| 0x0020 (32; mbpoll -r 33) | read | module temperature")));
}

void TestRegisterMap::signedRegisters_data()
{
    QTest::addColumn<int>("reg");
    QTest::addColumn<bool>("holdsSigned");
    QTest::newRow("station") << 0x1E << false;
    QTest::newRow("temperature") << 0x20 << true;
    QTest::newRow("identifier") << 0x21 << false;
    QTest::newRow("CH1 output") << 0x1A4 << false;
    QTest::newRow("CH1 trim") << 0x1B8 << true;
    QTest::newRow("CH4 trim") << 0x1BB << true;
    // 0x1BC lies one past CH4's trim at 0x1BB, so this row checks that the signed range ends
    // there; 0x9999 checks a register outside the map.
    QTest::newRow("after the trims") << 0x1BC << false;
    QTest::newRow("CH1 power-on") << 0x1F4 << true;
    QTest::newRow("CH4 power-on") << 0x1F7 << true;
    QTest::newRow("not in the map") << 0x9999 << false;
}

void TestRegisterMap::signedRegisters()
{
    QFETCH(int, reg);
    QFETCH(bool, holdsSigned);
    QCOMPARE(RegisterMap::holdsSigned(quint16(reg)), holdsSigned);
}

void TestRegisterMap::parityNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code"); // -1: not a parity
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("windowText");
    QTest::newRow("none") << "none" << 0 << "none" << "NONE";
    QTest::newRow("odd") << "odd" << 1 << "odd" << "ODD";
    QTest::newRow("even") << "even" << 2 << "even" << "EVEN";
    // Parsing ignores case and surrounding spaces but accepts only the names: a single letter, a
    // numeric code or an empty text is refused.
    QTest::newRow("capitals, spaces") << " EVEN " << 2 << "even" << "EVEN";
    QTest::newRow("mixed case") << "Odd" << 1 << "odd" << "ODD";
    QTest::newRow("mark") << "mark" << -1 << "" << "";
    QTest::newRow("a letter") << "n" << -1 << "" << "";
    QTest::newRow("a code") << "0" << -1 << "" << "";
    QTest::newRow("empty") << "" << -1 << "" << "";
}

void TestRegisterMap::parityNames()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(QString, windowText);
    const auto parsed = RegisterMap::parityCode(text);
    // value_or(-1) turns a refused parse into -1, so one column covers accepted and refused texts
    // alike.
    QCOMPARE(parsed.value_or(-1), code);
    if (code < 0)
        return;
    // Back from the code: the name kt22ctl writes, and the window's list item.
    QCOMPARE(RegisterMap::parityName(code), name);
    QCOMPARE(ModuleSettings::parityText(code), windowText);
    // Round trip: the name written for a code must parse back to that same code.
    QCOMPARE(RegisterMap::parityCode(RegisterMap::parityName(code)), std::optional<int>(code));
}

void TestRegisterMap::stopBitsNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("bits"); // 0: no such code
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("windowText");
    // kt22ctl writes whole stop bits without a decimal, as 1 and 2, while the window's list shows
    // 1.0 and 2.0; 1.5 reads the same in both.
    QTest::newRow("code 0") << 0 << 1.0 << "1" << "1.0";
    QTest::newRow("code 1") << 1 << 1.5 << "1.5" << "1.5";
    QTest::newRow("code 2") << 2 << 2.0 << "2" << "2.0";
    // Codes outside 0 to 2 give empty names and no bit count.
    QTest::newRow("code 3") << 3 << 0.0 << "" << "";
    QTest::newRow("code -1") << -1 << 0.0 << "" << "";
}

void TestRegisterMap::stopBitsNames()
{
    QFETCH(int, code);
    QFETCH(double, bits);
    QFETCH(QString, name);
    QFETCH(QString, windowText);
    QCOMPARE(RegisterMap::stopBitsName(code), name);
    QCOMPARE(ModuleSettings::stopBitsText(code), windowText);
    // For unknown codes only the absence of a bit count is checked; stopBitsCode is tried on known
    // codes only.
    if (bits == 0.0) {
        QVERIFY(!RegisterMap::stopBits(code));
        return;
    }
    QCOMPARE(RegisterMap::stopBits(code), std::optional<double>(bits));
    // stopBitsCode must invert stopBits, for example taking 1.5 back to code 1.
    QCOMPARE(RegisterMap::stopBitsCode(bits), std::optional<int>(code));
}

void TestRegisterMap::stopBitsNamesRefuseOtherNumbers()
{
    // Near misses such as 1.49 and 1.25 must not be rounded to a valid count, and 0, 3 and
    // negative counts are refused.
    for (double bits : {0.0, 0.5, 1.25, 1.49, 3.0, -1.0})
        QVERIFY2(!RegisterMap::stopBitsCode(bits), qPrintable(QString::number(bits)));
}

void TestRegisterMap::readmeTable()
{
    const QStringList lines = fileLines(buildPath(KT22_SOURCE_DIR "/README.md"));
    QVERIFY(!lines.isEmpty());
    const QStringList expected = RegisterMap::markdownTable().trimmed().split(QLatin1Char('\n'));
    // The README's table is found by the exact text of the code table's first line, then taken for
    // as long as lines start with '|'.
    const qsizetype start = lines.indexOf(expected.first());
    QStringList found;
    // With start at -1 the loop ends at once and found stays empty, which fails the comparison
    // below.
    for (qsizetype i = start; start >= 0 && i < lines.size() && lines[i].startsWith(QLatin1Char('|')); ++i)
        found.append(lines[i]);
    if (found != expected) {
        // The full table is printed before failing so that it can be pasted into README.md.
        qInfo().noquote() << "README.md's register table should read:\n" + RegisterMap::markdownTable();
        QFAIL("README.md's register table differs from the code's register map");
    }
}

void TestRegisterMap::manPageSection()
{
    const QStringList lines = fileLines(buildPath(KT22_SOURCE_DIR "/data/man/kt22ctl.1.in"));
    const qsizetype start = lines.indexOf(QStringLiteral(".SH REGISTERS"));
    QVERIFY2(start >= 0, "kt22ctl(1) has no REGISTERS section");
    // The section's entries, from its first .TP to the next section.
    QStringList found;
    bool inEntries = false;
    for (qsizetype i = start + 1; i < lines.size() && !lines[i].startsWith(QLatin1String(".SH")); ++i) {
        // Any lines before the first .TP are skipped; from that .TP on, every line up to the next
        // .SH or the file's end is kept.
        inEntries = inEntries || lines[i] == QLatin1String(".TP");
        if (inEntries)
            found.append(lines[i]);
    }
    // Trimming removes the generated text's outer whitespace, so a final newline adds no empty
    // last line to the line-by-line comparison.
    const QStringList expected = RegisterMap::manSection().trimmed().split(QLatin1Char('\n'));
    if (found != expected) {
        qInfo().noquote() << "the entries of kt22ctl(1)'s REGISTERS section should read:\n" + RegisterMap::manSection();
        QFAIL("kt22ctl(1)'s REGISTERS section differs from the code's register map");
    }
}

KT22_TEST_GUILESS_MAIN(TestRegisterMap)
#include "tst_registermap.moc"
