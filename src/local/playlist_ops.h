#pragma once

#include "local/db/db_path.h"
#include "local/db/db_records.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Saved dance lists and the stored progress of a running event. Each call is one unit of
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

// The texts of the event_state rows, for every writer and reader of them.
namespace event_state_text {
// A JSON array with ", " between the elements.
QString statuses_to_json(const QStringList &statuses);
// Throw std::runtime_error for a malformed value (statuses that are not a JSON array of
// texts, an index that is not a decimal integer).
QStringList statuses_from_json(const QString &value);
int index_from_text(const QString &value);
}  // namespace event_state_text

// Event progress: the rows "current_idx" and "statuses" of event_state, valid only as a
// pair.
void save_event_state(int current_idx, const QStringList &statuses,
                      const QString &db_path = DB_PATH());
// Nothing when either row is missing. Throws std::runtime_error for a malformed value (an
// index that is not a decimal integer, statuses that are not a JSON array of texts).
std::optional<EventState> load_event_state(const QString &db_path = DB_PATH());
void clear_event_state(const QString &db_path = DB_PATH());
