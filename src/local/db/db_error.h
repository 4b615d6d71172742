#pragma once

#include <QString>
#include <stdexcept>

// A failure reported by SQLite: the statement's error text and SQLite's extended result
// code (SQLITE_BUSY when a writer waited out its busy timeout, SQLITE_CONSTRAINT_* for a
// refused row, and so on).
class DbError : public std::runtime_error {
public:
    DbError(const QString &message, int code)
        : std::runtime_error(message.toStdString()), _code(code)
    {
    }

    // The extended result code; `code() & 0xff` is the primary one.
    int code() const { return _code; }

private:
    int _code;
};
