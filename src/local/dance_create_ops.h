#pragma once

#include "local/db/db_path.h"

#include <QString>

#include <optional>

// A dance made on its own, without a song ("Opret dans..."): found when one with exactly this
// name, level and choreographer exists, created otherwise, in one transaction. Returns its id.
// Throws DbError when the database cannot be written.
qint64 create_dance(const QString &name, std::optional<qint64> level_id,
                    const QString &choreographer, const QString &db_path = DB_PATH());
