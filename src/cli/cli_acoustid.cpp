#include "cli/cli_commands.h"
#include "core/settings_store.h"
#include "local/db/local_db.h"
#include "online/acoustid.h"
#include "translations/translations.h"

#include <QThread>

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>

// quavera-cli acoustid: one identification run over a library, to its end, without the window.

namespace {

using translations::_;

int acoustid_usage()
{
    return cli_usage_error("acoustid");
}

int run_acoustid(const QStringList &arguments)
{
    QStringList args = arguments;
    QString db_path = DB_PATH();
    QString key;
    if (!take_option_value(args, QStringLiteral("--db"), &db_path) ||
        !take_option_value(args, QStringLiteral("--key"), &key) || !args.isEmpty())
        return acoustid_usage();
    // A key on the command line is visible to every user in the process list; the
    // environment and the settings are not.
    if (key.isEmpty())
        key = qEnvironmentVariable("QUAVERA_ACOUSTID_KEY").trimmed();
    if (key.isEmpty())
        key = load_settings_without_password().acoustid_api_key.trimmed();

    const bool have_fpcalc = !find_fpcalc().isEmpty();
    if (have_fpcalc && key.isEmpty() && configured_acoustid_key().isEmpty()) {
        print_error(_("cli.no_acoustid_key"));
        return 1;
    }
    // The look-ups wait for the network, which the program's main thread never does.
    QString failure;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            if (have_fpcalc)
                init_db(db_path);
            const std::atomic_bool stop{false};
            // Each progress text on a line of its own, as it comes, so a pipe sees it at once.
            run_acoustid_scan(
                db_path, key,
                [](int, int, const QString &text) {
                    std::printf("%s\n", qUtf8Printable(text));
                    std::fflush(stdout);
                },
                stop);
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
    }));
    thread->setObjectName(QStringLiteral("acoustid"));
    thread->start();
    thread->wait();
    if (!failure.isEmpty()) {
        print_error(_("cli.acoustid_failed", {{QStringLiteral("error"), failure}}));
        return 1;
    }
    return have_fpcalc ? 0 : 1;
}

const CliCommand acoustid_command("acoustid", "acoustid [--db FILE] [--key KEY]", run_acoustid);

}  // namespace
