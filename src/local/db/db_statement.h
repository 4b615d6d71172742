#pragma once

#include "local/db/db_row.h"

#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <QVariantList>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement on an open connection; finalised when it goes out of scope.
// Values are always bound as parameters (never spliced into the SQL text): an invalid
// QVariant or std::nullptr_t binds NULL, integers and booleans bind INTEGER, doubles REAL,
// QByteArray BLOB, everything else its text.
//
// A statement that writes, run while the connection is outside a transaction, first
// opens one; it lasts until the connection commits or rolls back, and work still open
// when the connection closes is discarded.
class DbStatement {
public:
    DbStatement(sqlite3 *db, const QString &sql);
    ~DbStatement();
    DbStatement(DbStatement &&other) noexcept;
    DbStatement &operator=(DbStatement &&other) noexcept;
    DbStatement(const DbStatement &) = delete;
    DbStatement &operator=(const DbStatement &) = delete;

    // Positions count from 1, as in SQLite.
    void bind(int position, const QVariant &value);
    void bind_all(const QVariantList &values);

    // Runs to the next row; false when the statement is done. Throws DbError.
    bool step();
    // Makes the statement runnable again; bindings are kept.
    void reset();

    int column_count() const;
    QString column_name(int column) const;
    bool is_null(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    QString text(int column) const;  // NULL reads as a null QString
    // The column's UTF-8 bytes without a copy; valid until the next step or reset.
    QByteArrayView utf8(int column) const;
    QVariant value(int column) const;
    DbRow row();

private:
    void _throw_error(int rc) const;

    sqlite3 *_db = nullptr;
    sqlite3_stmt *_stmt = nullptr;
    bool _writes = false;
    bool _started = false;
    std::shared_ptr<const QStringList> _names;
};
