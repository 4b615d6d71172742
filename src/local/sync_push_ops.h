#pragma once

#include "local/db/db_path.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The database side of a push to the online service: the body that carries the whole
// catalogue, the server identifiers that come back, and the removal of deleted lists the
// server has been told about. Each call opens its own connection (busy time-out 10 s, WAL,
// references not enforced, because re-keying a song changes its id before the rows that
// point at it) and is one transaction.
namespace sync_push_ops {

// A linked list as its owner's service takes it back: the list's server id (empty when it has
// none) and one entry per row, in position order: `title`, `artist`, `position`, `status`
// ("pending" when empty), `is_workshop` (boolean), `dance_override`.
struct LinkedPlaylistSongs {
    QString server_id;
    QJsonArray songs;
    qint64 unsent = 0;  // the list's count of unsent changes when it was read
};
LinkedPlaylistSongs linked_playlist_songs(const QString &playlist_id,
                                          const QString &db_path = DB_PATH());
// The server took the list as linked_playlist_songs read it: its changes are no longer unsent,
// unless it changed again since.
void linked_playlist_sent(const QString &playlist_id, qint64 unsent,
                          const QString &db_path = DB_PATH());

// The push body: `songs`, `dances`, `song_dances`, `song_alts`, `playlists`,
// `deleted_playlists` and `songs_with_dances_synced`, read from one snapshot.
QJsonObject build_push_payload(const QString &db_path = DB_PATH());

// The body with, for each list it carries that had unsent changes, the list's local id and
// its count of them at the time (see unsent_changes).
struct PushBody {
    QJsonObject body;
    QHash<QString, qint64> unsent;
};
PushBody build_push(const QString &db_path = DB_PATH());

// Writes back a push answer's maps: songs re-keyed to their server id (or only marked
// synced when another song already has it), lists given their server id; and forgets the
// unsent changes the push carried (sent, from build_push). Returns the songs actually
// re-keyed, old id to new id, so that holders of the old ids can follow. Nothing to write:
// the database is not opened. Ids may come as text or as numbers. A list map that would give
// two local lists one server id is refused (std::runtime_error naming the lists). Nothing is
// stored when any step fails.
QHash<QString, QString> save_server_ids(const QJsonObject &song_id_map,
                                        const QJsonObject &playlist_id_map,
                                        const QHash<QString, qint64> &sent = {},
                                        const QString &db_path = DB_PATH());

// Removes the soft-deleted lists whose server id is one of server_ids (the ones a push
// reported); a list deleted after that body was built stays until the next push reports it.
// Returns the number of rows removed.
int purge_deleted_playlists(const QStringList &server_ids, const QString &db_path = DB_PATH());

}  // namespace sync_push_ops
