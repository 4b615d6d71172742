/*
 * A push reads the counter with count, sends the list, and passes that number to clear.
 */
#include "local/unsent_changes.h"

#include "local/db/db_connection.h"

namespace unsent_changes {

void mark(DbConnection &db, const QString &playlist_id)
{
    db.execute(QStringLiteral("UPDATE playlists SET unsent_changes = unsent_changes + 1 "
                              "WHERE id = ? AND (is_linked = 0 OR server_permission = 'edit')"),
               {playlist_id});
}

qint64 count(DbConnection &db, const QString &playlist_id)
{
    return db
        .query_value(QStringLiteral("SELECT unsent_changes FROM playlists WHERE id = ?"),
                     {playlist_id})
        .toLongLong();
}

void clear(DbConnection &db, const QString &playlist_id, qint64 sent)
{
    if (sent <= 0)
        return;
    // With 3 sent and a fourth edit marked meanwhile, the stored 4 matches no row and stays, so
    // the next push still sees it.
    db.execute(QStringLiteral(
                   "UPDATE playlists SET unsent_changes = 0 WHERE id = ? AND unsent_changes = ?"),
               {playlist_id, sent});
}

}  // namespace unsent_changes
