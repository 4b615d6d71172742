/*
 * Carries out the store's requests to fetch or send a linked list and hands the outcome back by
 * signals. Each transfer takes the session's credentials when it begins, does its network and
 * database work in a job given its own copies, and reports through result or error callbacks. A
 * push first reads the stored songs, then sends them, and only then marks them as sent.
 */
#include "event/linked_playlists.h"

#include "core/background.h"
#include "event/playlist_store.h"
#include "local/sync_push_ops.h"
#include "online/server_api.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcLinkedPlaylists, "event.linked_playlists")

LinkedPlaylists::LinkedPlaylists(PlaylistStore *store, CredentialsProvider credentials,
                                 QObject *parent)
    : QObject(parent), _credentials(std::move(credentials)), _db_path(store->db_path())
{
    // The store is wired in both directions: its requests start the transfers, and pulled and
    // push_finished return to it.
    connect(store, &PlaylistStore::linked_pull_requested, this,
            &LinkedPlaylists::_pull_linked_playlist);
    connect(this, &LinkedPlaylists::pulled, store, &PlaylistStore::apply_linked_pull);
    connect(store, &PlaylistStore::server_push_requested, this,
            &LinkedPlaylists::_push_linked_playlist);
    connect(this, &LinkedPlaylists::push_finished, store, &PlaylistStore::server_push_finished);
}

bool LinkedPlaylists::_pull_linked_playlist(const QString &playlist_id, const QString &server_id)
{
    // Read anew for each transfer, so a sign-in or sign-out counts from the next one. A missing
    // provider leaves default credentials.
    const OnlineCredentials session = _credentials ? _credentials() : OnlineCredentials{};
    if (!session.is_online() || session.server_url.isEmpty() || server_id.isEmpty())
        return false;
    const ServerApi api(session.server_url, session.token);
    ServerApi::call(
        this, "Linket liste kunne ikke hentes",
        [api, server_id] {
            const QJsonValue songs = api.playlist(server_id).value(QLatin1String("songs"));
            // An answer without a song array becomes an error, so it cannot pass for an empty list
            // and be handed on as pulled. A real empty array does go through.
            if (!songs.isArray())
                throw ApiError(ApiError::BadAnswer, QStringLiteral("svaret har ingen sange"));
            return songs.toArray();
        },
        [this, playlist_id](const QJsonArray &songs) { emit pulled(playlist_id, songs); },
        [this, playlist_id](const ApiError &error) {
            qCWarning(lcLinkedPlaylists, "Linket liste kunne ikke hentes: %s",
                      qUtf8Printable(error.description()));
            emit pull_failed(playlist_id);
        });
    return true;
}

void LinkedPlaylists::_push_linked_playlist(const QString &playlist_id)
{
    const OnlineCredentials session = _credentials ? _credentials() : OnlineCredentials{};
    if (!session.is_online() || session.server_url.isEmpty()) {
        // Even a push that never starts is answered, so whoever waits for push_finished is not
        // left hanging.
        emit push_finished(playlist_id, false);
        return;
    }
    const ServerApi api(session.server_url, session.token);
    ServerApi::call(
        this, "Linket liste kunne ikke sendes",
        [api, playlist_id, path = _db_path] {
            sync_push_ops::LinkedPlaylistSongs list;
            // A failed local read is caught here and ends as a plain false, so it reaches
            // push_finished through the result callback and not as a server error.
            try {
                list = sync_push_ops::linked_playlist_songs(playlist_id, path);
            } catch (...) {
                qCWarning(lcLinkedPlaylists, "Linket liste kunne ikke læses: %s",
                          qUtf8Printable(background::error_text(std::current_exception())));
                return false;
            }
            if (list.server_id.isEmpty())
                return false;
            api.put_playlist_songs(list.server_id, list.songs);
            // Marked only after the sending, which leaves by exception if it fails. A failure to
            // mark still returns true, since the server has the songs by then.
            try {
                sync_push_ops::linked_playlist_sent(playlist_id, list.unsent, path);
            } catch (...) {
                // The list then still counts as unsent and goes again with the next push.
                qCWarning(lcLinkedPlaylists, "Linket liste: sendt, men kunne ikke markeres: %s",
                          qUtf8Printable(background::error_text(std::current_exception())));
            }
            return true;
        },
        [this, playlist_id](bool accepted) { emit push_finished(playlist_id, accepted); },
        [this, playlist_id](const ApiError &error) {
            qCWarning(lcLinkedPlaylists, "Linket liste kunne ikke sendes: %s",
                      qUtf8Printable(error.description()));
            emit push_finished(playlist_id, false);
        });
}
