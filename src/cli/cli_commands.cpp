#include "cli/cli_commands.h"

#include <functional>
#include <map>

namespace {

using Command = std::function<int(const QStringList &)>;

const std::map<QString, Command> &commands()
{
    static const std::map<QString, Command> table = {};
    return table;
}

}  // namespace

int run_cli_command(const QString &command, const QStringList &args)
{
    const auto found = commands().find(command);
    return found == commands().end() ? -1 : found->second(args);
}
