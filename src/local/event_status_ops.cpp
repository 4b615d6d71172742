/*
 * Carries an event's statuses into a stored list and, when given, the event's progress, all
 * through one connection and one transaction.
 */
#include "local/event_status_ops.h"

#include "local/db/local_db.h"
#include "local/playlist_store_ops.h"

QString write_event_status(const QString &playlist_id, const QStringList &statuses,
                           const std::optional<EventProgress> &progress, const QString &db_path)
{
    auto db = get_db(db_path);
    db.begin_immediate();
    QString api_id;
    if (!playlist_id.isEmpty()) {
        DbStatement update = db.prepare(QStringLiteral(
            "UPDATE playlist_songs SET status = ? WHERE playlist_id = ? AND position = ?"));
        // The statement is prepared once and reset before each new set of values; statuses.at(0)
        // goes to position 1.
        for (qsizetype i = 0; i < statuses.size(); ++i) {
            update.reset();
            update.bind_all({statuses.at(i), playlist_id, static_cast<qlonglong>(i + 1)});
            update.step();
        }
        const QVariant id = db.query_value(
            QStringLiteral("SELECT api_project_id FROM playlists WHERE id = ?"), {playlist_id});
        // A missing playlist and a NULL identifier both end as an empty text.
        api_id = id.isNull() ? QString() : id.toString();
    }
    if (progress)
        write_event_progress(db, *progress);
    db.commit();
    return api_id;
}
