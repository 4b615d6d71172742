#pragma once

#include "local/db/db_row.h"
#include "local/db/db_statement.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>
#include <unordered_map>

struct sqlite3;

// One open connection to a database file, closed when it goes out of scope. Use it on one
// thread only. Writes open a transaction by themselves (see DbStatement); commit() makes
// them permanent, and whatever is uncommitted when the connection closes is discarded.
// Work that reads and then writes on the strength of what it read calls begin_immediate()
// first, so that no other writer can change the rows between the read and the write.
class DbConnection {
public:
    // Opens (and if needed creates) the file. busy_timeout_ms: how long a statement waits
    // for another connection's lock; wal: switch the file to write-ahead logging;
    // foreign_keys: enforce references and their ON DELETE actions. Throws DbError.
    DbConnection(const QString &path, int busy_timeout_ms, bool wal, bool foreign_keys);
    ~DbConnection();
    DbConnection(DbConnection &&other) noexcept;
    DbConnection &operator=(DbConnection &&other) noexcept;
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    DbStatement prepare(const QString &sql);

    // Runs one statement with its parameters; returns the number of rows it changed.
    int execute(const QString &sql, const QVariantList &params = {});
    // Runs one statement and returns all its rows.
    QList<DbRow> query(const QString &sql, const QVariantList &params = {});
    // The first row, or nothing when there is none.
    std::optional<DbRow> query_one(const QString &sql, const QVariantList &params = {});
    // The first column of the first row; an invalid QVariant when there is no row.
    QVariant query_value(const QString &sql, const QVariantList &params = {});
    // Runs several statements without parameters (a schema script). No outside text may
    // ever reach this.
    void execute_script(const QString &sql);

    qint64 last_insert_id() const;
    bool in_transaction() const;
    // Starts a transaction explicitly, e.g. to read several queries from one snapshot.
    void begin();
    // Takes the write lock now (BEGIN IMMEDIATE), waiting up to the busy timeout for
    // another writer to finish, so that what is read next stays true until the commit.
    // Inside a transaction that already writes it does nothing. Inside one that has so far
    // only read it does nothing either: SQLite then refuses a write whose reads another
    // writer has overtaken (SQLITE_BUSY_SNAPSHOT) rather than let it act on them, but
    // without waiting; such callers should take the lock before their first read.
    void begin_immediate();
    // Both are no-ops outside a transaction.
    void commit();
    void rollback();

    QString path() const { return _path; }
    sqlite3 *handle() const { return _db; }

private:
    void _close() noexcept;
    // Runs work(statement) on a statement for sql with params bound, prepared once per
    // connection and kept for the next call.
    template <typename Work> auto _run(const QString &sql, const QVariantList &params, Work &&work);

    sqlite3 *_db = nullptr;
    QString _path;
    // execute() and the queries keep their statements: a scan runs the same few statements
    // for every file, and preparing one costs more than running it.
    std::unordered_map<QString, DbStatement> _statements;
};
