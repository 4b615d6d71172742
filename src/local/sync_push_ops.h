#pragma once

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
};
LinkedPlaylistSongs linked_playlist_songs(const QString &db_path, const QString &playlist_id);

// The push body: `songs`, `dances`, `song_dances`, `song_alts`, `playlists`,
// `deleted_playlists` and `songs_with_dances_synced`, read from one snapshot.
QJsonObject build_push_payload(const QString &db_path);

// Writes back a push answer's maps: songs re-keyed to their server id (or only marked
// synced when another song already has it), lists given their server id. Returns the songs
// actually re-keyed, old id to new id, so that holders of the old ids can follow. Both maps
// empty: the database is not opened. Nothing is stored when any step fails.
QHash<QString, QString> save_server_ids(const QString &db_path, const QJsonObject &song_id_map,
                                        const QJsonObject &playlist_id_map);

// Removes the soft-deleted lists whose server id is one of server_ids (the ones a push
// reported); a list deleted after that body was built stays until the next push reports it.
// Returns the number of rows removed.
int purge_deleted_playlists(const QString &db_path, const QStringList &server_ids);

}  // namespace sync_push_ops
