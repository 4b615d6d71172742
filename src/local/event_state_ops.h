#pragma once

#include "local/db/db_path.h"

#include <QString>
#include <QStringList>

#include <optional>

class DbConnection;

// The stored progress of the running event: the rows "current_idx", "statuses" and
// "playlist_id" of event_state, and the statuses it gives the rows of the list it belongs to.
// Each call that takes a db_path is one unit of work that ends with an explicit commit.

// The texts of the event_state rows, for every writer and reader of them.
namespace event_state_text {
// A JSON array with ", " between the elements.
QString statuses_to_json(const QStringList &statuses);
// Throw std::runtime_error for a malformed value (statuses that are not a JSON array of
// texts, an index that is not a decimal integer).
QStringList statuses_from_json(const QString &value);
int index_from_text(const QString &value);
}  // namespace event_state_text

// The progress of a running event, with the id of the named list it belongs to (empty
// when the list was bound to none).
struct EventProgress {
    int current_idx = -1;
    QStringList statuses;
    QString playlist_id;

    bool operator==(const EventProgress &) const = default;
};

// Stored progress as read back. owner_known is false for progress written by an older
// version, which did not name its list.
struct StoredEventProgress {
    EventProgress progress;
    bool owner_known = false;
};

// Stores the progress (event_state rows "current_idx", "statuses" and "playlist_id").
void save_event_progress(const EventProgress &progress, const QString &db_path = DB_PATH());
// Nothing when "current_idx" or "statuses" is missing. Throws std::runtime_error for a
// malformed value.
std::optional<StoredEventProgress> load_event_progress(const QString &db_path = DB_PATH());
// Removes the stored progress, the list it belongs to included.
void clear_event_progress(const QString &db_path = DB_PATH());

// Stores the progress within a unit of work the caller commits, so it can go with other
// writes of the same moment.
void write_event_progress(DbConnection &db, const EventProgress &progress);

// Writes the running event's statuses into the rows of the named list the dance list is bound
// to: the status at index i goes to the row at position i + 1 (positions without a row are
// skipped); with progress, the event's progress is stored in the same transaction, so the rows
// and the stored progress never tell two stories after a crash. An empty playlist_id (an
// unbound list) writes no rows. Returns the list's server identifier, empty when the list
// never reached the server, does not exist or there is none. Throws DbError on a database
// failure.
QString write_event_status(const QString &playlist_id, const QStringList &statuses,
                           const std::optional<EventProgress> &progress,
                           const QString &db_path = DB_PATH());
