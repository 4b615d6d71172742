/*
 * Keeps a table of commands by name and runs the one asked for. Static CliCommand objects fill the
 * table during start-up; run_cli_command then finds the entry and either prints its help or calls
 * its handler. Descriptions are looked up at each call, so they follow the language loaded at that
 * moment, which cli_manual_page relies on.
 */
#include "cli/cli_commands.h"

#include "core/settings_store.h"
#include "translations/translations.h"

#include <cstdio>

#include <map>

namespace {

struct Entry {
    QString usage;
    QString description;  // used where the tables have no text for the command
    CliHandler handler;
};

// Built on first use, because static CliCommand objects in other source files may be constructed
// before this file's own statics.
std::map<QString, Entry> &registry()
{
    static std::map<QString, Entry> table;
    return table;
}

QString description_of(const QString &name, const Entry &entry)
{
    QString key = QStringLiteral("cli.about_") + name;
    key.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QString text = translations::_(key);
    // A key that comes back unchanged counts as having no text.
    return text == key ? entry.description : text;
}

}  // namespace

CliCommand::CliCommand(const char *name, const char *usage, const char *description,
                       CliHandler handler)
{
    // The usage must begin with the name, since cli_command_help searches by that word. A name
    // registered twice keeps the later entry.
    registry()[QString::fromUtf8(name)] =
        Entry{QString::fromUtf8(usage), QString::fromUtf8(description), handler};
}

CliCommand::CliCommand(const char *name, const char *usage, CliHandler handler)
    : CliCommand(name, usage, "", handler)
{
}

int run_cli_command(const QString &command, const QStringList &args)
{
    const auto found = registry().find(command);
    if (found == registry().end())
        return -1;
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        std::fputs(qUtf8Printable(cli_command_help(command)), stdout);
        return 0;
    }
    return found->second.handler(args);
}

QString cli_language()
{
    const QString stored = stored_language();
    if (!stored.isEmpty())
        return stored == QLatin1String("en") ? stored : QStringLiteral("da");
    // The first variable that is not empty decides: LC_ALL=C gives English even with LANG=da_DK.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value.startsWith(QLatin1String("da")) ? QStringLiteral("da")
                                                         : QStringLiteral("en");
    }
    return QStringLiteral("en");
}

void print_line(const QString &text)
{
    std::printf("%s\n", qUtf8Printable(text));
}

void print_error(const QString &text)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
}

int cli_usage_error(const char *command)
{
    // The usage and what the command does, as its --help gives them.
    std::fputs(qUtf8Printable(cli_command_help(QString::fromUtf8(command))), stderr);
    return 2;
}

bool take_option_value(QStringList &args, const QString &name, QString *value)
{
    const qsizetype at = args.indexOf(name);
    if (at < 0)
        return true;
    if (at + 1 >= args.size())
        return false;
    *value = args.at(at + 1);
    // Only the first occurrence is taken, so a repeated option stays in args for the caller to
    // reject.
    args.remove(at, 2);
    return true;
}

QStringList cli_usage_lines()
{
    QStringList lines;
    for (const auto &[name, entry] : registry())
        lines << entry.usage;
    return lines;
}

QList<CliUsage> cli_usage()
{
    QList<CliUsage> all;
    for (const auto &[name, entry] : registry())
        all << CliUsage{entry.usage, description_of(name, entry)};
    return all;
}
