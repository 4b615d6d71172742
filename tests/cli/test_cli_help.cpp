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
    QStringList names;
    static const QRegularExpression line(QStringLiteral("^\\s+quavera-cli ([a-z][a-z-]*)"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(usage); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

}  // namespace

class TestCliHelp : public QObject {
    Q_OBJECT

private slots:
    void every_command_has_a_description()
    {
        const fixtures::CliRun usage = fixtures::run_cli({});
        QCOMPARE(usage.code, 2);
        const QStringList lines = usage.err.split(QLatin1Char('\n'));
        const QStringList names = commands_in_usage(usage.err);
        QVERIFY(names.contains(QStringLiteral("scan")));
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
        for (const QString &line : lines)
            QVERIFY2(line.size() <= 80 || line.trimmed().startsWith(QLatin1String("quavera-cli")),
                     qPrintable(QStringLiteral("too long: ") + line));
    }

    void manual_page_names_every_command_and_renders()
    {
        const fixtures::CliRun page = fixtures::run_cli({QStringLiteral("--manpage")});
        QCOMPARE(page.code, 0);
        QVERIFY(page.out.startsWith(QLatin1String(".TH QUAVERA\\-CLI 1 ")));

        const QString man = QStandardPaths::findExecutable(QStringLiteral("man"));
        if (man.isEmpty())
            QSKIP("man is not installed");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("quavera-cli.1"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(page.out.toUtf8());
        out.close();

        fixtures::CliOptions options;
        options.environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("100"));
        options.environment.insert(QStringLiteral("MAN_KEEP_FORMATTING"), QString());
        const fixtures::CliRun shown = fixtures::run_program(
            man, {QStringLiteral("--warnings"), QStringLiteral("-l"), file}, options);
        QVERIFY(shown.finished);
        const QString &rendered = shown.out;
        const QString &warnings = shown.err;
        QCOMPARE(shown.code, 0);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings));
        // What the reader sees: every command of the usage message, with its description.
        const fixtures::CliRun usage = fixtures::run_cli({});
        for (const QString &name : commands_in_usage(usage.err))
            QVERIFY2(rendered.contains(QRegularExpression(QStringLiteral("\\n {7}") + name +
                                                          QStringLiteral("\\b"))),
                     qPrintable(name));
        QVERIFY(rendered.contains(QLatin1String("--version")));
        QVERIFY(rendered.contains(QLatin1String("EXIT STATUS")));
    }
};

QTEST_GUILESS_MAIN(TestCliHelp)
#include "test_cli_help.moc"
