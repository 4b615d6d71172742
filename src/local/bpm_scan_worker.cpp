/*
 * Measures the songs of one library folder one after another on a worker thread and stores each
 * tempo as soon as it is known. run() wraps _scan() so that an exception ends in bpm_finished(0)
 * instead of leaving the thread. The connection is opened inside _scan(), and so belongs to the
 * thread that uses it.
 */
#include "local/bpm_scan_worker.h"

#include "local/bpm.h"
#include "local/db/local_db.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBpmWorker, "local.bpm_scan_worker")

BpmScanWorker::BpmScanWorker(qint64 folder_id, const QString &db_path, bool scan_all,
                             QObject *parent)
    : QThread(parent), _folder_id(folder_id), _db_path(db_path), _scan_all(scan_all)
{
}

void BpmScanWorker::cancel()
{
    _cancelled = true;
    requestInterruption();
}

void BpmScanWorker::run()
{
    _cancelled = false;
    int count = 0;
    try {
        count = _scan();
    } catch (const std::exception &e) {
        qCWarning(lcBpmWorker, "BPM-scanning fejlede: %s", e.what());
        count = 0;
    }
    emit bpm_finished(count);
}

int BpmScanWorker::_scan()
{
    DbConnection db = open_db(_db_path, SHORT_BUSY_TIMEOUT_MS, true);
    const QVariant folder =
        db.query_value(QStringLiteral("SELECT path FROM libraries WHERE id = ?"), {_folder_id});
    if (!folder.isValid())
        return 0;

    const FolderCondition in_folder =
        folder_condition(folder.toString(), QStringLiteral("f.local_path"));
    QString sql = QStringLiteral("SELECT s.id, f.local_path FROM files f "
                                 "JOIN songs s ON s.id = f.song_id "
                                 "WHERE f.file_missing = 0 AND ") +
                  in_folder.sql;
    if (!_scan_all)
        sql += QStringLiteral(" AND (s.bpm = 0 OR s.bpm IS NULL)");
    // The whole list is read before the first update, so storing a BPM cannot change which rows
    // are visited. A song with two files comes twice, and the value measured last stays.
    const QList<DbRow> rows = db.query(sql, in_folder.params);

    const int total = static_cast<int>(rows.size());
    int done = 0;
    for (const DbRow &row : rows) {
        if (_cancelled || isInterruptionRequested())
            break;
        try {
            const std::optional<double> bpm = analyze_bpm(row[1].toString());
            if (bpm && *bpm > 0) {
                // The rows selected had no BPM, or the user asked for all to be measured anew.
                const int rounded = round_bpm(*bpm);
                db.execute(QStringLiteral("UPDATE songs SET bpm = ? WHERE id = ?"),
                           {rounded, row[0]});
                // Committing per song keeps what is already measured after a cancel or a later
                // failure, and holds no write lock during the next long analysis.
                db.commit();
                emit bpm_measured(row[0].toString(), rounded);
            }
        } catch (const std::exception &e) {
            // One song's failure does not stop the folder; the song counts as done.
            db.rollback();
            qCWarning(lcBpmWorker, "BPM for %s blev ikke gemt: %s",
                      qUtf8Printable(row[1].toString()), e.what());
        }
        // Counts songs without a tempo and failed ones too, so progress reaches total unless the
        // run is cancelled: stopped after 3 of 10 rows, it returns 3.
        ++done;
        emit progress(done, total);
        if (_pause_ms > 0)
            msleep(static_cast<unsigned long>(_pause_ms));
    }
    return done;
}
