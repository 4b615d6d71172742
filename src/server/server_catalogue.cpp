/*
 * Merges a client's JSON catalogue into the database and reads a user's data back out. push()
 * checks shape and sizes first, then works in one transaction in a fixed order: songs, dances,
 * tags, alternatives, lists, deletions. The order matters: songs fill the maps from local to
 * server ids that tags, alternatives and list entries are resolved through, and dances fill the
 * choreographer lookup that tags use. Hashes and stored contents are loaded up front, so unchanged
 * songs, dances and tags cost no write. pull() builds its answer from the database section by
 * section.
 */
#include "server/server_catalogue.h"

#include "server/server_lists.h"
#include "server/server_store.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlQuery>

using server_lists::text;
using server_store::now_ms;
using server_store::Statement;

namespace server_catalogue {

namespace {

// The printable symbol U+241F, not the control character 0x1F that digest() joins with. It is part
// of every stored title_key, so changing it would stop existing rows from matching.
const QChar UNIT_SEPARATOR(0x241F);

// NFKC makes compatibility forms such as full-width letters equal, case folding drops case, and
// simplified() trims and collapses white space: "  Tush   PUSH " becomes "tush push". Results are
// stored as title_key, name_key and dance_key, so a change here would leave stored rows unmatched.
QString folded(const QString &text)
{
    return text.normalized(QString::NormalizationForm_KC).toCaseFolded().simplified();
}

// The separator keeps field borders in the hash: ("ab", "c") and ("a", "bc") differ. The order of
// the fields counts too. The hex text is only compared for equality with a stored content_hash.
QString digest(const QStringList &fields)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(fields.join(QChar(0x1F)).toUtf8(), QCryptographicHash::Sha1)
            .toHex());
}

// JSON numbers are doubles; the cast cuts the fraction, so 128.9 gives 128. A missing key or a
// value that is not a number gives 0.
qint64 integer(const QJsonObject &object, const char *key)
{
    return qint64(object.value(QLatin1String(key)).toDouble());
}

// A missing or null field counts as an empty list, so a client may leave sections out. Any other
// type that is not an array returns false and leaves *out untouched.
bool array_field(const QJsonObject &body, const char *key, QJsonArray *out)
{
    const QJsonValue value = body.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        *out = {};
        return true;
    }
    if (!value.isArray())
        return false;
    *out = value.toArray();
    return true;
}

// Column 0 becomes the key and column 1 the value. A repeated key keeps the last row read, so the
// first column has to identify a row.
QHash<QString, QString> pairs(const QString &sql, const QVariantList &params)
{
    QHash<QString, QString> map;
    QSqlQuery query = server_store::run(sql, params);
    while (query.next())
        map.insert(query.value(0).toString(), query.value(1).toString());
    return map;
}

}  // namespace

// An empty artist is accepted and leaves the separator at the end. A title of nothing but white
// space folds to empty and gives an empty key, which push() does not search by.
QString song_key(const QString &title, const QString &artist)
{
    const QString t = folded(title);
    if (t.isEmpty())
        return {};
    return t + UNIT_SEPARATOR + folded(artist);
}

// A malformed body gives 422 and an oversized one 413, both before anything is written. After that
// an unusable item is counted and passed over, and the rest is stored. Songs, dances, tags and
// alternatives are only added or updated: leaving one out of a push does not remove it.
HttpResponse push(const Caller &caller, const QByteArray &raw, const Limits &limits)
{
    // Text that is not valid JSON gives a null document, so isObject() turns away syntax errors
    // and top-level arrays alike.
    const QJsonDocument document = QJsonDocument::fromJson(raw);
    if (!document.isObject())
        return HttpResponse::detail(422, QStringLiteral("Ugyldig forespørgsel: ikke et objekt."));
    const QJsonObject body = document.object();
    QJsonArray songs, dances, tags, alts, playlists, deleted;
    if (!array_field(body, "songs", &songs) || !array_field(body, "dances", &dances) ||
        !array_field(body, "song_dances", &tags) || !array_field(body, "song_alts", &alts) ||
        !array_field(body, "playlists", &playlists) ||
        !array_field(body, "deleted_playlists", &deleted))
        return HttpResponse::detail(422, QStringLiteral("Ugyldig forespørgsel: et felt er ikke "
                                                        "en liste."));
    // Tags and alternatives share one limit: by default 150000 tags with 60000 alternatives make
    // 210000 and are refused. Dances are held against the same number on their own.
    if (songs.size() > limits.songs || tags.size() + alts.size() > limits.tags ||
        playlists.size() > limits.playlists || deleted.size() > limits.playlists ||
        dances.size() > limits.tags)
        return HttpResponse::detail(413, QStringLiteral("Kataloget er større, end serveren "
                                                        "tager imod."));

    // One counter for unusable songs, dances, tags, alternatives and lists together.
    int skipped = 0;
    // There is no early return between here and commit(); the loops below leave a bad item with
    // continue. A new return in between would have to consider what was already written.
    server_store::Transaction transaction;
    // One timestamp serves the whole push. Songs created together therefore share created_ms,
    // which is why the lookups below also order by id.
    const qint64 now = now_ms();
    // Two devices of one user push one after the other.
    server_store::run(QStringLiteral("UPDATE users SET sync_seq = sync_seq + 1 WHERE id = ?"),
                      {caller.id});

    // --- Songs ---------------------------------------------------------------------------
    QHash<QString, QString> aliases =
        pairs(QStringLiteral("SELECT local_id, song_id FROM song_aliases WHERE user_id = ?"),
              {caller.id});
    // Keyed by server song id. The hashes tell whether a song's details changed, and the keys
    // alone tell which songs the user already has.
    QHash<QString, QString> own =
        pairs(QStringLiteral("SELECT song_id, content_hash FROM user_songs WHERE user_id = ?"),
              {caller.id});
    // These statements are built once, outside the loop, and run again for each song that needs
    // them.
    Statement by_id(QStringLiteral("SELECT id FROM songs WHERE id = ?"));
    // Several recordings may carry the same mbid. The oldest wins, with the id as tie-break, so
    // the choice does not depend on the order in which rows come back.
    Statement by_mbid(
        QStringLiteral("SELECT id FROM songs WHERE mbid = ? ORDER BY created_ms, id LIMIT 1"));
    Statement by_acoustid(
        QStringLiteral("SELECT id FROM songs WHERE acoustid = ? ORDER BY created_ms, id LIMIT 1"));
    // Title and artist do not join two recordings whose MusicBrainz ids differ.
    Statement by_key(QStringLiteral("SELECT id FROM songs WHERE title_key = ? AND (mbid = '' OR "
                                    "? = '' OR mbid = ?) ORDER BY created_ms, id LIMIT 1"));
    // The shared row holds only what is needed to recognise a recording. Album, bpm and the like
    // go to the user's own row.
    Statement insert_song(QStringLiteral("INSERT INTO songs (id, mbid, acoustid, title_key, "
                                         "created_ms) VALUES (?, ?, ?, ?, ?)"));
    // Fills gaps and never overwrites, because the row is shared by all users. A row with an empty
    // mbid and acoustid A, pushed with M and B, ends as M and A.
    Statement fill_ids(QStringLiteral(
        "UPDATE songs SET mbid = CASE WHEN mbid = '' THEN ? ELSE mbid END, acoustid = CASE WHEN "
        "acoustid = '' THEN ? ELSE acoustid END WHERE id = ? AND (mbid = '' OR acoustid = '')"));
    Statement upsert_alias(QStringLiteral(
        "INSERT INTO song_aliases (user_id, local_id, song_id) VALUES (?, ?, ?) ON CONFLICT "
        "(user_id, local_id) DO UPDATE SET song_id = excluded.song_id"));
    // On conflict each detail is replaced by the pushed one, also by an empty value, so the latest
    // push wins for this user.
    Statement upsert_details(QStringLiteral(
        "INSERT INTO user_songs (user_id, song_id, title, artist, album, bpm, duration_sec, "
        "mbid, acoustid, content_hash, updated_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON "
        "CONFLICT (user_id, song_id) DO UPDATE SET title = excluded.title, artist = "
        "excluded.artist, album = excluded.album, bpm = excluded.bpm, duration_sec = "
        "excluded.duration_sec, mbid = excluded.mbid, acoustid = excluded.acoustid, "
        "content_hash = excluded.content_hash, updated_ms = excluded.updated_ms"));
    // Returns an empty string when there is no match. The query belongs to the statement and is
    // used again for the next key, so the id is copied out before finish() releases the result.
    const auto first_id = [](Statement &statement, const QString &key) {
        QSqlQuery &query = statement.exec({key});
        const QString id = query.next() ? query.value(0).toString() : QString();
        query.finish();
        return id;
    };

    // Holds the same pairs as mapped, as JSON for the answer. A local id pushed twice is one key,
    // so it counts once in songs_synced.
    QJsonObject song_map;
    QHash<QString, QString> mapped;  // local id -> server id, for this push's tags and entries
    for (const QJsonValue &value : std::as_const(songs)) {
        const QJsonObject song = value.toObject();
        const QString local_id = text(song, "local_id", 200);
        if (!value.isObject() || local_id.isEmpty()) {
            ++skipped;
            continue;
        }
        const QString title = text(song, "title");
        const QString artist = text(song, "artist");
        const QString mbid = text(song, "mbid", 100);
        const QString acoustid = text(song, "acoustid", 100);
        const QString key = song_key(title, artist);
        // Each step below runs only while id is still empty, so the first hit decides. An alias
        // from an earlier push comes first: a song whose title or mbid was corrected on the client
        // keeps its server id instead of moving to another recording.
        QString id = aliases.value(local_id);
        // The keys of own are server ids, so a hit here saves the database lookup of the next
        // step.
        if (id.isEmpty() && own.contains(local_id))
            id = local_id;
        if (id.isEmpty())
            id = first_id(by_id, local_id);
        if (id.isEmpty() && !mbid.isEmpty())
            id = first_id(by_mbid, mbid);
        if (id.isEmpty() && !acoustid.isEmpty())
            id = first_id(by_acoustid, acoustid);
        if (id.isEmpty() && !key.isEmpty()) {
            // The pushed mbid is bound twice, for the "is empty" and the "is equal" test. A song
            // pushed without an mbid may join any row with its key; one pushed with M joins a row
            // with M or with none, but not a row with N.
            QSqlQuery &query = by_key.exec({key, mbid, mbid});
            id = query.next() ? query.value(0).toString() : QString();
            query.finish();
        }
        // The key may be empty here. Such a song can later be found by alias, id, mbid or
        // acoustid, but not by title.
        if (id.isEmpty()) {
            id = server_store::new_id();
            insert_song.exec({id, mbid, acoustid, key, now});
        } else if (!mbid.isEmpty() || !acoustid.isEmpty()) {
            fill_ids.exec({mbid, acoustid, id});
        }
        // A local id that already is the server id needs no alias, and an alias that already
        // points to this song is not written again. The map is updated too, so the same local id
        // later in this push finds this song.
        if (local_id != id && aliases.value(local_id) != id) {
            upsert_alias.exec({caller.id, local_id, id});
            aliases.insert(local_id, id);
        }
        // The order is part of the stored hash: adding or moving a field changes every hash and
        // makes each song be written once more at its next push. The numbers are hashed as stored,
        // without fraction, so 128 and 128.4 count as equal. Position 2, the album, is used again
        // in the upsert.
        const QStringList details{title,
                                  artist,
                                  text(song, "album"),
                                  QString::number(integer(song, "bpm")),
                                  QString::number(integer(song, "duration_sec")),
                                  mbid,
                                  acoustid};
        const QString hash = digest(details);
        // A new song has no hash in own, so it always differs and is written. Updating own matters
        // when two local ids lead to one song: the second is compared with what the first just
        // stored, and the last one pushed wins.
        if (own.value(id) != hash) {
            upsert_details.exec({caller.id, id, title, artist, details.at(2), integer(song, "bpm"),
                                 integer(song, "duration_sec"), mbid, acoustid, hash, now});
            own.insert(id, hash);
        }
        song_map.insert(local_id, id);
        mapped.insert(local_id, id);
    }
    // A song the push does not carry (no file on that machine) may still be known.
    const auto server_song = [&](const QString &local_id) -> QString {
        // An empty result means an unknown song. Tags and alternatives are then skipped, while a
        // list entry is still passed on with its title and artist text.
        if (local_id.isEmpty())
            return {};
        // The maps in memory are asked first, the ids of this push before older aliases; only an
        // id found in none of them costs a query.
        if (const auto found = mapped.constFind(local_id); found != mapped.cend())
            return *found;
        if (const auto found = aliases.constFind(local_id); found != aliases.cend())
            return *found;
        if (own.contains(local_id))
            return local_id;
        return first_id(by_id, local_id);
    };

    // --- Dances, tags, alternatives ------------------------------------------------------
    QHash<QString, QString> dance_hashes = pairs(
        QStringLiteral("SELECT name_key || '|' || choreographer, content_hash FROM dances WHERE "
                       "user_id = ?"),
        {caller.id});
    // The level is not part of the unique key: the same name and choreographer pushed with another
    // level updates the row instead of adding a second.
    Statement upsert_dance(QStringLiteral(
        "INSERT INTO dances (user_id, name_key, choreographer, name, level_name, video_url, "
        "stepsheet_url, notes, content_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT "
        "(user_id, name_key, choreographer) DO UPDATE SET name = excluded.name, level_name = "
        "excluded.level_name, video_url = excluded.video_url, stepsheet_url = "
        "excluded.stepsheet_url, notes = excluded.notes, content_hash = excluded.content_hash"));
    // Tags name a dance by name and level only, and this map gives them the choreographer. If two
    // pushed dances share name and level, the later one is used.
    QHash<QString, QString> choreographers;  // folded name | level -> choreographer
    for (const QJsonValue &value : std::as_const(dances)) {
        const QJsonObject dance = value.toObject();
        const QString name = text(dance, "name", 500);
        if (name.isEmpty()) {
            ++skipped;
            continue;
        }
        const QString choreographer = text(dance, "choreographer", 500);
        const QString level = text(dance, "level_name", 200);
        // Must stay above the check for unchanged dances. Below it, a tag on an unchanged dance
        // would find no choreographer and be stored under a different key.
        choreographers.insert(folded(name) + QLatin1Char('|') + level, choreographer);
        // The choreographer is left out of the hash because it is part of the key. Positions 2 to
        // 4 are read again by the upsert.
        const QStringList fields{name, level, text(dance, "video_url"),
                                 text(dance, "stepsheet_url"), text(dance, "notes")};
        const QString hash = digest(fields);
        // Built like the first column of the query that filled dance_hashes. The name is folded
        // but the choreographer is not, so "Jo" and "JO" make two dances.
        const QString key = folded(name) + QLatin1Char('|') + choreographer;
        if (dance_hashes.value(key) == hash)
            continue;
        upsert_dance.exec({caller.id, folded(name), choreographer, name, level, fields.at(2),
                           fields.at(3), fields.at(4), hash});
        dance_hashes.insert(key, hash);
    }
    // The folded dance_key identifies the tag, while dance_name keeps the user's spelling. A
    // change of capitals alone therefore updates the row and does not add one.
    Statement upsert_tag(QStringLiteral(
        "INSERT INTO song_dances (user_id, song_id, dance_key, choreographer, dance_name, "
        "dance_order) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (user_id, song_id, dance_key, "
        "choreographer) DO UPDATE SET dance_name = excluded.dance_name, dance_order = "
        "excluded.dance_order WHERE song_dances.dance_name <> excluded.dance_name OR "
        "song_dances.dance_order <> excluded.dance_order"));
    // Tags as stored, so an unchanged tag costs no statement.
    QHash<QString, QString> stored_tags = pairs(
        QStringLiteral("SELECT song_id || '|' || dance_key || '|' || choreographer, dance_name || "
                       "'|' || CAST(dance_order AS TEXT) FROM song_dances WHERE user_id = ?"),
        {caller.id});
    for (const QJsonValue &value : std::as_const(tags)) {
        const QJsonObject tag = value.toObject();
        const QString song = server_song(text(tag, "song_local_id", 200));
        const QString dance = text(tag, "dance_name", 500);
        if (song.isEmpty() || dance.isEmpty()) {
            ++skipped;
            continue;
        }
        // A tag for "Tush Push" at level "Beginner" looks up "tush push|Beginner". When this push
        // has no dance with that name and level, the choreographer is empty, and the tag is stored
        // that way.
        const QString choreographer =
            choreographers.value(folded(dance) + QLatin1Char('|') + text(tag, "level_name", 200));
        // A missing or non-numeric order counts as 1; integer() alone would make it 0.
        const qint64 order =
            tag.value(QLatin1String("dance_order")).isDouble() ? integer(tag, "dance_order") : 1;
        // Key and content must be put together exactly as in the SELECT that filled stored_tags,
        // such as "Tush Push|1" for the content. Any difference in form would make each tag look
        // changed and be written again.
        const QString key =
            song + QLatin1Char('|') + folded(dance) + QLatin1Char('|') + choreographer;
        const QString content = dance + QLatin1Char('|') + QString::number(order);
        if (stored_tags.value(key) == content)
            continue;
        upsert_tag.exec({caller.id, song, folded(dance), choreographer, dance, order});
        stored_tags.insert(key, content);
    }
    // Alternatives have no choreographer in their key and no stored copy to compare with, so each
    // usable one runs this statement.
    Statement upsert_alt(QStringLiteral(
        "INSERT INTO song_alts (user_id, song_id, dance_key, dance_name, note, user_rating) "
        "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (user_id, song_id, dance_key) DO UPDATE SET "
        "dance_name = excluded.dance_name, note = excluded.note, user_rating = "
        "excluded.user_rating"));
    for (const QJsonValue &value : std::as_const(alts)) {
        const QJsonObject alt = value.toObject();
        const QString song = server_song(text(alt, "song_local_id", 200));
        const QString dance = text(alt, "dance_name", 500);
        if (song.isEmpty() || dance.isEmpty()) {
            ++skipped;
            continue;
        }
        const QJsonValue rating = alt.value(QLatin1String("user_rating"));
        // Only 1 to 5 are kept as a rating, and 4.7 becomes 4. Anything else is stored as NULL,
        // which AVG and COUNT in pull() leave out, so an unrated alternative does not lower the
        // average.
        const int stars = rating.isDouble() ? int(rating.toDouble()) : 0;
        upsert_alt.exec({caller.id, song, folded(dance), dance, text(alt, "note"),
                         stars >= 1 && stars <= 5 ? QVariant(stars) : QVariant()});
    }

    // --- Lists ---------------------------------------------------------------------------
    QHash<QString, QString> list_aliases = pairs(
        QStringLiteral("SELECT local_id, playlist_id FROM playlist_aliases WHERE user_id = ?"),
        {caller.id});
    QJsonObject playlist_map;
    int lists_stored = 0;
    int lists_refused = 0;
    for (const QJsonValue &value : std::as_const(playlists)) {
        const QJsonObject list = value.toObject();
        const QString local_id = text(list, "local_id", 200);
        const QJsonValue entries_value = list.value(QLatin1String("songs"));
        // A list without a "songs" field is taken as a list with no entries. One with too many
        // entries is skipped whole, not cut to the limit.
        if (!value.isObject() || local_id.isEmpty() ||
            !(entries_value.isArray() || entries_value.isUndefined()) ||
            entries_value.toArray().size() > limits.entries) {
            ++skipped;
            continue;
        }
        // An alias is tried first. Without one, the local id may itself be the server id of an
        // existing list, and access() then decides what the user may do with it.
        QString id = list_aliases.value(local_id);
        Access level = Access::None;
        if (!id.isEmpty()) {
            level = server_lists::access(caller, id);
        } else if (server_store::value(QStringLiteral("SELECT 1 FROM playlists WHERE id = ?"),
                                       {local_id})
                       .isValid()) {
            id = local_id;
            level = server_lists::access(caller, id);
            if (level == Access::None) {
                // A list the user cannot see (a share that was withdrawn, a list deleted on
                // another device): left alone, and not copied under the user's name.
                ++lists_refused;
                continue;
            }
        }
        // A new list is made in two cases: the local id is known nowhere, or its alias leads to a
        // list the user has no access to. In the second case the upsert below points the alias to
        // the new list.
        if (id.isEmpty() || (level == Access::None && list_aliases.contains(local_id))) {
            id = server_store::new_id();
            // The pushed visibility is ignored: a list starts private and only the sharing
            // routes change it, so a push never undoes a share.
            server_store::run(
                QStringLiteral("INSERT INTO playlists (id, owner_id, name, description, tags, "
                               "created_ms, updated_ms) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {id, caller.id, text(list, "name", 500), text(list, "description"),
                 text(list, "tags"), now, now});
            server_store::run(
                QStringLiteral("INSERT INTO playlist_aliases (user_id, local_id, playlist_id) "
                               "VALUES (?, ?, ?) ON CONFLICT (user_id, local_id) DO UPDATE SET "
                               "playlist_id = excluded.playlist_id"),
                {caller.id, local_id, id});
            // Lets a later item of this push, including one in the deletions, find the new list by
            // its local id.
            list_aliases.insert(local_id, id);
            level = Access::Owner;
        }
        // Recorded before the rights are checked, so the client also learns the server id of a
        // view or copy share. playlist_id_map can therefore hold more lists than playlists_synced
        // counts.
        playlist_map.insert(local_id, id);
        // Relies on the order of the Access values: Owner must not come before Edit, and the
        // weaker rights must.
        if (level < Access::Edit) {
            // A view or copy share: the user's copy of the list goes no further.
            ++lists_refused;
            continue;
        }
        // Someone with Edit access changes the entries only; name, description and tags belong to
        // the owner. The WHERE clause keeps updated_ms as it is when none of the three differs,
        // which is also the case for a list inserted just above.
        if (level == Access::Owner) {
            server_store::run(
                QStringLiteral("UPDATE playlists SET name = ?, description = ?, tags = ?, "
                               "updated_ms = ? WHERE id = ? AND (name <> ? OR description <> ? "
                               "OR tags <> ?)"),
                {text(list, "name", 500), text(list, "description"), text(list, "tags"), now, id,
                 text(list, "name", 500), text(list, "description"), text(list, "tags")});
        }
        QList<server_lists::Entry> entries;
        const QJsonArray pushed = entries_value.toArray();
        for (const QJsonValue &entry_value : pushed) {
            const QJsonObject entry = entry_value.toObject();
            // The values fill Entry by position, so their order must follow its declaration. Title
            // and artist go along because the song id is empty when the song is unknown.
            entries.append({server_song(text(entry, "song_local_id", 200)),
                            text(entry, "song_title"), text(entry, "song_artist"),
                            server_lists::known_status(text(entry, "status", 20)),
                            entry.value(QLatin1String("is_workshop")).toBool(),
                            text(entry, "dance_override", 500)});
        }
        // The pushed entries are handed over as the complete list and are not merged here with
        // those already stored.
        server_lists::replace_entries(id, entries);
        ++lists_stored;
    }
    int lists_deleted = 0;
    // Runs after the lists are stored, so a list that is both pushed and deleted by its owner ends
    // up deleted.
    for (const QJsonValue &value : std::as_const(deleted)) {
        // Ids may come as a number or as text: 17 and "17" both give "17". An id without an alias
        // is tried as a server id.
        QString id = value.isDouble() ? QString::number(qint64(value.toDouble()))
                                      : value.toString().left(200);
        if (list_aliases.contains(id))
            id = list_aliases.value(id);
        const Access level = server_lists::access(caller, id);
        // The owner's row is only marked, and pull() leaves marked lists out. With no access, or
        // only a view or copy share, nothing happens and nothing is counted; a sharee who leaves
        // is not counted as a deletion either.
        if (level == Access::Owner) {
            server_store::run(QStringLiteral("UPDATE playlists SET deleted = 1, updated_ms = ? "
                                             "WHERE id = ?"),
                              {now, id});
            ++lists_deleted;
        } else if (level == Access::Edit) {
            // A sharee who deletes the list leaves the share; the owner keeps the list.
            server_store::run(QStringLiteral("DELETE FROM shares WHERE playlist_id = ? AND "
                                             "email_key = ?"),
                              {id, caller.email_key});
        }
    }
    transaction.commit();

    HttpResponse response =
        HttpResponse::json(200, QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                                            {QStringLiteral("song_id_map"), song_map},
                                            {QStringLiteral("playlist_id_map"), playlist_map},
                                            {QStringLiteral("songs_synced"), song_map.size()},
                                            {QStringLiteral("playlists_synced"), lists_stored},
                                            {QStringLiteral("playlists_refused"), lists_refused},
                                            {QStringLiteral("playlists_deleted"), lists_deleted},
                                            {QStringLiteral("skipped"), skipped}});
    response.user_id = caller.id;
    return response;
}

// Each section has its own query, and the variable query is assigned anew each time, so a result
// must be read to its end before the next one starts. Song ids in the answer are server ids, the
// same as the values of song_id_map in push().
HttpResponse pull(const Caller &caller)
{
    QJsonArray dances;
    QSqlQuery query = server_store::run(
        QStringLiteral("SELECT name, choreographer, level_name, video_url, stepsheet_url, notes "
                       "FROM dances WHERE user_id = ? ORDER BY name_key, choreographer"),
        {caller.id});
    while (query.next()) {
        dances.append(QJsonObject{{QStringLiteral("name"), query.value(0).toString()},
                                  {QStringLiteral("choreographer"), query.value(1).toString()},
                                  {QStringLiteral("level_name"), query.value(2).toString()},
                                  {QStringLiteral("video_url"), query.value(3).toString()},
                                  {QStringLiteral("stepsheet_url"), query.value(4).toString()},
                                  {QStringLiteral("notes"), query.value(5).toString()}});
    }

    QJsonArray mine;
    // These are the caller's own lists, so the permission is a constant. The visibility is sent
    // for information: push() ignores what a client sends back.
    query = server_store::run(
        QStringLiteral("SELECT id, name, description, tags, visibility FROM playlists WHERE "
                       "owner_id = ? AND deleted = 0 ORDER BY created_ms, id"),
        {caller.id});
    while (query.next()) {
        const QString id = query.value(0).toString();
        mine.append(
            QJsonObject{{QStringLiteral("server_id"), id},
                        {QStringLiteral("name"), query.value(1).toString()},
                        {QStringLiteral("description"), query.value(2).toString()},
                        {QStringLiteral("tags"), query.value(3).toString()},
                        {QStringLiteral("visibility"), query.value(4).toString()},
                        {QStringLiteral("permission"), QStringLiteral("edit")},
                        {QStringLiteral("songs"), server_lists::entries_of(id, caller.id, true)}});
    }

    QJsonArray shared;
    // Shares are bound to the email key, not to a user id. A list set back to private disappears
    // here although its share rows remain, and the owner test keeps the caller's own lists from
    // appearing a second time.
    query = server_store::run(
        QStringLiteral("SELECT p.id, p.name, u.username, s.permission FROM shares s JOIN "
                       "playlists p ON p.id = s.playlist_id JOIN users u ON u.id = p.owner_id "
                       "WHERE s.email_key = ? AND p.deleted = 0 AND p.visibility <> 'private' "
                       "AND p.owner_id <> ? ORDER BY p.created_ms, p.id"),
        {caller.email_key, caller.id});
    while (query.next()) {
        const QString id = query.value(0).toString();
        shared.append(
            QJsonObject{{QStringLiteral("server_id"), id},
                        {QStringLiteral("name"), query.value(1).toString()},
                        {QStringLiteral("owner"), query.value(2).toString()},
                        {QStringLiteral("permission"), query.value(3).toString()},
                        {QStringLiteral("songs"), server_lists::entries_of(id, caller.id, false)}});
    }

    // The community's ratings of alternatives, for the songs in the user's catalogue.
    QHash<QString, QVariant> my_ratings;
    // Uses the same "song|dance" form as the lookup further down. The values stay QVariant so that
    // a NULL rating can be told from a number.
    query = server_store::run(QStringLiteral("SELECT song_id || '|' || dance_key, user_rating "
                                             "FROM song_alts WHERE user_id = ?"),
                              {caller.id});
    while (query.next())
        my_ratings.insert(query.value(0).toString(), query.value(1));
    QJsonArray community;
    // The join limits the songs to the caller's catalogue, but the ratings come from all users,
    // the caller included. Ratings of 5, 4 and NULL give an average of 4.5 and a count of 2.
    // Title, artist and mbid come from the caller's single row for the song, so grouping by them
    // splits nothing. MIN picks one spelling of the dance name.
    query = server_store::run(
        QStringLiteral("SELECT a.song_id, a.dance_key, MIN(a.dance_name), AVG(a.user_rating), "
                       "COUNT(a.user_rating), us.title, us.artist, us.mbid FROM song_alts a JOIN "
                       "user_songs us ON us.song_id = a.song_id AND us.user_id = ? GROUP BY "
                       "a.song_id, a.dance_key, us.title, us.artist, us.mbid"),
        {caller.id});
    while (query.next()) {
        // No row gives an invalid value and an unrated row a NULL one; both are sent as JSON null.
        // Without any rating avg_rating is 0.0, so rating_count tells whether the average means
        // anything.
        const QVariant mine_rating = my_ratings.value(query.value(0).toString() + QLatin1Char('|') +
                                                      query.value(1).toString());
        community.append(
            QJsonObject{{QStringLiteral("dance_name"), query.value(2).toString()},
                        {QStringLiteral("song_id"), query.value(0).toString()},
                        {QStringLiteral("song_mbid"), query.value(7).toString()},
                        {QStringLiteral("song_title"), query.value(5).toString()},
                        {QStringLiteral("song_artist"), query.value(6).toString()},
                        {QStringLiteral("avg_rating"),
                         query.value(3).isNull() ? 0.0 : query.value(3).toDouble()},
                        {QStringLiteral("rating_count"), query.value(4).toInt()},
                        {QStringLiteral("my_rating"), mine_rating.isValid() && !mine_rating.isNull()
                                                          ? QJsonValue(mine_rating.toInt())
                                                          : QJsonValue(QJsonValue::Null)}});
    }

    QJsonArray song_tags;
    query = server_store::run(
        QStringLiteral("SELECT song_id, dance_name, dance_order, choreographer FROM song_dances "
                       "WHERE user_id = ? ORDER BY song_id, dance_order"),
        {caller.id});
    while (query.next()) {
        song_tags.append(QJsonObject{{QStringLiteral("song_id"), query.value(0).toString()},
                                     {QStringLiteral("dance_name"), query.value(1).toString()},
                                     {QStringLiteral("dance_order"), query.value(2).toInt()},
                                     {QStringLiteral("choreographer"), query.value(3).toString()}});
    }
    HttpResponse response =
        HttpResponse::json(200, QJsonObject{{QStringLiteral("dances"), dances},
                                            {QStringLiteral("my_playlists"), mine},
                                            {QStringLiteral("shared"), shared},
                                            {QStringLiteral("community_alts"), community},
                                            {QStringLiteral("song_tags"), song_tags}});
    response.user_id = caller.id;
    return response;
}

}  // namespace server_catalogue
