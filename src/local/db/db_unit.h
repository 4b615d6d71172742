#pragma once

#include "local/db/db_connection.h"

// One unit of work on its own connection (busy timeout 10 s, WAL, foreign keys enforced).
// The work is made permanent only by commit() at the end of the unit; a unit that is left
// without it, by an exception or by an early return, is rolled back when it goes out of
// scope, and the connection is closed either way. Obtain it from get_db().
class DbUnit : public DbConnection {
public:
    explicit DbUnit(const QString &path);
    // Rolls back whatever was not committed; never throws.
    ~DbUnit();
    DbUnit(DbUnit &&) = delete;
    DbUnit &operator=(DbUnit &&) = delete;
};
