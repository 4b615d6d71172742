#pragma once

#include <QString>

class DbConnection;

// Which lists hold a local change that has not reached the online service. Each list counts
// its changes in `unsent_changes`; a push remembers the count it sent and clears it only when
// no change came after, so an edit made while the push was on its way stays unsent. While a
// list has unsent changes, no server version is laid over it. All within the caller's
// transaction.
namespace unsent_changes {

// One more change of the list, when the user may change it on the server (a local list, or
// a linked one with the right to edit).
void mark(DbConnection &db, const QString &playlist_id);

// The list's count; 0 for a list with nothing unsent or no such list.
qint64 count(DbConnection &db, const QString &playlist_id);

// The server has received the list as it was when its count was `sent`.
void clear(DbConnection &db, const QString &playlist_id, qint64 sent);

}  // namespace unsent_changes
