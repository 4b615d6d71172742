#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <mutex>
#include <stdexcept>

// A failed statement or an unusable database.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The service's database through Qt Sql. Each thread that asks gets its own connection (Qt
// keeps a connection on the thread that made it), so the worker threads are the connection
// pool. The statements are written in one dialect that SQLite and PostgreSQL both run; what
// is particular to SQLite stays in this file.
namespace server_store {

// Opens (creating) the database file and brings its schema up to date; throws StoreError.
void open(const QString &path);
QString path();

// This thread's connection.
QSqlDatabase connection();

// The applied migrations' numbers, and whether each still has the text it was applied with.
struct MigrationState {
    int version = 0;
    QString name;
    bool checksum_ok = true;
};
QList<MigrationState> migrations();
int latest_version();

// The process holds writes one at a time (SQLite has one writer); a write transaction takes
// this lock for its whole length.
std::mutex &write_lock();

// One statement: prepared, bound by position, run; throws StoreError on failure.
QSqlQuery run(const QString &sql, const QVariantList &params = {});
// The first column of the first row, or an invalid value.
QVariant value(const QString &sql, const QVariantList &params = {});

// A prepared statement for many runs in a loop.
class Statement {
public:
    explicit Statement(const QString &sql);
    QSqlQuery &exec(const QVariantList &params);

private:
    QSqlQuery _query;
};

// A write transaction: the process's write lock, BEGIN, and COMMIT by commit(); anything
// else rolls back.
class Transaction {
public:
    Transaction();
    ~Transaction();
    void commit();

private:
    std::unique_lock<std::mutex> _lock;
    bool _done = false;
};

// Copies the database into a new file while the service runs (a consistent snapshot).
void backup_to(const QString &file);
// The database's own consistency check; empty when sound.
QStringList integrity_problems();

qint64 now_ms();
QString new_id();

}  // namespace server_store
