#pragma once

// The local database: its file, its connections, its schema and the operations on it.
// Including this header gives all of them (the operations live in songs_ops.h,
// lists_ops.h and dances_ops.h; the folder rule in folder_rule.h).

#include "local/db/db_connection.h"
#include "local/db/db_error.h"
#include "local/db/db_path.h"
#include "local/db/db_records.h"
#include "local/db/db_unit.h"

#include <QString>
#include <concepts>
#include <type_traits>
#include <utility>

// One unit of work on db_path (see DbUnit):
//   auto db = get_db(); db.execute(...); db.commit();
// Only commit() makes the work permanent; leaving the block without it (an exception, an
// early return) rolls the work back. Creates the database folder if missing.
DbUnit get_db(const QString &db_path = DB_PATH());

// The same as a call: runs work(connection) as one unit, commits when work returns normally,
// and returns its result; when work throws, the unit is rolled back and the exception goes on.
template <typename Work>
requires std::invocable<Work, DbConnection &>
auto get_db(const QString &db_path, Work &&work)
{
    DbUnit unit(db_path);
    if constexpr (std::is_void_v<std::invoke_result_t<Work, DbConnection &>>) {
        std::forward<Work>(work)(static_cast<DbConnection &>(unit));
        unit.commit();
    } else {
        auto result = std::forward<Work>(work)(static_cast<DbConnection &>(unit));
        unit.commit();
        return result;
    }
}

template <typename Work>
requires std::invocable<Work, DbConnection &>
auto get_db(Work &&work)
{
    return get_db(DB_PATH(), std::forward<Work>(work));
}

// Busy timeouts of the connections that other parts open themselves.
inline constexpr int WORKER_BUSY_TIMEOUT_MS = 10000;  // scanner, AcoustID, synchronisation
inline constexpr int SHORT_BUSY_TIMEOUT_MS = 5000;    // BPM worker, listings, dialogs

// A plain connection as the scanner, the workers, the synchronisation and the dialogs use
// it: foreign keys not enforced, nothing committed until commit() is called.
//   scanner, AcoustID worker, synchronisation, linked-list pull: WORKER_BUSY_TIMEOUT_MS, wal
//   library BPM worker:                                           SHORT_BUSY_TIMEOUT_MS, wal
//   library listing, scan start, library manager, playlist restore, linked-list push,
//   shared-list import:                                           SHORT_BUSY_TIMEOUT_MS, no wal
DbConnection open_db(const QString &db_path, int busy_timeout_ms, bool wal);

// Creates the tables, indexes and default dance levels that are missing; leaves existing
// ones as they are. Throws on failure.
void init_db(const QString &db_path = DB_PATH());

// The place of a level among the levels every database starts with (its sort_order), by
// its stored name, case ignored; a level of the user's own sorts after them (1000).
int default_level_rank(const QString &name);

// community_alt_dances is not part of init_db; its users create it before first use.
void ensure_community_alt_dances(DbConnection &db);

#include "local/dances_ops.h"
#include "local/folder_rule.h"
#include "local/lists_ops.h"
#include "local/songs_ops.h"
