#include "local/sync_push_ops.h"

#include "core/json_id.h"
#include "local/db/local_db.h"
#include "local/entries_ops.h"
#include "local/lists_ops.h"
#include "local/unsent_changes.h"
#include "translations/tables.h"
#include "translations/translations.h"

#include <QJsonArray>

#include <sqlite3.h>

#include <stdexcept>

namespace {

DbConnection open_sync_db(const QString &db_path)
{
    DbConnection db = open_db(db_path, WORKER_BUSY_TIMEOUT_MS, true);
    // A run touches every song, its files, tags and entries in one transaction; with the
    // default 2 MB page cache SQLite writes pages out and reads them back many times over.
    db.execute_script(QStringLiteral("PRAGMA cache_size = -65536"));
    return db;
}

// Null text columns go out as empty text, null numbers as 0 (QString() from a NULL column
// already serialises as "", but say it).
QJsonValue text_of(const DbStatement &row, int column)
{
    return row.is_null(column) ? QString() : row.text(column);
}

qint64 integer_of(const DbStatement &row, int column)
{
    return row.is_null(column) ? 0 : row.integer(column);
}

QJsonArray read_songs(DbConnection &db, QJsonArray &song_ids)
{
    // A song with several present files is one song.
    DbStatement query = db.prepare(QStringLiteral(
        "SELECT s.id, s.title, s.artist, s.album, s.bpm, s.duration_sec, s.mbid, s.acoustid "
        "FROM songs s WHERE EXISTS "
        "(SELECT 1 FROM files f WHERE f.song_id = s.id AND f.file_missing = 0)"));
    QJsonArray songs;
    while (query.step()) {
        const QJsonValue id = text_of(query, 0);
        songs.append(QJsonObject{{QStringLiteral("local_id"), id},
                                 {QStringLiteral("title"), text_of(query, 1)},
                                 {QStringLiteral("artist"), text_of(query, 2)},
                                 {QStringLiteral("album"), text_of(query, 3)},
                                 {QStringLiteral("bpm"), integer_of(query, 4)},
                                 {QStringLiteral("duration_sec"), integer_of(query, 5)},
                                 {QStringLiteral("mbid"), text_of(query, 6)},
                                 {QStringLiteral("acoustid"), text_of(query, 7)}});
        song_ids.append(id);
    }
    return songs;
}

QJsonArray read_dances(DbConnection &db)
{
    DbStatement query = db.prepare(
        QStringLiteral("SELECT d.name, l.name, d.choreographer, d.video_url, d.stepsheet_url, "
                       "d.notes FROM dances d LEFT JOIN dance_levels l ON l.id = d.level_id"));
    QJsonArray dances;
    while (query.step()) {
        dances.append(QJsonObject{{QStringLiteral("name"), text_of(query, 0)},
                                  {QStringLiteral("level_name"), text_of(query, 1)},
                                  {QStringLiteral("choreographer"), text_of(query, 2)},
                                  {QStringLiteral("video_url"), text_of(query, 3)},
                                  {QStringLiteral("stepsheet_url"), text_of(query, 4)},
                                  {QStringLiteral("notes"), text_of(query, 5)}});
    }
    return dances;
}

// Tags go out for every song, also one without a file here: the server may know it.
QJsonArray read_song_dances(DbConnection &db)
{
    DbStatement query = db.prepare(QStringLiteral(
        "SELECT sd.song_id, d.name, l.name, sd.dance_order FROM song_dances sd "
        "JOIN dances d ON d.id = sd.dance_id LEFT JOIN dance_levels l ON l.id = d.level_id"));
    QJsonArray tags;
    while (query.step()) {
        tags.append(QJsonObject{{QStringLiteral("song_local_id"), text_of(query, 0)},
                                {QStringLiteral("dance_name"), text_of(query, 1)},
                                {QStringLiteral("level_name"), text_of(query, 2)},
                                {QStringLiteral("dance_order"), integer_of(query, 3)}});
    }
    return tags;
}

QJsonArray read_song_alts(DbConnection &db)
{
    DbStatement query = db.prepare(QStringLiteral(
        "SELECT a.song_id, d.name, l.name, a.note, a.user_rating FROM song_alt_dances a "
        "JOIN dances d ON d.id = a.dance_id LEFT JOIN dance_levels l ON l.id = d.level_id"));
    QJsonArray alts;
    while (query.step()) {
        // A rating outside the stars (0 from an old version) is no rating.
        const qint64 rating = integer_of(query, 4);
        alts.append(QJsonObject{
            {QStringLiteral("song_local_id"), text_of(query, 0)},
            {QStringLiteral("dance_name"), text_of(query, 1)},
            {QStringLiteral("level_name"), text_of(query, 2)},
            {QStringLiteral("note"), text_of(query, 3)},
            {QStringLiteral("user_rating"),
             rating >= 1 && rating <= 5 ? QJsonValue(rating) : QJsonValue(QJsonValue::Null)}});
    }
    return alts;
}

// The name a list has on the server. One the server calls "__aktiv__" is kept here as
// "__aktiv__ (fra serveren)", since the working copy has that name; it goes back under the
// server's own name, whichever language it was stored in, or the push would rename it there.
QString name_on_server(const QString &name)
{
    for (const translations::Table *table :
         {&translations::danish_table(), &translations::english_table()}) {
        for (const auto &[key, value] : *table) {
            if (qstrcmp(key, "sync.reserved_list_name") != 0)
                continue;
            const QString pattern = QString::fromUtf8(value);
            const qsizetype at = pattern.indexOf(QLatin1String("{name}"));
            if (at < 0)
                break;
            const QString before = pattern.left(at);
            const QString after = pattern.mid(at + 6);
            if (name.size() > before.size() + after.size() && name.startsWith(before) &&
                name.endsWith(after)) {
                const QString own =
                    name.mid(before.size(), name.size() - before.size() - after.size());
                if (is_reserved_playlist_name(own))
                    return own;
            }
            break;
        }
    }
    return name;
}

// Lists the user may not change on the server (linked lists shared for viewing or copying)
// are neither sent nor reported deleted: they would go out under their owner's server id.
const QString PUSHABLE = QStringLiteral("(p.is_linked = 0 OR p.server_permission = 'edit')");

QJsonArray read_playlists(DbConnection &db, QHash<QString, qint64> *unsent = nullptr)
{
    DbStatement lists = db.prepare(
        QStringLiteral("SELECT p.id, p.api_project_id, p.name, p.description, p.tags, "
                       "p.unsent_changes FROM playlists p WHERE p.name <> ? AND p.is_deleted = 0 "
                       "AND ") +
        PUSHABLE);
    lists.bind(1, QString::fromUtf8(ACTIVE_PLAYLIST_NAME));
    DbStatement entries = db.prepare(QStringLiteral(
        "SELECT ps.song_id, s.title, s.artist, ps.position, ps.status, ps.is_workshop, "
        "ps.dance_override FROM playlist_songs ps JOIN songs s ON s.id = ps.song_id "
        "WHERE ps.playlist_id = ? ORDER BY ps.position"));
    QJsonArray playlists;
    while (lists.step()) {
        const QString id = lists.text(0);
        const QString server_id = lists.is_null(1) ? QString() : lists.text(1);
        if (unsent && integer_of(lists, 5) > 0)
            unsent->insert(id, integer_of(lists, 5));
        QJsonArray songs;
        entries.reset();
        entries.bind(1, id);
        while (entries.step()) {
            const qint64 position = integer_of(entries, 3);
            const QString status = entries.is_null(4) ? QString() : entries.text(4);
            songs.append(QJsonObject{
                {QStringLiteral("song_local_id"), text_of(entries, 0)},
                {QStringLiteral("song_title"), text_of(entries, 1)},
                {QStringLiteral("song_artist"), text_of(entries, 2)},
                {QStringLiteral("position"), position == 0 ? 1 : position},
                {QStringLiteral("status"), status.isEmpty() ? QStringLiteral("pending") : status},
                {QStringLiteral("is_workshop"), integer_of(entries, 5) != 0},
                {QStringLiteral("dance_override"), text_of(entries, 6)}});
        }
        playlists.append(
            QJsonObject{{QStringLiteral("local_id"), server_id.isEmpty() ? id : server_id},
                        {QStringLiteral("name"),
                         server_id.isEmpty() ? lists.text(2) : name_on_server(lists.text(2))},
                        {QStringLiteral("description"), text_of(lists, 3)},
                        {QStringLiteral("tags"), text_of(lists, 4)},
                        {QStringLiteral("visibility"), QStringLiteral("private")},
                        {QStringLiteral("songs"), songs}});
    }
    return playlists;
}

QJsonArray read_deleted_playlists(DbConnection &db)
{
    DbStatement query =
        db.prepare(QStringLiteral("SELECT p.api_project_id FROM playlists p WHERE p.is_deleted = 1 "
                                  "AND p.api_project_id IS NOT NULL AND p.api_project_id <> '' "
                                  "AND ") +
                   PUSHABLE);
    QJsonArray ids;
    while (query.step())
        ids.append(query.text(0));
    return ids;
}

bool table_exists(DbConnection &db, const QString &name)
{
    return db
        .query_value(
            QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"), {name})
        .isValid();
}

// Gives the lists that the push sent as local_id their server id. A map that would give
// one server id to two local lists (two it names, or one it names and one that already has
// the id) breaks the unique server id, and with it every later run: such an answer is
// refused with the lists' names, and the caller's transaction is rolled back.
void set_list_server_id(DbConnection &db, const QString &local_id, const QString &server_id)
{
    try {
        db.execute(QStringLiteral("UPDATE playlists SET api_project_id = ? "
                                  "WHERE id = ? OR api_project_id = ?"),
                   {server_id, local_id, local_id});
    } catch (const DbError &error) {
        if ((error.code() & 0xff) != SQLITE_CONSTRAINT)
            throw;
        QStringList names;
        const QList<DbRow> rows = db.query(
            QStringLiteral("SELECT name FROM playlists WHERE id = ? OR api_project_id = ? OR "
                           "api_project_id = ? ORDER BY name"),
            {local_id, local_id, server_id});
        for (const DbRow &row : rows)
            names << QLatin1Char('\'') + row[0].toString() + QLatin1Char('\'');
        throw std::runtime_error(
            translations::_("sync.duplicate_list_id",
                            {{QStringLiteral("names"), names.join(QStringLiteral(", "))},
                             {QStringLiteral("id"), server_id}})
                .toStdString());
    }
}

}  // namespace

namespace sync_push_ops {

LinkedPlaylistSongs linked_playlist_songs(const QString &playlist_id, const QString &db_path)
{
    DbConnection db = open_db(db_path, SHORT_BUSY_TIMEOUT_MS, false);
    db.begin();
    LinkedPlaylistSongs list;
    list.server_id =
        db.query_value(QStringLiteral("SELECT api_project_id FROM playlists WHERE id = ?"),
                       {playlist_id})
            .toString();
    list.unsent = unsent_changes::count(db, playlist_id);
    DbStatement rows = db.prepare(QStringLiteral(
        "SELECT s.title, s.artist, ps.position, ps.status, ps.is_workshop, ps.dance_override "
        "FROM playlist_songs ps JOIN songs s ON s.id = ps.song_id WHERE ps.playlist_id = ? "
        "ORDER BY ps.position"));
    rows.bind(1, playlist_id);
    while (rows.step()) {
        const QString status = rows.is_null(3) ? QString() : rows.text(3);
        list.songs.append(QJsonObject{
            {QStringLiteral("title"), text_of(rows, 0)},
            {QStringLiteral("artist"), text_of(rows, 1)},
            {QStringLiteral("position"), integer_of(rows, 2)},
            {QStringLiteral("status"), status.isEmpty() ? QStringLiteral("pending") : status},
            {QStringLiteral("is_workshop"), integer_of(rows, 4) != 0},
            {QStringLiteral("dance_override"), text_of(rows, 5)},
        });
    }
    db.rollback();
    return list;
}

void linked_playlist_sent(const QString &playlist_id, qint64 unsent, const QString &db_path)
{
    if (unsent <= 0)
        return;
    DbConnection db = open_db(db_path, SHORT_BUSY_TIMEOUT_MS, false);
    db.begin_immediate();
    unsent_changes::clear(db, playlist_id, unsent);
    db.commit();
}

QJsonObject build_push_payload(const QString &db_path)
{
    return build_push(db_path).body;
}

PushBody build_push(const QString &db_path)
{
    DbConnection db = open_sync_db(db_path);
    // One snapshot, so a list and its entries agree with the songs sent beside them.
    db.begin();
    QJsonArray song_ids;
    PushBody push;
    QJsonObject &body = push.body;
    body.insert(QStringLiteral("songs"), read_songs(db, song_ids));
    body.insert(QStringLiteral("dances"), read_dances(db));
    body.insert(QStringLiteral("song_dances"), read_song_dances(db));
    body.insert(QStringLiteral("song_alts"), read_song_alts(db));
    body.insert(QStringLiteral("playlists"), read_playlists(db, &push.unsent));
    body.insert(QStringLiteral("deleted_playlists"), read_deleted_playlists(db));
    body.insert(QStringLiteral("songs_with_dances_synced"), song_ids);
    db.rollback();
    return push;
}

QHash<QString, QString> save_server_ids(const QJsonObject &song_id_map,
                                        const QJsonObject &playlist_id_map,
                                        const QHash<QString, qint64> &sent, const QString &db_path)
{
    QHash<QString, QString> applied;
    if (song_id_map.isEmpty() && playlist_id_map.isEmpty() && sent.isEmpty())
        return applied;
    DbConnection db = open_sync_db(db_path);
    db.begin_immediate();
    // Community alternatives belong to the song as much as its own tags do.
    const bool community = table_exists(db, QStringLiteral("community_alt_dances"));
    for (auto pair = song_id_map.constBegin(); pair != song_id_map.constEnd(); ++pair) {
        const QString local_id = pair.key();
        const QString server_id = json_id::text(pair.value());
        if (server_id.isEmpty() || server_id == local_id)
            continue;
        const bool taken =
            db.query_value(QStringLiteral("SELECT 1 FROM songs WHERE id = ?"), {server_id})
                .isValid();
        if (taken) {
            db.execute(QStringLiteral("UPDATE songs SET server_synced = 1 WHERE id = ?"),
                       {local_id});
            continue;
        }
        if (db.execute(QStringLiteral("UPDATE songs SET id = ?, server_synced = 1 WHERE id = ?"),
                       {server_id, local_id}) == 0)
            continue;  // no such song here (any more): nothing refers to it either
        const QVariantList ids{server_id, local_id};
        db.execute(QStringLiteral("UPDATE files SET song_id = ? WHERE song_id = ?"), ids);
        db.execute(QStringLiteral("UPDATE playlist_songs SET song_id = ? WHERE song_id = ?"), ids);
        db.execute(QStringLiteral("UPDATE song_dances SET song_id = ? WHERE song_id = ?"), ids);
        db.execute(QStringLiteral("UPDATE song_alt_dances SET song_id = ? WHERE song_id = ?"), ids);
        db.execute(QStringLiteral("UPDATE song_adjustments SET song_id = ? WHERE song_id = ?"),
                   ids);
        if (community) {
            db.execute(
                QStringLiteral("UPDATE community_alt_dances SET song_id = ? WHERE song_id = ?"),
                ids);
        }
        applied.insert(local_id, server_id);
    }
    for (auto pair = playlist_id_map.constBegin(); pair != playlist_id_map.constEnd(); ++pair) {
        const QString server_id = json_id::text(pair.value());
        if (server_id.isEmpty())
            continue;
        set_list_server_id(db, pair.key(), server_id);
    }
    for (auto list = sent.constBegin(); list != sent.constEnd(); ++list)
        unsent_changes::clear(db, list.key(), list.value());
    // A player that read its dance list before this and saves it after finds its songs again.
    note_renamed_songs(db, applied);
    db.commit();
    return applied;
}

int purge_deleted_playlists(const QStringList &server_ids, const QString &db_path)
{
    if (server_ids.isEmpty())
        return 0;
    DbConnection db = open_sync_db(db_path);
    db.begin_immediate();
    int removed = 0;
    for (const QString &id : server_ids) {
        // The entries go with their list; references are not enforced on this connection.
        db.execute(QStringLiteral("DELETE FROM playlist_songs WHERE playlist_id IN "
                                  "(SELECT id FROM playlists WHERE is_deleted = 1 "
                                  "AND api_project_id = ?)"),
                   {id});
        removed += db.execute(
            QStringLiteral("DELETE FROM playlists WHERE is_deleted = 1 AND api_project_id = ?"),
            {id});
    }
    db.commit();
    return removed;
}

}  // namespace sync_push_ops
