/*
 * Creates, lists, tags, fills and soft-deletes the stored playlists, and turns a server's shared
 * list into a local one. A playlist is a row in playlists and its entries are rows in
 * playlist_songs, numbered by position. The row named ACTIVE_PLAYLIST_NAME is the working copy:
 * create_playlist and save_new_playlist refuse that name, and the listings leave it out. The
 * writers end their transactions with an explicit commit, so an exception on the way skips it.
 * Where entries are replaced, the old rows are deleted and the new ones inserted before the same
 * commit.
 */
#include "local/lists_ops.h"

#include "core/json_id.h"
#include "local/db/db_unit.h"
#include "local/db/local_db.h"
#include "local/songs_ops.h"
#include "local/sync_pull_ops.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QSet>
#include <algorithm>
#include <stdexcept>

namespace {

// Throws when the key is missing or holds something other than a text; an empty text passes. In
// the import this ends the loop before its commit.
QString required_text(const QJsonObject &song, const char *key)
{
    const QJsonValue value = song.value(QLatin1String(key));
    if (!value.isString())
        throw std::runtime_error(std::string("sang uden '") + key + "'");
    return value.toString();
}

// The server may send the workshop mark as a JSON flag or as 0/1.
bool is_set(const QJsonValue &value)
{
    // A missing value or a text gives 0 from toInt and so counts as not set.
    return value.isBool() ? value.toBool() : value.toInt() != 0;
}

}  // namespace

bool is_reserved_playlist_name(const QString &name)
{
    // Outer spaces and letter case are ignored, so a name that differs from the reserved one only
    // in these is reserved too.
    return name.trimmed().compare(QLatin1String(ACTIVE_PLAYLIST_NAME), Qt::CaseInsensitive) == 0;
}

QString unreserved_playlist_name(const QString &name)
{
    // Only a reserved name is trimmed and given the suffix; another name comes back unchanged, its
    // outer spaces included.
    return is_reserved_playlist_name(name) ? name.trimmed() + QStringLiteral(" (2)") : name;
}

QString create_playlist(const QString &name, const QString &description, const QString &tags,
                        const QString &db_path)
{
    // Checked before the database is opened, so a refused name leaves no trace there.
    if (is_reserved_playlist_name(name))
        throw std::invalid_argument("reserved playlist name");
    DbUnit db(db_path);
    const QString id = new_uuid();
    db.execute(
        QStringLiteral("INSERT INTO playlists (id, name, description, tags) VALUES (?, ?, ?, ?)"),
        {id, name, description, tags});
    db.commit();
    return id;
}

QList<PlaylistInfo> get_playlists(const QString &db_path)
{
    DbUnit db(db_path);
    // The outer join lists a playlist without entries with song_count 0.
    DbStatement statement = db.prepare(QStringLiteral(
        "SELECT p.id, p.name, p.description, p.tags, p.api_project_id, p.is_linked, "
        "       p.server_permission, p.is_deleted, p.created_at, COUNT(ps.id) AS song_count "
        "FROM playlists p LEFT JOIN playlist_songs ps ON ps.playlist_id = p.id "
        "WHERE p.name != ? AND p.is_deleted = 0 "
        "GROUP BY p.id ORDER BY p.created_at DESC"));
    // Parameters are numbered from 1, while the result columns read below are numbered from 0.
    statement.bind(1, QString::fromUtf8(ACTIVE_PLAYLIST_NAME));
    QList<PlaylistInfo> playlists;
    while (statement.step()) {
        PlaylistInfo info;
        info.id = statement.text(0);
        info.name = statement.text(1);
        info.description = statement.text(2);
        info.tags = statement.text(3);
        info.api_project_id = statement.text(4);
        info.is_linked = statement.integer(5) != 0;
        info.server_permission = statement.text(6);
        info.is_deleted = statement.integer(7) != 0;
        info.created_at = statement.text(8);
        info.song_count = int(statement.integer(9));
        playlists << info;
    }
    return playlists;
}

void delete_playlist(const QString &playlist_id, const QString &db_path)
{
    DbUnit db(db_path);
    // Only the flag is set: the row and its entries stay stored, and the queries that ask for
    // is_deleted = 0 no longer show the list.
    db.execute(QStringLiteral("UPDATE playlists SET is_deleted = 1 WHERE id = ?"), {playlist_id});
    db.commit();
}

QString add_song_to_playlist(const QString &playlist_id, const QString &song_id,
                             const QString &file_id, std::optional<int> position,
                             const QString &db_path)
{
    DbUnit db(db_path);
    // Two entries appended at once must not both take the same last position.
    db.begin_immediate();
    int at = 0;
    if (position) {
        // A given position is stored as it is; no existing entry is moved to make room for it.
        at = *position;
    } else {
        // One past the highest position, not the number of entries: positions 1, 2 and 5 give 6,
        // and an empty list gives 1.
        at = db.query_value(QStringLiteral("SELECT COALESCE(MAX(position), 0) + 1 "
                                           "FROM playlist_songs WHERE playlist_id = ?"),
                            {playlist_id})
                 .toInt();
    }
    const QString id = new_uuid();
    // An empty file_id is stored as NULL, so the entry names a song without a particular file.
    db.execute(QStringLiteral("INSERT INTO playlist_songs (id, playlist_id, song_id, file_id, "
                              "position) VALUES (?, ?, ?, ?, ?)"),
               {id, playlist_id, song_id, file_id.isEmpty() ? QVariant() : QVariant(file_id), at});
    db.commit();
    return id;
}

QStringList get_all_playlist_tags(const QString &db_path)
{
    DbUnit db(db_path);
    DbStatement statement =
        db.prepare(QStringLiteral("SELECT tags FROM playlists WHERE name != ? AND is_deleted = 0 "
                                  "AND tags != ''"));
    statement.bind(1, QString::fromUtf8(ACTIVE_PLAYLIST_NAME));
    QSet<QString> tags;
    while (statement.step()) {
        // The tags column holds a comma-separated text. Trimming and lower-casing before the set
        // merges spellings: "Vals, polka" and "vals,," together give polka and vals, and the empty
        // pieces are dropped.
        for (const QString &piece : statement.text(0).split(QLatin1Char(','))) {
            const QString tag = piece.trimmed().toLower();
            if (!tag.isEmpty())
                tags.insert(tag);
        }
    }
    // The set has no dependable order, so the tags are sorted to give the same list each time.
    QStringList sorted(tags.begin(), tags.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QStringList get_playlist_tags(const QString &db_path)
{
    return get_all_playlist_tags(db_path);
}

void update_playlist_tags(const QString &playlist_id, const QString &tags, const QString &db_path)
{
    DbUnit db(db_path);
    // Replaces the whole tag text rather than adding to it, so the caller passes the complete set;
    // an empty text clears it.
    db.execute(QStringLiteral("UPDATE playlists SET tags = ? WHERE id = ?"), {tags, playlist_id});
    db.commit();
}

QString save_new_playlist(const QString &name, const QString &tags,
                          const QList<SavedEntry> &entries, const QString &db_path)
{
    if (is_reserved_playlist_name(name))
        throw std::invalid_argument("reserved playlist name");
    auto db = get_db(db_path);
    db.begin_immediate();
    // The check runs inside the write transaction, so no other connection can remove a song
    // between the check and the insert. Throwing here comes before the playlist row is written.
    const QList<int> vanished = vanished_song_positions(db, entries);
    if (!vanished.isEmpty())
        throw VanishedSongsError(vanished);
    const QString id = new_uuid();
    db.execute(
        QStringLiteral("INSERT INTO playlists (id, name, description, tags) VALUES (?, ?, '', ?)"),
        {id, name, tags});
    insert_entry_rows(db, id, entries, VanishedRows::Refuse);
    db.commit();
    return id;
}

void overwrite_playlist(const QString &playlist_id, const QString &tags,
                        const QList<SavedEntry> &entries, const QString &db_path)
{
    auto db = get_db(db_path);
    db.begin_immediate();
    // Checked before the delete, so a list with vanished songs is refused while its old entries
    // are still in place.
    const QList<int> vanished = vanished_song_positions(db, entries);
    if (!vanished.isEmpty())
        throw VanishedSongsError(vanished);
    db.execute(QStringLiteral("DELETE FROM playlist_songs WHERE playlist_id = ?"), {playlist_id});
    // Empty tags mean "keep the stored ones", unlike in update_playlist_tags, where an empty text
    // clears them.
    if (!tags.isEmpty())
        db.execute(QStringLiteral("UPDATE playlists SET tags = ? WHERE id = ?"),
                   {tags, playlist_id});
    insert_entry_rows(db, playlist_id, entries, VanishedRows::Refuse);
    db.commit();
}

// Works in two transactions: the first finds or creates the playlist row by its server identifier,
// the second replaces its entries. If the second fails, a playlist created by the first remains,
// and a later import finds it by that identifier instead of making another. Throws
// std::runtime_error for a song without a title, artist or position of the right type.
SharedImport import_shared_playlist(const QJsonObject &answer, const QString &permission,
                                    const QString &db_path)
{
    SharedImport result;
    const QString server_id = json_id::text(answer.value(QLatin1String("id")));
    // A shared list may carry any name; the working copy's is not for it.
    result.name =
        sync_pull_ops::list_name_from_server(answer.value(QLatin1String("name")).toString());
    const QJsonArray songs = answer.value(QLatin1String("songs")).toArray();
    // total counts the songs the server sent and matched those found locally, so the difference is
    // the number left out.
    result.total = static_cast<int>(songs.size());

    {
        auto db = get_db(db_path);
        db.begin_immediate();
        const QVariant existing = db.query_value(
            QStringLiteral("SELECT id FROM playlists WHERE api_project_id = ?"), {server_id});
        if (existing.isValid()) {
            // An already known list keeps its stored name and permission; only its entries are
            // replaced below.
            result.playlist_id = existing.toString();
        } else {
            result.playlist_id = new_uuid();
            db.execute(QStringLiteral("INSERT INTO playlists (id, name, api_project_id, "
                                      "is_linked, server_permission) VALUES (?, ?, ?, 1, ?)"),
                       {result.playlist_id, result.name, server_id, permission});
        }
        db.commit();
    }

    // The old rows go only together with the new ones: a song that cannot be read leaves
    // the list as it was.
    auto db = get_db(db_path);
    db.begin_immediate();
    db.execute(QStringLiteral("DELETE FROM playlist_songs WHERE playlist_id = ?"),
               {result.playlist_id});
    DbStatement insert = db.prepare(QStringLiteral(
        "INSERT INTO playlist_songs (id, playlist_id, song_id, file_id, position, status, "
        "is_workshop, dance_override) VALUES (?, ?, ?, NULL, ?, ?, ?, ?)"));
    for (const QJsonValue &value : songs) {
        const QJsonObject song = value.toObject();
        const QString title = required_text(song, "title");
        const QString artist = required_text(song, "artist");
        const QJsonValue position = song.value(QLatin1String("position"));
        if (!position.isDouble())
            throw std::runtime_error("sang uden 'position'");
        // Title and artist must both match a song that has a present file. Of several such songs
        // the one with the lowest rowid is taken, so repeated imports choose alike.
        const QVariant song_id = db.query_value(
            QStringLiteral("SELECT s.id FROM songs s WHERE s.title = ? AND s.artist = ? "
                           "AND EXISTS (SELECT 1 FROM files f WHERE f.song_id = s.id "
                           "AND f.file_missing = 0) ORDER BY s.rowid LIMIT 1"),
            {title, artist});
        // A song not found here is left out without an error.
        if (!song_id.isValid())
            continue;
        const QString status = song.value(QLatin1String("status")).toString();
        insert.reset();
        // The server's position is kept, so a left-out song leaves a gap: with 1, 2 and 3 sent and
        // the second unmatched, the rows stand at 1 and 3. A missing or empty status becomes
        // "pending".
        insert.bind_all({new_uuid(), result.playlist_id, song_id,
                         static_cast<qlonglong>(position.toInteger()),
                         status.isEmpty() ? QStringLiteral("pending") : status,
                         is_set(song.value(QLatin1String("is_workshop"))) ? 1 : 0,
                         song.value(QLatin1String("dance_override")).toString()});
        insert.step();
        ++result.matched;
    }
    db.commit();
    return result;
}
