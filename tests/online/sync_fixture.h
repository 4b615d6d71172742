/*
 * Puts rows into a local database file with plain SQL, reads them back as text, and drives a
 * synchronisation run to its end. The helpers share nothing but the file: they take its path and
 * open a connection of their own, so new_db has to come first to set the file up. A test then adds
 * songs, playlists, entries and dances, runs the manager and compares what the database holds. For
 * the run, start gives the manager two callbacks that fill one shared Outcome, and wait keeps the
 * event loop going until either has fired.
 */
#pragma once

// A small local database for the synchronisation tests, written with plain SQL on a real
// file, and a way to run SyncManager against the stand-in service and wait for its outcome
// while this thread keeps serving the stand-in.

#include "local/db/local_db.h"
#include "online/sync_manager.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace sync_fixture {

// The commit makes the change visible to the next helper, which reads through another connection.
// A call is a transaction of its own, so a helper that calls this several times, such as add_song,
// is not atomic as a whole.
inline void execute(const QString &db, const QString &sql, const QVariantList &params = {})
{
    DbConnection connection(db, 10000, true, false);
    connection.execute(sql, params);
    connection.commit();
}

// dance relies on the result being invalid when no row matches.
inline QVariant value(const QString &db, const QString &sql, const QVariantList &params = {})
{
    DbConnection connection(db, 10000, true, false);
    return connection.query_value(sql, params);
}

inline QList<DbRow> rows(const QString &db, const QString &sql, const QVariantList &params = {})
{
    DbConnection connection(db, 10000, true, false);
    return connection.query(sql, params);
}

// Each row of a query as its fields joined by "|" (NULL as empty text).
inline QStringList row_lines(const QString &db, const QString &sql, const QVariantList &params = {})
{
    QStringList lines;
    for (const DbRow &row : rows(db, sql, params)) {
        // A row of "a", NULL and 3 becomes "a||3". An empty text in the middle gives the same
        // line, so use dump where that difference matters.
        QStringList fields;
        for (int i = 0; i < row.size(); ++i)
            fields << row[i].toString();
        lines << fields.join(QLatin1Char('|'));
    }
    return lines;
}

// Every row of every table as text, to see that a step changed nothing.
inline QString dump(const QString &db)
{
    DbConnection connection(db, 10000, true, false);
    QString text;
    // Sorting by name keeps the tables in the same order from one dump to the next, so two dumps
    // can be compared as plain strings.
    const QList<DbRow> tables = connection.query(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    for (const DbRow &table : tables) {
        const QString name = table[0].toString();
        text += QStringLiteral("# ") + name + QLatin1Char('\n');
        // The quotes let a table name that is also an SQL keyword through. Sorting on the first
        // column gives a repeatable order as long as its values are unique.
        const QList<DbRow> all =
            connection.query(QStringLiteral("SELECT * FROM \"%1\" ORDER BY 1").arg(name));
        for (const DbRow &row : all) {
            // NULL is spelled out here, so a step that turns NULL into an empty text shows up as a
            // change.
            for (int i = 0; i < row.size(); ++i)
                text += (row[i].isValid() ? row[i].toString() : QStringLiteral("NULL")) +
                        QLatin1Char('|');
            text += QLatin1Char('\n');
        }
    }
    return text;
}

// The values of one songs row, and how many files rows add_song makes to go with it.
struct Song {
    QString id;
    QString title;
    QString artist;
    int present_files = 1;  // files with file_missing = 0
    int missing_files = 0;
    // Empty is stored as NULL, here and for acoustid.
    QString mbid;
    QString acoustid;
};

// The album, tempo and duration are the same for every song added here, so songs differ by id,
// title, artist and identifiers.
inline void add_song(const QString &db, const QString &id, const QString &title,
                     const QString &artist, int present_files = 1, int missing_files = 0,
                     const QString &mbid = {}, const QString &acoustid = {})
{
    const Song song{id, title, artist, present_files, missing_files, mbid, acoustid};
    execute(db,
            QStringLiteral("INSERT INTO songs (id, title, artist, album, bpm, duration_sec, mbid, "
                           "acoustid) VALUES (?, ?, ?, 'Album', 120, 200, ?, ?)"),
            {song.id, song.title, song.artist,
             song.mbid.isEmpty() ? QVariant() : QVariant(song.mbid),
             song.acoustid.isEmpty() ? QVariant() : QVariant(song.acoustid)});
    // Present files come first, then missing ones. Song "s1" with one of each gets f-s1-0 with
    // file_missing 0 and f-s1-1 with file_missing 1, and a test can pass these ids to add_entry.
    // The paths are made up; no file is created on disk. With both counts 0 the song has no files
    // rows.
    for (int i = 0; i < song.present_files + song.missing_files; ++i) {
        execute(db,
                QStringLiteral("INSERT INTO files (id, song_id, local_path, file_missing) "
                               "VALUES (?, ?, ?, ?)"),
                {QStringLiteral("f-%1-%2").arg(song.id).arg(i), song.id,
                 QStringLiteral("/music/%1-%2.mp3").arg(song.id).arg(i),
                 i < song.present_files ? 0 : 1});
    }
}

struct Playlist {
    QString id;
    QString name;
    // A playlist without a project id gets NULL rather than an empty text.
    QString api_project_id;  // "" = NULL
    bool is_deleted = false;
    bool is_linked = false;
    QString permission = QStringLiteral("edit");
    QString description;
};

inline void add_playlist(const QString &db, const QString &id, const QString &name,
                         const QString &api_project_id = {}, bool is_deleted = false,
                         bool is_linked = false, const QString &permission = QStringLiteral("edit"),
                         const QString &description = {})
{
    const Playlist list{id, name, api_project_id, is_deleted, is_linked, permission, description};
    execute(
        db,
        QStringLiteral("INSERT INTO playlists (id, name, description, api_project_id, "
                       "is_linked, server_permission, is_deleted) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        {list.id, list.name, list.description,
         list.api_project_id.isEmpty() ? QVariant() : QVariant(list.api_project_id),
         list.is_linked ? 1 : 0, list.permission, list.is_deleted ? 1 : 0});
}

// One playlist_songs row: a song at a position in a playlist, optionally tied to one particular
// file.
struct Entry {
    QString playlist_id;
    QString song_id;
    int position = 1;
    QString status = QStringLiteral("pending");
    QString file_id;  // "" = NULL
    QString alt_dance_override;
    bool is_workshop = false;
    QString dance_override;
};

inline void add_entry(const QString &db, const QString &playlist_id, const QString &song_id,
                      int position, const QString &status = QStringLiteral("pending"),
                      const QString &file_id = {}, const QString &alt_dance_override = {},
                      bool is_workshop = false, const QString &dance_override = {})
{
    const Entry entry{playlist_id,        song_id,     position,      status, file_id,
                      alt_dance_override, is_workshop, dance_override};
    // SQLite makes the row id from 16 random bytes, written as 32 hex digits, so the same song can
    // be added twice without the caller inventing ids.
    execute(db,
            QStringLiteral("INSERT INTO playlist_songs (id, playlist_id, song_id, file_id, "
                           "position, status, is_workshop, dance_override, alt_dance_override) "
                           "VALUES (lower(hex(randomblob(16))), ?, ?, ?, ?, ?, ?, ?, ?)"),
            {entry.playlist_id, entry.song_id,
             entry.file_id.isEmpty() ? QVariant() : QVariant(entry.file_id), entry.position,
             entry.status, entry.is_workshop ? 1 : 0, entry.dance_override,
             entry.alt_dance_override});
}

// A dance's id, created when missing.
inline qint64 dance(const QString &db, const QString &name, const QString &choreographer = {},
                    const QString &level = {})
{
    // A level that is named must already be in dance_levels, since only the dance itself is
    // created here. No level means NULL.
    const QVariant level_id =
        level.isEmpty()
            ? QVariant()
            : value(db, QStringLiteral("SELECT id FROM dance_levels WHERE name = ?"), {level});
    // IS rather than = for the level, because NULL = NULL is not true in SQL. With = a dance
    // without a level would not be found and would be inserted again on the next call.
    const QVariant found =
        value(db,
              QStringLiteral("SELECT id FROM dances WHERE name = ? AND choreographer = ? "
                             "AND level_id IS ?"),
              {name, choreographer, level_id});
    if (found.isValid())
        return found.toLongLong();
    execute(db,
            QStringLiteral("INSERT INTO dances (name, choreographer, level_id) VALUES (?, ?, ?)"),
            {name, choreographer, level_id});
    // The insert ran on another connection, so last_insert_rowid() would not know of it here. The
    // highest id is the new row as long as nothing else adds dances in between.
    return value(db, QStringLiteral("SELECT max(id) FROM dances")).toLongLong();
}

inline void tag(const QString &db, const QString &song_id, qint64 dance_id, int order = 1)
{
    execute(db,
            QStringLiteral("INSERT INTO song_dances (id, song_id, dance_id, dance_order) "
                           "VALUES (lower(hex(randomblob(16))), ?, ?, ?)"),
            {song_id, dance_id, order});
}

// Without a rating the default QVariant is invalid and stands for NULL, an alternative dance the
// user has not rated.
inline void alt(const QString &db, const QString &song_id, qint64 dance_id, QVariant rating = {})
{
    execute(db,
            QStringLiteral("INSERT INTO song_alt_dances (id, song_id, dance_id, note, "
                           "user_rating) VALUES (lower(hex(randomblob(16))), ?, ?, 'note', ?)"),
            {song_id, dance_id, rating});
}

// A fresh database file in dir.
inline QString new_db(const QTemporaryDir &dir, const QString &name = QStringLiteral("local.db"))
{
    // The file goes when dir is destroyed, so dir must outlive every use of the returned path.
    const QString path = dir.filePath(name);
    init_db(path);
    return path;
}

// ended is set by both callbacks; after a success result has a value, after a failure error holds
// the text instead.
struct Outcome {
    bool ended = false;
    std::optional<SyncResult> result;
    QString error;
};

// Starts a run; the outcome fills in on this thread when the manager reports.
inline std::shared_ptr<Outcome> start(SyncManager &manager, bool with_pull)
{
    // The callbacks hold their own copies of the pointer, so the Outcome stays alive for as long
    // as the manager keeps them, even if the caller drops its own.
    auto outcome = std::make_shared<Outcome>();
    auto done = [outcome](const SyncResult &result) {
        outcome->result = result;
        outcome->ended = true;
    };
    auto failed = [outcome](const QString &error) {
        outcome->error = error;
        outcome->ended = true;
    };
    if (with_pull)
        manager.push_and_pull(done, failed);
    else
        manager.push(done, failed);
    return outcome;
}

inline Outcome wait(const std::shared_ptr<Outcome> &outcome)
{
    if (!QTest::qWaitFor([&] { return outcome->ended; }, 60000))
        qFatal("a synchronisation run did not end");
    return *outcome;
}

inline Outcome run(SyncManager &manager, bool with_pull)
{
    return wait(start(manager, with_pull));
}

}  // namespace sync_fixture
