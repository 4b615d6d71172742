#include "local/sync_pull_ops.h"

#include "core/json_id.h"
#include "local/dances_ops.h"
#include "local/db/local_db.h"
#include "local/lists_ops.h"
#include "local/songs_ops.h"
#include "local/tags/tag_reader.h"
#include "local/unsent_changes.h"
#include "translations/translations.h"

#include <QHash>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QSet>

#include <optional>

Q_LOGGING_CATEGORY(lcSyncPull, "local.sync_pull_ops")

namespace {

// A missing or null field reads as empty text; a number (a server that keys by integers)
// reads as its digits. Text is cut as the tag reader cuts it: a 10 MB title would stall
// every list that shows it.
QString text(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isString())
        return capped_text(value.toString());
    if (value.isDouble())
        return QString::number(value.toInteger());
    return {};
}

// A server's identifier, by text or by number alike.
QString id_of(const QJsonObject &object, const char *key)
{
    return json_id::text(object.value(QLatin1String(key)));
}

// The workshop mark: a JSON flag, or 0/1 from a server that stores it as a number.
bool flag(const QJsonValue &value)
{
    return value.isBool() ? value.toBool() : value.isDouble() && value.toDouble() != 0;
}

qint64 number(const QJsonObject &object, const char *key, qint64 fallback = 0)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isDouble() ? value.toInteger(fallback) : fallback;
}

QJsonArray array(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toArray();
}

QVariant text_or_null(const QString &value)
{
    return value.isEmpty() ? QVariant() : QVariant(value);
}

// The first dance with this name (NOCASE) and exactly this choreographer.
QVariant find_dance(DbConnection &db, const QString &name, const QString &choreographer)
{
    return db.query_value(QStringLiteral("SELECT id FROM dances WHERE name = ? COLLATE NOCASE "
                                         "AND choreographer = ? ORDER BY id LIMIT 1"),
                          {name, choreographer});
}

void merge_dances(DbConnection &db, const QJsonArray &dances)
{
    for (const QJsonValue &value : dances) {
        const QJsonObject dance = value.toObject();
        const QString name = text(dance, "name");
        if (name.isEmpty())
            continue;
        const QString choreographer = text(dance, "choreographer");
        const QString video = text(dance, "video_url");
        const QString stepsheet = text(dance, "stepsheet_url");
        const QVariant id = find_dance(db, name, choreographer);
        if (id.isValid()) {
            // What the user filled in here wins; the server only fills gaps.
            db.execute(
                QStringLiteral("UPDATE dances SET "
                               "video_url = CASE WHEN video_url = '' THEN ? ELSE video_url END, "
                               "stepsheet_url = CASE WHEN stepsheet_url = '' THEN ? "
                               "ELSE stepsheet_url END WHERE id = ?"),
                {video, stepsheet, id});
        } else {
            db.execute(QStringLiteral("INSERT OR IGNORE INTO dances (name, choreographer, "
                                      "video_url, stepsheet_url, notes, name_key, "
                                      "choreographer_key) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                       {name, choreographer, video, stepsheet, text(dance, "notes"),
                        dance_search_key(name), dance_search_key(choreographer)});
        }
    }
}

// Finds or makes the local song for a server's song entry. Within one merge it keeps the
// songs by acoustid in memory: that column has no index, and a pull of a whole catalogue
// into a database whose songs have other ids would scan the table once per entry.
class SongFinder {
public:
    SongFinder(DbConnection &db, bool remember) : _db(db), _remember(remember) {}

    QString find_or_create(const QString &server_song_id, const QString &title,
                           const QString &artist, const QString &mbid, const QString &acoustid,
                           int bpm, int duration_sec)
    {
        QVariant found;
        if (!server_song_id.isEmpty()) {
            found = _db.query_value(QStringLiteral("SELECT id FROM songs WHERE id = ?"),
                                    {server_song_id});
        }
        if (!found.isValid() && !mbid.isEmpty())
            found = _db.query_value(QStringLiteral("SELECT id FROM songs WHERE mbid = ?"), {mbid});
        if (!found.isValid() && !acoustid.isEmpty())
            found = _by_acoustid(acoustid);
        if (!found.isValid() && !title.isEmpty()) {
            found = _db.query_value(
                QStringLiteral("SELECT id FROM songs WHERE title = ? AND artist = ? LIMIT 1"),
                {title, artist});
        }
        if (found.isValid())
            return found.toString();

        const QString id = server_song_id.isEmpty() ? new_uuid() : server_song_id;
        _db.execute(
            QStringLiteral("INSERT INTO songs (id, title, artist, bpm, duration_sec, "
                           "mbid, acoustid, server_synced) VALUES (?, ?, ?, ?, ?, ?, ?, 1)"),
            {id, title, artist, bpm, duration_sec, text_or_null(mbid), text_or_null(acoustid)});
        // A later song is never the first with its acoustid when one was there before.
        if (_acoustids && !acoustid.isEmpty() && !_acoustids->contains(acoustid))
            _acoustids->insert(acoustid, id);
        qCInfo(lcSyncPull, "Pull: oprettet sang '%s' (%s)", qUtf8Printable(title),
               qUtf8Printable(id));
        return id;
    }

private:
    // The first song (in table order) with this acoustid.
    QVariant _by_acoustid(const QString &acoustid)
    {
        if (!_remember) {
            return _db.query_value(
                QStringLiteral("SELECT id FROM songs WHERE acoustid = ? LIMIT 1"), {acoustid});
        }
        if (!_acoustids) {
            _acoustids.emplace();
            DbStatement all = _db.prepare(QStringLiteral(
                "SELECT id, acoustid FROM songs WHERE acoustid IS NOT NULL AND acoustid <> '' "
                "ORDER BY rowid"));
            while (all.step()) {
                const QString key = all.text(1);
                if (!_acoustids->contains(key))
                    _acoustids->insert(key, all.text(0));
            }
        }
        const auto found = _acoustids->constFind(acoustid);
        return found == _acoustids->cend() ? QVariant() : QVariant(*found);
    }

    DbConnection &_db;
    bool _remember;
    std::optional<QHash<QString, QString>> _acoustids;
};

// What a list's old row at one position held that the server does not know: the alternative
// dance chosen for the evening and a file matched by hand.
struct KeptEntry {
    QString song_id;
    QString file_id;
    QString alt_dance_override;
};

QHash<qint64, KeptEntry> take_entries(DbConnection &db, const QString &playlist_id)
{
    QHash<qint64, KeptEntry> kept;
    const QList<DbRow> rows = db.query(
        QStringLiteral("SELECT position, song_id, file_id, alt_dance_override FROM playlist_songs "
                       "WHERE playlist_id = ?"),
        {playlist_id});
    for (const DbRow &row : rows) {
        kept.insert(row[0].toLongLong(), {row[1].toString(), row[2].toString(), row[3].toString()});
    }
    db.execute(QStringLiteral("DELETE FROM playlist_songs WHERE playlist_id = ?"), {playlist_id});
    return kept;
}

QVariant present_file_of(DbConnection &db, const QString &song_id)
{
    return db.query_value(
        QStringLiteral("SELECT id FROM files WHERE song_id = ? AND file_missing = 0 LIMIT 1"),
        {song_id});
}

bool file_present(DbConnection &db, const QString &file_id)
{
    return !file_id.isEmpty() &&
           db.query_value(QStringLiteral("SELECT 1 FROM files WHERE id = ? AND file_missing = 0"),
                          {file_id})
               .isValid();
}

// Writes the server's entries as the list's rows, numbered from 1 in the answer's order.
// find_song gives the local song of an entry, or empty for an entry that is left out (and
// takes no position). An entry at the same position with the same song as before keeps what
// only this machine knows about it.
template <typename FindSong>
void insert_entries(DbConnection &db, const QString &playlist_id, const QJsonArray &songs,
                    const QHash<qint64, KeptEntry> &kept, FindSong find_song)
{
    qint64 position = 1;
    for (const QJsonValue &value : songs) {
        const QJsonObject entry = value.toObject();
        const QString song_id = find_song(entry);
        if (song_id.isEmpty())
            continue;

        QString alt_dance_override;
        QVariant file;
        const auto old = kept.constFind(position);
        if (old != kept.constEnd() && old->song_id == song_id) {
            alt_dance_override = old->alt_dance_override;
            if (file_present(db, old->file_id))
                file = old->file_id;
        }
        if (!file.isValid())
            file = present_file_of(db, song_id);

        const QString status = text(entry, "status");
        db.execute(QStringLiteral(
                       "INSERT INTO playlist_songs (id, playlist_id, song_id, file_id, position, "
                       "status, is_workshop, dance_override, alt_dance_override) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {new_uuid(), playlist_id, song_id, file, position,
                    status.isEmpty() ? QStringLiteral("pending") : status,
                    flag(entry.value(QLatin1String("is_workshop"))) ? 1 : 0,
                    text(entry, "dance_override"), alt_dance_override});
        ++position;
    }
}

// The entries of a synchronisation's list: an entry without title and server id is left out.
void insert_synced_entries(DbConnection &db, SongFinder &songs_here, const QString &playlist_id,
                           const QJsonArray &songs, const QHash<qint64, KeptEntry> &kept,
                           bool with_details)
{
    insert_entries(db, playlist_id, songs, kept, [&](const QJsonObject &entry) {
        const QString title = text(entry, "title");
        const QString server_id = id_of(entry, "song_id");
        if (title.isEmpty() && server_id.isEmpty())
            return QString();
        return songs_here.find_or_create(server_id, title, text(entry, "artist"),
                                         text(entry, "mbid"), text(entry, "acoustid"),
                                         with_details ? int(number(entry, "bpm")) : 0,
                                         with_details ? int(number(entry, "duration_sec")) : 0);
    });
}

// The local song of a linked list's entry, by exact title and artist: one with a present
// file first, else the first one, else a new song without a file.
QString linked_song(DbConnection &db, const QString &title, const QString &artist)
{
    QVariant found = db.query_value(
        QStringLiteral("SELECT s.id FROM songs s WHERE s.title = ? AND s.artist = ? AND EXISTS "
                       "(SELECT 1 FROM files f WHERE f.song_id = s.id AND f.file_missing = 0) "
                       "ORDER BY s.rowid LIMIT 1"),
        {title, artist});
    if (!found.isValid()) {
        found = db.query_value(QStringLiteral("SELECT id FROM songs WHERE title = ? AND "
                                              "artist = ? ORDER BY rowid LIMIT 1"),
                               {title, artist});
    }
    if (found.isValid())
        return found.toString();
    const QString id = new_uuid();
    db.execute(QStringLiteral("INSERT INTO songs (id, title, artist) VALUES (?, ?, ?)"),
               {id, title, artist});
    qCInfo(lcSyncPull, "Linket liste: oprettet sang '%s' uden fil", qUtf8Printable(title));
    return id;
}

QString playlist_by_server_id(DbConnection &db, const QString &server_id)
{
    return db
        .query_value(QStringLiteral("SELECT id FROM playlists WHERE api_project_id = ?"),
                     {server_id})
        .toString();
}

// The list's entries as the answer gives them; none when `songs` is not an array, which says
// nothing about the list (only an explicit empty array empties it).
std::optional<QJsonArray> songs_of(const QJsonObject &list, const QString &name,
                                   sync_pull_ops::PullSummary &summary)
{
    const QJsonValue songs = list.value(QLatin1String("songs"));
    if (songs.isArray())
        return songs.toArray();
    qCWarning(lcSyncPull, "Pull: liste '%s' uden læsbar sangliste — beholdes som den er",
              qUtf8Printable(name));
    summary.unreadable << name;
    return std::nullopt;
}

// Whether the list holds a change the server has not had; the server's version then waits.
bool keeps_local(DbConnection &db, const QString &id, const QString &name,
                 sync_pull_ops::PullSummary &summary)
{
    if (id.isEmpty() || unsent_changes::count(db, id) == 0)
        return false;
    qCInfo(lcSyncPull,
           "Pull: liste '%s' har lokale ændringer, som serveren ikke har fået — "
           "beholdes til næste push",
           qUtf8Printable(name));
    summary.kept_local << name;
    return true;
}

void merge_own_playlists(DbConnection &db, SongFinder &songs_here, const QJsonArray &playlists,
                         sync_pull_ops::PullSummary &summary)
{
    // A list deleted here and known to the server waits for the push that deletes it there.
    QSet<QString> deleted;
    const QList<DbRow> rows =
        db.query(QStringLiteral("SELECT api_project_id FROM playlists WHERE is_deleted = 1 AND "
                                "api_project_id IS NOT NULL"));
    for (const DbRow &row : rows)
        deleted.insert(row[0].toString());

    for (const QJsonValue &value : playlists) {
        const QJsonObject list = value.toObject();
        const QString server_id = id_of(list, "server_id");
        const QString name = text(list, "name");
        if (server_id.isEmpty() || name.isEmpty() || deleted.contains(server_id))
            continue;
        const std::optional<QJsonArray> songs = songs_of(list, name, summary);
        QString id = playlist_by_server_id(db, server_id);
        if (!songs || keeps_local(db, id, name, summary))
            continue;
        const QString local_name = sync_pull_ops::list_name_from_server(name);
        if (!id.isEmpty()) {
            db.execute(QStringLiteral("UPDATE playlists SET name = ? WHERE id = ?"),
                       {local_name, id});
        } else {
            id = new_uuid();
            db.execute(QStringLiteral("INSERT INTO playlists (id, name, description, "
                                      "api_project_id, is_linked, server_permission) "
                                      "VALUES (?, ?, ?, ?, 1, 'edit')"),
                       {id, local_name, text(list, "description"), server_id});
        }
        const QHash<qint64, KeptEntry> kept = take_entries(db, id);
        qCInfo(lcSyncPull, "Pull: liste '%s' har %lld sange", qUtf8Printable(name),
               static_cast<long long>(songs->size()));
        insert_synced_entries(db, songs_here, id, *songs, kept, true);
    }
}

void merge_shared_playlists(DbConnection &db, SongFinder &songs_here, const QJsonArray &playlists,
                            sync_pull_ops::PullSummary &summary)
{
    for (const QJsonValue &value : playlists) {
        const QJsonObject list = value.toObject();
        const QString server_id = id_of(list, "server_id");
        const QString name = text(list, "name");
        if (server_id.isEmpty() || name.isEmpty())
            continue;
        const std::optional<QJsonArray> songs = songs_of(list, name, summary);
        QString id = playlist_by_server_id(db, server_id);
        if (!songs || keeps_local(db, id, name, summary))
            continue;
        // The right the owner gave; a service that names none (or one unknown here) gives
        // the least.
        QString permission = text(list, "permission");
        if (permission != QLatin1String("edit") && permission != QLatin1String("copy"))
            permission = QStringLiteral("view");
        QHash<qint64, KeptEntry> kept;
        if (!id.isEmpty()) {
            // The name the list got when it first arrived stays, as does a deletion here; the
            // right follows the owner's.
            kept = take_entries(db, id);
            db.execute(QStringLiteral("UPDATE playlists SET server_permission = ? WHERE id = ?"),
                       {permission, id});
        } else {
            QString owner = text(list, "owner");
            if (owner.isEmpty())
                owner = QStringLiteral("?");
            id = new_uuid();
            db.execute(
                QStringLiteral("INSERT INTO playlists (id, name, description, "
                               "api_project_id, is_linked, server_permission) "
                               "VALUES (?, ?, '', ?, 1, ?)"),
                {id,
                 sync_pull_ops::list_name_from_server(QStringLiteral("%1 (%2)").arg(name, owner)),
                 server_id, permission});
        }
        insert_synced_entries(db, songs_here, id, *songs, kept, false);
    }
}

QVariant community_song(DbConnection &db, const QString &mbid, const QString &title,
                        const QString &artist)
{
    if (!mbid.isEmpty()) {
        const QVariant id =
            db.query_value(QStringLiteral("SELECT id FROM songs WHERE mbid = ? LIMIT 1"), {mbid});
        if (id.isValid())
            return id;
    }
    if (!title.isEmpty()) {
        return db.query_value(
            QStringLiteral("SELECT id FROM songs WHERE title = ? AND artist = ? LIMIT 1"),
            {title, artist});
    }
    return {};
}

void merge_community_alts(DbConnection &db, const QJsonArray &alts)
{
    ensure_community_alt_dances(db);
    for (const QJsonValue &value : alts) {
        const QJsonObject alt = value.toObject();
        const QString dance_name = text(alt, "dance_name");
        if (dance_name.isEmpty())
            continue;
        const QVariant song = community_song(db, text(alt, "song_mbid"), text(alt, "song_title"),
                                             text(alt, "song_artist"));
        if (!song.isValid())
            continue;
        QVariant dance = db.query_value(
            QStringLiteral(
                "SELECT id FROM dances WHERE name = ? COLLATE NOCASE ORDER BY id LIMIT 1"),
            {dance_name});
        if (!dance.isValid()) {
            if (db.execute(
                    QStringLiteral("INSERT OR IGNORE INTO dances (name, name_key) VALUES (?, ?)"),
                    {dance_name, dance_search_key(dance_name)}) == 0)
                continue;
            dance = db.last_insert_id();
        }
        const QJsonValue my_rating = alt.value(QLatin1String("my_rating"));
        // Only a rating the server has replaces the one given here.
        db.execute(QStringLiteral(
                       "INSERT INTO community_alt_dances (id, song_id, dance_id, avg_rating, "
                       "rating_count, my_rating) VALUES (?, ?, ?, ?, ?, ?) "
                       "ON CONFLICT (song_id, dance_id) DO UPDATE SET "
                       "avg_rating = excluded.avg_rating, rating_count = excluded.rating_count, "
                       "my_rating = COALESCE(excluded.my_rating, my_rating)"),
                   {new_uuid(), song, dance, alt.value(QLatin1String("avg_rating")).toDouble(),
                    number(alt, "rating_count"),
                    my_rating.isDouble() ? QVariant(my_rating.toInteger()) : QVariant()});
    }
}

void merge_song_tags(DbConnection &db, const QJsonArray &tags)
{
    for (const QJsonValue &value : tags) {
        const QJsonObject tag = value.toObject();
        const QString song_id = id_of(tag, "song_id");
        const QString dance_name = text(tag, "dance_name");
        if (song_id.isEmpty() || dance_name.isEmpty())
            continue;
        // A song not yet keyed by its server id gets its tags with a later pull.
        if (!db.query_value(QStringLiteral("SELECT 1 FROM songs WHERE id = ?"), {song_id})
                 .isValid())
            continue;
        const QString choreographer = text(tag, "choreographer");
        QVariant dance = find_dance(db, dance_name, choreographer);
        if (!dance.isValid()) {
            db.execute(QStringLiteral("INSERT INTO dances (name, choreographer, name_key, "
                                      "choreographer_key) VALUES (?, ?, ?, ?)"),
                       {dance_name, choreographer, dance_search_key(dance_name),
                        dance_search_key(choreographer)});
            dance = db.last_insert_id();
        }
        db.execute(QStringLiteral("INSERT OR IGNORE INTO song_dances (id, song_id, dance_id, "
                                  "dance_order) VALUES (?, ?, ?, ?)"),
                   {new_uuid(), song_id, dance, number(tag, "dance_order", 1)});
    }
}

}  // namespace

namespace sync_pull_ops {

PullSummary apply_pull(const QJsonObject &answer, const QString &db_path)
{
    PullSummary summary;
    DbConnection db = open_db(db_path, WORKER_BUSY_TIMEOUT_MS, true);
    // The merge rewrites every list and looks up every song in one transaction; the default
    // 2 MB page cache would spill and re-read pages many times over.
    db.execute_script(QStringLiteral("PRAGMA cache_size = -65536"));
    try {
        db.begin_immediate();
        merge_dances(db, array(answer, "dances"));
        SongFinder songs_here(db, true);
        merge_own_playlists(db, songs_here, array(answer, "my_playlists"), summary);
        merge_shared_playlists(db, songs_here, array(answer, "shared"), summary);
        merge_community_alts(db, array(answer, "community_alts"));
        merge_song_tags(db, array(answer, "song_tags"));
        db.commit();
    } catch (...) {
        db.rollback();
        throw;
    }
    return summary;
}

bool apply_linked_playlist(const QString &playlist_id, const QJsonArray &songs,
                           const QString &db_path)
{
    DbConnection db = open_db(db_path, WORKER_BUSY_TIMEOUT_MS, true);
    try {
        db.begin_immediate();
        if (unsent_changes::count(db, playlist_id) > 0) {
            qCInfo(lcSyncPull, "Linket liste har lokale ændringer, som serveren ikke har fået; "
                               "serverens version bruges ikke");
            db.rollback();
            return false;
        }
        const QHash<qint64, KeptEntry> kept = take_entries(db, playlist_id);
        insert_entries(db, playlist_id, songs, kept, [&](const QJsonObject &entry) {
            const QString title = text(entry, "title");
            return title.isEmpty() ? QString() : linked_song(db, title, text(entry, "artist"));
        });
        db.commit();
    } catch (...) {
        db.rollback();
        throw;
    }
    return true;
}

QString list_name_from_server(const QString &name)
{
    // The working copy's rows are replaced by every autosave, and the push leaves it out.
    if (!is_reserved_playlist_name(name))
        return name;
    const QString shown =
        translations::_("sync.reserved_list_name", {{QStringLiteral("name"), name}});
    qCWarning(lcSyncPull, "Listen '%s' fra serveren har det reserverede navn og gemmes som '%s'",
              qUtf8Printable(name), qUtf8Printable(shown));
    return shown;
}

QString find_or_create_song_local(DbConnection &db, const QString &server_song_id,
                                  const QString &title, const QString &artist, const QString &mbid,
                                  const QString &acoustid, int bpm, int duration_sec)
{
    return SongFinder(db, false).find_or_create(server_song_id, title, artist, mbid, acoustid, bpm,
                                                duration_sec);
}

}  // namespace sync_pull_ops
