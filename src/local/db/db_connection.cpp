/*
 * Opens one SQLite file, runs SQL on it and ends its transactions. execute() and the queries pass
 * their SQL and a lambda to _run, which takes a kept statement out of _statements or prepares one,
 * binds the parameters, lets the lambda step it and puts it back. A write run that way opens a
 * transaction in DbStatement::step, and it stays open until commit(), rollback() or closing.
 * execute_script() goes straight to SQLite, without kept statements or that implicit BEGIN.
 */
#include "local/db/db_connection.h"

#include "local/db/db_error.h"

#include <sqlite3.h>

DbConnection::DbConnection(const QString &path, int busy_timeout_ms, bool wal, bool foreign_keys)
    : _path(path)
{
    const QByteArray file = path.toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // SQLite usually hands back a handle even when opening fails, and the error text lives in it,
    // so text and code are read before _close(). Without a handle only rc is left to explain the
    // failure.
    if (rc != SQLITE_OK) {
        const QString message = _db != nullptr ? QString::fromUtf8(sqlite3_errmsg(_db))
                                               : QString::fromUtf8(sqlite3_errstr(rc));
        const int code = _db != nullptr ? sqlite3_extended_errcode(_db) : rc;
        _close();
        throw DbError(message + QStringLiteral(": ") + path, code);
    }
    sqlite3_extended_result_codes(_db, 1);
    try {
        sqlite3_busy_timeout(_db, busy_timeout_ms);
        if (wal)
            execute_script(QStringLiteral("PRAGMA journal_mode=WAL"));
        // SQLite ignores this setting inside a transaction and forgets it when the connection
        // closes, so it is made here, on every open.
        execute_script(foreign_keys ? QStringLiteral("PRAGMA foreign_keys=ON")
                                    : QStringLiteral("PRAGMA foreign_keys=OFF"));
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the handle is closed here.
        _close();
        throw;
    }
}

DbConnection::~DbConnection()
{
    _close();
}

DbConnection::DbConnection(DbConnection &&other) noexcept
    : _db(other._db), _path(std::move(other._path)), _statements(std::move(other._statements))
{
    // The kept statements refer to the sqlite3 handle, not to this object, so they stay valid
    // after the move. The null handle keeps the source's destructor from closing it.
    other._db = nullptr;
    other._statements.clear();
}

DbConnection &DbConnection::operator=(DbConnection &&other) noexcept
{
    if (this != &other) {
        _close();
        _db = other._db;
        _path = std::move(other._path);
        _statements = std::move(other._statements);
        other._db = nullptr;
        other._statements.clear();
    }
    return *this;
}

void DbConnection::_close() noexcept
{
    // Closing rolls back any transaction still open.
    _statements.clear();
    // The kept statements are finalized by now. If one from prepare() is still alive,
    // sqlite3_close_v2 puts off the real close until that one is finalized.
    if (_db != nullptr)
        sqlite3_close_v2(_db);
    _db = nullptr;
}

DbStatement DbConnection::prepare(const QString &sql)
{
    return DbStatement(_db, sql);
}

namespace {

// Enough for every statement one kind of work runs; past it, statements are not kept.
constexpr size_t KEPT_STATEMENTS = 64;

}  // namespace

template <typename Work>
auto DbConnection::_run(const QString &sql, const QVariantList &params, Work &&work)
{
    DbStatement statement = [&] {
        const auto kept = _statements.find(sql);
        if (kept == _statements.end())
            return DbStatement(_db, sql);
        DbStatement taken = std::move(kept->second);
        _statements.erase(kept);
        return taken;
    }();
    // Reset and kept on every way out, so no statement holds a read open afterwards.
    struct GiveBack {
        // Declared after statement, so it is destroyed first, once the result of work() has been
        // made. With 64 statements already kept, a 65th SQL text is prepared anew on each call and
        // finalized on return.
        DbConnection &connection;
        const QString &sql;
        DbStatement &statement;
        ~GiveBack()
        {
            statement.reset();
            if (connection._statements.size() < KEPT_STATEMENTS)
                connection._statements.try_emplace(sql, std::move(statement));
        }
    } give_back{*this, sql, statement};
    statement.bind_all(params);
    return work(statement);
}

int DbConnection::execute(const QString &sql, const QVariantList &params)
{
    return _run(sql, params, [this](DbStatement &statement) {
        // Rows are ignored, but stepping to the end completes the statement. The count covers an
        // INSERT, UPDATE or DELETE itself, not rows removed by ON DELETE actions.
        while (statement.step()) {
        }
        return sqlite3_changes(_db);
    });
}

QList<DbRow> DbConnection::query(const QString &sql, const QVariantList &params)
{
    return _run(sql, params, [](DbStatement &statement) {
        QList<DbRow> rows;
        while (statement.step())
            rows << statement.row();
        return rows;
    });
}

std::optional<DbRow> DbConnection::query_one(const QString &sql, const QVariantList &params)
{
    return _run(sql, params, [](DbStatement &statement) -> std::optional<DbRow> {
        if (!statement.step())
            return std::nullopt;
        return statement.row();
    });
}

QVariant DbConnection::query_value(const QString &sql, const QVariantList &params)
{
    return _run(sql, params, [](DbStatement &statement) {
        // A NULL in the first column also reads back as an invalid QVariant, so the caller cannot
        // tell it from a missing row.
        if (!statement.step())
            return QVariant();
        return statement.value(0);
    });
}

void DbConnection::execute_script(const QString &sql)
{
    char *error = nullptr;
    // Stops at the first statement that fails; the ones before it keep their effect unless a
    // surrounding transaction is rolled back.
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
    // Asks SQLite instead of keeping a flag, because some errors, such as a full disk, can end the
    // transaction by themselves.
    return sqlite3_get_autocommit(_db) == 0;
}

void DbConnection::begin()
{
    execute_script(QStringLiteral("BEGIN"));
}

void DbConnection::begin_immediate()
{
    if (sqlite3_get_autocommit(_db) != 0)
        execute_script(QStringLiteral("BEGIN IMMEDIATE"));
}

void DbConnection::commit()
{
    // A COMMIT refused as busy throws and leaves the transaction open, so it can be tried again or
    // rolled back.
    if (in_transaction())
        execute_script(QStringLiteral("COMMIT"));
}

void DbConnection::rollback()
{
    if (in_transaction())
        execute_script(QStringLiteral("ROLLBACK"));
}
