#pragma once

#include <QJsonObject>
#include <QString>

class DbConnection;

// The merge of the online service's pull answer into the local database: dance details,
// the user's own lists, lists shared with the user, community alternatives with their
// ratings, and the server's dance tags of songs.
namespace sync_pull_ops {

// Merges the answer in one transaction on its own connection (busy time-out 10 s, WAL,
// references not enforced): dances, own lists, shared lists, community alternatives, song
// tags, in that order. Any failure rolls the whole merge back and is thrown on.
void apply_pull(const QString &db_path, const QJsonObject &answer);

// The local song for a song the server names: by server id, else mbid, else acoustid, else
// exact title and artist; else a new song keyed by the server id (or a new UUID), without a
// file. A song found is returned unchanged. Works inside the caller's transaction.
QString find_or_create_song_local(DbConnection &db, const QString &server_song_id,
                                  const QString &title, const QString &artist,
                                  const QString &mbid = {}, const QString &acoustid = {},
                                  int bpm = 0, int duration_sec = 0);

}  // namespace sync_pull_ops
