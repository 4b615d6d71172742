/*
 * Lists the active library folders and runs one counting query for each, with the folder rule from
 * folder_condition as the last part of its WHERE clause.
 */
#include "local/library_folder_counts.h"

#include "local/db/local_db.h"

QList<LibraryFolderCounts> get_library_folder_counts(const QString &db_path)
{
    auto db = get_db(db_path);
    // One read transaction, so the folder list and its counts come from the same moment
    // even while a scan or a BPM run writes.
    db.execute_script(QStringLiteral("BEGIN"));
    QList<LibraryFolderCounts> result;
    const QList<DbRow> folders = db.query(
        QStringLiteral("SELECT id, path, last_scanned_at FROM libraries WHERE is_active = 1 "
                       "ORDER BY path ASC"));
    for (const DbRow &row : folders) {
        LibraryFolderCounts entry;
        entry.folder = LibraryFolder{row[0].toLongLong(), row[1].toString()};
        const QString scanned = row[2].toString();
        if (!scanned.isEmpty()) {
            entry.last_scanned =
                QDateTime::fromString(scanned, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // The stored text names no zone and is parsed as local time; this relabels it without
            // shifting the clock, so 10:00:00 stays 10:00:00, now in UTC.
            entry.last_scanned.setTimeSpec(Qt::UTC);
        }
        const FolderCondition in_folder =
            folder_condition(entry.folder.path, QStringLiteral("f.local_path"));
        // The outer join keeps a file without a song in the file count, and the test on s.id keeps
        // it out of without_bpm. SUM over no rows is NULL, hence the COALESCE to 0.
        const std::optional<DbRow> counts = db.query_one(
            QStringLiteral(
                "SELECT COUNT(*) AS files, "
                "COALESCE(SUM(CASE WHEN s.id IS NOT NULL AND (s.bpm = 0 OR s.bpm IS NULL) "
                "THEN 1 ELSE 0 END), 0) AS without_bpm "
                "FROM files f LEFT JOIN songs s ON s.id = f.song_id "
                "WHERE f.file_missing = 0 AND ") +
                in_folder.sql,
            in_folder.params);
        if (counts) {
            entry.files = (*counts)[0].toInt();
            entry.without_bpm = (*counts)[1].toInt();
        }
        result << entry;
    }
    db.commit();
    return result;
}
