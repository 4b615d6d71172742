#include "local/db_connection.h"

#include "local/db_error.h"

#include <sqlite3.h>

DbConnection::DbConnection(const QString &path, int busy_timeout_ms, bool wal, bool foreign_keys)
    : _path(path)
{
    const QByteArray file = path.toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // SQLite usually returns a handle even when opening fails; it holds the precise message and
    // still has to be closed. Both message and code are read before _close() sets the handle to
    // null.
    if (rc != SQLITE_OK) {
        const QString message = _db != nullptr ? QString::fromUtf8(sqlite3_errmsg(_db))
                                               : QString::fromUtf8(sqlite3_errstr(rc));
        const int code = _db != nullptr ? sqlite3_extended_errcode(_db) : rc;
        _close();
        throw DbError(message + QStringLiteral(": ") + path, code);
    }
    sqlite3_extended_result_codes(_db, 1);
    // A constructor that throws does not run its own destructor, so the handle has to be closed
    // here.
    try {
        sqlite3_busy_timeout(_db, busy_timeout_ms);
        if (wal)
            execute_script(QStringLiteral("PRAGMA journal_mode=WAL"));
        // The setting belongs to the connection, not the file, and SQLite ignores it inside a
        // transaction, so it is fixed here in both directions.
        execute_script(foreign_keys ? QStringLiteral("PRAGMA foreign_keys=ON")
                                    : QStringLiteral("PRAGMA foreign_keys=OFF"));
    } catch (...) {
        _close();
        throw;
    }
}

DbConnection::~DbConnection()
{
    _close();
}

DbConnection::DbConnection(DbConnection &&other) noexcept
    : _db(other._db), _path(std::move(other._path))
{
    other._db = nullptr;
}

DbConnection &DbConnection::operator=(DbConnection &&other) noexcept
{
    // Without this test a self-assignment would close the handle it is about to keep.
    if (this != &other) {
        _close();
        _db = other._db;
        _path = std::move(other._path);
        other._db = nullptr;
    }
    return *this;
}

void DbConnection::_close() noexcept
{
    // Closing rolls back any transaction still open.
    if (_db != nullptr)
        sqlite3_close_v2(_db);
    _db = nullptr;
}

DbStatement DbConnection::prepare(const QString &sql)
{
    return DbStatement(_db, sql);
}

// Rows the statement yields are stepped over and dropped. The count is meaningful after INSERT,
// UPDATE or DELETE and leaves out rows removed by a cascade.
int DbConnection::execute(const QString &sql, const QVariantList &params)
{
    DbStatement statement(_db, sql);
    statement.bind_all(params);
    while (statement.step()) {
    }
    return sqlite3_changes(_db);
}

QList<DbRow> DbConnection::query(const QString &sql, const QVariantList &params)
{
    DbStatement statement(_db, sql);
    statement.bind_all(params);
    QList<DbRow> rows;
    while (statement.step())
        rows << statement.row();
    return rows;
}

std::optional<DbRow> DbConnection::query_one(const QString &sql, const QVariantList &params)
{
    DbStatement statement(_db, sql);
    statement.bind_all(params);
    if (!statement.step())
        return std::nullopt;
    return statement.row();
}

QVariant DbConnection::query_value(const QString &sql, const QVariantList &params)
{
    DbStatement statement(_db, sql);
    statement.bind_all(params);
    if (!statement.step())
        return QVariant();
    return statement.value(0);
}

// Outside a transaction, statements before the failing one stay in effect.
void DbConnection::execute_script(const QString &sql)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(error != nullptr ? error : sqlite3_errstr(rc));
        sqlite3_free(error);
        throw DbError(message, sqlite3_extended_errcode(_db));
    }
}

qint64 DbConnection::last_insert_id() const
{
    return sqlite3_last_insert_rowid(_db);
}

bool DbConnection::in_transaction() const
{
    return sqlite3_get_autocommit(_db) == 0;
}

void DbConnection::begin()
{
    execute_script(QStringLiteral("BEGIN"));
}

// Takes the write lock at once instead of at the first write. Inside an open transaction it does
// nothing, where begin() would throw because SQLite does not nest them.
void DbConnection::begin_immediate()
{
    if (sqlite3_get_autocommit(_db) != 0)
        execute_script(QStringLiteral("BEGIN IMMEDIATE"));
}

void DbConnection::commit()
{
    if (in_transaction())
        execute_script(QStringLiteral("COMMIT"));
}

void DbConnection::rollback()
{
    if (in_transaction())
        execute_script(QStringLiteral("ROLLBACK"));
}
