#pragma once

#include <QJsonArray>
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

// The server's version of a linked list (the `songs` of its answer) as the local list's rows,
// in one transaction on its own connection (busy time-out 10 s, WAL): numbered from 1 in the
// answer's order, an entry without a title left out without taking a position; the song is
// the first with the same title and artist that has a present file, else the first with them,
// else a new song without a file; the file is the song's first present file; a missing status
// is "pending". An entry with the same song at the same position as before keeps its
// alternative dance and its file (one matched by hand). Any failure leaves the list as it was
// and is thrown on.
void apply_linked_playlist(const QString &db_path, const QString &playlist_id,
                           const QJsonArray &songs);

// The local song for a song the server names: by server id, else mbid, else acoustid, else
// exact title and artist; else a new song keyed by the server id (or a new UUID), without a
// file. A song found is returned unchanged. Works inside the caller's transaction.
QString find_or_create_song_local(DbConnection &db, const QString &server_song_id,
                                  const QString &title, const QString &artist,
                                  const QString &mbid = {}, const QString &acoustid = {},
                                  int bpm = 0, int duration_sec = 0);

}  // namespace sync_pull_ops
