#pragma once

#include "local/db_connection.h"

// One unit of work on its own connection (busy timeout 10 s, WAL, foreign keys enforced),
// for the length of the caller's block: when the block ends normally the work is
// committed, when it ends by an exception the work is rolled back and the exception goes
// on unchanged; either way the connection is closed. Obtain it from get_db().
//
// A failing commit at the end of a normal block throws DbError from the destructor, so
// the caller learns that nothing was written.
class DbUnit : public DbConnection {
public:
    explicit DbUnit(const QString &path);
    ~DbUnit() noexcept(false);
    DbUnit(DbUnit &&) = delete;
    DbUnit &operator=(DbUnit &&) = delete;

private:
    int _exceptions_at_start;
};
