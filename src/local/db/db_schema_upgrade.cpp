#include "local/db/db_schema_upgrade.h"

#include "core/private_files.h"
#include "local/db/db_error.h"
#include "local/db/db_row.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <sqlite3.h>

Q_LOGGING_CATEGORY(lcSchema, "local.db_schema_upgrade")

namespace db_schema_upgrade {
namespace {

struct Column {
    QString table;
    QString name;
    QString type;
    bool not_null = false;
    QString default_text;  // as written in the schema; empty = none
    bool key = false;
};

QStringList table_names(DbConnection &db)
{
    QStringList names;
    for (const DbRow &row : db.query(QStringLiteral(
             "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")))
        names << row[0].toString();
    return names;
}

QList<Column> columns_of(DbConnection &db, const QString &table)
{
    QList<Column> columns;
    // Table names come from sqlite_master of our own schema, never from outside text.
    // PRAGMA table_info's columns: cid, name, type, notnull, dflt_value, pk.
    for (const DbRow &row : db.query(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table))) {
        Column column;
        column.table = table;
        column.name = row[1].toString();
        column.type = row[2].toString();
        column.not_null = row[3].toInt() != 0;
        const QVariant default_value = row[4];
        column.default_text = default_value.isNull() ? QString() : default_value.toString();
        column.key = row[5].toInt() != 0;
        columns << column;
    }
    return columns;
}

QList<Column> missing(DbConnection &db, const QString &schema)
{
    DbConnection expected(QStringLiteral(":memory:"), 0, false, false);
    expected.execute_script(schema);
    const QStringList present = table_names(db);
    QList<Column> result;
    for (const QString &table : table_names(expected)) {
        if (!present.contains(table))
            continue;  // the schema script creates it
        QStringList have;
        for (const Column &column : columns_of(db, table))
            have << column.name.toLower();
        for (const Column &column : columns_of(expected, table)) {
            if (!have.contains(column.name.toLower()))
                result << column;
        }
    }
    return result;
}

bool is_constant(const QString &text)
{
    static const QRegularExpression constant(
        QStringLiteral(R"(^(-?\d+(\.\d+)?|'([^']|'')*'|NULL|TRUE|FALSE)$)"),
        QRegularExpression::CaseInsensitiveOption);
    return constant.match(text.trimmed()).hasMatch();
}

}  // namespace

QStringList missing_columns(DbConnection &db, const QString &schema)
{
    QStringList names;
    for (const Column &column : missing(db, schema))
        names << column.table + QLatin1Char('.') + column.name;
    return names;
}

void add_missing_columns(DbConnection &db, const QString &schema)
{
    for (const Column &column : missing(db, schema)) {
        const QString name = column.table + QLatin1Char('.') + column.name;
        if (column.key || (column.not_null && column.default_text.isEmpty()))
            throw DbError(QStringLiteral("Kolonnen %1 mangler og kan ikke tilføjes").arg(name),
                          SQLITE_ERROR);
        const bool computed = !column.default_text.isEmpty() && !is_constant(column.default_text);
        // SQLite adds a column only with a constant default; a computed one is filled in.
        QString sql = QStringLiteral("ALTER TABLE \"%1\" ADD COLUMN \"%2\" %3")
                          .arg(column.table, column.name, column.type);
        if (column.not_null)
            sql += QStringLiteral(" NOT NULL");
        if (!column.default_text.isEmpty())
            sql += QStringLiteral(" DEFAULT ") +
                   (computed ? QStringLiteral("''") : column.default_text);
        db.execute_script(sql);
        if (computed) {
            db.execute_script(QStringLiteral("UPDATE \"%1\" SET \"%2\" = %3")
                                  .arg(column.table, column.name, column.default_text));
        }
        qCInfo(lcSchema, "Kolonnen %s er tilføjet", qUtf8Printable(name));
    }
}

void require_known_version(DbConnection &db, const QString &db_path)
{
    const int version = db.query_value(QStringLiteral("PRAGMA user_version")).toInt();
    if (version > SCHEMA_VERSION) {
        throw DbError(QStringLiteral("Databasen %1 er fra en nyere version af programmet "
                                     "(layout %2; dette program kender op til %3) og bruges ikke")
                          .arg(db_path)
                          .arg(version)
                          .arg(SCHEMA_VERSION),
                      SQLITE_ERROR);
    }
}

QString keep_copy(DbConnection &db, const QString &db_path, int version)
{
    QString copy = db_path + QStringLiteral(".v%1.bak").arg(version);
    for (int n = 2; QFile::exists(copy); ++n)
        copy = db_path + QStringLiteral(".v%1.%2.bak").arg(version).arg(n);
    // Written under a name of its own and given the copy's name once whole: a copy cut off
    // half-way (the program killed, the disk full) must not wait under the name a user would
    // restore from. A piece left by such an attempt goes first.
    const QString part = copy + QStringLiteral(".part");
    QFile::remove(part);
    // A consistent copy even while other programs use the file.
    // Outside any transaction, as VACUUM must be; the name is ours, quoted as SQL text.
    QString quoted = part;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    try {
        db.execute_script(QStringLiteral("VACUUM INTO '%1'").arg(quoted));
    } catch (...) {
        QFile::remove(part);
        throw;
    }
    // The copy holds the whole library, like the database itself.
    private_files::make_private_file(part);
    if (!QFile::rename(part, copy)) {
        QFile::remove(part);
        throw DbError(QStringLiteral("Kopien af databasen kunne ikke gemmes som %1").arg(copy),
                      SQLITE_CANTOPEN);
    }
    qCInfo(lcSchema, "Kopi af databasen gemt som %s før opgradering", qUtf8Printable(copy));
    return copy;
}

}  // namespace db_schema_upgrade
