#pragma once

#include "local/db/db_connection.h"
#include "local/db/db_path.h"
#include "local/db/db_records.h"

#include <QList>
#include <QString>
#include <optional>

// Library folders. Each call is one unit of work of its own and commits itself.

// The active folders, ordered by path.
QList<LibraryFolder> get_libraries(const QString &db_path = DB_PATH());
// Registers a folder; the path is stored unchanged.
AddLibraryOutcome add_library(const QString &path, const QString &db_path = DB_PATH());
// Marks every file inside the folder missing and deletes the folder's row, in one unit.
// Songs, files, dance links and playlists stay. Returns the number of files marked.
int remove_library(qint64 id, const QString &path, const QString &db_path = DB_PATH());
// The id of the folder registered with exactly this path, active or not.
std::optional<qint64> find_library(const QString &path, const QString &db_path = DB_PATH());

// Songs and files. Each works on the caller's open connection and does not commit, so a
// scanner can make one file's changes one transaction; the caller's commit or rollback ends
// it. An empty text stands for a value that was not supplied.

// The id of the song with this mbid, else with this acoustid, else with exactly this title
// and artist (title not empty), else of a new song. A song matched by acoustid or by title
// and artist gets the given mbid when it has none. A matched song is otherwise unchanged.
// Takes the write lock first (begin_immediate), so the look-up holds until the commit.
QString find_or_create_song(DbConnection &db, const QString &title, const QString &artist,
                            const QString &album, int bpm, int duration_sec, const QString &mbid,
                            const QString &acoustid);

// Stores bpm only when the song has none yet (0 or NULL); a known BPM is never replaced.
void update_song_bpm(DbConnection &db, const QString &song_id, int bpm);

// The id of the file row for local_path, updated to the given values and present again,
// or of a new row.
QString upsert_file(DbConnection &db, const QString &song_id, const QString &local_path,
                    const QString &file_format, const QString &file_modified_at,
                    const QString &extra_tags);

// Marks the file with exactly this path missing, if there is one.
void mark_file_missing(DbConnection &db, const QString &local_path);

// A fresh identifier for a text key: a random UUID version 4, lowercase with hyphens.
QString new_uuid();
