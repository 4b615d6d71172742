// The usage message and the manual page describe every command, from the same texts.
#include "support/cli_runner.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The commands the usage message names, in its order.
QStringList commands_in_usage(const QString &usage)
{
    // Takes the first word after the program name on indented lines, so "  quavera-cli write-mbid
    // FILE" gives write-mbid. A line that goes on with --version gives nothing, since a name must
    // begin with a small letter. A command with several usage lines is listed once for each.
    QStringList names;
    // MultilineOption lets ^ match at the start of every line; without it only the start of the
    // whole text would count.
    static const QRegularExpression line(QStringLiteral("^\\s+quavera-cli ([a-z][a-z-]*)"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(usage); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

}  // namespace

// Each test runs quavera-cli as a process and reads what it prints. The usage message, got by
// running it with no arguments, is the list of commands that the manual page is held against.
class TestCliHelp : public QObject {
    Q_OBJECT

private slots:
    void every_command_has_a_description()
    {
        const fixtures::CliRun usage = fixtures::run_cli({});
        // Called with nothing to do, the tool prints its usage on standard error and exits with 2;
        // asked for help, it uses standard output and exits with 0.
        QCOMPARE(usage.code, 2);
        const QStringList lines = usage.err.split(QLatin1Char('\n'));
        const QStringList names = commands_in_usage(usage.err);
        // Shows that the pattern still finds commands. If the layout changed so that it matched
        // none, the loop over the names in the manual page test would pass without checking
        // anything.
        QVERIFY(names.contains(QStringLiteral("scan")));
        // Looks one line ahead of each command. The bound is tested first, so a command on the
        // very last line fails with a message instead of reading past the list.
        for (int i = 1; i < lines.size(); ++i) {
            if (!lines[i].trimmed().startsWith(QLatin1String("quavera-cli ")))
                continue;
            // The line after a command's usage is its description, indented further.
            QVERIFY2(i + 1 < lines.size() &&
                         lines[i + 1].startsWith(QString(11, QLatin1Char(' '))) &&
                         !lines[i + 1].trimmed().isEmpty() &&
                         !lines[i + 1].trimmed().startsWith(QLatin1String("quavera-cli")),
                     qPrintable(QStringLiteral("no description under: ") + lines[i]));
        }
        // Descriptions must fit in 80 columns; the lines that show a command's arguments may be
        // longer.
        for (const QString &line : lines)
            QVERIFY2(line.size() <= 80 || line.trimmed().startsWith(QLatin1String("quavera-cli")),
                     qPrintable(QStringLiteral("too long: ") + line));
    }

    void manual_page_names_every_command_and_renders()
    {
        const fixtures::CliRun page = fixtures::run_cli({QStringLiteral("--manpage")});
        QCOMPARE(page.code, 0);
        // In the page's source a hyphen is written as \-, and the backslash is doubled once more
        // for C++.
        QVERIFY(page.out.startsWith(QLatin1String(".TH QUAVERA\\-CLI 1 ")));

        const QString man = QStandardPaths::findExecutable(QStringLiteral("man"));
        // The checks below need man itself to render the page, so without it only the page's
        // heading has been tested.
        if (man.isEmpty())
            QSKIP("man is not installed");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("quavera-cli.1"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(page.out.toUtf8());
        // Closing flushes the buffered text; man opens the file by name and could otherwise see an
        // incomplete page.
        out.close();

        fixtures::CliOptions options;
        // A fixed width keeps the line breaks the same whatever terminal the tests run in.
        options.environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("100"));
        options.environment.insert(QStringLiteral("MAN_KEEP_FORMATTING"), QString());
        // -l makes man read a local file instead of searching its own pages, and --warnings
        // reports faults in the markup on standard error, which must therefore stay empty.
        const fixtures::CliRun shown = fixtures::run_program(
            man, {QStringLiteral("--warnings"), QStringLiteral("-l"), file}, options);
        QVERIFY(shown.finished);
        const QString &rendered = shown.out;
        const QString &warnings = shown.err;
        QCOMPARE(shown.code, 0);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings));
        // What the reader sees: every command of the usage message, with its description.
        const fixtures::CliRun usage = fixtures::run_cli({});
        // The name must open a line after exactly seven spaces, the indentation of the page's body
        // text. A mention in the middle of a sentence does not count, and \b keeps scan from
        // matching a longer word such as scanner.
        for (const QString &name : commands_in_usage(usage.err))
            QVERIFY2(rendered.contains(QRegularExpression(QStringLiteral("\\n {7}") + name +
                                                          QStringLiteral("\\b"))),
                     qPrintable(name));
        QVERIFY(rendered.contains(QLatin1String("--version")));
        QVERIFY(rendered.contains(QLatin1String("EXIT STATUS")));
    }

    // Asked for help, every command explains itself on standard output and succeeds, whatever
    // else is on the line: it never takes "--help" for a file.
    void every_command_answers_help_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("usage");
        // Written out by hand, so a new command has to be added here to be tested. Eleven commands
        // with two flags give 22 rows, and the four rows below make 26.
        const QStringList commands{"acoustid", "bpm",          "library",   "loudness",
                                   "playlist", "render",       "scan",      "sync",
                                   "tags",     "write-dances", "write-mbid"};
        for (const QString &command : commands) {
            for (const char *flag : {"--help", "-h"})
                QTest::addRow("%s %s", qPrintable(command), flag)
                    << QStringList{command, QString::fromLatin1(flag)}
                    << QStringLiteral("usage: quavera-cli ") + command;
        }
        // The help flag comes last and no song.mp3 is made for this test, so the row fails if the
        // command tries the file first.
        QTest::newRow("after a file") << QStringList{"loudness", "song.mp3", "--help"}
                                      << QStringLiteral("usage: quavera-cli loudness");
        QTest::newRow("after a subcommand")
            << QStringList{"library", "add", "-h"} << QStringLiteral("usage: quavera-cli library");
        QTest::newRow("the tool itself")
            << QStringList{"--help"} << QStringLiteral("usage: quavera-cli --version");
        QTest::newRow("the tool itself, short")
            << QStringList{"-h"} << QStringLiteral("usage: quavera-cli --version");
    }

    void every_command_answers_help()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, usage);
        fixtures::CliOptions options;
        options.environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        // LC_ALL and LC_MESSAGES both take precedence over LANG. Left in place, a Danish one could
        // turn the expected "usage:" into "brug:".
        options.environment.remove(QStringLiteral("LC_ALL"));
        options.environment.remove(QStringLiteral("LC_MESSAGES"));
        const fixtures::CliRun run = fixtures::run_cli(args, options);
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QVERIFY2(run.out.startsWith(usage), qPrintable(run.out));
        // The usage line is followed by what the command does.
        QVERIFY2(run.out.count(QLatin1Char('\n')) >= 3, qPrintable(run.out));
        // Help that was asked for is not an error, so nothing may appear on standard error.
        QCOMPARE(run.err, QString());
    }

    // One language for the whole run: the player's setting when there is one, else the
    // environment's; the texts of a run never mix the two.
    void one_language_per_run_data()
    {
        // Every row names the text that must appear and the same text in the other language, which
        // must not.
        QTest::addColumn<QString>("environment");  // LC_MESSAGES
        QTest::addColumn<QString>("setting");      // appearance/language; empty: none stored
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("other");
        const QString danish = QStringLiteral("Filen findes ikke");
        const QString english = QStringLiteral("The file does not exist");
        QTest::newRow("Danish environment") << "da_DK.UTF-8" << QString() << danish << english;
        QTest::newRow("English environment") << "en_GB.UTF-8" << QString() << english << danish;
        QTest::newRow("setting over environment") << "da_DK.UTF-8"
                                                  << "en" << english << danish;
        // The environment asks for no Danish here, so the Danish text can only come from the
        // setting.
        QTest::newRow("Danish setting") << "C"
                                        << "da" << danish << english;
    }

    void one_language_per_run()
    {
        QFETCH(QString, environment);
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        QFETCH(QString, other);
        // A configuration folder of its own keeps the language setting of whoever runs the tests
        // out of the result.
        QTemporaryDir config;
        if (!setting.isEmpty()) {
            QDir().mkpath(config.filePath(QStringLiteral("Quavera")));
            // QSettings looks for its file under XDG_CONFIG_HOME by organisation and application,
            // and appearance/language becomes the key language in the group [appearance]. The file
            // is closed at the end of this block, before the first run reads it.
            QFile file(config.filePath(QStringLiteral("Quavera/Player.conf")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[appearance]\nlanguage=" + setting.toUtf8() + "\n");
        }
        fixtures::CliOptions options;
        options.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        options.environment.insert(QStringLiteral("LC_MESSAGES"), environment);
        // LC_ALL would override the LC_MESSAGES set just above.
        options.environment.remove(QStringLiteral("LC_ALL"));
        // A file that is never made lets three different commands report the same error, so each
        // of them is held to the one language.
        const QString missing = config.filePath(QStringLiteral("missing.mp3"));
        for (const QStringList &args :
             {QStringList{"bpm", missing},
              QStringList{"render", missing, missing + QStringLiteral(".wav")},
              QStringList{"loudness", missing}}) {
            const fixtures::CliRun run = fixtures::run_cli(args, options);
            QCOMPARE(run.code, 1);
            QVERIFY2(run.err.contains(expected, Qt::CaseInsensitive), qPrintable(run.err));
            QVERIFY2(!run.err.contains(other, Qt::CaseInsensitive), qPrintable(run.err));
        }
        // The usage text has to follow the same choice: the run lacks its file argument, and the
        // first word shows the language, "brug" or "usage".
        const fixtures::CliRun usage = fixtures::run_cli({QStringLiteral("bpm")}, options);
        QCOMPARE(usage.code, 2);
        QVERIFY2(usage.err.startsWith(expected == QLatin1String("Filen findes ikke")
                                          ? QStringLiteral("brug: quavera-cli bpm")
                                          : QStringLiteral("usage: quavera-cli bpm")),
                 qPrintable(usage.err));
    }
};

QTEST_GUILESS_MAIN(TestCliHelp)
#include "test_cli_help.moc"
