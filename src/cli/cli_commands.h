#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The headless tool's commands. Each area keeps its commands in its own cli_<area>.cpp
// and registers them there with a static CliCommand, so adding one touches no shared file.

using CliHandler = int (*)(const QStringList &args);

struct CliCommand {
    // name: the first word on the command line; usage: one line for the help text. What the
    // command does, in a sentence or two, is the text "cli.about_<name>" of the language
    // tables (dashes as underscores). The usage message, a command's --help and the manual
    // page are all made from these, so they never disagree. A description given here stands
    // in while the tables have none.
    CliCommand(const char *name, const char *usage, CliHandler handler);
    CliCommand(const char *name, const char *usage, const char *description, CliHandler handler);
};

// Runs one command; returns its exit code, or -1 when the command is unknown. "--help" or
// "-h" among the arguments prints the command's usage and description on standard output
// instead, exit code 0.
int run_cli_command(const QString &command, const QStringList &args);

// The language of this run's messages: the player's language setting, else the environment's
// (LC_ALL, LC_MESSAGES, LANG: Danish for "da...", English for anything else).
QString cli_language();

// One line of a command's result on standard output.
void print_line(const QString &text);

// One line of a message on standard error, in the run's language.
void print_error(const QString &text);

// The usage of the command on standard error, for a command line it cannot understand;
// returns the exit code for that, 2.
int cli_usage_error(const char *command);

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
// One command's usage and description, as its --help prints them.
QString cli_command_help(const QString &command);
// The manual page (roff, section 1) made from the same texts, in English.
QString cli_manual_page();
