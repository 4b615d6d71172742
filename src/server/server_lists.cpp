/*
 * Serves playlists over HTTP: reading and replacing their entries, changing visibility, sharing by
 * e-mail address, and showing a list live on a page reached by a slug. Requests to the signed-in
 * routes are authenticated in add_to(), then the handler asks access() what the caller may do with
 * the list before it reads or writes. Entries sent by a player are matched to known songs in
 * put_songs() and stored by replace_entries(), which versions the list by a hash of its content.
 * Live status takes a separate path: live_status() stores the rows and publishes them under the
 * slug, and the three /e/ routes read by that slug without sign-in. State lives in the database,
 * so handlers that write open a transaction and commit it before they answer.
 */
#include "server/server_lists.h"

#include "server/live_page.h"
#include "server/server_catalogue.h"
#include "server/server_store.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlQuery>

#include <sodium.h>

using server_store::now_ms;

namespace {

// Counts versions including the newest one, see the deletion at the end of replace_entries().
constexpr int KEPT_VERSIONS = 20;
// Applies to new addresses only; changing the permission of an existing share is still possible
// when the list is full.
constexpr int SHARES_PER_LIST = 100;
// Counted per creator over all their lists, within the last 24 hours.
constexpr int NEW_SHARES_PER_DAY = 200;
// Caps the song array of both put_songs() and live_status(), checked before any element is read.
constexpr int LIVE_ENTRIES = 2000;

// The answer wherever access() gives None, so a list that is missing, deleted or simply not open
// to the caller looks the same from outside.
HttpResponse not_found()
{
    return HttpResponse::detail(404, QStringLiteral("Listen findes ikke."));
}

// Used only once the caller is known to have some access to the list; without any, the answer is
// not_found(), which does not reveal that the list exists.
HttpResponse forbidden(const QString &why)
{
    return HttpResponse::detail(403, why);
}

QString owner_only()
{
    return QStringLiteral("Kun listens ejer kan ændre synlighed og deling.");
}

// Anything but a JSON object, such as broken JSON or a top-level array, sets ok to false and gives
// an empty object. Callers can therefore read fields first and check ok together with the fields'
// own checks.
QJsonObject parse_object(const QByteArray &body, bool *ok)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    *ok = document.isObject();
    return document.object();
}

// A rough check of form, not of existence: something before the first @, something after it, no
// whitespace or control characters, at most 254 characters. "a@b" passes; "@b" fails on at > 0,
// and "a@" fails because at is 1 and size - 1 is also 1.
bool valid_email(const QString &email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    return email.size() <= 254 && at > 0 && at < email.size() - 1 &&
           !std::any_of(email.cbegin(), email.cend(),
                        [](QChar c) { return c.isSpace() || c.unicode() < 0x20; });
}

// Makes the public name of a live page. Knowing the slug is all it takes to read the page, so it
// comes from libsodium's random generator and not from the list's id. The 12 bytes become 16
// characters, and the URL alphabet lets them stand in a path unescaped.
QString random_slug()
{
    unsigned char random[12];  // 96 bits
    randombytes_buf(random, sizeof random);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(random), sizeof random)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace

namespace server_lists {

// Reads a field leniently: a missing field or one of another type gives an empty string, and a
// string is cut to limit characters. A number becomes its whole part as text, so 12.7 gives "12";
// this lets senders use numeric ids.
QString text(const QJsonObject &object, const char *key, qsizetype limit)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isDouble())
        return QString::number(qint64(value.toDouble()));
    return value.toString().left(limit);
}

// Maps an unknown or empty status to "pending" instead of refusing the request, so only these four
// values get from a sender into the stored entries and live rows.
QString known_status(const QString &status)
{
    static const QStringList known{QStringLiteral("pending"), QStringLiteral("playing"),
                                   QStringLiteral("played"), QStringLiteral("skipped")};
    return known.contains(status) ? status : QStringLiteral("pending");
}

QString permission_name(Access access)
{
    // No default label, so compilers that check enum switches can point out a value added to
    // Access but not handled here.
    switch (access) {
    case Access::Owner:
        return QStringLiteral("owner");
    case Access::Edit:
        return QStringLiteral("edit");
    case Access::Copy:
        return QStringLiteral("copy");
    case Access::View:
        return QStringLiteral("view");
    case Access::None:
        break;
    }
    return QStringLiteral("none");
}

// Decides what the caller may do with a list, in this order: ownership, then a share for the
// caller's address, then public visibility. A share therefore outranks public: on a public list,
// someone with an "edit" share gets Edit while others get View. Missing and deleted lists both
// give None, even to the owner.
Access access(const Caller &caller, const QString &playlist_id)
{
    if (playlist_id.isEmpty())
        return Access::None;
    QSqlQuery list = server_store::run(
        QStringLiteral("SELECT owner_id, visibility, deleted FROM playlists WHERE id = ?"),
        {playlist_id});
    if (!list.next() || list.value(2).toInt() != 0)
        return Access::None;
    if (list.value(0).toString() == caller.id)
        return Access::Owner;
    // Read before finish(), because the query's values are gone afterwards.
    const QString visibility = list.value(1).toString();
    list.finish();
    // A private list's shares sleep until the owner shares it again.
    if (visibility != QLatin1String("private")) {
        const QString permission =
            server_store::value(QStringLiteral("SELECT permission FROM shares WHERE "
                                               "playlist_id = ? AND email_key = ?"),
                                {playlist_id, caller.email_key})
                .toString();
        if (permission == QLatin1String("edit"))
            return Access::Edit;
        if (permission == QLatin1String("copy"))
            return Access::Copy;
        if (permission == QLatin1String("view"))
            return Access::View;
    }
    // Reached without a usable share. "shared" gives nothing by itself; only "public" opens the
    // list to callers who are not named in a share.
    return visibility == QLatin1String("public") ? Access::View : Access::None;
}

// Returns the entries in list order as seen by one reader. Title and artist come from the entry
// itself, while the recording ids depend on what the reader has. Both joins are LEFT JOINs, so
// entries without a known song still appear, with empty ids.
QJsonArray entries_of(const QString &playlist_id, const QString &reader_id, bool with_details)
{
    QJsonArray entries;
    // The reader's own details of a song where the reader has it, else the recording's ids.
    QSqlQuery query = server_store::run(
        QStringLiteral("SELECT e.position, e.song_id, e.title, e.artist, e.status, "
                       "e.is_workshop, e.dance_override, us.mbid, us.acoustid, us.bpm, "
                       "us.duration_sec, s.mbid, s.acoustid FROM playlist_entries e LEFT JOIN "
                       "user_songs us ON us.song_id = e.song_id AND us.user_id = ? LEFT JOIN "
                       "songs s ON s.id = e.song_id WHERE e.playlist_id = ? ORDER BY e.position"),
        {reader_id, playlist_id});
    while (query.next()) {
        // Both ids switch source together, judged by the reader's mbid alone. It is null when the
        // reader lacks the song, and then the ids come from the songs table, so the two never mix
        // sources.
        const bool own = !query.value(7).isNull();
        QJsonObject entry{
            {QStringLiteral("position"), query.value(0).toInt()},
            {QStringLiteral("song_id"), query.value(1).toString()},
            {QStringLiteral("title"), query.value(2).toString()},
            {QStringLiteral("artist"), query.value(3).toString()},
            {QStringLiteral("status"), query.value(4).toString()},
            {QStringLiteral("is_workshop"), query.value(5).toInt() != 0},
            {QStringLiteral("dance_override"), query.value(6).toString()},
            {QStringLiteral("mbid"), (own ? query.value(7) : query.value(11)).toString()},
            {QStringLiteral("acoustid"), (own ? query.value(8) : query.value(12)).toString()}};
        // These come only from the reader's own row. For a song the reader does not have, the
        // columns are null and both values become 0.
        if (with_details) {
            entry.insert(QStringLiteral("bpm"), query.value(9).toInt());
            entry.insert(QStringLiteral("duration_sec"), query.value(10).toInt());
        }
        entries.append(entry);
    }
    return entries;
}

// Replaces the whole list and saves it as a new version; returns false, having written nothing,
// when the list does not exist or its content is the same. It opens no transaction itself: the
// caller must hold one, or a failure between the delete and the last insert could leave a list
// half written.
bool replace_entries(const QString &playlist_id, const QList<Entry> &entries)
{
    // Two forms of the same entries: stored goes into the version history with full titles,
    // compared is only hashed. The order of entries counts in both, so moving a song makes a new
    // version.
    QJsonArray stored;
    QJsonArray compared;
    for (const Entry &entry : entries) {
        stored.append(QJsonArray{entry.song_id, entry.title, entry.artist, entry.status,
                                 entry.is_workshop, entry.dance_override});
        // An entry on a known song is that song whatever title the sender's copy gives it:
        // two players that spell a song differently must not rewrite the list in turn.
        compared.append(QJsonArray{entry.song_id, entry.song_id.isEmpty() ? entry.title : QString(),
                                   entry.song_id.isEmpty() ? entry.artist : QString(), entry.status,
                                   entry.is_workshop, entry.dance_override});
    }
    const QByteArray json = QJsonDocument(stored).toJson(QJsonDocument::Compact);
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(QJsonDocument(compared).toJson(QJsonDocument::Compact),
                                 QCryptographicHash::Sha256)
            .toHex());
    // The hash and the version are read together; the version found here is the base for the next
    // one.
    QSqlQuery current = server_store::run(
        QStringLiteral("SELECT entries_hash, version FROM playlists WHERE id = ?"), {playlist_id});
    if (!current.next())
        return false;
    if (current.value(0).toString() == hash)
        return false;  // unchanged: nothing is rewritten
    const qint64 version = current.value(1).toLongLong() + 1;
    // Ends the read of playlists before the same table is updated further down.
    current.finish();
    server_store::run(QStringLiteral("DELETE FROM playlist_entries WHERE playlist_id = ?"),
                      {playlist_id});
    server_store::Statement insert(QStringLiteral(
        "INSERT INTO playlist_entries (playlist_id, position, song_id, title, artist, status, "
        "is_workshop, dance_override) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    // Positions are numbered afresh from 1 without gaps, whatever numbers the sender used; the
    // order of entries is all that matters here.
    int position = 1;
    for (const Entry &entry : entries) {
        insert.exec({playlist_id, position++, entry.song_id, entry.title, entry.artist,
                     entry.status, entry.is_workshop ? 1 : 0, entry.dance_override});
    }
    const qint64 now = now_ms();
    // The hash must be stored along with the entries it describes. If it were left behind, the
    // next identical list would be rewritten and counted as yet another version.
    server_store::run(QStringLiteral("UPDATE playlists SET entries_hash = ?, version = ?, "
                                     "updated_ms = ? WHERE id = ?"),
                      {hash, version, now, playlist_id});
    // The last versions stay, so an unlucky overwrite can be undone by hand.
    server_store::run(QStringLiteral("INSERT INTO playlist_versions (playlist_id, version, "
                                     "entries_json, saved_ms) VALUES (?, ?, ?, ?)"),
                      {playlist_id, version, QString::fromUtf8(json), now});
    // Saving version 25 deletes versions up to 5 and leaves 6 to 25, which is 20. Below version 21
    // the bound is zero or negative and nothing is deleted.
    server_store::run(QStringLiteral("DELETE FROM playlist_versions WHERE playlist_id = ? AND "
                                     "version <= ?"),
                      {playlist_id, version - KEPT_VERSIONS});
    return true;
}

}  // namespace server_lists

using server_lists::access;

ListRoutes::ListRoutes(const ServerConfig &config, Accounts &accounts, EventHub &hub)
    : _config(config), _accounts(accounts), _hub(hub)
{
}

// Finds lists by share and not through access(), so the conditions repeat its rules: deleted and
// private lists are left out, and the caller's own lists too. A change to those rules has to be
// made in both places. The permission shown is that of the share, also for public lists.
HttpResponse ListRoutes::shared_with_me(const Caller &caller)
{
    QJsonArray lists;
    QSqlQuery query = server_store::run(
        QStringLiteral("SELECT p.id, p.name, u.username, s.permission, (SELECT COUNT(*) FROM "
                       "playlist_entries e WHERE e.playlist_id = p.id) FROM shares s JOIN "
                       "playlists p ON p.id = s.playlist_id JOIN users u ON u.id = p.owner_id "
                       "WHERE s.email_key = ? AND p.deleted = 0 AND p.visibility <> 'private' "
                       "AND p.owner_id <> ? ORDER BY p.name, p.id"),
        {caller.email_key, caller.id});
    while (query.next()) {
        lists.append(QJsonObject{{QStringLiteral("project_id"), query.value(0).toString()},
                                 {QStringLiteral("name"), query.value(1).toString()},
                                 {QStringLiteral("owner"), query.value(2).toString()},
                                 {QStringLiteral("permission"), query.value(3).toString()},
                                 {QStringLiteral("song_count"), query.value(4).toInt()}});
    }
    return HttpResponse::json(200, lists);
}

HttpResponse ListRoutes::get(const Caller &caller, const QString &id)
{
    const Access level = access(caller, id);
    if (level == Access::None)
        return not_found();
    QSqlQuery list = server_store::run(
        QStringLiteral("SELECT name, description, visibility FROM playlists WHERE id = ?"), {id});
    // The list may have disappeared since access() looked, as the two reads share no transaction.
    if (!list.next())
        return not_found();
    return HttpResponse::json(
        200,
        QJsonObject{{QStringLiteral("id"), id},
                    {QStringLiteral("name"), list.value(0).toString()},
                    {QStringLiteral("description"), list.value(1).toString()},
                    {QStringLiteral("visibility"), list.value(2).toString()},
                    {QStringLiteral("permission"), server_lists::permission_name(level)},
                    {QStringLiteral("songs"), server_lists::entries_of(id, caller.id, false)}});
}

// Replaces a list's songs with those sent, for the owner and for holders of an "edit" share. Each
// entry gets a song id where one can be found; an entry without one is still kept, by title and
// artist.
HttpResponse ListRoutes::put_songs(const Caller &caller, const QString &id, const QByteArray &body)
{
    const Access level = access(caller, id);
    if (level == Access::None)
        return not_found();
    // Relies on the order of Access: View and Copy must rank below Edit, and Owner above it.
    if (level < Access::Edit)
        return forbidden(QStringLiteral("Du har ikke ret til at ændre listen."));
    bool ok = false;
    const QJsonObject object = parse_object(body, &ok);
    const QJsonValue songs = object.value(QLatin1String("songs"));
    if (!ok || !songs.isArray())
        return HttpResponse::detail(422, QStringLiteral("Ugyldig forespørgsel: ingen sangliste."));
    const QJsonArray array = songs.toArray();
    if (array.size() > LIVE_ENTRIES)
        return HttpResponse::detail(413, QStringLiteral("Listen er for lang."));

    // Opened before the lookups, so the ids found below and the rewriting of the list belong to
    // one transaction.
    server_store::Transaction transaction;
    // The entries name their songs by title and artist: the list's own songs first, then the
    // recordings the server knows.
    QHash<QString, QString> known;
    QSqlQuery current = server_store::run(
        QStringLiteral("SELECT title, artist, song_id FROM playlist_entries WHERE playlist_id = "
                       "? AND song_id <> ''"),
        {id});
    // When two entries have the same key, the one read last decides the id.
    while (current.next()) {
        known.insert(
            server_catalogue::song_key(current.value(0).toString(), current.value(1).toString()),
            current.value(2).toString());
    }
    QList<QPair<int, server_lists::Entry>> entries;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject entry = array.at(i).toObject();
        const QString title = server_lists::text(entry, "title");
        const QString artist = server_lists::text(entry, "artist");
        // An artist alone does not make an entry. Elements that are not JSON objects read as empty
        // objects, so they are dropped here too.
        if (title.isEmpty() && server_lists::text(entry, "song_id").isEmpty())
            continue;
        const QString key = server_catalogue::song_key(title, artist);
        QString song_id = server_lists::text(entry, "song_id", 200);
        // The id is tried in three steps. One sent by the player counts only if the server has
        // that song; otherwise the id this list already used for the same title and artist is
        // taken, which keeps a list on its chosen recording; only then is the whole catalogue
        // searched.
        if (!song_id.isEmpty() &&
            !server_store::value(QStringLiteral("SELECT 1 FROM songs WHERE id = ?"), {song_id})
                 .isValid())
            song_id.clear();
        if (song_id.isEmpty())
            song_id = known.value(key);
        // Several songs can have the same key. Taking the oldest, with the id as tie-break, gives
        // the same answer each time, so sending the list again does not change its hash.
        if (song_id.isEmpty() && !key.isEmpty()) {
            song_id = server_store::value(QStringLiteral("SELECT id FROM songs WHERE title_key = "
                                                         "? ORDER BY created_ms, id LIMIT 1"),
                                          {key})
                          .toString();
        }
        // A missing position falls back to the element's place in the array, counted from 1 and
        // including skipped elements. Gaps do no harm, because replace_entries() numbers the
        // entries again.
        const QJsonValue position = entry.value(QLatin1String("position"));
        entries.append({position.isDouble() ? int(position.toDouble()) : int(i + 1),
                        {song_id, title, artist,
                         server_lists::known_status(server_lists::text(entry, "status", 20)),
                         entry.value(QLatin1String("is_workshop")).toBool(),
                         server_lists::text(entry, "dance_override", 500)}});
    }
    // The sort must be stable so that equal positions keep the order sent. Three songs A, B, C
    // with positions 2, none and 1 get 2, 2 and 1, and end up as C, A, B.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<server_lists::Entry> ordered;
    for (const auto &[position, entry] : std::as_const(entries))
        ordered.append(entry);
    // The result is not needed: false for an unchanged list is a success to the sender, and
    // songs_saved then still reports the full count.
    server_lists::replace_entries(id, ordered);
    transaction.commit();
    HttpResponse response =
        HttpResponse::json(200, QJsonObject{{QStringLiteral("songs_saved"), ordered.size()}});
    response.user_id = caller.id;
    return response;
}

// Changes who can see the list but leaves its shares in place. Setting "private" only makes
// access() ignore them, so they work again as soon as the list is "shared" or "public".
HttpResponse ListRoutes::set_visibility(const Caller &caller, const QString &id,
                                        const QString &value)
{
    const Access level = access(caller, id);
    if (level == Access::None)
        return not_found();
    if (level != Access::Owner)
        return forbidden(owner_only());
    if (value != QLatin1String("private") && value != QLatin1String("shared") &&
        value != QLatin1String("public"))
        return HttpResponse::detail(422, QStringLiteral("Synlighed skal være private, shared "
                                                        "eller public."));
    server_store::Transaction transaction;
    server_store::run(
        QStringLiteral("UPDATE playlists SET visibility = ?, updated_ms = ? WHERE id = ?"),
        {value, now_ms(), id});
    transaction.commit();
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("visibility"), value}});
}

// Only the owner gets this answer, since it contains the addresses the list is shared with.
HttpResponse ListRoutes::shares(const Caller &caller, const QString &id)
{
    const Access level = access(caller, id);
    if (level == Access::None)
        return not_found();
    if (level != Access::Owner)
        return forbidden(owner_only());
    QJsonArray shares;
    QSqlQuery query = server_store::run(
        QStringLiteral("SELECT id, email, permission FROM shares WHERE playlist_id = ? ORDER BY "
                       "created_ms, id"),
        {id});
    while (query.next()) {
        shares.append(QJsonObject{{QStringLiteral("id"), query.value(0).toString()},
                                  {QStringLiteral("email"), query.value(1).toString()},
                                  {QStringLiteral("permission"), query.value(2).toString()}});
    }
    return HttpResponse::json(200, shares);
}

// Shares a list with an address, or changes the permission if the address already has a share, so
// an address holds one share per list. Both cases answer 201 with the share's id. Checks that need
// no share data come first, outside the transaction.
HttpResponse ListRoutes::share(const Caller &caller, const QString &id, const QByteArray &body)
{
    const Access level = access(caller, id);
    if (level == Access::None)
        return not_found();
    if (level != Access::Owner)
        return forbidden(owner_only());
    bool ok = false;
    const QJsonObject object = parse_object(body, &ok);
    // Cut at 300, above the 254 that valid_email() allows, so an address of 280 characters is
    // refused as too long and not shortened into a different one.
    const QString email = server_lists::text(object, "email", 300).trimmed();
    QString permission = server_lists::text(object, "permission", 20);
    if (permission.isEmpty())
        permission = QStringLiteral("view");
    if (!ok || !valid_email(email))
        return HttpResponse::detail(422, QStringLiteral("Ugyldig e-mailadresse."));
    if (permission != QLatin1String("view") && permission != QLatin1String("copy") &&
        permission != QLatin1String("edit"))
        return HttpResponse::detail(422, QStringLiteral("Ret skal være view, copy eller edit."));
    // Shares are compared and looked up by this key, the same one access() matches with the
    // caller's; the address as typed is kept only for display.
    const QString key = Accounts::key_of(email);
    if (key == caller.email_key)
        return HttpResponse::detail(422, QStringLiteral("Listen er allerede din."));

    server_store::Transaction transaction;
    QSqlQuery existing = server_store::run(
        QStringLiteral("SELECT id, email, permission FROM shares WHERE playlist_id = ? AND "
                       "email_key = ?"),
        {id, key});
    QJsonObject answer;
    if (existing.next()) {
        // The id and the address stay as first stored; only the permission is new. They are copied
        // out before finish(), which ends the query.
        answer = {{QStringLiteral("id"), existing.value(0).toString()},
                  {QStringLiteral("email"), existing.value(1).toString()},
                  {QStringLiteral("permission"), permission}};
        existing.finish();
        server_store::run(QStringLiteral("UPDATE shares SET permission = ? WHERE id = ?"),
                          {permission, answer.value(QLatin1String("id")).toString()});
    } else {
        existing.finish();
        // Both limits apply only to a new share. The refusals leave before anything has been
        // written, so there is nothing to commit.
        if (server_store::value(QStringLiteral("SELECT COUNT(*) FROM shares WHERE playlist_id = "
                                               "?"),
                                {id})
                .toInt() >= SHARES_PER_LIST)
            return HttpResponse::detail(422, QStringLiteral("Listen er delt med så mange, som "
                                                            "den kan."));
        if (server_store::value(QStringLiteral("SELECT COUNT(*) FROM shares WHERE created_by = ? "
                                               "AND created_ms > ?"),
                                {caller.id, now_ms() - 24LL * 3600 * 1000})
                .toInt() >= NEW_SHARES_PER_DAY) {
            HttpResponse limited =
                HttpResponse::detail(429, QStringLiteral("For mange nye delinger i dag."));
            limited.add_header("Retry-After", "3600");
            return limited;
        }
        const QString share_id = server_store::new_id();
        server_store::run(QStringLiteral("INSERT INTO shares (id, playlist_id, email, email_key, "
                                         "permission, created_by, created_ms) VALUES (?, ?, ?, "
                                         "?, ?, ?, ?)"),
                          {share_id, id, email, key, permission, caller.id, now_ms()});
        answer = {{QStringLiteral("id"), share_id},
                  {QStringLiteral("email"), email},
                  {QStringLiteral("permission"), permission}};
    }
    // Sharing a private list with someone means to share it: it becomes "shared". Whether an
    // account has the address is not told (no probing of addresses).
    server_store::run(QStringLiteral("UPDATE playlists SET visibility = 'shared' WHERE id = ? "
                                     "AND visibility = 'private'"),
                      {id});
    transaction.commit();
    HttpResponse response = HttpResponse::json(201, answer);
    response.user_id = caller.id;
    return response;
}

HttpResponse ListRoutes::remove_share(const Caller &caller, const QString &id,
                                      const QString &share_id)
{
    const Access level = access(caller, id);
    if (level == Access::None)
        return not_found();
    if (level != Access::Owner)
        return forbidden(owner_only());
    // The commit comes before the check of the count, as deleting nothing is not an error for the
    // database.
    server_store::Transaction transaction;
    // The playlist_id condition ties the share to the list whose ownership was just checked. With
    // the share's id alone, the owner of one list could remove shares from another.
    QSqlQuery removed = server_store::run(
        QStringLiteral("DELETE FROM shares WHERE id = ? AND playlist_id = ?"), {share_id, id});
    const int count = removed.numRowsAffected();
    transaction.commit();
    // Also covers -1, which Qt gives when the number of rows cannot be determined.
    if (count <= 0)
        return HttpResponse::detail(404, QStringLiteral("Delingen findes ikke."));
    HttpResponse response;
    response.status = 204;
    return response;
}

// Gives the start of the live page's address without a trailing slash, since live_status() appends
// "/e/" and the slug. The configured address comes first, then the request's Host, then the
// address the service listens on.
QString ListRoutes::_base_address(const HttpRequest &request) const
{
    if (!_config.public_url.isEmpty()) {
        QString base = _config.public_url;
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        return base;
    }
    // The Host the player used reaches this service; a Host with anything but a name, an
    // address and a port is not repeated back.
    static const QRegularExpression host_form(
        QStringLiteral("^[A-Za-z0-9.\\-]+(:[0-9]{1,5})?$|"
                       "^\\[[0-9A-Fa-f:.]+\\](:[0-9]{1,5})?$"));
    const QString host = QString::fromLatin1(request.header("host"));
    if (host_form.match(host).hasMatch())
        return QStringLiteral("http://") + host;
    return QStringLiteral("http://%1:%2").arg(_config.listen_host).arg(_config.listen_port);
}

// Takes the player's current view of the list, stores it as the live state and sends it to the
// page's listeners. It leaves the list's own entries and version untouched, so showing progress
// live does not add to the version history.
HttpResponse ListRoutes::live_status(const Caller &caller, const QString &id,
                                     const HttpRequest &request)
{
    const Access level = access(caller, id);
    if (level == Access::None)
        return not_found();
    if (level < Access::Edit)
        return forbidden(QStringLiteral("Du har ikke ret til at vise listen live."));
    bool ok = false;
    const QJsonObject object = parse_object(request.body, &ok);
    const QJsonValue songs = object.value(QLatin1String("songs"));
    if (!ok || !songs.isArray())
        return HttpResponse::detail(422, QStringLiteral("Ugyldig forespørgsel: ingen sangliste."));
    if (songs.toArray().size() > LIVE_ENTRIES)
        return HttpResponse::detail(413, QStringLiteral("Listen er for lang."));
    QJsonArray rows;
    const QJsonArray array = songs.toArray();
    for (const QJsonValue &value : array) {
        const QJsonObject song = value.toObject();
        // Rows are built field by field, so nothing else the sender puts in a song reaches the
        // public page. Unlike in put_songs(), no element is dropped: one that is not an object
        // becomes a row with empty texts, status "pending" and duration 0.
        rows.append(QJsonObject{
            {QStringLiteral("title"), server_lists::text(song, "title", 500)},
            {QStringLiteral("artist"), server_lists::text(song, "artist", 500)},
            {QStringLiteral("dance"), server_lists::text(song, "dance", 500)},
            {QStringLiteral("status"),
             server_lists::known_status(server_lists::text(song, "status", 20))},
            {QStringLiteral("duration"), qint64(song.value(QLatin1String("duration")).toDouble())},
            {QStringLiteral("is_workshop"), song.value(QLatin1String("is_workshop")).toBool()}});
    }

    server_store::Transaction transaction;
    QString slug = server_store::value(QStringLiteral("SELECT live_slug FROM playlists WHERE id "
                                                      "= ?"),
                                       {id})
                       .toString();
    // The slug is made the first time a list goes live and then reused, so an address already
    // handed out keeps working.
    if (slug.isEmpty()) {
        slug = random_slug();
        server_store::run(QStringLiteral("UPDATE playlists SET live_slug = ? WHERE id = ?"),
                          {slug, id});
    }
    const qint64 now = now_ms();
    // Without a stored state the value reads as 0, so the first status gets 1 and each later one
    // is one higher. Reading and writing it within one transaction keeps the count tied to the
    // state it belongs to.
    const qint64 seq = server_store::value(
                           QStringLiteral("SELECT seq FROM live_state WHERE playlist_id = ?"), {id})
                           .toLongLong() +
                       1;
    const QString state = QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact));
    server_store::run(
        QStringLiteral("INSERT INTO live_state (playlist_id, seq, state_json, updated_ms) VALUES "
                       "(?, ?, ?, ?) ON CONFLICT (playlist_id) DO UPDATE SET seq = excluded.seq, "
                       "state_json = excluded.state_json, updated_ms = excluded.updated_ms"),
        {id, seq, state, now});
    transaction.commit();

    // Fetched by slug after the commit, so listeners are sent what has been stored. It is the same
    // state that live_state() and live_events() return, which lets the page treat an event and a
    // fetched state alike.
    const QJsonObject page_state = live_page::state(slug);
    _hub.publish(slug, QJsonDocument(page_state).toJson(QJsonDocument::Compact));
    HttpResponse response = HttpResponse::json(
        200, QJsonObject{{QStringLiteral("ok"), true},
                         {QStringLiteral("seq"), seq},
                         {QStringLiteral("live_url"),
                          _base_address(request) + QStringLiteral("/e/") + slug}});
    response.user_id = caller.id;
    return response;
}

// Needs no sign-in: the slug is the key. The HTML itself is the same for all lists and the state
// is looked up here only to answer 404 for an unknown slug.
HttpResponse ListRoutes::live_page(const QString &slug)
{
    if (live_page::state(slug).isEmpty())
        return HttpResponse::detail(404, QStringLiteral("Siden findes ikke."));
    HttpResponse page = HttpResponse::text(200, live_page::html(), "text/html; charset=utf-8");
    // Allows the page its inline script and style and connections back to this service, which the
    // state and event routes need. Everything else falls under 'none', so a page that starts to
    // load images or fonts needs a change here.
    page.add_header("Content-Security-Policy",
                    "default-src 'none'; script-src 'unsafe-inline'; style-src "
                    "'unsafe-inline'; connect-src 'self'; base-uri 'none'; "
                    "frame-ancestors 'none'");
    // The slug is part of the page's address; this keeps browsers from passing it on to other
    // sites.
    page.add_header("Referrer-Policy", "no-referrer");
    return page;
}

HttpResponse ListRoutes::live_state(const QString &slug)
{
    const QJsonObject state = live_page::state(slug);
    if (state.isEmpty())
        return HttpResponse::detail(404, QStringLiteral("Siden findes ikke."));
    return HttpResponse::json(200, state);
}

// The topic is the slug live_status() publishes under, so the two must stay the same. The body
// carries the current state, so a listener that joins between two updates has something to show at
// once.
HttpResponse ListRoutes::live_events(const QString &slug)
{
    const QJsonObject state = live_page::state(slug);
    if (state.isEmpty())
        return HttpResponse::detail(404, QStringLiteral("Siden findes ikke."));
    HttpResponse stream;
    stream.stream_topic = slug;
    stream.body = QJsonDocument(state).toJson(QJsonDocument::Compact);
    return stream;
}

// Registers the routes. The handlers capture this, so the object has to stay alive for as long as
// the frontend can call them.
void ListRoutes::add_to(HttpFrontend &frontend)
{
    constexpr qint64 SMALL = 16 * 1024;
    constexpr qint64 LIST = 256 * 1024;
    // Wraps a handler so that it runs only with an authenticated caller; other requests get 401
    // here. The user id is set on whatever the handler returns, refusals included, so handlers
    // need not do it themselves.
    const auto signed_in = [this](auto handler) {
        return [this, handler](HttpRequest &request) {
            const std::optional<Caller> caller = _accounts.authenticate(request);
            if (!caller) {
                HttpResponse refused =
                    HttpResponse::detail(401, QStringLiteral("Du er ikke logget ind."));
                refused.add_header("WWW-Authenticate", "Bearer");
                return refused;
            }
            HttpResponse response = handler(*caller, request);
            response.user_id = caller->id;
            return response;
        };
    };
    const QString list = QStringLiteral("/sharing/playlists/{id}");
    // This path also fits the {id} pattern of the next route, so it is registered ahead of it.
    frontend.add("GET", QStringLiteral("/sharing/playlists/shared-with-me"), 0,
                 signed_in([this](const Caller &c, HttpRequest &) { return shared_with_me(c); }));
    frontend.add("GET", list, 0, signed_in([this](const Caller &c, HttpRequest &r) {
                     return get(c, r.params.at(0));
                 }));
    frontend.add("PUT", list + QStringLiteral("/songs"), LIST,
                 signed_in([this](const Caller &c, HttpRequest &r) {
                     return put_songs(c, r.params.at(0), r.body);
                 }));
    frontend.add("PATCH", list + QStringLiteral("/visibility"), SMALL,
                 signed_in([this](const Caller &c, HttpRequest &r) {
                     return set_visibility(c, r.params.at(0),
                                           r.query.value(QStringLiteral("visibility")));
                 }));
    frontend.add(
        "GET", list + QStringLiteral("/shares"), 0,
        signed_in([this](const Caller &c, HttpRequest &r) { return shares(c, r.params.at(0)); }));
    frontend.add("POST", list + QStringLiteral("/share"), SMALL,
                 signed_in([this](const Caller &c, HttpRequest &r) {
                     return share(c, r.params.at(0), r.body);
                 }));
    frontend.add("DELETE", list + QStringLiteral("/share/{share_id}"), 0,
                 signed_in([this](const Caller &c, HttpRequest &r) {
                     // Parameters come in the order of the placeholders in the path: the list's id
                     // first, then the share's.
                     return remove_share(c, r.params.at(0), r.params.at(1));
                 }));
    frontend.add("POST", QStringLiteral("/live/{id}/status"), LIST,
                 signed_in([this](const Caller &c, HttpRequest &r) {
                     return live_status(c, r.params.at(0), r);
                 }));
    // The three page routes are not wrapped in signed_in, so viewers need no account.
    frontend.add("GET", QStringLiteral("/e/{slug}"), 0,
                 [this](HttpRequest &r) { return live_page(r.params.at(0)); });
    frontend.add("GET", QStringLiteral("/e/{slug}/state"), 0,
                 [this](HttpRequest &r) { return live_state(r.params.at(0)); });
    frontend.add("GET", QStringLiteral("/e/{slug}/events"), 0,
                 [this](HttpRequest &r) { return live_events(r.params.at(0)); });
}
