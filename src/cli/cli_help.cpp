#include "app/version.h"
#include "cli/cli_commands.h"
#include "translations/translations.h"

#include <QRegularExpression>

// The usage message and the manual page, both made from the commands' own usage lines and
// descriptions.

namespace {

const char *const SUMMARY = "work on the Quavera Player library, tags and tempo without the window";

const char *const INTRODUCTION =
    "quavera-cli does the player's library work from a terminal or a script: it registers "
    "music folders, scans them, reads and writes the dance tags of single files and measures "
    "their tempo. It works on the same database as the player (~/.quavera/local.db), or on "
    "another one given with --db FILE. Results go to standard output; messages and errors go "
    "to standard error.";

// Words of a usage line that the reader types as they stand: the command and its options.
bool is_literal(const QString &word)
{
    return !word.isEmpty() && word.front().isLower();
}

// Text safe inside a roff line: backslashes doubled as \e, dashes as \-, and no control
// character at the start of a line.
QString roff(QString text)
{
    text.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    text.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    if (text.startsWith(QLatin1Char('.')) || text.startsWith(QLatin1Char('\'')))
        text.prepend(QStringLiteral("\\&"));
    return text;
}

// A usage line with what is typed as it stands in bold and the placeholders in italics.
QString roff_usage(const QString &usage)
{
    static const QRegularExpression parts(QStringLiteral("([A-Za-z][A-Za-z0-9_-]*|[^A-Za-z]+)"));
    QString out;
    for (auto it = parts.globalMatch(usage); it.hasNext();) {
        const QString part = it.next().captured(1);
        if (!part.front().isLetter())
            out += roff(part);
        else if (is_literal(part))
            out += QStringLiteral("\\fB") + roff(part) + QStringLiteral("\\fR");
        else
            out += QStringLiteral("\\fI") + roff(part) + QStringLiteral("\\fR");
    }
    return out;
}

// The words of text in lines of at most width characters, each line after indent spaces.
QString wrapped(const QString &text, int indent, int width)
{
    QString out;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && indent + line.size() + 1 + word.size() > width) {
            out += QString(indent, QLatin1Char(' ')) + line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        out += QString(indent, QLatin1Char(' ')) + line + QLatin1Char('\n');
    return out;
}

}  // namespace

QString cli_help_text()
{
    // "usage: " or "brug: ", and the commands lined up under the first one.
    const QString first =
        translations::_("cli.usage", {{QStringLiteral("usage"), QStringLiteral("--version")}});
    const qsizetype indent = first.indexOf(QLatin1String("quavera-cli"));
    QString text = first + QLatin1Char('\n');
    for (const CliUsage &command : cli_usage()) {
        text += QString(indent, QLatin1Char(' ')) + QStringLiteral("quavera-cli ") + command.usage +
                QLatin1Char('\n');
        text += wrapped(command.description, 11, 80);
    }
    return text;
}

QString cli_command_help(const QString &command)
{
    for (const CliUsage &entry : cli_usage()) {
        if (entry.usage.section(QLatin1Char(' '), 0, 0) != command)
            continue;
        return translations::_("cli.usage", {{QStringLiteral("usage"), entry.usage}}) +
               QStringLiteral("\n\n") + wrapped(entry.description, 0, 80);
    }
    return QString();
}

QString cli_manual_page()
{
    // The page is installed once for everyone, so it is written in English.
    const QString language = translations::current_lang();
    translations::load_language(QStringLiteral("en"));
    QStringList page;
    page << QStringLiteral(".TH QUAVERA\\-CLI 1 \"%1\" \"Quavera Player %2\" \"User Commands\"")
                .arg(QString::fromLatin1(APP_RELEASE_DATE), QString::fromLatin1(APP_VERSION));
    page << QStringLiteral(".SH NAME")
         << QStringLiteral("quavera\\-cli \\- ") + roff(QString::fromUtf8(SUMMARY));
    page << QStringLiteral(".SH SYNOPSIS") << QStringLiteral(".B quavera\\-cli \\-\\-version");
    for (const CliUsage &command : cli_usage())
        page << QStringLiteral(".br")
             << QStringLiteral("\\fBquavera\\-cli\\fR ") + roff_usage(command.usage);
    page << QStringLiteral(".SH DESCRIPTION") << roff(QString::fromUtf8(INTRODUCTION));
    page << QStringLiteral(".SH COMMANDS") << QStringLiteral(".TP")
         << QStringLiteral("\\fB\\-\\-version\\fR") << QStringLiteral("Prints the version.");
    for (const CliUsage &command : cli_usage())
        page << QStringLiteral(".TP") << roff_usage(command.usage) << roff(command.description);
    page << QStringLiteral(".SH EXIT STATUS")
         << QStringLiteral("0 on success, 1 when the work failed, 2 for a command line that "
                           "cannot be understood (the usage message is then printed).");
    page << QStringLiteral(".SH FILES") << QStringLiteral(".TP")
         << QStringLiteral("\\fI~/.quavera/local.db\\fR")
         << QStringLiteral("The library, dances and dance lists (SQLite).") << QStringLiteral(".TP")
         << QStringLiteral("\\fI~/.quavera/app.log\\fR") << QStringLiteral("The log.");
    page << QStringLiteral(".SH SEE ALSO")
         << QStringLiteral("\\fBquavera\\-player\\fR, "
                           "the player's window.");
    translations::load_language(language);
    return page.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
