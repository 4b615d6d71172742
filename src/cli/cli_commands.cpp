#include "cli/cli_commands.h"

#include <cstdio>

#include <map>

namespace {

struct Entry {
    QString usage;
    QString description;
    CliHandler handler;
};

std::map<QString, Entry> &registry()
{
    static std::map<QString, Entry> table;
    return table;
}

}  // namespace

CliCommand::CliCommand(const char *name, const char *usage, const char *description,
                       CliHandler handler)
{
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
    return found == registry().end() ? -1 : found->second.handler(args);
}

void print_line(const QString &text)
{
    std::printf("%s\n", qUtf8Printable(text));
}

bool take_option_value(QStringList &args, const QString &name, QString *value)
{
    const qsizetype at = args.indexOf(name);
    if (at < 0)
        return true;
    if (at + 1 >= args.size())
        return false;
    *value = args.at(at + 1);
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
        all << CliUsage{entry.usage, entry.description};
    return all;
}
