/*
 * Marks each song record with a colour that tells whether it can be played here. Both checks try
 * the record's own path on disk first and turn to find_present_file, by title and artist, only
 * when that path fails. They work on a copy of the list. check_availability carries on without a
 * database and writes nothing to it, while check_offline_availability lets errors out and commits
 * its changes to files and playlist_songs together.
 */
#include "local/availability_ops.h"

#include "local/db/db_unit.h"
#include "local/db/local_db.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <optional>

Q_LOGGING_CATEGORY(lcAvailability, "local.availability_ops")

namespace {

const QString GREEN = QStringLiteral("green");
const QString YELLOW = QStringLiteral("yellow");
const QString RED = QStringLiteral("red");

struct PresentFile {
    QString file_id;
    QString local_path;
    QString song_id;
};

// The path must name a regular file: a folder gives false, and so does a link whose target is
// gone.
bool file_exists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// The first present library file of a song with exactly this title and artist, when it is
// also on disk. Only the first such row counts.
std::optional<PresentFile> find_present_file(DbConnection &db, const QString &title,
                                             const QString &artist)
{
    // The unary plus keeps SQLite from walking every present file (or every song of the
    // artist): the title narrows the songs, and their files follow by song id.
    const std::optional<DbRow> row =
        db.query_one(QStringLiteral("SELECT f.id, f.local_path, s.id FROM songs s "
                                    "JOIN files f ON f.song_id = s.id "
                                    "WHERE s.title = ? AND +s.artist = ? AND +f.file_missing = 0 "
                                    "AND f.local_path IS NOT NULL AND f.local_path != '' "
                                    "ORDER BY f.rowid LIMIT 1"),
                     {title, artist});
    if (!row)
        return std::nullopt;
    PresentFile file{(*row)[0].toString(), (*row)[1].toString(), (*row)[2].toString()};
    // The row can be out of date, since file_missing only holds what was last recorded; the disk
    // decides.
    if (!file_exists(file.local_path))
        return std::nullopt;
    return file;
}

}  // namespace

QList<SongRecord> check_availability(const QList<SongRecord> &songs, const QString &db_path)
{
    QList<SongRecord> checked = songs;
    // Stays empty when opening fails, and the loop tests it before each look-up, so records with a
    // file of their own still turn green.
    std::optional<DbUnit> db;
    try {
        db.emplace(db_path);
    } catch (const std::exception &error) {
        qCWarning(lcAvailability) << "Tilgængelighed: databasen kunne ikke åbnes:" << error.what();
    }
    for (SongRecord &song : checked) {
        if (file_exists(song.local_path)) {
            song.availability = GREEN;
            continue;
        }
        // Without a database an earlier verdict is kept: "red" stays "red", and only an empty one
        // becomes "yellow".
        if (!db) {
            if (song.availability.isEmpty())
                song.availability = YELLOW;
            continue;
        }
        // Declared anew for each song, so a look-up that throws leaves it empty and counts as no
        // match.
        std::optional<PresentFile> match;
        try {
            match = find_present_file(*db, song.title, song.artist);
        } catch (const std::exception &error) {
            qCWarning(lcAvailability) << "Tilgængelighed: opslag fejlede:" << error.what();
        }
        if (match) {
            song.local_path = match->local_path;
            song.file_id = match->file_id;
            song.id = match->song_id;
            song.file_missing = false;
            song.availability = GREEN;
        } else {
            // The path is known not to be a file at this point, so a filled one means a lost file
            // (red) and an empty one a song never tied to a file (yellow).
            song.availability = song.local_path.isEmpty() ? YELLOW : RED;
        }
    }
    // Only read: nothing to commit, and the unit's rollback leaves the file untouched.
    return checked;
}

int check_offline_availability(QList<SongRecord> &songs, const QString &bound_id,
                               const QString &db_path)
{
    QList<SongRecord> checked = songs;
    auto db = get_db(db_path);
    // Takes the write lock before the first look-up, so no other writer can change files or
    // playlist_songs between a look-up and the update that rests on it.
    db.begin_immediate();
    int green = 0;
    for (SongRecord &song : checked) {
        if (file_exists(song.local_path)) {
            song.availability = GREEN;
            song.file_missing = false;
            // The test on file_missing spares rows already unmarked a needless write. A mark
            // cleared here is seen by the look-ups of later entries, as they run in the same
            // transaction.
            db.execute(QStringLiteral("UPDATE files SET file_missing = 0 WHERE local_path = ? "
                                      "AND file_missing != 0"),
                       {song.local_path});
            ++green;
            continue;
        }
        if (const std::optional<PresentFile> match =
                find_present_file(db, song.title, song.artist)) {
            song.local_path = match->local_path;
            song.file_id = match->file_id;
            song.file_missing = false;
            song.availability = GREEN;
            // The list's rows are found by the entry's own song id, not by match->song_id, because
            // that is the id they were stored under.
            if (!bound_id.isEmpty() && !song.id.isEmpty())
                db.execute(QStringLiteral("UPDATE playlist_songs SET file_id = ? "
                                          "WHERE playlist_id = ? AND song_id = ?"),
                           {match->file_id, bound_id, song.id});
            ++green;
            continue;
        }
        song.availability = RED;
    }
    // The commit comes before the copy is handed back: if it throws, the caller's records are
    // unchanged.
    db.commit();
    songs = checked;
    return green;
}
