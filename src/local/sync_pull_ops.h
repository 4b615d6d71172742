#pragma once

#include "local/db/db_path.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

class DbConnection;

// The merge of the online service's pull answer into the local database: dance details,
// the user's own lists, lists shared with the user, community alternatives with their
// ratings, and the server's dance tags of songs.
namespace sync_pull_ops {

// The lists a merge left as they were, by name, each also logged.
struct PullSummary {
    // Lists whose `songs` was missing, null or not an array: only an explicit empty array
    // empties a list.
    QStringList unreadable;
    // Lists with a local change that has not reached the server yet; the next push sends it.
    QStringList kept_local;
};

// Merges the answer in one transaction on its own connection (busy time-out 10 s, WAL,
// references not enforced): dances, own lists, shared lists, community alternatives, song
// tags, in that order. A list never takes the name of the autosaved working copy. Any failure
// rolls the whole merge back and is thrown on.
PullSummary apply_pull(const QJsonObject &answer, const QString &db_path = DB_PATH());

// The server's version of a linked list (the `songs` of its answer) as the local list's rows,
// in one transaction on its own connection (busy time-out 10 s, WAL): numbered from 1 in the
// answer's order, an entry without a title left out without taking a position; the song is
// the first with the same title and artist that has a present file, else the first with them,
// else a new song without a file; the file is the song's first present file; a missing status
// is "pending". An entry with the same song at the same position as before keeps its
// alternative dance and its file (one matched by hand). A list with a local change that has
// not reached the server is left as it is (false); true when the rows were written. Any
// failure leaves the list as it was and is thrown on.
bool apply_linked_playlist(const QString &playlist_id, const QJsonArray &songs,
                           const QString &db_path = DB_PATH());

// The name a list from the server is stored under: its own, except the reserved name of the
// autosaved working copy, which becomes a visible variant (logged).
QString list_name_from_server(const QString &name);

// The local song for a song the server names: by server id, else mbid, else acoustid, else
// exact title and artist; else a new song keyed by the server id (or a new UUID), without a
// file. A song found is returned unchanged. Works inside the caller's transaction.
QString find_or_create_song_local(DbConnection &db, const QString &server_song_id,
                                  const QString &title, const QString &artist,
                                  const QString &mbid = {}, const QString &acoustid = {},
                                  int bpm = 0, int duration_sec = 0);

}  // namespace sync_pull_ops
