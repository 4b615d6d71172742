/*
 * Carries out one action on the registry of library folders and turns the outcome into an exit
 * code. The arguments are checked in full first, so a mistyped command ends with the usage text
 * before init_db is reached. Adding and removing bring the path to its canonical form and then
 * look for a registration of the same folder under another path. Exceptions from the database
 * calls end as one error line and code 1.
 */
#include "cli/cli_commands.h"
#include "local/db/local_db.h"
#include "local/library_path.h"
#include "translations/translations.h"

#include <QDir>
#include <cstdio>
#include <exception>

// quavera-cli library add|remove|list: the registry of library folders, for scripts and
// for checking a database without the window.

namespace {

using translations::_;

int library_usage()
{
    return cli_usage_error("library");
}

int run_library(const QStringList &arguments)
{
    QStringList args = arguments;
    QString db_path = DB_PATH();
    if (!take_option_value(args, QStringLiteral("--db"), &db_path))
        return library_usage();
    if (args.isEmpty())
        return library_usage();
    const QString action = args.takeFirst();
    // Checked once --db and the action are taken out: add and remove need exactly one argument
    // left, list needs none. So "add A B" and "list A" both get the usage text.
    const bool takes_path = action == QLatin1String("add") || action == QLatin1String("remove");
    if (!(takes_path || action == QLatin1String("list")) || args.size() != (takes_path ? 1 : 0))
        return library_usage();

    try {
        init_db(db_path);
        if (action == QLatin1String("list")) {
            const QList<LibraryFolder> folders = get_libraries(db_path);
            for (const LibraryFolder &folder : folders)
                print_line(QStringLiteral("%1\t%2").arg(folder.id).arg(folder.path));
            // Said on standard error: a script reading the list gets no line that is no folder.
            if (folders.isEmpty())
                print_error(_("cli.no_folders"));
            // An empty registry is still a success for list.
            return 0;
        }
        // Folders are registered absolute, links resolved and with forward slashes, so that
        // one folder is never registered (and scanned) twice under two spellings.
        const QString path = library_path::canonical_folder(args.first());
        if (action == QLatin1String("add")) {
            // Must come before add_library, which would otherwise be asked to add a folder that is
            // already registered under another path.
            if (const auto other = library_path::registered_elsewhere(path, db_path)) {
                print_line(QStringLiteral("Already registered as %1: %2").arg(other->path, path));
                return 0;
            }
            // All three outcomes end in code 0, so a script can repeat the same add without
            // treating it as a failure.
            switch (add_library(path, db_path)) {
            case AddLibraryOutcome::Added:
                print_line(QStringLiteral("Added: ") + path);
                break;
            case AddLibraryOutcome::Reactivated:
                print_line(QStringLiteral("Reactivated: ") + path);
                break;
            case AddLibraryOutcome::AlreadyPresent:
                print_line(QStringLiteral("Already registered: ") + path);
                break;
            }
            return 0;
        }
        QString registered = path;
        // The canonical path is tried first, the other registration only when that finds nothing.
        // id and registered must change together, since remove_library gets both and the final
        // message names the path that was really registered.
        std::optional<qint64> id = find_library(path, db_path);
        if (!id) {
            if (const auto other = library_path::registered_elsewhere(path, db_path)) {
                id = other->id;
                registered = other->path;
            }
        }
        if (!id) {
            print_error(_("cli.not_registered", {{QStringLiteral("path"), path}}));
            return 1;
        }
        const int marked = remove_library(*id, registered, db_path);
        print_line(
            QStringLiteral("Removed: %1 (%2 files marked missing)").arg(registered).arg(marked));
        return 0;
    } catch (const std::exception &error) {
        print_error(_("cli.error", {{QStringLiteral("error"), QString::fromUtf8(error.what())}}));
        return 1;
    }
}

const CliCommand LIBRARY_COMMAND("library", "library add|remove PATH | list  [--db FILE]",
                                 run_library);

}  // namespace
