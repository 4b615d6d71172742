#pragma once

#include "local/db/db_connection.h"

#include <QString>
#include <QStringList>

// Bringing a database made by an earlier version of the program up to the current layout.
// The layout is numbered in PRAGMA user_version; a file without a number (0) predates the
// numbering. The expected layout is read from the schema script itself, run in memory, so
// there is no second description of the tables to keep in step.
namespace db_schema_upgrade {

// The layout this program writes.
inline constexpr int SCHEMA_VERSION = 3;

// "table.column" for every column the schema has and an existing table of db lacks.
QStringList missing_columns(DbConnection &db, const QString &schema);

// Adds those columns with their defaults (a computed default, such as the current time, is
// filled into the existing rows); within the caller's transaction. Throws DbError when a
// column cannot be added that way (a key, or NOT NULL without a default).
void add_missing_columns(DbConnection &db, const QString &schema);

// Refuses (throws DbError) a database numbered above SCHEMA_VERSION.
void require_known_version(DbConnection &db, const QString &db_path);

// Keeps a copy of the database beside it before an upgrade ("local.db.v0.bak", or with a
// number added when that exists); returns its path. Throws DbError when it cannot.
QString keep_copy(DbConnection &db, const QString &db_path, int version);

}  // namespace db_schema_upgrade
