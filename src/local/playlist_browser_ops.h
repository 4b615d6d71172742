#pragma once

#include "local/db/db_path.h"
#include "local/playlist_store_ops.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// What the playlist browser writes: a list saved under a name (new or overwritten) and a
// shared list imported from the server. Each is all or nothing where the user would lose
// rows otherwise.

// Saves the entries as a new list with the name and tags and returns its id. The list and
// every row (status, workshop mark and dance choices included) are written in one
// transaction, so a list never exists half-written. Entries without a song id write no
// row but keep their place in the numbering. A song or file that does not exist refuses
// the save (DbError) and nothing is written.
QString save_new_playlist(const QString &name, const QString &tags,
                          const QList<SavedEntry> &entries, const QString &db_path = DB_PATH());

// Replaces the rows of an existing list by the entries and, when tags is not empty, its
// tags; its name stays. All in one transaction: on any failure the old rows and tags are
// unchanged.
void overwrite_playlist(const QString &playlist_id, const QString &tags,
                        const QList<SavedEntry> &entries, const QString &db_path = DB_PATH());

// The outcome of importing a shared list.
struct SharedImport {
    QString playlist_id;
    QString name;
    int matched = 0;
    int total = 0;
};

// Imports a list as the server answered it ({"id", "name", "songs": [{"title", "artist",
// "position", "status"?, "is_workshop"?, "dance_override"?}]}) as a list linked to the
// server with the given permission. An existing local list with that server id keeps its
// name and permission and has its rows replaced; otherwise a new list is created (and
// stays, empty, when the rows fail). Each song takes the first local song with exactly its
// title and artist that has a present file; songs without one are left out. The rows are
// replaced in one transaction: a song without title, artist or position throws
// std::runtime_error and the list keeps the rows it had.
SharedImport import_shared_playlist(const QJsonObject &answer, const QString &permission,
                                    const QString &db_path = DB_PATH());
