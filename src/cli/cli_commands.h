#pragma once

#include <QString>
#include <QStringList>

// Runs one command of the headless tool. Returns its exit code, or -1 when the command
// is unknown. Each area's commands live in their own cli_<area>.cpp and are listed in
// cli_commands.cpp.
int run_cli_command(const QString &command, const QStringList &args);
