/*
 * Keeps the loudness of songs in the song_loudness table, next to the size and modification time
 * of the file it came from. A row holds either a measure or the mark that the file could not be
 * decoded. Every read of those rows goes through one column list and one function that unpacks it,
 * so these two must change together. The candidate list pairs songs that have a present file with
 * what is stored for them and leaves it to the caller to decide what needs measuring.
 */
#include "local/loudness_ops.h"

#include "local/db/local_db.h"
#include "local/tags/tag_reader.h"
#include "local/tags/tag_record.h"

#include <QFileInfo>

#include <cmath>
#include <limits>

namespace {

// A silent file has no loudness to store as a number; its row keeps the loudness empty.
QVariant lufs_value(double lufs)
{
    // Minus infinity is stored as NULL, and stored_from turns NULL back into minus infinity.
    return std::isfinite(lufs) ? QVariant(lufs) : QVariant();
}

// The offset lets a query put columns of its own in front of the stored ones.
StoredLoudness stored_from(const DbRow &row, int first)
{
    // Columns from first: lufs, peak, undecodable, source, file_size, file_modified_at.
    StoredLoudness stored;
    stored.undecodable = row[first + 2].toInt() != 0;
    stored.source = row[first + 3].toString();
    stored.stamp.size = row[first + 4].toLongLong();
    stored.stamp.modified_at = row[first + 5].toString();
    // An undecodable row gets no measure at all. Its loudness is NULL as well, so without this
    // check it would read as a silent file.
    if (!stored.undecodable) {
        LoudnessMeasure measure;
        measure.lufs =
            row[first].isNull() ? -std::numeric_limits<double>::infinity() : row[first].toDouble();
        if (!row[first + 1].isNull())
            measure.peak = row[first + 1].toDouble();
        stored.measure = measure;
    }
    return stored;
}

// The order is the one stored_from counts by, and the prefix requires each query to call
// song_loudness "l".
const char STORED_COLUMNS[] =
    "l.lufs, l.peak, l.undecodable, l.source, l.file_size, l.file_modified_at";

}  // namespace

LoudnessFileStamp loudness_file_stamp(const QString &path)
{
    LoudnessFileStamp stamp;
    const QFileInfo info(path);
    if (!info.isFile())
        return stamp;
    try {
        stamp.modified_at = get_file_modified_at(path);
        stamp.size = info.size();
    } catch (const std::exception &) {
        // Size and time are kept together or not at all: a failure here gives the same empty stamp
        // as a path that is not a file.
        stamp = LoudnessFileStamp();
    }
    return stamp;
}

QList<LoudnessCandidate> loudness_candidates(DbConnection &db)
{
    // One file per song: the first present one by path, as the player would pick.
    const QList<DbRow> rows =
        db.query(QStringLiteral("SELECT f.song_id, MIN(f.local_path), l.song_id IS NOT NULL, %1, "
                                "(SELECT extra_tags FROM files e WHERE e.song_id = f.song_id "
                                " AND e.file_missing = 0 ORDER BY e.local_path LIMIT 1) "
                                "FROM files f LEFT JOIN song_loudness l ON l.song_id = f.song_id "
                                "WHERE f.file_missing = 0 GROUP BY f.song_id ORDER BY 2")
                     .arg(QLatin1String(STORED_COLUMNS)));
    QList<LoudnessCandidate> candidates;
    candidates.reserve(rows.size());
    for (const DbRow &row : rows) {
        LoudnessCandidate candidate;
        candidate.song_id = row[0].toString();
        candidate.path = row[1].toString();
        // Columns: 0 song, 1 path, 2 whether a loudness row exists, 3 to 8 the stored ones, 9 the
        // tags. The flag is needed because the join fills missing rows with NULL, which
        // stored_from would take for a silent file.
        if (row[2].toInt() != 0)
            candidate.stored = stored_from(row, 3);
        // The subquery sorts the same present files by path and takes the first, so the tags come
        // from the very file that MIN chose.
        candidate.extra_tags = extra_tags_from_json_text(row[9].toString());
        candidates << candidate;
    }
    return candidates;
}

void save_song_loudness(DbConnection &db, const QString &song_id, const LoudnessMeasure &measure,
                        const QString &source, const LoudnessFileStamp &stamp)
{
    // Writes undecodable as 0 along with the measure, as stored_from ignores the loudness of a
    // marked row. A missing peak is stored as NULL, not as 0, and so comes back as unknown.
    db.execute(QStringLiteral("INSERT OR REPLACE INTO song_loudness "
                              "(song_id, lufs, peak, undecodable, source, file_size, "
                              " file_modified_at, measured_at) "
                              "VALUES (?, ?, ?, 0, ?, ?, ?, datetime('now'))"),
               {song_id, lufs_value(measure.lufs),
                measure.peak ? QVariant(*measure.peak) : QVariant(), source, stamp.size,
                stamp.modified_at});
}

bool correct_song_duration(DbConnection &db, const QString &song_id, qint64 decoded_ms)
{
    if (decoded_ms <= 0)
        return false;
    // Rounds to the nearest second: 215499 ms gives 215, 215500 ms gives 216.
    const qint64 seconds = (decoded_ms + 500) / 1000;
    const QVariant stored =
        db.query_value(QStringLiteral("SELECT duration_sec FROM songs WHERE id = ?"), {song_id});
    // Both sides are whole seconds, so a difference below 1 means they are equal. The return value
    // thus tells whether a row was to be changed.
    if (!stored.isValid() || std::abs(stored.toLongLong() - seconds) < 1)
        return false;
    db.execute(QStringLiteral("UPDATE songs SET duration_sec = ? WHERE id = ?"),
               {seconds, song_id});
    return true;
}

void mark_loudness_undecodable(DbConnection &db, const QString &song_id,
                               const LoudnessFileStamp &stamp)
{
    // The stamp is stored here too, so a later run can see whether the file has changed since it
    // failed.
    db.execute(QStringLiteral("INSERT OR REPLACE INTO song_loudness "
                              "(song_id, lufs, peak, undecodable, source, file_size, "
                              " file_modified_at, measured_at) "
                              "VALUES (?, NULL, NULL, 1, ?, ?, ?, datetime('now'))"),
               {song_id, QString::fromLatin1(LOUDNESS_MEASURED), stamp.size, stamp.modified_at});
}

QHash<QString, LoudnessMeasure> all_song_loudness(DbConnection &db)
{
    QHash<QString, LoudnessMeasure> levels;
    for (const DbRow &row : db.query(QStringLiteral("SELECT l.song_id, %1 FROM song_loudness l "
                                                    "WHERE l.undecodable = 0")
                                         .arg(QLatin1String(STORED_COLUMNS)))) {
        // Starts at 1 because the song id stands in front. Silent songs are included, with minus
        // infinity as their loudness.
        const StoredLoudness stored = stored_from(row, 1);
        if (stored.measure)
            levels.insert(row[0].toString(), *stored.measure);
    }
    return levels;
}

std::optional<StoredLoudness> get_song_loudness(DbConnection &db, const QString &song_id)
{
    const std::optional<DbRow> row =
        db.query_one(QStringLiteral("SELECT %1 FROM song_loudness l WHERE l.song_id = ?")
                         .arg(QLatin1String(STORED_COLUMNS)),
                     {song_id});
    if (!row)
        return std::nullopt;
    return stored_from(*row, 0);
}

std::optional<StoredLoudness> get_song_loudness(const QString &song_id, const QString &db_path)
{
    DbConnection db = open_db(db_path, SHORT_BUSY_TIMEOUT_MS, false);
    return get_song_loudness(db, song_id);
}

std::optional<LoudnessMeasure> get_file_loudness(const QString &local_path, const QString &db_path)
{
    DbConnection db = open_db(db_path, SHORT_BUSY_TIMEOUT_MS, false);
    const QVariant song = db.query_value(
        QStringLiteral("SELECT song_id FROM files WHERE local_path = ? LIMIT 1"), {local_path});
    if (!song.isValid())
        return std::nullopt;
    const std::optional<StoredLoudness> stored = get_song_loudness(db, song.toString());
    // None can mean three things here: no song for the path, no loudness row, or a file marked as
    // undecodable. A caller that must tell them apart needs get_song_loudness.
    return stored ? stored->measure : std::nullopt;
}
