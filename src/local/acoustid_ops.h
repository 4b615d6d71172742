#pragma once

#include "local/db/db_connection.h"

#include <QList>
#include <QString>
#include <QStringList>

// The database side of the acoustic identification: which files still wait for a
// MusicBrainz recording id, and storing what the look-up found.

// One present file of a song without an MBID.
struct AcoustIdCandidate {
    QString song_id;
    QString title;
    QString artist;
    QString file_id;
    QString local_path;
};

// At most `limit` files, drawn at random, of songs whose mbid is NULL or empty, among files
// not marked missing with a non-empty path and whose id is not in skip_file_ids. A song with
// several present files can come once per file.
QList<AcoustIdCandidate> select_acoustid_candidates(DbConnection &db, int limit,
                                                    const QStringList &skip_file_ids);

enum class AcoustIdStore {
    Stored,        // committed: the acoustid and the mbid
    AcoustIdOnly,  // committed: the acoustid alone (no mbid given, or the song has one)
    Conflict,      // another song holds this mbid: both changes rolled back
};

// Sets the song's acoustid and, when mbid is not empty, its mbid where the song has none,
// and commits. A refused mbid (the column is unique) rolls back both; any other failure
// rolls back and throws DbError.
AcoustIdStore store_acoustid_match(DbConnection &db, const QString &song_id,
                                   const QString &acoustid, const QString &mbid);
