#include "local/event_status_ops.h"

#include "local/local_db.h"

QString write_event_statuses(const QString &playlist_id, const QStringList &statuses,
                             const QString &db_path)
{
    auto db = get_db(db_path);
    db.begin_immediate();
    DbStatement update = db.prepare(QStringLiteral(
        "UPDATE playlist_songs SET status = ? WHERE playlist_id = ? AND position = ?"));
    for (qsizetype i = 0; i < statuses.size(); ++i) {
        update.reset();
        update.bind_all({statuses.at(i), playlist_id, static_cast<qlonglong>(i + 1)});
        update.step();
    }
    const QVariant api_id = db.query_value(
        QStringLiteral("SELECT api_project_id FROM playlists WHERE id = ?"), {playlist_id});
    db.commit();
    return api_id.isNull() ? QString() : api_id.toString();
}
