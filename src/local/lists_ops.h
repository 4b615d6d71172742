#pragma once

#include "local/db/db_path.h"
#include "local/db/db_records.h"
#include "local/entries_ops.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Saved dance lists: the named lists, their tags, their saves and the shared lists
// imported from the server. Each call is one unit of
// work of its own (get_db): committed when it returns, rolled back when it throws.

// The name of the autosaved current dance list; never listed.
inline constexpr char ACTIVE_PLAYLIST_NAME[] = "__aktiv__";
// Whether a list may not carry this name (spaces and capitals aside): it is the working
// copy's, and a list under it would be hidden and taken for the working copy.
bool is_reserved_playlist_name(const QString &name);
// The name a list from elsewhere (a shared list) gets in place of a reserved one.
QString unreserved_playlist_name(const QString &name);

// A new playlist (names need not be unique); returns its id. A reserved name is refused
// (std::invalid_argument).
QString create_playlist(const QString &name, const QString &description = QString(),
                        const QString &tags = QString(), const QString &db_path = DB_PATH());
// The lists shown to the user (not "__aktiv__", not deleted), newest first.
QList<PlaylistInfo> get_playlists(const QString &db_path = DB_PATH());
// Soft delete: the row and its entries stay until the server has been told.
void delete_playlist(const QString &playlist_id, const QString &db_path = DB_PATH());
// A new pending entry; without a position it goes after the last one. An empty file_id
// means no file. Refused (DbError) when the playlist, song or file does not exist.
QString add_song_to_playlist(const QString &playlist_id, const QString &song_id,
                             const QString &file_id = QString(),
                             std::optional<int> position = std::nullopt,
                             const QString &db_path = DB_PATH());
// Every distinct tag of the listed playlists, trimmed and lower-case, sorted.
QStringList get_all_playlist_tags(const QString &db_path = DB_PATH());
QStringList get_playlist_tags(const QString &db_path = DB_PATH());
void update_playlist_tags(const QString &playlist_id, const QString &tags,
                          const QString &db_path = DB_PATH());

// A list saved under a name (new or overwritten) and a shared list imported from the server. Each
// is all or nothing where the user would lose rows otherwise.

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
