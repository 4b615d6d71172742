#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The headless tool's commands. Each area keeps its commands in its own cli_<area>.cpp
// and registers them there with a static CliCommand, so adding one touches no shared file.

using CliHandler = int (*)(const QStringList &args);

struct CliCommand {
    // name: the first word on the command line; usage: one line for the help text;
    // description: what the command does, in a sentence or two. The usage message and the
    // manual page are both made from these, so they never disagree.
    CliCommand(const char *name, const char *usage, const char *description, CliHandler handler);
    CliCommand(const char *name, const char *usage, CliHandler handler);
};

// Runs one command; returns its exit code, or -1 when the command is unknown.
int run_cli_command(const QString &command, const QStringList &args);

// One line of a command's result on standard output.
void print_line(const QString &text);

// Takes "NAME VALUE" out of args. Returns false when NAME is there without a value;
// *value is left alone when NAME is absent.
bool take_option_value(QStringList &args, const QString &name, QString *value);

struct CliUsage {
    QString usage;
    QString description;
};

// The usage lines of all registered commands, sorted by command name.
QStringList cli_usage_lines();
// The same, with each command's description.
QList<CliUsage> cli_usage();

// Whether the command paints (a PDF), which needs a QGuiApplication instead of a
// QCoreApplication.
bool cli_needs_painting(const QStringList &args);

// The usage message: every command with its description.
QString cli_help_text();
// The manual page (roff, section 1) made from the same texts.
QString cli_manual_page();
