// kt22ctl's option table against what shows and completes its options: the program's help, each
// command's help, the OPTIONS section of kt22ctl(1) and the bash completion. Every option is in
// each, with the table's value name and commands; nothing is there that the table lacks.

#include "buildpath.h"
#include "helptext.h"
#include "optiontable.h"
#include "testmain.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString sorted(QSet<QString> set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list.join(QLatin1Char(' '));
}

// "--name" of every option that `keep` chooses.
template<typename Keep>
QSet<QString> optionsWhere(Keep keep)
{
    QSet<QString> names;
    for (const OptionTable::Option &option : OptionTable::all()) {
        if (keep(option))
            names.insert(QStringLiteral("--") + QLatin1String(option.name));
    }
    return names;
}

QSet<QString> commandWordsOf(const OptionTable::Option &option)
{
    const QStringList words = OptionTable::commandWords(option);
    return QSet<QString>(words.begin(), words.end());
}

// Every command word that some option is restricted to.
QSet<QString> allCommandWords()
{
    QSet<QString> words;
    for (const OptionTable::Option &option : OptionTable::all())
        words.unite(commandWordsOf(option));
    return words;
}

// "get output|power-on, apply" as the commands "get output", "get power-on", "apply".
QStringList expandCommands(const QString &text)
{
    QStringList commands;
    for (const QString &group : text.split(QStringLiteral(", "))) {
        const QString word = group.section(QLatin1Char(' '), 0, 0);
        const QString targets = group.section(QLatin1Char(' '), 1);
        if (targets.isEmpty()) {
            commands.append(word);
            continue;
        }
        for (const QString &target : targets.split(QLatin1Char('|')))
            commands.append(word + QLatin1Char(' ') + target);
    }
    return commands;
}

// The entries of the help's option list: "--name" to the value name and the text, lines joined.
struct HelpEntry
{
    QString value;
    QString text;
};

QMap<QString, HelpEntry> helpEntries(const QString &lines)
{
    static const QRegularExpression head(QStringLiteral("^  (?:-h, )?(--[a-z-]+)(?: ([^ ]+))?(?:  +| )(.*)$"));
    QMap<QString, HelpEntry> entries;
    QString current;
    for (const QString &line : lines.split(QLatin1Char('\n'))) {
        const auto m = head.match(line);
        if (m.hasMatch()) {
            current = m.captured(1);
            const bool flag = !OptionTable::takesValue(*OptionTable::find(current.mid(2)));
            // A flag's head is followed by its text at once: the word after it is no value name.
            entries[current] = flag ? HelpEntry{QString(), (m.captured(2) + QLatin1Char(' ') + m.captured(3)).trimmed()}
                                    : HelpEntry{m.captured(2), m.captured(3)};
        } else if (!current.isEmpty() && line.startsWith(QLatin1String("       "))) {
            entries[current].text += QLatin1Char(' ') + line.trimmed();
        } else {
            current.clear();
        }
    }
    return entries;
}

// The OPTIONS section of the man page's source: "--name" to the value name of its head and the
// text of its entry, roff escapes removed.
QMap<QString, HelpEntry> manEntries(const QString &source)
{
    const qsizetype start = source.indexOf(QLatin1String("\n.SH OPTIONS\n"));
    const qsizetype end = source.indexOf(QLatin1String("\n.SH "), start + 1);
    if (start < 0 || end < 0)
        return {};
    static const QRegularExpression fonts(QStringLiteral("\\\\f[BIRP]"));
    static const QRegularExpression head(QStringLiteral("^\\.(?:B|BI|BR) (?:-h \", \" )?(--[a-z-]+)(.*)$"));
    QMap<QString, HelpEntry> entries;
    for (const QString &entry : source.mid(start, end - start).split(QLatin1String("\n.TP\n")).mid(1)) {
        const QString headLine = entry.section(QLatin1Char('\n'), 0, 0);
        const auto m = head.match(QString(headLine).remove(fonts).replace(QLatin1String("\\-"), QLatin1String("-")));
        if (!m.hasMatch())
            continue;
        entries[m.captured(1)] = {m.captured(2).remove(QLatin1Char('"')).trimmed(), entry.section(QLatin1Char('\n'), 1)};
    }
    return entries;
}

// The command words that an entry of the man page names in bold ("\fBset output\fR": set).
QSet<QString> boldCommands(const QString &text)
{
    static const QRegularExpression bold(QStringLiteral("\\\\fB([a-z][a-z-]*)"));
    const QSet<QString> known = allCommandWords();
    QSet<QString> found;
    for (auto it = bold.globalMatch(text); it.hasNext();) {
        const QString word = it.next().captured(1);
        if (known.contains(word))
            found.insert(word);
    }
    return found;
}

// The options named in `text` ("--port | --baud | \").
QSet<QString> optionsIn(const QString &text)
{
    static const QRegularExpression option(QStringLiteral("--[a-z][a-z-]*"));
    QSet<QString> found;
    for (auto it = option.globalMatch(text); it.hasNext();)
        found.insert(it.next().captured());
    return found;
}

// The part of the completion script from `from` to the next `to`.
QString between(const QString &text, const QString &from, const QString &to)
{
    const qsizetype start = text.indexOf(from);
    const qsizetype end = text.indexOf(to, start + from.size());
    return start < 0 || end < 0 ? QString() : text.mid(start + from.size(), end - start - from.size());
}

} // namespace

class TestOptionTable : public QObject
{
    Q_OBJECT
private slots:
    void tableIsSound();
    void programHelpShowsEveryOption();
    void commandHelpListsItsOptions();
    void manPageDocumentsEveryOption();
    void completionKnowsEveryOption();
};

void TestOptionTable::tableIsSound()
{
    QSet<QString> names;
    for (const OptionTable::Option &option : OptionTable::all()) {
        const QString name = QLatin1String(option.name);
        QVERIFY2(!names.contains(name), qPrintable(name + QStringLiteral(" twice")));
        names.insert(name);
        QCOMPARE(OptionTable::find(name), &option);
        // A value has a name in the help; a flag has none.
        QVERIFY2(OptionTable::takesValue(option) == (*option.valueName != 0), qPrintable(name));
        QVERIFY2(*option.help, qPrintable(name));
    }
    QVERIFY(!OptionTable::find(QStringLiteral("nonsense")));
}

void TestOptionTable::programHelpShowsEveryOption()
{
    const QString help = HelpText::program();
    const QString section = between(help, QStringLiteral("\nOptions:\n"), QStringLiteral("\n\n"));
    const QMap<QString, HelpEntry> entries = helpEntries(section);
    const QSet<QString> shown(entries.keyBegin(), entries.keyEnd());
    QCOMPARE(sorted(shown), sorted(optionsWhere([](const auto &) { return true; })));
    for (const OptionTable::Option &option : OptionTable::all()) {
        const QString name = QStringLiteral("--") + QLatin1String(option.name);
        const HelpEntry entry = entries.value(name);
        QCOMPARE(entry.value, QLatin1String(option.valueName));
        const QStringList commands = OptionTable::commands(option);
        if (commands.isEmpty())
            continue;
        // "set output|power-on, apply: …": the commands of the table, in its order.
        const QString named = entry.text.section(QStringLiteral(": "), 0, 0);
        QCOMPARE(expandCommands(named), commands);
        if (*option.defaultText)
            QVERIFY2(entry.text.contains(QLatin1String(option.defaultText)), qPrintable(name));
    }
    // Wrapped to 80 columns.
    for (const QString &line : section.split(QLatin1Char('\n')))
        QVERIFY2(line.size() <= 80, qPrintable(line));
}

void TestOptionTable::commandHelpListsItsOptions()
{
    const QSet<QString> words = allCommandWords();
    QVERIFY(words.contains(QStringLiteral("loopcheck")));
    for (const QString &word : words) {
        const auto help = HelpText::forTopic(word);
        QVERIFY2(help, qPrintable(word));
        const QString section = help->section(QStringLiteral("beside those of every command ('kt22ctl --help'):\n"), 1);
        const QMap<QString, HelpEntry> entries = helpEntries(section);
        const QSet<QString> shown(entries.keyBegin(), entries.keyEnd());
        const auto own = optionsWhere([&](const OptionTable::Option &o) { return commandWordsOf(o).contains(word); });
        QVERIFY2(shown == own, qPrintable(word + QStringLiteral(": shows ") + sorted(shown) + QStringLiteral("; takes ") + sorted(own)));
    }
}

void TestOptionTable::manPageDocumentsEveryOption()
{
    const QMap<QString, HelpEntry> entries = manEntries(fileText(buildPath(KT22_SOURCE_DIR "/data/man/kt22ctl.1.in")));
    const QSet<QString> documented(entries.keyBegin(), entries.keyEnd());
    QCOMPARE(sorted(documented), sorted(optionsWhere([](const auto &) { return true; })));
    for (const OptionTable::Option &option : OptionTable::all()) {
        const QString name = QStringLiteral("--") + QLatin1String(option.name);
        const HelpEntry entry = entries.value(name);
        QVERIFY2(entry.value == QLatin1String(option.valueName), qPrintable(name + QStringLiteral(": ") + entry.value));
        // "With \fBscan\fR and \fBline\fR: …" names the commands that take it, and no other.
        if (OptionTable::commands(option).isEmpty())
            continue;
        QVERIFY2(entry.text.startsWith(QLatin1String("With ")), qPrintable(name));
        const QSet<QString> named = boldCommands(entry.text);
        QVERIFY2(named == commandWordsOf(option),
                 qPrintable(name + QStringLiteral(": names ") + sorted(named) + QStringLiteral("; taken by ") + sorted(commandWordsOf(option))));
    }
}

void TestOptionTable::completionKnowsEveryOption()
{
    const QString script = fileText(buildPath(KT22_SOURCE_DIR "/data/completion/kt22ctl"));
    QVERIFY(!script.isEmpty());
    const auto common = optionsWhere([](const OptionTable::Option &o) { return OptionTable::commands(o).isEmpty(); });
    QCOMPARE(sorted(optionsIn(between(script, QStringLiteral("local common=\""), QStringLiteral("\"")))), sorted(common));

    // Each command's own options.
    const QString own = between(script, QStringLiteral("local -A own=("), QStringLiteral("\n    )"));
    static const QRegularExpression entry(QStringLiteral("\\[([a-z]+)\\]=\"([^\"]*)\""));
    QSet<QString> listed;
    for (auto it = entry.globalMatch(own); it.hasNext();) {
        const auto m = it.next();
        const QString word = m.captured(1);
        listed.insert(word);
        const auto taken = optionsWhere([&](const OptionTable::Option &o) { return commandWordsOf(o).contains(word); });
        QVERIFY2(optionsIn(m.captured(2)) == taken,
                 qPrintable(word + QStringLiteral(": offers ") + sorted(optionsIn(m.captured(2))) + QStringLiteral("; takes ") + sorted(taken)));
    }
    QCOMPARE(sorted(listed), sorted(allCommandWords()));

    // The options that take a value: skipped with their value, and their value completed (or left).
    const auto valued = optionsWhere([](const OptionTable::Option &o) { return OptionTable::takesValue(o); });
    QCOMPARE(sorted(optionsIn(between(script, QStringLiteral("case $word in"), QStringLiteral("((i++))")))), sorted(valued));
    const QString prev = between(script, QStringLiteral("case $prev in"), QStringLiteral("\n    esac"));
    static const QRegularExpression label(QStringLiteral("^\\s*(--[a-z-]+(?:\\s*\\|\\s*(?:\\\\\\n\\s*)?--[a-z-]+)*)\\)"),
                                          QRegularExpression::MultilineOption);
    QSet<QString> completed;
    for (auto it = label.globalMatch(prev); it.hasNext();)
        completed.unite(optionsIn(it.next().captured(1)));
    QCOMPARE(sorted(completed), sorted(valued));
}

KT22_TEST_GUILESS_MAIN(TestOptionTable)
#include "tst_optiontable.moc"
