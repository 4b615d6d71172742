#pragma once

#include <QString>
#include <QStringList>

#include <optional>

struct EventProgress;

// Writes the running event's statuses into the rows of the named list the dance list is bound
// to: the status at index i goes to the row at position i + 1 (positions without a row are
// skipped); with progress, the event's progress is stored in the same transaction, so the rows
// and the stored progress never tell two stories after a crash. An empty playlist_id (an
// unbound list) writes no rows. Returns the list's server identifier, empty when the list
// never reached the server, does not exist or there is none. Throws DbError on a database
// failure.
QString write_event_status(const QString &playlist_id, const QStringList &statuses,
                           const std::optional<EventProgress> &progress, const QString &db_path);
