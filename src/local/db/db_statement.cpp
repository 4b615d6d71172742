/*
 * Wraps one prepared SQLite statement: the constructor compiles it, bind_all() fills its
 * parameters, step() moves to the next row, and the column readers or row() read that row. reset()
 * makes it ready for another run. The first step of a writing statement opens a transaction when
 * none is open; nothing here commits, so that is left to the connection's user. SQLite failures
 * become DbError with the connection's current error text.
 */
#include "local/db/db_statement.h"

#include "local/db/db_error.h"

#include <sqlite3.h>

namespace {

// Statements that must not be wrapped in an implicit transaction: changing the journal
// mode, for one, is refused inside a transaction.
bool is_outside_transaction_statement(const QString &sql)
{
    QString head;
    for (const QChar c : sql.trimmed()) {
        if (!c.isLetter())
            break;
        head += c.toUpper();
    }
    return head == QLatin1String("PRAGMA") || head == QLatin1String("VACUUM") ||
           head == QLatin1String("ATTACH") || head == QLatin1String("DETACH");
}

}  // namespace

DbStatement::DbStatement(sqlite3 *db, const QString &sql) : _db(db)
{
    const QByteArray utf8 = sql.toUtf8();
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(_db, utf8.constData(), int(utf8.size()), &_stmt, &tail);
    if (rc != SQLITE_OK) {
        _stmt = nullptr;
        throw DbError(QString::fromUtf8(sqlite3_errmsg(_db)) + QStringLiteral(" (SQL: ") +
                          sql.simplified() + QLatin1Char(')'),
                      sqlite3_extended_errcode(_db));
    }
    // Blank or comment-only SQL compiles without error but yields no statement.
    if (_stmt == nullptr)
        throw DbError(QStringLiteral("tom SQL-sætning"), SQLITE_MISUSE);
    if (tail != nullptr && QByteArray(tail).trimmed().size() > 0)
        throw DbError(QStringLiteral("kun én SQL-sætning ad gangen"), SQLITE_MISUSE);
    // Settled once here, so a statement that is kept and run again needs no second look at its
    // SQL.
    _writes = !sqlite3_stmt_readonly(_stmt) && !is_outside_transaction_statement(sql);
}

DbStatement::~DbStatement()
{
    // Finalizing null does nothing, which is what lets a moved-from statement be destroyed.
    sqlite3_finalize(_stmt);
}

DbStatement::DbStatement(DbStatement &&other) noexcept
    : _db(other._db), _stmt(other._stmt), _writes(other._writes), _started(other._started),
      _names(std::move(other._names))
{
    other._stmt = nullptr;
}

DbStatement &DbStatement::operator=(DbStatement &&other) noexcept
{
    if (this != &other) {
        // The old statement is released before its pointer is overwritten; without the
        // self-assignment check this would finalize the very statement being kept.
        sqlite3_finalize(_stmt);
        _db = other._db;
        _stmt = other._stmt;
        _writes = other._writes;
        _started = other._started;
        _names = std::move(other._names);
        other._stmt = nullptr;
    }
    return *this;
}

void DbStatement::_throw_error(int rc) const
{
    // The text and code come from the connection, which holds only its latest error, so this must
    // run before another SQLite call replaces it.
    Q_UNUSED(rc);
    throw DbError(QString::fromUtf8(sqlite3_errmsg(_db)), sqlite3_extended_errcode(_db));
}

void DbStatement::bind(int position, const QVariant &value)
{
    int rc = SQLITE_OK;
    const int type = value.metaType().id();
    if (!value.isValid() || type == QMetaType::Nullptr) {
        rc = sqlite3_bind_null(_stmt, position);
    } else if (type == QMetaType::Bool || type == QMetaType::Int || type == QMetaType::UInt ||
               type == QMetaType::LongLong || type == QMetaType::Long || type == QMetaType::Short ||
               type == QMetaType::UShort || type == QMetaType::ULongLong ||
               type == QMetaType::ULong) {
        rc = sqlite3_bind_int64(_stmt, position, value.toLongLong());
    } else if (type == QMetaType::Double || type == QMetaType::Float) {
        rc = sqlite3_bind_double(_stmt, position, value.toDouble());
    } else if (type == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since the local buffer is gone before the
        // statement is stepped.
        rc = sqlite3_bind_blob64(_stmt, position, bytes.constData(), sqlite3_uint64(bytes.size()),
                                 SQLITE_TRANSIENT);
    } else {
        // A null QString is empty text, not NULL: only an invalid QVariant binds NULL.
        const QByteArray utf8 = value.toString().toUtf8();
        // A null pointer would bind NULL, so empty text needs a real address with length 0.
        const char *data = utf8.constData() != nullptr ? utf8.constData() : "";
        rc = sqlite3_bind_text64(_stmt, position, data, sqlite3_uint64(utf8.size()),
                                 SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK)
        _throw_error(rc);
}

void DbStatement::bind_all(const QVariantList &values)
{
    // SQLite reads an unbound parameter as NULL and keeps old bindings across a reset. Demanding
    // the exact count means a reused statement never runs with a value left from its previous
    // call.
    if (values.size() != sqlite3_bind_parameter_count(_stmt))
        throw DbError(QStringLiteral("forkert antal parametre: %1 givet, %2 forventet")
                          .arg(values.size())
                          .arg(sqlite3_bind_parameter_count(_stmt)),
                      SQLITE_RANGE);
    // SQLite numbers parameters from 1, so values[0] goes to position 1.
    for (int i = 0; i < values.size(); ++i)
        bind(i + 1, values[i]);
}

bool DbStatement::step()
{
    if (!_started) {
        _started = true;
        // A nonzero autocommit means no transaction is open. Of two writes in a row, the first
        // sends BEGIN and the second finds autocommit at 0 and joins it, so one commit covers
        // both.
        if (_writes && sqlite3_get_autocommit(_db)) {
            const int rc = sqlite3_exec(_db, "BEGIN", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK)
                _throw_error(rc);
        }
    }
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // sqlite3_reset carries the statement's own error into the connection's error text.
    sqlite3_reset(_stmt);
    _throw_error(rc);
    return false;
}

void DbStatement::reset()
{
    // The return value only repeats an error that step() has already thrown. Bindings and column
    // names survive; clearing _started lets the next run open a transaction again.
    sqlite3_reset(_stmt);
    _started = false;
}

int DbStatement::column_count() const
{
    return sqlite3_column_count(_stmt);
}

QString DbStatement::column_name(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(_stmt, column));
}

bool DbStatement::is_null(int column) const
{
    return sqlite3_column_type(_stmt, column) == SQLITE_NULL;
}

qint64 DbStatement::integer(int column) const
{
    return sqlite3_column_int64(_stmt, column);
}

double DbStatement::real(int column) const
{
    return sqlite3_column_double(_stmt, column);
}

QString DbStatement::text(int column) const
{
    // The text must be fetched before its length: fetching may convert the value to UTF-8, and the
    // byte count then fits the converted form. NULL gives a null QString, empty text an empty one.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(_stmt, column));
    if (data == nullptr)
        return QString();
    return QString::fromUtf8(data, sqlite3_column_bytes(_stmt, column));
}

QByteArrayView DbStatement::utf8(int column) const
{
    // The view points into SQLite's own memory and is valid only until the statement is stepped,
    // reset or finalized, or the column is converted to another type.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(_stmt, column));
    return QByteArrayView(data, sqlite3_column_bytes(_stmt, column));
}

QVariant DbStatement::value(int column) const
{
    // The stored type of this row's value decides, not the column's declared type; NULL falls to
    // the default branch.
    switch (sqlite3_column_type(_stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(integer(column)));
    case SQLITE_FLOAT:
        return QVariant(real(column));
    case SQLITE_TEXT:
        return QVariant(text(column));
    case SQLITE_BLOB: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(_stmt, column));
        return QVariant(QByteArray(data, sqlite3_column_bytes(_stmt, column)));
    }
    default:
        return QVariant();
    }
}

DbRow DbStatement::row()
{
    const int count = column_count();
    // Built at the first row and shared by the later ones, so each row carries a pointer, not its
    // own list. Rows own their names and values and can outlive the statement.
    if (!_names) {
        QStringList names;
        names.reserve(count);
        for (int i = 0; i < count; ++i)
            names << column_name(i);
        _names = std::make_shared<const QStringList>(std::move(names));
    }
    QVariantList values;
    values.reserve(count);
    for (int i = 0; i < count; ++i)
        values << value(i);
    return DbRow(_names, std::move(values));
}
