/*
 * Stores dance lists, their entries and tags, and the progress of a running event in the SQL
 * database. The functions hold no state between calls: each opens its own DbUnit on db_path, and
 * the writing ones end with commit(), so an exception before that point leaves the tables as they
 * were. Lists live in playlists and their entries in playlist_songs, joined on playlist_id. The
 * autosaved list shares the playlists table, so the listing and tag queries filter out its name
 * and create_playlist refuses it. Event progress is two text rows of event_state, converted by the
 * helpers in event_state_text.
 */
#include "local/playlist_ops.h"

#include "local/catalog_ops.h"
#include "local/db/db_unit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <stdexcept>

namespace event_state_text {

// Statuses are stored as a JSON array with ", " between the elements.
QString statuses_to_json(const QStringList &statuses)
{
    QStringList elements;
    elements.reserve(statuses.size());
    for (const QString &status : statuses) {
        // QJsonDocument takes an array or an object at the top, not a bare string, so each status
        // is wrapped in an array of one and the two brackets are cut off again. Qt thus does the
        // quoting and escaping: the text a becomes ["a"], 5 bytes, and mid(1, 3) leaves "a". An
        // empty list gives [].
        const QByteArray one = QJsonDocument(QJsonArray{status}).toJson(QJsonDocument::Compact);
        elements << QString::fromUtf8(one.mid(1, one.size() - 2));
    }
    return QLatin1Char('[') + elements.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QStringList statuses_from_json(const QString &value)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(value.toUtf8(), &error);
    // Valid JSON of another shape, such as an object, is refused like broken JSON. The message
    // quotes at most 80 characters of the value.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw std::runtime_error(
            (QStringLiteral("Ugyldig event-status (statuses): ") + value.left(80)).toStdString());
    QStringList statuses;
    for (const QJsonValue &element : document.array()) {
        // One element that is not a string rejects the whole value; toString() would otherwise
        // turn it into an empty status without a word.
        if (!element.isString())
            throw std::runtime_error(
                (QStringLiteral("Ugyldig event-status (statuses): ") + value.left(80))
                    .toStdString());
        statuses << element.toString();
    }
    return statuses;
}

int index_from_text(const QString &value)
{
    // The pattern settles the form and toInt the range, and both must pass. " 7 " gives 7 and "-1"
    // is accepted, while "99999999999" fits the pattern but overflows int and throws.
    static const QRegularExpression DECIMAL(QStringLiteral("^\\s*[-+]?[0-9]+\\s*$"));
    bool ok = false;
    const int index = value.trimmed().toInt(&ok);
    if (!DECIMAL.match(value).hasMatch() || !ok)
        throw std::runtime_error(
            (QStringLiteral("Ugyldig event-status (current_idx): ") + value.left(80))
                .toStdString());
    return index;
}

}  // namespace event_state_text

using namespace event_state_text;

bool is_reserved_playlist_name(const QString &name)
{
    return name.trimmed().compare(QLatin1String(ACTIVE_PLAYLIST_NAME), Qt::CaseInsensitive) == 0;
}

QString unreserved_playlist_name(const QString &name)
{
    // The suffix is enough to make the name differ from the reserved one: " __AKTIV__ " becomes
    // "__AKTIV__ (2)". Other names come back untouched, outer spaces included.
    return is_reserved_playlist_name(name) ? name.trimmed() + QStringLiteral(" (2)") : name;
}

QString create_playlist(const QString &name, const QString &description, const QString &tags,
                        const QString &db_path)
{
    // Checked before the database is opened, so a refused name touches nothing.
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
    // Parameters are numbered from 1, but the result columns below from 0, in the order of the
    // SELECT; a change to that list must be followed here.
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
        // A given position is stored as it is; the entries already there are not moved.
        at = *position;
    } else {
        // MAX over no rows is NULL, which COALESCE turns into 0, so the first entry gets position
        // 1; after a last position of 7 the next is 8.
        at = db.query_value(QStringLiteral("SELECT COALESCE(MAX(position), 0) + 1 "
                                           "FROM playlist_songs WHERE playlist_id = ?"),
                            {playlist_id})
                 .toInt();
    }
    const QString id = new_uuid();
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
        // "Vals, tango,,VALS" yields vals and tango: lower-casing before the insert merges
        // spellings, and empty pieces are dropped.
        for (const QString &piece : statement.text(0).split(QLatin1Char(','))) {
            const QString tag = piece.trimmed().toLower();
            if (!tag.isEmpty())
                tags.insert(tag);
        }
    }
    QStringList sorted(tags.begin(), tags.end());
    // QSet has no fixed order, so the sort is what makes the result the same from call to call.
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
    // Replaces the whole tag text as given; trimming and lower-casing happen when
    // get_all_playlist_tags reads it.
    db.execute(QStringLiteral("UPDATE playlists SET tags = ? WHERE id = ?"), {tags, playlist_id});
    db.commit();
}

void save_event_state(int current_idx, const QStringList &statuses, const QString &db_path)
{
    DbUnit db(db_path);
    // Both rows are written before the single commit, so a reader sees the old pair or the new
    // one.
    db.execute(QStringLiteral("INSERT OR REPLACE INTO event_state (key, value) VALUES (?, ?)"),
               {QStringLiteral("current_idx"), QString::number(current_idx)});
    db.execute(QStringLiteral("INSERT OR REPLACE INTO event_state (key, value) VALUES (?, ?)"),
               {QStringLiteral("statuses"), statuses_to_json(statuses)});
    db.commit();
}

std::optional<EventState> load_event_state(const QString &db_path)
{
    DbUnit db(db_path);
    // Both rows from one snapshot, so a save in between cannot pair an old index with new
    // statuses.
    db.begin();
    const QVariant index =
        db.query_value(QStringLiteral("SELECT value FROM event_state WHERE key = ?"),
                       {QStringLiteral("current_idx")});
    const QVariant statuses =
        db.query_value(QStringLiteral("SELECT value FROM event_state WHERE key = ?"),
                       {QStringLiteral("statuses")});
    if (!index.isValid() || !statuses.isValid())
        return std::nullopt;
    // A malformed value throws instead of counting as no saved state, so callers must handle both
    // outcomes.
    return EventState{index_from_text(index.toString()), statuses_from_json(statuses.toString())};
}

void clear_event_state(const QString &db_path)
{
    DbUnit db(db_path);
    // Only these two keys are removed; other rows of event_state stay. Afterwards load_event_state
    // returns nothing.
    db.execute(QStringLiteral("DELETE FROM event_state WHERE key IN (?, ?)"),
               {QStringLiteral("current_idx"), QStringLiteral("statuses")});
    db.commit();
}
