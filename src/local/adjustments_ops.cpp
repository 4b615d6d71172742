/*
 * Reads and writes the playback adjustments of songs, and the separate tempo of a playlist entry.
 * One helper writes the column list and another decodes a row in that same order, which ties the
 * queries together. A song without a row in song_adjustments has the default values, and saving
 * defaults removes the row.
 */
#include "local/adjustments_ops.h"

#include "core/song_record.h"
#include "local/db/db_unit.h"
#include "local/db/local_db.h"

namespace {

// Expects the six columns of song_adjustments_columns() in that order, starting at index first: 0
// when they stand alone, 1 when another column precedes them. A NULL end becomes 0, and stored
// values are clamped again on the way out.
SongAdjustments adjustments_of(const DbRow &row, int first)
{
    SongAdjustments a;
    a.tempo = row[first].toDouble();
    a.start_ms = row[first + 1].toLongLong();
    a.end_ms = row.is_null(first + 2) ? 0 : row[first + 2].toLongLong();
    a.fade_in_ms = row[first + 3].toLongLong();
    a.fade_out_ms = row[first + 4].toLongLong();
    a.gain_db = row[first + 5].toDouble();
    return a.clamped();
}

}  // namespace

// The alias "a" gives "a.tempo, a.start_ms" and so on, since arg() replaces every %1. A new column
// must also be added to adjustments_of() and to the placeholders and values in
// set_song_adjustments().
QString song_adjustments_columns(const QString &alias)
{
    const QString p = alias.isEmpty() ? QString() : alias + QLatin1Char('.');
    return QStringLiteral("%1tempo, %1start_ms, %1end_ms, %1fade_in_ms, %1fade_out_ms, %1gain_db")
        .arg(p);
}

SongAdjustments get_song_adjustments(const QString &song_id, const QString &db_path)
{
    auto db = get_db(db_path);
    const std::optional<DbRow> row =
        db.query_one(QStringLiteral("SELECT %1 FROM song_adjustments WHERE song_id = ?")
                         .arg(song_adjustments_columns(QString())),
                     {song_id});
    db.commit();
    return row ? adjustments_of(*row, 0) : SongAdjustments{};
}

bool set_song_adjustments(const QString &song_id, const SongAdjustments &adjustments,
                          const QString &db_path)
{
    // Clamped first, so that is_default() judges the values that would be stored.
    const SongAdjustments a = adjustments.clamped();
    auto db = get_db(db_path);
    // Takes the write lock before the check, so that no other connection can remove the song
    // between the check and the write.
    db.begin_immediate();
    if (!db.query_value(QStringLiteral("SELECT 1 FROM songs WHERE id = ?"), {song_id}).isValid())
        return false;
    if (a.is_default()) {
        db.execute(QStringLiteral("DELETE FROM song_adjustments WHERE song_id = ?"), {song_id});
    } else {
        // Seven placeholders: the song id and six adjustments. An end of 0 is stored as NULL and
        // read back as 0.
        db.execute(QStringLiteral("INSERT OR REPLACE INTO song_adjustments (song_id, %1) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?)")
                       .arg(song_adjustments_columns(QString())),
                   {song_id, a.tempo, a.start_ms, a.end_ms > 0 ? QVariant(a.end_ms) : QVariant(),
                    a.fade_in_ms, a.fade_out_ms, a.gain_db});
    }
    db.commit();
    return true;
}

// Tells three cases apart: an unknown path gives nullopt, a known file without stored adjustments
// gives defaults, and otherwise the stored values are returned. The leading column decides between
// the last two, because the LEFT JOIN fills the adjustment columns with NULL when nothing matches.
std::optional<SongAdjustments> get_file_song_adjustments(const QString &local_path,
                                                         const QString &db_path)
{
    auto db = get_db(db_path);
    const std::optional<DbRow> row =
        db.query_one(QStringLiteral("SELECT a.song_id IS NOT NULL, %1 FROM files f "
                                    "LEFT JOIN song_adjustments a ON a.song_id = f.song_id "
                                    "WHERE f.local_path = ? LIMIT 1")
                         .arg(song_adjustments_columns(QStringLiteral("a"))),
                     {local_path});
    db.commit();
    if (!row)
        return std::nullopt;
    return (*row)[0].toInt() != 0 ? adjustments_of(*row, 1) : SongAdjustments{};
}

// Songs without stored adjustments are absent from the result, so a missing key means defaults.
QHash<QString, SongAdjustments> read_song_adjustments(DbConnection &db)
{
    QHash<QString, SongAdjustments> result;
    for (const DbRow &row : db.query(QStringLiteral("SELECT song_id, %1 FROM song_adjustments")
                                         .arg(song_adjustments_columns(QString()))))
        result.insert(row[0].toString(), adjustments_of(row, 1));
    return result;
}

int set_entry_tempo(const QString &playlist_id, int position, double tempo, const QString &db_path)
{
    const double kept = entry_tempo_of(tempo);
    auto db = get_db(db_path);
    const int changed =
        db.execute(QStringLiteral("UPDATE playlist_songs SET entry_tempo = ? "
                                  "WHERE playlist_id = ? AND position = ?"),
                   {kept > 0.0 ? QVariant(kept) : QVariant(), playlist_id, position});
    // The count returned below is 0 when the playlist has no entry at that position.
    db.commit();
    return changed;
}
