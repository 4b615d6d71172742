#pragma once

#include <QString>
#include <QStringList>

// Writes the running event's statuses into the rows of the named list the dance list is bound
// to: the status at index i goes to the row at position i + 1 (positions without a row are
// skipped), all in one transaction. Returns the list's server identifier, empty when the list
// never reached the server or does not exist. Throws DbError on a database failure.
QString write_event_statuses(const QString &playlist_id, const QStringList &statuses,
                             const QString &db_path);
