/*
 * Picks songs for acoustic identification and stores the result of a look-up. Selection only
 * reads; storing makes up to two updates in one transaction, so the caller gets either a committed
 * result or a rollback.
 */
#include "local/acoustid_ops.h"

#include "local/db/db_error.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <sqlite3.h>

QList<AcoustIdCandidate> select_acoustid_candidates(DbConnection &db, int limit,
                                                    const QStringList &skip_file_ids)
{
    // The ids to leave out travel as one JSON array, however many there are.
    const QByteArray skip =
        QJsonDocument(QJsonArray::fromStringList(skip_file_ids)).toJson(QJsonDocument::Compact);
    // One bound parameter carries the whole skip list, so its length never meets SQLite's limit on
    // parameters. An empty list becomes "[]", which yields no rows and so excludes nothing.
    const QList<DbRow> rows =
        db.query(QStringLiteral("SELECT s.id, s.title, s.artist, f.id, f.local_path "
                                "FROM songs s JOIN files f ON f.song_id = s.id "
                                "WHERE f.file_missing = 0 AND (s.mbid IS NULL OR s.mbid = '') "
                                "AND f.local_path <> '' "
                                "AND f.id NOT IN (SELECT value FROM json_each(?)) "
                                "ORDER BY RANDOM() LIMIT ?"),
                 {QString::fromUtf8(skip), limit});
    QList<AcoustIdCandidate> candidates;
    candidates.reserve(rows.size());
    for (const DbRow &row : rows) {
        candidates.append({row[0].toString(), row[1].toString(), row[2].toString(),
                           row[3].toString(), row[4].toString()});
    }
    return candidates;
}

AcoustIdStore store_acoustid_match(DbConnection &db, const QString &song_id,
                                   const QString &acoustid, const QString &mbid)
{
    try {
        db.execute(QStringLiteral("UPDATE songs SET acoustid = ? WHERE id = ?"),
                   {acoustid, song_id});
        // Counts the rows that took the mbid. It stays 0 when no mbid was given or the song
        // already has one, and the result is then AcoustIdOnly.
        int stored = 0;
        if (!mbid.isEmpty()) {
            stored = db.execute(QStringLiteral("UPDATE songs SET mbid = ? WHERE id = ? "
                                               "AND (mbid IS NULL OR mbid = '')"),
                                {mbid, song_id});
        }
        db.commit();
        return stored > 0 ? AcoustIdStore::Stored : AcoustIdStore::AcoustIdOnly;
    } catch (const DbError &e) {
        db.rollback();
        // The low byte of an extended SQLite code is its primary code: SQLITE_CONSTRAINT_UNIQUE is
        // 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT.
        if ((e.code() & 0xff) == SQLITE_CONSTRAINT && !mbid.isEmpty())
            return AcoustIdStore::Conflict;
        throw;
    }
}
