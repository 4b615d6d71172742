#include "cli/cli_commands.h"
#include "core/credential_store.h"
#include "core/instance_lock.h"
#include "core/server_address.h"
#include "local/db/local_db.h"
#include "online/http_client.h"
#include "online/server_api.h"
#include "online/sync_manager.h"
#include "translations/translations.h"

#include <QEventLoop>
#include <QObject>
#include <cstdio>
#include <exception>

// quavera-cli sync: one push-and-pull with the online service without the window, for a
// user's script or a scheduled job. The password never comes from the command line, where
// other users of the machine could read it.

namespace {

using translations::_;

int sync_usage()
{
    return cli_usage_error("sync");
}

void sync_failed(const QString &reason)
{
    print_error(_("cli.sync_failed", {{QStringLiteral("error"), reason}}));
}

// The password of the environment, else the one the program saved for this user.
QString password_for(const QString &user, QString *error)
{
    const QString from_environment = qEnvironmentVariable("QUAVERA_PASSWORD");
    if (!from_environment.isEmpty())
        return from_environment;
    const credential_store::Result stored = credential_store::read_password(user);
    if (!stored.ok)
        *error = _("cli.sync_no_keyring", {{QStringLiteral("error"), stored.error}});
    else if (stored.value.isEmpty())
        *error = _("cli.sync_no_password");
    return stored.value;
}

int run_sync(const QStringList &arguments)
{
    QStringList args = arguments;
    QString server;
    QString user;
    QString db_path = DB_PATH();
    const bool allow_http = args.removeAll(QStringLiteral("--allow-http")) > 0;
    if (!take_option_value(args, QStringLiteral("--server"), &server) ||
        !take_option_value(args, QStringLiteral("--user"), &user) ||
        !take_option_value(args, QStringLiteral("--db"), &db_path) || !args.isEmpty() ||
        server.isEmpty() || user.isEmpty())
        return sync_usage();
    // Checked on the address as it will be used: one that does not parse is refused outright,
    // since whether it would go out encrypted cannot be told.
    const server_address::Transport transport = server_address::transport_of(server);
    if (transport == server_address::Transport::Unusable) {
        print_error(_("cli.sync_unusable_address", {{QStringLiteral("server"), server}}));
        return 2;
    }
    if (transport == server_address::Transport::PlainHttp && !allow_http) {
        sync_failed(_("cli.sync_plain_http",
                      {{QStringLiteral("server"), http_client::base_address(server)}}));
        return 1;
    }

    // The sync gives songs their server ids; a running player would go on saving its dance
    // list under the old ones, which then match nothing. Held until the sync has ended.
    InstanceLock player_lock(db_path);
    if (!player_lock.try_lock()) {
        const qint64 pid = player_lock.holder_pid();
        print_error(pid > 0 ? _("cli.sync_player_running_pid", {{QStringLiteral("pid"), pid}})
                            : _("cli.sync_player_running"));
        return 1;
    }

    QString error;
    const QString password = password_for(user, &error);
    if (password.isEmpty()) {
        sync_failed(error);
        return 1;
    }
    try {
        init_db(db_path);
    } catch (const std::exception &e) {
        sync_failed(QString::fromUtf8(e.what()));
        return 1;
    }

    // The network calls block, so they run on worker threads while this one waits in a loop.
    QEventLoop loop;
    QObject context;
    std::unique_ptr<SyncManager> manager;
    int code = 1;
    const auto fail = [&](const QString &text) {
        sync_failed(text);
        loop.quit();
    };
    ServerApi::call(
        &context, "sign-in",
        [api = ServerApi(server), user, password] {
            // Any failure must end the wait, not only the service's own.
            try {
                return api.login(user, password);
            } catch (const ApiError &) {
                throw;
            } catch (const std::exception &e) {
                throw ApiError(ApiError::Connection, QString::fromUtf8(e.what()));
            }
        },
        [&](const QString &token) {
            if (token.isEmpty()) {
                fail(_("cli.sync_no_token"));
                return;
            }
            manager = std::make_unique<SyncManager>(server, token, db_path);
            manager->push_and_pull(
                [&](const SyncResult &result) {
                    std::printf(
                        "songs_pushed %d\nplaylists_pushed %d\ndeleted_pushed %lld\n"
                        "songs_synced %d\nsongs_rekeyed %lld\nserver_playlists %d\n"
                        "lists_not_updated %lld\nlists_kept_local %lld\n",
                        result.songs_pushed, result.playlists_pushed,
                        static_cast<long long>(result.deleted_pushed.size()), result.songs_synced,
                        static_cast<long long>(result.song_id_map.size()), result.server_playlists,
                        static_cast<long long>(result.lists_unreadable.size()),
                        static_cast<long long>(result.lists_kept_local.size()));
                    for (const QString &name : result.lists_unreadable)
                        print_error(
                            _("cli.sync_list_unreadable", {{QStringLiteral("name"), name}}));
                    code = 0;
                    loop.quit();
                },
                fail);
        },
        [&](const ApiError &api_error) { fail(api_error.message()); });
    loop.exec();
    return code;
}

const CliCommand sync_command("sync", "sync --server URL --user NAME [--db FILE] [--allow-http]",
                              run_sync);

}  // namespace
