#pragma once

#include "core/song_record.h"
#include "local/db/db_path.h"

#include <QList>
#include <QString>

// Whether the entries of a dance list can be played on this computer: each entry's own file,
// or else a present library file of a song with exactly the same title and artist.

// The check at loading time: every record gets "green", "yellow" (no path, no match) or
// "red" (a path that is not there, no match). A record whose own file is missing but that
// has a match takes the match's path, file id and song id. The database is only read; a
// failed look-up counts as no match, and when the database cannot be opened at all every
// record without an availability becomes "yellow".
QList<SongRecord> check_availability(const QList<SongRecord> &songs,
                                     const QString &db_path = DB_PATH());

// The offline check over every entry, in one transaction: an entry whose file exists is
// "green" and any missing mark on that path is cleared; otherwise a match by title and
// artist gives the entry that file (its song id stays) and, when bound_id names a list,
// that list's rows of the entry's song get the file; otherwise "red". Returns the number
// of "green" entries. Throws DbError when the database cannot be opened or written; the
// records are then left as they were.
int check_offline_availability(QList<SongRecord> &songs, const QString &bound_id,
                               const QString &db_path = DB_PATH());
