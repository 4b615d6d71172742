#pragma once

#include "core/song_adjustments.h"
#include "local/db/db_path.h"

#include <QHash>
#include <QString>

#include <optional>

class DbConnection;

// How songs are played on this machine (song_adjustments) and the tempo one entry of a list
// plays its song at (playlist_songs.entry_tempo). Calls that take a db_path are one unit of
// work each and commit themselves; none of it is part of what the online service keeps.

// The song's stored adjustments; the defaults when it has none.
SongAdjustments get_song_adjustments(const QString &song_id, const QString &db_path = DB_PATH());

// Stores the song's adjustments, limited to their ranges; the defaults remove its row. False
// (nothing stored) when there is no such song.
bool set_song_adjustments(const QString &song_id, const SongAdjustments &adjustments,
                          const QString &db_path = DB_PATH());

// The stored adjustments of the song whose library file has exactly this path (present or not);
// nothing when no file of the library has it.
std::optional<SongAdjustments> get_file_song_adjustments(const QString &local_path,
                                                         const QString &db_path = DB_PATH());

// Every song that has adjustments, by its id, within the caller's unit of work.
QHash<QString, SongAdjustments> read_song_adjustments(DbConnection &db);

// The columns tempo, start_ms, end_ms, fade_in_ms, fade_out_ms, gain_db of song_adjustments as a
// query selects them (prefixed by alias when given), for readers that join the table.
QString song_adjustments_columns(const QString &alias);

// Sets the tempo of the row at position (1-based) of the list; 0 clears it, so the entry plays at
// its song's own. The number of rows changed.
int set_entry_tempo(const QString &playlist_id, int position, double tempo,
                    const QString &db_path = DB_PATH());
