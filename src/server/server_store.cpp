/*
 * Keeps the service's data in one SQLite file and gives the rest of the program a small way to run
 * SQL on it. The file's path is set once by open(), which must come first, because a connection is
 * made on demand from that path when a thread first runs a statement. Reads and single statements
 * go through run() and value(), loops through a Statement, and grouped writes through a
 * Transaction, which holds a process-wide lock from BEGIN to COMMIT or rollback. All of them meet
 * on the calling thread's own connection, so plain statements run while a Transaction lives on
 * that thread belong to it. Failures come out as StoreError.
 */
#include "server/server_store.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>
#include <QUuid>

#include <atomic>

namespace server_store {

namespace {

// Read when a thread makes its connection, so a thread that is already connected stays on the file
// it opened, whatever is put here later.
QString g_path;
// Atomic because several threads may connect at the same moment, and Qt needs a different name for
// each connection: the first takes 0, the next 1.
std::atomic<int> g_next_connection{0};

// The version is the key in schema_migrations, and the sql is what gets hashed there. The name is
// only recorded for people to read; changing it does not affect the check in open().
struct Migration {
    int version;
    const char *name;
    const char *sql;  // statements separated by ";\n"
};

// Numbered and never edited once released: a change is a new migration. Ids are text, times
// BIGINT milliseconds, flags 0/1.
const Migration MIGRATIONS[] = {
    {1, "accounts, catalogue, lists, shares, live state",
     R"SQL(CREATE TABLE users (
  id TEXT PRIMARY KEY,
  username TEXT NOT NULL,
  username_key TEXT NOT NULL UNIQUE,
  email TEXT NOT NULL,
  email_key TEXT NOT NULL UNIQUE,
  full_name TEXT NOT NULL DEFAULT '',
  password_hash TEXT NOT NULL,
  disabled INTEGER NOT NULL DEFAULT 0,
  failed_logins INTEGER NOT NULL DEFAULT 0,
  locked_until_ms BIGINT NOT NULL DEFAULT 0,
  lock_count INTEGER NOT NULL DEFAULT 0,
  sync_seq BIGINT NOT NULL DEFAULT 0,
  created_ms BIGINT NOT NULL
);
CREATE TABLE tokens (
  hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_ms BIGINT NOT NULL,
  last_used_ms BIGINT NOT NULL
);
CREATE INDEX tokens_user ON tokens(user_id);
CREATE TABLE songs (
  id TEXT PRIMARY KEY,
  mbid TEXT NOT NULL DEFAULT '',
  acoustid TEXT NOT NULL DEFAULT '',
  title_key TEXT NOT NULL DEFAULT '',
  created_ms BIGINT NOT NULL
);
CREATE INDEX songs_mbid ON songs(mbid);
CREATE INDEX songs_acoustid ON songs(acoustid);
CREATE INDEX songs_title_key ON songs(title_key);
CREATE TABLE song_aliases (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  local_id TEXT NOT NULL,
  song_id TEXT NOT NULL REFERENCES songs(id),
  PRIMARY KEY (user_id, local_id)
);
CREATE TABLE user_songs (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  song_id TEXT NOT NULL REFERENCES songs(id),
  title TEXT NOT NULL DEFAULT '',
  artist TEXT NOT NULL DEFAULT '',
  album TEXT NOT NULL DEFAULT '',
  bpm INTEGER NOT NULL DEFAULT 0,
  duration_sec INTEGER NOT NULL DEFAULT 0,
  mbid TEXT NOT NULL DEFAULT '',
  acoustid TEXT NOT NULL DEFAULT '',
  content_hash TEXT NOT NULL DEFAULT '',
  updated_ms BIGINT NOT NULL,
  PRIMARY KEY (user_id, song_id)
);
CREATE TABLE dances (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name_key TEXT NOT NULL,
  choreographer TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL,
  level_name TEXT NOT NULL DEFAULT '',
  video_url TEXT NOT NULL DEFAULT '',
  stepsheet_url TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  content_hash TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (user_id, name_key, choreographer)
);
CREATE TABLE song_dances (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  song_id TEXT NOT NULL,
  dance_key TEXT NOT NULL,
  choreographer TEXT NOT NULL DEFAULT '',
  dance_name TEXT NOT NULL,
  dance_order INTEGER NOT NULL DEFAULT 1,
  PRIMARY KEY (user_id, song_id, dance_key, choreographer)
);
CREATE TABLE song_alts (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  song_id TEXT NOT NULL,
  dance_key TEXT NOT NULL,
  dance_name TEXT NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  user_rating INTEGER,
  PRIMARY KEY (user_id, song_id, dance_key)
);
CREATE INDEX song_alts_song ON song_alts(song_id);
CREATE TABLE playlists (
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  tags TEXT NOT NULL DEFAULT '',
  visibility TEXT NOT NULL DEFAULT 'private',
  live_slug TEXT UNIQUE,
  version BIGINT NOT NULL DEFAULT 0,
  entries_hash TEXT NOT NULL DEFAULT '',
  deleted INTEGER NOT NULL DEFAULT 0,
  created_ms BIGINT NOT NULL,
  updated_ms BIGINT NOT NULL
);
CREATE INDEX playlists_owner ON playlists(owner_id);
CREATE TABLE playlist_aliases (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  local_id TEXT NOT NULL,
  playlist_id TEXT NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
  PRIMARY KEY (user_id, local_id)
);
CREATE TABLE playlist_entries (
  playlist_id TEXT NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  song_id TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL DEFAULT '',
  artist TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'pending',
  is_workshop INTEGER NOT NULL DEFAULT 0,
  dance_override TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (playlist_id, position)
);
CREATE TABLE playlist_versions (
  playlist_id TEXT NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
  version BIGINT NOT NULL,
  entries_json TEXT NOT NULL,
  saved_ms BIGINT NOT NULL,
  PRIMARY KEY (playlist_id, version)
);
CREATE TABLE shares (
  id TEXT PRIMARY KEY,
  playlist_id TEXT NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
  email TEXT NOT NULL,
  email_key TEXT NOT NULL,
  permission TEXT NOT NULL DEFAULT 'view',
  created_by TEXT NOT NULL,
  created_ms BIGINT NOT NULL,
  UNIQUE (playlist_id, email_key)
);
CREATE INDEX shares_email ON shares(email_key);
CREATE TABLE live_state (
  playlist_id TEXT PRIMARY KEY REFERENCES playlists(id) ON DELETE CASCADE,
  seq BIGINT NOT NULL,
  state_json TEXT NOT NULL,
  updated_ms BIGINT NOT NULL
);
CREATE TABLE audit_log (
  id TEXT PRIMARY KEY,
  at_ms BIGINT NOT NULL,
  user_id TEXT NOT NULL DEFAULT '',
  action TEXT NOT NULL,
  detail TEXT NOT NULL DEFAULT ''
))SQL"},
};

// The hash covers the raw bytes, so a changed space or line break inside a migration counts as
// another text just as a changed column does. The result is 64 lowercase hex digits.
QString checksum(const char *sql)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray(sql), QCryptographicHash::Sha256).toHex());
}

// One connection per thread, closed when the thread ends.
struct ThreadConnection {
    // Empty means this thread has no open connection yet; connection() and the destructor both
    // decide by that.
    QString name;
    ~ThreadConnection()
    {
        if (name.isEmpty())
            return;
        {
            // The inner block makes this handle go away before removeDatabase(), which must not
            // run while a QSqlDatabase for the name still exists. The false asks Qt not to open a
            // closed connection just to close it again.
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
};
// Being thread_local, it is destroyed on the thread that used the connection, which is where Qt
// requires the connection to be handled.
thread_local ThreadConnection t_connection;

QSqlDatabase make_connection()
{
    const QString name = QStringLiteral("quavera-server-%1").arg(g_next_connection++);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(g_path);
    // A statement that finds the database locked by another connection or process waits up to
    // 10000 ms before it fails. The write lock alone cannot cover that, since it is known only to
    // Transactions in this process.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!db.open())
        throw StoreError("cannot open the database: " + db.lastError().text().toStdString());
    // Recorded only once the open has worked, so after a failed open the thread's next call tries
    // again under a new number.
    t_connection.name = name;
    QSqlQuery pragma(db);
    // WAL lets readers go on while one connection writes. SQLite's foreign key setting belongs to
    // the connection and not to the file, so it must be set on each one; without it the ON DELETE
    // CASCADE clauses would do nothing and deleting a user would leave that user's rows behind.
    for (const char *statement :
         {"PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON", "PRAGMA synchronous=NORMAL"}) {
        if (!pragma.exec(QString::fromLatin1(statement)))
            throw StoreError("cannot set up the database: " +
                             pragma.lastError().text().toStdString());
    }
    return db;
}

// A null text is bound as an empty one: the columns are NOT NULL with '' as "none", and a
// QString() from an absent JSON member must not become NULL.
QVariant bound(const QVariant &value)
{
    // Only a null of type QString is replaced. A default QVariant() has no type, passes through
    // and is bound as NULL, which is how a nullable column such as live_slug or user_rating can be
    // given no value.
    if (value.typeId() == QMetaType::QString && value.toString().isNull())
        return QString(QLatin1String(""));
    return value;
}

// Does not return. The message carries the database's error and the first 120 characters of the
// SQL with line breaks folded into spaces, but does not add the bound values. Both texts go into
// one arg() call, so a %1 or %2 inside either of them is not replaced in turn.
void fail(const QSqlQuery &query, const QString &sql)
{
    throw StoreError(QStringLiteral("%1 (in: %2)")
                         .arg(query.lastError().text(), sql.left(120).simplified())
                         .toStdString());
}

}  // namespace

// The mutex is not recursive: a thread that already has a Transaction open must not begin a second
// one or lock this itself, as it would wait for its own lock.
std::mutex &write_lock()
{
    static std::mutex lock;
    return lock;
}

// Milliseconds since 1970 in UTC from the system clock, so the value can jump backwards when the
// clock is set; it is a time stamp and not a safe way to order events.
qint64 now_ms()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A random UUID as 36 characters with hyphens, made without asking the database, so an id can be
// known before its row is inserted.
QString new_id()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString path()
{
    return g_path;
}

// The result belongs to the calling thread and must not be handed to another. The first call on a
// thread opens the file and may throw; later calls only look the name up.
QSqlDatabase connection()
{
    if (!t_connection.name.isEmpty())
        return QSqlDatabase::database(t_connection.name, false);
    return make_connection();
}

QSqlQuery run(const QString &sql, const QVariantList &params)
{
    QSqlQuery query(connection());
    if (!query.prepare(sql))
        fail(query, sql);
    // Positions count from 0 in the order of the question marks, so the first parameter fills the
    // first one.
    for (int i = 0; i < params.size(); ++i)
        query.bindValue(i, bound(params.at(i)));
    if (!query.exec())
        fail(query, sql);
    return query;
}

// No row gives an invalid QVariant, which open() relies on to tell a migration that was never
// applied from one that was. The query ends with this call, so no read stays open behind it.
QVariant value(const QString &sql, const QVariantList &params)
{
    QSqlQuery query = run(sql, params);
    return query.next() ? query.value(0) : QVariant();
}

// Prepared on the connection of the thread that constructs it, so it must be run and destroyed on
// that same thread.
Statement::Statement(const QString &sql) : _query(connection())
{
    if (!_query.prepare(sql))
        fail(_query, sql);
}

// Returns the member query itself and not a copy: the next exec() replaces its rows, so read what
// is needed before running it again.
QSqlQuery &Statement::exec(const QVariantList &params)
{
    for (int i = 0; i < params.size(); ++i)
        _query.bindValue(i, bound(params.at(i)));
    if (!_query.exec())
        fail(_query, _query.lastQuery());
    return _query;
}

// The lock is taken before BEGIN, so threads queue here and not inside SQLite. If BEGIN fails the
// destructor does not run, but the lock member is still released as the exception leaves.
Transaction::Transaction() : _lock(write_lock())
{
    if (!connection().transaction())
        throw StoreError("cannot begin a transaction: " +
                         connection().lastError().text().toStdString());
}

// Covers an early return and an exception alike. The rollback runs in the body, before the members
// are destroyed, so the next writer gets the lock only when this transaction is over. It must end
// on the thread that began it, since connection() is looked up again here.
Transaction::~Transaction()
{
    if (!_done)
        connection().rollback();
}

void Transaction::commit()
{
    if (!connection().commit())
        throw StoreError("cannot commit: " + connection().lastError().text().toStdString());
    // Set only after COMMIT has succeeded; a commit that throws leaves it false and the destructor
    // rolls back.
    _done = true;
}

void open(const QString &file)
{
    // Must come before the first run(), which opens this thread's connection from the path.
    g_path = file;
    run(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY "
                       "KEY, name TEXT NOT NULL, checksum TEXT NOT NULL, applied_ms BIGINT NOT "
                       "NULL)"));
    // Array order is the order of application, and latest_version() takes the last element, so a
    // new migration goes at the end with the highest number.
    for (const Migration &migration : MIGRATIONS) {
        const QVariant applied =
            value(QStringLiteral("SELECT checksum FROM schema_migrations WHERE version = ?"),
                  {migration.version});
        if (applied.isValid()) {
            // Stops the start when the recorded hash differs, because the tables in the file may
            // then not be the ones this program's statements expect.
            if (applied.toString() != checksum(migration.sql))
                throw StoreError("migration " + std::to_string(migration.version) +
                                 " was applied with another text");
            continue;
        }
        // Each migration in one transaction: a crash leaves it applied whole or not at all.
        Transaction transaction;
        // Qt's SQLite driver runs one statement per query, so the text is cut at a semicolon
        // followed by a line break: \"CREATE TABLE a (...);\\nCREATE INDEX b ...\" gives two. A
        // migration therefore must not have that pair inside a statement, as a trigger body would.
        // The final statement needs no semicolon, and an empty piece is dropped.
        const QStringList statements =
            QString::fromUtf8(migration.sql).split(QStringLiteral(";\n"), Qt::SkipEmptyParts);
        for (const QString &statement : statements)
            run(statement);
        // Written inside the same transaction as the schema changes, so a version is on record
        // exactly when its tables are there.
        run(QStringLiteral("INSERT INTO schema_migrations (version, name, checksum, applied_ms) "
                           "VALUES (?, ?, ?, ?)"),
            {migration.version, QString::fromUtf8(migration.name), checksum(migration.sql),
             now_ms()});
        transaction.commit();
    }
}

QList<MigrationState> migrations()
{
    QList<MigrationState> states;
    QSqlQuery query =
        run(QStringLiteral("SELECT version, name, checksum FROM schema_migrations ORDER BY "
                           "version"));
    while (query.next()) {
        // Starts as false, so a version found in the file but absent from MIGRATIONS, as when a
        // newer program has used the database, is reported as not matching. open() does not look
        // at such rows, since it walks only its own list.
        MigrationState state{query.value(0).toInt(), query.value(1).toString(), false};
        for (const Migration &migration : MIGRATIONS) {
            if (migration.version == state.version)
                state.checksum_ok = checksum(migration.sql) == query.value(2).toString();
        }
        states << state;
    }
    return states;
}

int latest_version()
{
    return std::end(MIGRATIONS)[-1].version;
}

// The target must not exist yet or must be an empty file, or SQLite refuses. VACUUM cannot run
// inside a transaction either, so do not call this while this thread holds a Transaction.
void backup_to(const QString &file)
{
    // SQLite writes a consistent copy of a database in use; the statement is SQLite's own.
    run(QStringLiteral("VACUUM INTO ?"), {file});
}

QStringList integrity_problems()
{
    QStringList problems;
    QSqlQuery query = run(QStringLiteral("PRAGMA integrity_check"));
    while (query.next()) {
        // A sound database answers with the single row \"ok\", which is left out so that an empty
        // list means no problems.
        if (query.value(0).toString() != QLatin1String("ok"))
            problems << query.value(0).toString();
    }
    // A separate pass, because integrity_check does not look at foreign keys. Each row is one
    // broken reference and its first column names the table that holds it, so a table with three
    // such rows is listed three times.
    query = run(QStringLiteral("PRAGMA foreign_key_check"));
    while (query.next())
        problems << QStringLiteral("foreign key: %1").arg(query.value(0).toString());
    return problems;
}

}  // namespace server_store
