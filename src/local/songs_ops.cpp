/*
 * Registers library folders and ties audio files to song rows in the database. The folder
 * functions open their own DbUnit, and those that write end with commit(); the song and file
 * functions work on a connection handed in and leave its transaction open. For one file, the id
 * from find_or_create_song is what upsert_file takes as song_id. Files that disappear are flagged
 * through file_missing instead of being deleted, so their rows keep their ids.
 */
#include "local/songs_ops.h"

#include "local/db/db_unit.h"
#include "local/folder_rule.h"

#include <QUuid>

namespace {

// A text that was not supplied is stored as NULL.
QVariant text_or_null(const QString &text)
{
    // An empty string in songs.mbid would fail the IS NULL test in backfill_mbid, and the song
    // could then not receive its mbid later.
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// Gives the song the mbid when it has none; used after a match without mbid.
void backfill_mbid(DbConnection &db, const QString &song_id, const QString &mbid)
{
    // Without this return, an empty text would replace the NULL and block a later real mbid.
    if (mbid.isEmpty())
        return;
    db.execute(QStringLiteral("UPDATE songs SET mbid = ? WHERE id = ? AND mbid IS NULL"),
               {mbid, song_id});
}

}  // namespace

QString new_uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QList<LibraryFolder> get_libraries(const QString &db_path)
{
    DbUnit db(db_path);
    QList<LibraryFolder> folders;
    DbStatement statement =
        db.prepare(QStringLiteral("SELECT id, path FROM libraries WHERE is_active = 1 "
                                  "ORDER BY path ASC"));
    while (statement.step())
        folders << LibraryFolder{statement.integer(0), statement.text(1)};
    return folders;
}

AddLibraryOutcome add_library(const QString &path, const QString &db_path)
{
    DbUnit db(db_path);
    // The look-up decides the write: a second caller adding the same folder meanwhile must
    // find this row rather than insert its own.
    db.begin_immediate();
    // The query does not filter on is_active, so a deactivated folder is found too and is switched
    // on again under its old id.
    const std::optional<DbRow> row =
        db.query_one(QStringLiteral("SELECT id, is_active FROM libraries WHERE path = ?"), {path});
    AddLibraryOutcome outcome = AddLibraryOutcome::Added;
    if (row && (*row)[1].toLongLong() == 1) {
        outcome = AddLibraryOutcome::AlreadyPresent;
    } else if (row) {
        db.execute(QStringLiteral("UPDATE libraries SET is_active = 1 WHERE id = ?"), {(*row)[0]});
        outcome = AddLibraryOutcome::Reactivated;
    } else {
        db.execute(QStringLiteral("INSERT INTO libraries (path, is_active) VALUES (?, 1)"), {path});
    }
    // AlreadyPresent comes through here as well: nothing was written, but the transaction still
    // has to end.
    db.commit();
    return outcome;
}

int remove_library(qint64 id, const QString &path, const QString &db_path)
{
    DbUnit db(db_path);
    // The path selects the files and the id selects the folder row, so both must belong to the
    // same folder.
    const FolderCondition in_folder = folder_condition(path);
    const int marked =
        db.execute(QStringLiteral("UPDATE files SET file_missing = 1 WHERE ") + in_folder.sql,
                   in_folder.params);
    db.execute(QStringLiteral("DELETE FROM libraries WHERE id = ?"), {id});
    db.commit();
    return marked;
}

std::optional<qint64> find_library(const QString &path, const QString &db_path)
{
    DbUnit db(db_path);
    const QVariant id =
        db.query_value(QStringLiteral("SELECT id FROM libraries WHERE path = ?"), {path});
    // toLongLong() turns an invalid value into 0, so the missing row has to be caught first.
    if (!id.isValid())
        return std::nullopt;
    return id.toLongLong();
}

QString find_or_create_song(DbConnection &db, const QString &title, const QString &artist,
                            const QString &album, int bpm, int duration_sec, const QString &mbid,
                            const QString &acoustid)
{
    // Two scanners meeting the same new song must not both insert it.
    db.begin_immediate();
    if (!mbid.isEmpty()) {
        const QVariant id =
            db.query_value(QStringLiteral("SELECT id FROM songs WHERE mbid = ?"), {mbid});
        if (id.isValid())
            return id.toString();
    }
    // For example, a song stored with acoustid A and no mbid, looked up with mbid M and acoustid
    // A, misses above, matches here and receives M; the next look-up with M already ends at the
    // first query.
    if (!acoustid.isEmpty()) {
        const QVariant id =
            db.query_value(QStringLiteral("SELECT id FROM songs WHERE acoustid = ?"), {acoustid});
        if (id.isValid()) {
            backfill_mbid(db, id.toString(), mbid);
            return id.toString();
        }
    }
    // An empty title would otherwise join unrelated untitled songs by the same artist.
    if (!title.isEmpty()) {
        const QVariant id = db.query_value(
            QStringLiteral("SELECT id FROM songs WHERE title = ? AND artist = ?"), {title, artist});
        if (id.isValid()) {
            backfill_mbid(db, id.toString(), mbid);
            return id.toString();
        }
    }
    // No look-up matched. A bpm of 0 is stored as it is, and update_song_bpm still counts it as
    // unknown.
    const QString id = new_uuid();
    db.execute(
        QStringLiteral("INSERT INTO songs (id, title, artist, album, bpm, duration_sec, "
                       "mbid, acoustid) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {id, title, artist, album, bpm, duration_sec, text_or_null(mbid), text_or_null(acoustid)});
    return id;
}

void update_song_bpm(DbConnection &db, const QString &song_id, int bpm)
{
    db.execute(QStringLiteral("UPDATE songs SET bpm = ? WHERE id = ? AND (bpm IS NULL OR bpm = 0)"),
               {bpm, song_id});
}

QString upsert_file(DbConnection &db, const QString &song_id, const QString &local_path,
                    const QString &file_format, const QString &file_modified_at,
                    const QString &extra_tags)
{
    // One statement, so the look-up and the write cannot be split by another writer; an
    // existing row keeps its id (the fresh one is then unused).
    const QList<DbRow> rows =
        db.query(QStringLiteral("INSERT INTO files (id, song_id, local_path, file_missing, "
                                "file_format, file_modified_at, extra_tags) "
                                "VALUES (?, ?, ?, 0, ?, ?, ?) "
                                "ON CONFLICT (local_path) DO UPDATE SET "
                                "song_id = excluded.song_id, file_missing = 0, "
                                "file_format = excluded.file_format, "
                                "file_modified_at = excluded.file_modified_at, "
                                "extra_tags = excluded.extra_tags "
                                "RETURNING id"),
                 {new_uuid(), song_id, local_path, file_format, file_modified_at, extra_tags});
    // DO UPDATE makes RETURNING give a row on a conflict too, which DO NOTHING would not, so
    // first() has a row in both cases.
    return rows.first()[0].toString();
}

void mark_file_missing(DbConnection &db, const QString &local_path)
{
    // The row keeps its song, and upsert_file clears the mark when the same path turns up again.
    db.execute(QStringLiteral("UPDATE files SET file_missing = 1 WHERE local_path = ?"),
               {local_path});
}
