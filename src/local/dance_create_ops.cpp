/*
 * Finds or adds a dance through get_or_create_dance and commits before returning, so the id handed
 * back is already stored.
 */
#include "local/dance_create_ops.h"

#include "local/dance_ops.h"
#include "local/db/local_db.h"

qint64 create_dance(const QString &name, std::optional<qint64> level_id,
                    const QString &choreographer, const QString &db_path)
{
    auto db = get_db(db_path);
    const qint64 id = get_or_create_dance(name, level_id, db, choreographer);
    db.commit();
    return id;
}
