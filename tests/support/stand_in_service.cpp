/*
 * Runs an in-process HTTP service on the loopback interface that plays a song and playlist sync
 * server for tests, with all its data in memory. Tests fill accounts and playlists and choose how
 * the service misbehaves; handleRequest then records each request, tries the per-path overrides
 * and the current mode, and otherwise lets _route compute an answer that _write sends as raw HTTP.
 * _route answers login and registration first and needs a bearer token for the rest. A push stores
 * songs, one catalogue per user and playlists, and later pulls and sharing calls read that same
 * state. Ids are kept as strings inside, and turning them into JSON numbers is a last pass over
 * the finished answer.
 */
#include "support/stand_in_service.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QSet>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <memory>

namespace {

// Anything that is not an array goes through toObject(), so a null or a plain string comes out as
// {}.
QByteArray json(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

QByteArray detail(const QString &text)
{
    return json(QJsonObject{{QStringLiteral("detail"), text}});
}

// The phrase is only for human readers, since clients act on the number; a status not listed here
// still gives a well-formed status line.
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 422:
        return "Unprocessable Entity";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// _route and _sharing compare against these exact spellings, so a method missing here becomes
// OTHER and matches no route.
QByteArray method_name(QHttpServerRequest::Method method)
{
    using M = QHttpServerRequest::Method;
    switch (method) {
    case M::Get:
        return "GET";
    case M::Put:
        return "PUT";
    case M::Delete:
        return "DELETE";
    case M::Post:
        return "POST";
    case M::Patch:
        return "PATCH";
    case M::Head:
        return "HEAD";
    case M::Options:
        return "OPTIONS";
    default:
        return "OTHER";
    }
}

}  // namespace

// A body that is empty, malformed or a JSON array gives an empty object, so callers see missing
// members instead of a parse error.
QJsonObject StandInService::Received::json() const
{
    return QJsonDocument::fromJson(body).object();
}

StandInService::StandInService(QObject *parent) : QAbstractHttpServer(parent)
{
    // Port 0 lets the system pick a free port, so several services can run side by side; url()
    // reports the one chosen.
    _port = listen(QHostAddress::LocalHost, 0);
}

StandInService::~StandInService() = default;

QString StandInService::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(_port);
}

QString StandInService::add_account(const QString &username, const QString &password,
                                    const QString &email)
{
    // One counter feeds tokens, playlists, shares and generated song ids, so a number is not
    // handed out twice: with the counter at 7, "ann" gets token-ann-7 and the next list is pl-8.
    // Adding a username again replaces its account, and the former token stops matching.
    const QString token = QStringLiteral("token-%1-%2").arg(username).arg(_next_id++);
    _accounts.insert(username, {password, email, token});
    return token;
}

QString StandInService::token_of(const QString &username) const
{
    return _accounts.value(username).token;
}

QString StandInService::add_playlist(const QString &owner, const QString &name,
                                     const QJsonArray &songs)
{
    Playlist list;
    // The form of the id is fixed here, at creation. With the counter at 12 it is "12" or "pl-12",
    // and a later call of use_numeric_ids does not rename it.
    list.id = _numeric_ids ? QString::number(_next_id++) : QStringLiteral("pl-%1").arg(_next_id++);
    list.owner = owner;
    list.name = name;
    list.songs = songs;
    _playlists.insert(list.id, list);
    return list.id;
}

void StandInService::share_playlist(const QString &id, const QString &email,
                                    const QString &permission)
{
    // The id has to be that of an existing playlist, because operator[] would insert a blank one
    // for an unknown id.
    _playlists[id].shares.append({QStringLiteral("sh-%1").arg(_next_id++), email, permission});
}

const StandInService::Playlist *StandInService::playlist(const QString &id) const
{
    // The pointer leads into the stored playlists, not to a copy, so look it up again after a
    // request that may have removed the list. An unknown id gives a null pointer.
    const auto found = _playlists.constFind(id);
    return found == _playlists.constEnd() ? nullptr : &*found;
}

void StandInService::set_pull_answer(const QString &username, const QJsonObject &answer)
{
    _pull_answers.insert(username, answer);
}

void StandInService::answer_normally()
{
    // Only the mode is reset. Overrides set for single paths, and pull answers set for a user,
    // stay in force.
    _mode = Normal;
}

void StandInService::answer_slowly(int delay_ms)
{
    _mode = Slow;
    _delay_ms = delay_ms;
}

void StandInService::answer_with_status(int status, const QString &detail)
{
    _mode = Status;
    _status = status;
    _detail = detail;
}

void StandInService::answer_with_broken_json()
{
    _mode = BrokenJson;
}

void StandInService::answer_never()
{
    _mode = Never;
}

// One path is remembered at a time, so a second call replaces the first, and an empty path
// switches the failure off.
void StandInService::fail_path(const QString &path, int status)
{
    _failing_path = path;
    _failing_status = status;
}

// The order decides which setting wins: redirect, echo and oversize first, then a fixed body, then
// the failing path, then the mode. Each branch returns true, which tells Qt that the request is
// taken, so missingHandler is not called for it.
bool StandInService::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Received received;
    received.method = method_name(request.method());
    received.path = request.url().path();
    received.query = request.query().toString(QUrl::FullyDecoded);
    // Header names are case-insensitive in HTTP; storing them in lower case lets _user_of ask for
    // "authorization" however the client spelled it.
    for (const auto &[name, value] : request.headers())
        received.headers.insert(name.toLower(), value);
    received.body = request.body();
    // Recorded before any answer is chosen, so tests can also inspect requests that were refused,
    // delayed or left hanging.
    _received.append(received);

    // A QPointer turns null when the socket is destroyed, which matters for answers written later
    // from a timer or a signal.
    QPointer<QTcpSocket> peer(socket);
    if (_hostile_answer(received, peer))
        return true;
    if (const auto raw = _raw_answers.constFind(received.path); raw != _raw_answers.cend()) {
        _write(peer, {200, *raw});
        return true;
    }
    // Answered without a body and without reaching _route, so the stored data stays as it was.
    if (!_failing_path.isEmpty() && received.path == _failing_path) {
        _write(peer, {_failing_status, {}});
        return true;
    }
    switch (_mode) {
    case Never:
        // Nothing is written and the connection is left open, so the client has to run into its
        // own timeout. The list does not own the socket.
        _unanswered.append(peer);
        return true;
    case Status:
        // Without a detail text the body is empty, and _write then leaves out the Content-Type as
        // well.
        _write(peer, {_status, _detail.isEmpty() ? QByteArray() : detail(_detail)});
        return true;
    case BrokenJson:
        // The status says success but the text stops inside an open array, so a client that checks
        // only the status fails while parsing.
        _write(peer, {200, QByteArrayLiteral("{\"access_token\": \"abc\", \"songs\": [")});
        return true;
    case Slow: {
        // The route runs at once and only the writing waits, so a push has already changed the
        // stored data when the client gives up during the delay.
        const Answer answer = _with_numeric_ids(_route(received));
        // With this as context the timer is dropped if the service is destroyed first; the answer
        // is captured by value because the local is gone by then.
        QTimer::singleShot(_delay_ms, this, [this, peer, answer] { _write(peer, answer); });
        return true;
    }
    case Normal:
        break;
    }
    _write(peer, _with_numeric_ids(_route(received)));
    return true;
}

void StandInService::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    _write(QPointer<QTcpSocket>(socket), {404, detail(QStringLiteral("Not Found"))});
}

void StandInService::_write(QPointer<QTcpSocket> socket, const Answer &answer)
{
    if (!socket)
        return;  // the client gave up meanwhile
    // Any body is labelled as JSON, including broken, fixed and echoed ones. Content-Length is
    // sent even when it is 0, so that a client on a kept-open connection knows where the answer
    // ends.
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status) + "\r\n";
    if (!answer.body.isEmpty())
        head += "Content-Type: application/json\r\n";
    head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n";
    socket->write(head + answer.body);
}

// Finds the account whose token equals the one in the header and returns its username. An empty
// result means not authenticated, and _route relies on that to answer 401.
QString StandInService::_user_of(const Received &request) const
{
    const QByteArray authorization = request.header("authorization");
    if (!authorization.startsWith("Bearer "))
        return {};
    // The prefix "Bearer " is seven characters long; what follows is the token, compared exactly.
    const QString token = QString::fromUtf8(authorization.mid(7));
    for (auto account = _accounts.cbegin(); account != _accounts.cend(); ++account) {
        if (!token.isEmpty() && account->token == token)
            return account.key();
    }
    return {};
}

QString StandInService::_email_of(const QString &user) const
{
    return _accounts.value(user).email;
}

// A share grants reading whatever its permission says, and it does so under each visibility:
// setting a list to private does not cancel its shares. The visibility "shared" opens nothing by
// itself.
bool StandInService::_may_read(const Playlist &list, const QString &user) const
{
    if (list.owner == user || list.visibility == QLatin1String("public"))
        return true;
    for (const Share &share : list.shares) {
        if (share.email == _email_of(user))
            return true;
    }
    return false;
}

// Login and registration come before the token check because a client has no token yet at that
// point. Everything after the check can rely on a user that is not empty.
StandInService::Answer StandInService::_route(const Received &request)
{
    const QString &path = request.path;
    const QByteArray &method = request.method;

    if (method == "POST" && path == QLatin1String("/auth/login")) {
        // Form fields; a "+" stands for a space in this encoding.
        QByteArray form = request.body;
        // QUrlQuery leaves a plus sign alone, so the swap has to happen before parsing. A real
        // plus arrives as %2B and is not touched: a+b%2Bc becomes a%20b%2Bc and decodes to "a
        // b+c".
        form.replace('+', "%20");
        const QUrlQuery fields(QString::fromLatin1(form));
        const QString username =
            fields.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded);
        const QString password =
            fields.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
        const auto account = _accounts.constFind(username);
        // An unknown username and a wrong password give the same answer.
        if (account == _accounts.constEnd() || account->password != password)
            return {401, detail(QStringLiteral("Incorrect username or password"))};
        // The token was made with the account, so each login returns the same one and earlier
        // logins stay valid.
        return {200, json(QJsonObject{{QStringLiteral("access_token"), account->token},
                                      {QStringLiteral("token_type"), QStringLiteral("bearer")}})};
    }
    if (method == "POST" && path == QLatin1String("/auth/register")) {
        const QJsonObject body = request.json();
        const QString username = body.value(QLatin1String("username")).toString();
        const QString email = body.value(QLatin1String("email")).toString();
        if (username.isEmpty() || body.value(QLatin1String("password")).toString().isEmpty())
            return {422, detail(QStringLiteral("username and password are required"))};
        // This has to come before add_account, which would replace the existing account and its
        // token.
        if (_accounts.contains(username))
            return {400, detail(QStringLiteral("Username already registered"))};
        add_account(username, body.value(QLatin1String("password")).toString(), email);
        // No token is returned, so a client has to log in after registering.
        return {201, json(QJsonObject{{QStringLiteral("username"), username},
                                      {QStringLiteral("email"), email}})};
    }

    const QString user = _user_of(request);
    if (user.isEmpty())
        return {401, detail(QStringLiteral("Not authenticated"))};

    if (method == "POST" && path == QLatin1String("/sync/push"))
        return _push(user, request.json());
    if (method == "GET" && path == QLatin1String("/sync/pull"))
        return _pull(user);

    // Empty parts are skipped, so /live/abc/status gives the three parts live, abc and status, and
    // a trailing slash makes no difference.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() == 3 && parts[0] == QLatin1String("live") &&
        parts[2] == QLatin1String("status") && method == "POST") {
        // The status is only recorded with the id from the path; whether such a playlist exists is
        // not checked.
        _live_posts.append({parts[1], request.json()});
        return {200, json(QJsonObject{{QStringLiteral("ok"), true}})};
    }
    // At least three parts are required because _sharing reads parts[2] without checking.
    if (parts.size() >= 3 && parts[0] == QLatin1String("sharing") &&
        parts[1] == QLatin1String("playlists"))
        return _sharing(request, user, parts);
    return {404, detail(QStringLiteral("Not Found"))};
}

// Works from the widest right to the narrowest: the list of shares for any user, then reading,
// then saving songs for editors, then the calls kept for the owner. A new action belongs above or
// below the owner check according to who may use it.
StandInService::Answer StandInService::_sharing(const Received &request, const QString &user,
                                                const QStringList &parts)
{
    const QByteArray &method = request.method;
    // Handled before the lookup below, which would otherwise take "shared-with-me" for a playlist
    // id.
    if (parts.size() == 3 && parts[2] == QLatin1String("shared-with-me") && method == "GET") {
        QJsonArray lists;
        const QString email = _email_of(user);
        for (const Playlist &list : std::as_const(_playlists)) {
            for (const Share &share : list.shares) {
                if (share.email != email)
                    continue;
                // One entry is added per share, so a list shared twice with the same address
                // appears twice, each time with that share's permission.
                lists.append(QJsonObject{{QStringLiteral("project_id"), list.id},
                                         {QStringLiteral("name"), list.name},
                                         {QStringLiteral("owner"), list.owner},
                                         {QStringLiteral("song_count"), list.songs.size()},
                                         {QStringLiteral("permission"), share.permission}});
            }
        }
        return {200, json(lists)};
    }

    // A list the user may not read is answered like one that does not exist. The non-const find
    // lets the code below change the stored list in place.
    const auto found = _playlists.find(parts[2]);
    if (found == _playlists.end() || !_may_read(*found, user))
        return {404, detail(QStringLiteral("Playlist not found"))};
    Playlist &list = *found;
    const bool owner = list.owner == user;

    if (parts.size() == 3 && method == "GET") {
        return {200, json(QJsonObject{{QStringLiteral("id"), list.id},
                                      {QStringLiteral("name"), list.name},
                                      {QStringLiteral("visibility"), list.visibility},
                                      {QStringLiteral("songs"), list.songs}})};
    }
    // Stays empty when the path ends at the playlist id, so a call other than GET on the bare id
    // falls through to 403 for others and 405 for the owner.
    const QString what = parts.size() >= 4 ? parts[3] : QString();
    // Placed above the owner check because a share with the right to edit is enough here.
    if (what == QLatin1String("songs") && method == "PUT") {
        if (!_may_edit(list, user))
            return {403, detail(QStringLiteral("No permission to edit this playlist"))};
        // The pushed array replaces the old one whole. A body without "songs" gives an empty array
        // and so clears the list.
        list.songs = request.json().value(QLatin1String("songs")).toArray();
        return {200, json(QJsonObject{{QStringLiteral("songs_saved"), list.songs.size()}})};
    }
    if (!owner)
        return {403, detail(QStringLiteral("Only the owner can change sharing"))};
    if (what == QLatin1String("visibility") && method == "PATCH") {
        // The new value is read from the query string, not from the body.
        const QString visibility =
            QUrlQuery(request.query).queryItemValue(QStringLiteral("visibility"));
        if (visibility != QLatin1String("private") && visibility != QLatin1String("shared") &&
            visibility != QLatin1String("public"))
            return {422, detail(QStringLiteral("visibility must be private, shared or public"))};
        list.visibility = visibility;
        return {200, json(QJsonObject{{QStringLiteral("visibility"), visibility}})};
    }
    if (what == QLatin1String("shares") && method == "GET") {
        QJsonArray shares;
        for (const Share &share : std::as_const(list.shares))
            shares.append(QJsonObject{{QStringLiteral("id"), share.id},
                                      {QStringLiteral("email"), share.email}});
        return {200, json(shares)};
    }
    if (what == QLatin1String("share") && parts.size() == 4 && method == "POST") {
        const QString email = request.json().value(QLatin1String("email")).toString();
        // An "@" is all that is asked of an address. Sharing twice with the same one adds a second
        // share with its own id.
        if (!email.contains(QLatin1Char('@')))
            return {422, detail(QStringLiteral("invalid e-mail address"))};
        share_playlist(list.id, email);
        // share_playlist makes up the id and appends the share, so the last entry is the one just
        // created.
        const Share &share = _playlists[list.id].shares.constLast();
        return {201, json(QJsonObject{{QStringLiteral("id"), share.id},
                                      {QStringLiteral("email"), share.email}})};
    }
    if (what == QLatin1String("share") && parts.size() == 5 && method == "DELETE") {
        for (qsizetype i = 0; i < list.shares.size(); ++i) {
            if (list.shares[i].id == parts[4]) {
                // Removing shifts the later entries, which does no harm as the loop is left right
                // away.
                list.shares.removeAt(i);
                return {204, {}};
            }
        }
        return {404, detail(QStringLiteral("Share not found"))};
    }
    return {405, detail(QStringLiteral("Method Not Allowed"))};
}

// Title and artist have to match exactly, including case; an empty result means no such song.
QString StandInService::song_id_of(const QString &title, const QString &artist) const
{
    for (auto song = _songs.cbegin(); song != _songs.cend(); ++song) {
        if (song->title == title && song->artist == artist)
            return song.key();
    }
    return {};
}

const StandInService::Playlist *StandInService::playlist_named(const QString &owner,
                                                               const QString &name) const
{
    // In a const method the loop does not detach the container, so the returned address is that of
    // the stored list.
    for (const Playlist &list : _playlists) {
        if (list.owner == owner && list.name == name)
            return &list;
    }
    return nullptr;
}

// Stricter than _may_read: a public list or a share with another permission does not allow
// editing.
bool StandInService::_may_edit(const Playlist &list, const QString &user) const
{
    if (list.owner == user)
        return true;
    for (const Share &share : list.shares) {
        if (share.email == _email_of(user) && share.permission == QLatin1String("edit"))
            return true;
    }
    return false;
}

// The same recording pushed from two machines is one song here: by mbid, acoustid, or
// title and artist.
QString StandInService::_match_song(const QJsonObject &pushed) const
{
    const QString local_id = pushed.value(QLatin1String("local_id")).toString();
    // A client may send back an id it got from an earlier push; that decides the match before any
    // of the recording's properties is looked at.
    if (_songs.contains(local_id))
        return local_id;
    const QString mbid = pushed.value(QLatin1String("mbid")).toString();
    if (!mbid.isEmpty() && _song_keys.contains(QStringLiteral("m:") + mbid))
        return _song_keys.value(QStringLiteral("m:") + mbid);
    const QString acoustid = pushed.value(QLatin1String("acoustid")).toString();
    if (!acoustid.isEmpty() && _song_keys.contains(QStringLiteral("a:") + acoustid))
        return _song_keys.value(QStringLiteral("a:") + acoustid);
    const QString title = pushed.value(QLatin1String("title")).toString();
    if (title.isEmpty())
        return {};
    // The prefixes m:, a: and t: keep the three kinds of key apart in one map. The separator keeps
    // title and artist apart, so "ab" with "c" differs from "a" with "bc". An unknown key gives an
    // empty id, which _store_song takes as a new song.
    return _song_keys.value(QStringLiteral("t:") + title + QLatin1Char('\x1f') +
                            pushed.value(QLatin1String("artist")).toString());
}

// Updates the matching song or creates one, registers the keys by which later pushes find it, and
// returns the server's id for _push to put in its map.
QString StandInService::_store_song(const QJsonObject &pushed)
{
    QString id = _match_song(pushed);
    if (id.isEmpty()) {
        // New songs get the pushed id with a prefix, so tests can tell which is which.
        id = _numeric_ids
                 ? QString::number(100000 + _next_id++)
                 : QStringLiteral("srv-") + pushed.value(QLatin1String("local_id")).toString();
        // Two machines can use the same local id for different recordings. If both push "5", the
        // first song becomes srv-5 and the second takes a number from the counter, repeated until
        // the id is free.
        while (_songs.contains(id))
            id = QStringLiteral("srv-%1").arg(_next_id++);
    }
    // Creates the song or overwrites it. The latest push wins for every field, and a member
    // missing from it becomes an empty text or 0.
    Song &song = _songs[id];
    song.title = pushed.value(QLatin1String("title")).toString();
    song.artist = pushed.value(QLatin1String("artist")).toString();
    song.album = pushed.value(QLatin1String("album")).toString();
    song.mbid = pushed.value(QLatin1String("mbid")).toString();
    song.acoustid = pushed.value(QLatin1String("acoustid")).toString();
    song.bpm = pushed.value(QLatin1String("bpm")).toInteger();
    song.duration_sec = pushed.value(QLatin1String("duration_sec")).toInteger();
    // The first song stored under a key keeps it.
    if (!song.mbid.isEmpty())
        _song_keys.insert(QStringLiteral("m:") + song.mbid, id);
    if (!song.acoustid.isEmpty() && !_song_keys.contains(QStringLiteral("a:") + song.acoustid))
        _song_keys.insert(QStringLiteral("a:") + song.acoustid, id);
    const QString title_key = QStringLiteral("t:") + song.title + QLatin1Char('\x1f') + song.artist;
    // A song without a title gets no such key, matching _match_song, which does not search by an
    // empty title.
    if (!song.title.isEmpty() && !_song_keys.contains(title_key))
        _song_keys.insert(title_key, id);
    return id;
}

// Songs go first because tags, alternatives and playlist entries name them by local id and need
// the finished song_map. Dances have to be stored before the tags, which look up their
// choreographer there.
StandInService::Answer StandInService::_push(const QString &user, const QJsonObject &body)
{
    _pushes.append(body);
    Catalogue &catalogue = _catalogues[user];
    // A push is a full picture of the user's songs, dances, tags and alternatives, so the former
    // one is dropped. Playlists are kept outside the catalogue and go away only when named in
    // deleted_playlists.
    catalogue = {};

    QJsonObject song_map;
    const QJsonArray songs = body.value(QLatin1String("songs")).toArray();
    for (const QJsonValue &song : songs) {
        const QJsonObject pushed = song.toObject();
        const QString id = _store_song(pushed);
        song_map.insert(pushed.value(QLatin1String("local_id")).toString(), id);
        // Two pushed songs that match the same stored song add its id twice; _community_alts turns
        // the list into a set for that reason.
        catalogue.songs.append(id);
    }
    // A song without a file on the machine is not in `songs`, but the server may know it.
    const auto server_song = [&](const QJsonValue &local_id) {
        const QString id = local_id.toString();
        return song_map.contains(id) ? song_map.value(id).toString()
                                     : (_songs.contains(id) ? id : QString());
    };

    catalogue.dances = body.value(QLatin1String("dances")).toArray();
    // A dance name can exist at several levels, so name and level both have to agree. The first
    // match counts, and without one the choreographer is empty.
    const auto choreographer_of = [&](const QJsonObject &tag) {
        for (const QJsonValue &dance : std::as_const(catalogue.dances)) {
            if (dance[QLatin1String("name")] == tag.value(QLatin1String("dance_name")) &&
                dance[QLatin1String("level_name")] == tag.value(QLatin1String("level_name")))
                return dance[QLatin1String("choreographer")].toString();
        }
        return QString();
    };
    const QJsonArray tags = body.value(QLatin1String("song_dances")).toArray();
    for (const QJsonValue &value : tags) {
        const QJsonObject tag = value.toObject();
        const QString id = server_song(tag.value(QLatin1String("song_local_id")));
        // A tag for a song that cannot be resolved is dropped, as nothing could be attached to it
        // on a pull.
        if (id.isEmpty())
            continue;
        catalogue.song_tags.append(
            QJsonObject{{QStringLiteral("song_id"), id},
                        {QStringLiteral("dance_name"), tag.value(QLatin1String("dance_name"))},
                        {QStringLiteral("dance_order"), tag.value(QLatin1String("dance_order"))},
                        {QStringLiteral("choreographer"), choreographer_of(tag)}});
    }
    const QJsonArray alts = body.value(QLatin1String("song_alts")).toArray();
    for (const QJsonValue &value : alts) {
        const QJsonObject alt = value.toObject();
        const QString id = server_song(alt.value(QLatin1String("song_local_id")));
        if (id.isEmpty())
            continue;
        catalogue.song_alts.append(
            QJsonObject{{QStringLiteral("song_id"), id},
                        {QStringLiteral("dance_name"), alt.value(QLatin1String("dance_name"))},
                        {QStringLiteral("user_rating"), alt.value(QLatin1String("user_rating"))}});
    }

    // A list is found again by the id it was given (the user's own, or one shared with the
    // right to edit), or created, so later sharing calls find it.
    QJsonObject playlist_map;
    const QJsonArray playlists = body.value(QLatin1String("playlists")).toArray();
    for (const QJsonValue &value : playlists) {
        const QJsonObject pushed = value.toObject();
        const QString local_id = pushed.value(QLatin1String("local_id")).toString();
        QString id = local_id;
        // An id that is unknown or that the user may not edit leads to a new list owned by the
        // user. Pushing a list that was shared for viewing therefore makes a copy and leaves the
        // original alone.
        if (!_playlists.contains(id) || !_may_edit(_playlists[id], user))
            id = add_playlist(user, {});
        // Name, description and songs are overwritten below, while owner, visibility and shares
        // stay, so an editor's push does not take the list over.
        Playlist &list = _playlists[id];
        list.name = pushed.value(QLatin1String("name")).toString();
        list.description = pushed.value(QLatin1String("description")).toString();
        QJsonArray entries;
        const QJsonArray pushed_songs = pushed.value(QLatin1String("songs")).toArray();
        for (const QJsonValue &entry_value : pushed_songs) {
            const QJsonObject entry = entry_value.toObject();
            // Unlike a tag, an entry with an unknown song is kept: its song_id is empty, but title
            // and artist still say what was meant.
            entries.append(QJsonObject{
                {QStringLiteral("song_id"),
                 server_song(entry.value(QLatin1String("song_local_id")))},
                {QStringLiteral("title"), entry.value(QLatin1String("song_title"))},
                {QStringLiteral("artist"), entry.value(QLatin1String("song_artist"))},
                {QStringLiteral("position"), entry.value(QLatin1String("position"))},
                {QStringLiteral("status"), entry.value(QLatin1String("status"))},
                {QStringLiteral("is_workshop"), entry.value(QLatin1String("is_workshop"))},
                {QStringLiteral("dance_override"), entry.value(QLatin1String("dance_override"))}});
        }
        list.songs = entries;
        // The map tells the client which id to use from now on; for a list that was found again
        // both sides are the same.
        playlist_map.insert(local_id, id);
    }
    const QJsonArray deleted = body.value(QLatin1String("deleted_playlists")).toArray();
    for (const QJsonValue &id : deleted) {
        // Only the owner can delete; other requests are passed over silently. For an unknown id
        // value() gives a blank list, whose empty owner cannot equal the user. As this runs after
        // the lists are stored, a list both pushed and deleted under its server id ends up
        // removed.
        if (_playlists.value(id.toString()).owner == user)
            _playlists.remove(id.toString());
    }
    return {200, json(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                                  {QStringLiteral("song_id_map"), song_map},
                                  {QStringLiteral("playlist_id_map"), playlist_map},
                                  {QStringLiteral("songs_synced"), songs.size()},
                                  {QStringLiteral("playlists_synced"), playlists.size()}})};
}

// The entry is a copy, so the stored playlist keeps only what was pushed and a pull shows the
// song's current data. An entry whose song is unknown comes back unchanged.
QJsonObject StandInService::_with_song_details(QJsonObject entry, bool with_numbers) const
{
    const auto song = _songs.constFind(entry.value(QLatin1String("song_id")).toString());
    if (song == _songs.cend())
        return entry;
    entry.insert(QStringLiteral("mbid"), song->mbid);
    entry.insert(QStringLiteral("acoustid"), song->acoustid);
    if (with_numbers) {
        entry.insert(QStringLiteral("bpm"), song->bpm);
        entry.insert(QStringLiteral("duration_sec"), song->duration_sec);
    }
    return entry;
}

// Every account's alternative for the user's songs, averaged over the ratings given.
QJsonArray StandInService::_community_alts(const QString &user) const
{
    struct Tally {
        double sum = 0;
        int count = 0;
        // Stays null in the answer when the user has not rated the alternative, which differs from
        // a rating of 0.
        QJsonValue mine = QJsonValue::Null;
    };
    QMap<QPair<QString, QString>, Tally> tallies;
    const QStringList songs = _catalogues.value(user).songs;
    const QSet<QString> own(songs.cbegin(), songs.cend());
    // Goes through every catalogue, the user's own included, but keeps only songs that the user
    // pushed last time.
    for (auto catalogue = _catalogues.cbegin(); catalogue != _catalogues.cend(); ++catalogue) {
        for (const QJsonValue &value : catalogue->song_alts) {
            const QJsonObject alt = value.toObject();
            const QString song = alt.value(QLatin1String("song_id")).toString();
            if (!own.contains(song))
                continue;
            // The tally is created before the rating is looked at, so an alternative nobody has
            // rated is still listed, with count 0 and average 0. Ratings of 4 and 5 plus a null
            // give sum 9, count 2 and average 4.5.
            Tally &tally = tallies[{song, alt.value(QLatin1String("dance_name")).toString()}];
            const QJsonValue rating = alt.value(QLatin1String("user_rating"));
            if (rating.isDouble()) {
                tally.sum += rating.toDouble();
                ++tally.count;
                if (catalogue.key() == user)
                    tally.mine = rating;
            }
        }
    }
    QJsonArray alts;
    // QMap iterates in key order, so the result is sorted by song id and then dance, whatever
    // order the accounts pushed in.
    for (auto tally = tallies.cbegin(); tally != tallies.cend(); ++tally) {
        const Song song = _songs.value(tally.key().first);
        alts.append(QJsonObject{
            {QStringLiteral("dance_name"), tally.key().second},
            {QStringLiteral("song_mbid"), song.mbid},
            {QStringLiteral("song_title"), song.title},
            {QStringLiteral("song_artist"), song.artist},
            {QStringLiteral("avg_rating"), tally->count ? tally->sum / tally->count : 0.0},
            {QStringLiteral("rating_count"), tally->count},
            {QStringLiteral("my_rating"), tally->mine}});
    }
    return alts;
}

// Builds the answer from the user's last push and the current playlists. A user who has not pushed
// gets empty dances and tags, but still the lists shared with them.
StandInService::Answer StandInService::_pull(const QString &user) const
{
    // An answer set by set_pull_answer replaces the whole result, though its ids are still turned
    // into numbers when that is switched on.
    if (_pull_answers.contains(user))
        return {200, json(_pull_answers.value(user))};
    QJsonArray mine;
    QJsonArray shared;
    const QString email = _email_of(user);
    for (const Playlist &list : _playlists) {
        const bool own = list.owner == user;
        bool shared_with_user = false;
        for (const Share &share : list.shares)
            shared_with_user = shared_with_user || share.email == email;
        // A list that is merely public is not part of a pull; it has to be owned or shared.
        if (!own && !shared_with_user)
            continue;
        QJsonArray songs;
        // Tempo and duration are added for the user's own lists only; shared ones get just the two
        // recording ids.
        for (const QJsonValue &entry : list.songs)
            songs.append(_with_song_details(entry.toObject(), own));
        const QJsonObject entry{{QStringLiteral("server_id"), list.id},
                                {QStringLiteral("name"), list.name},
                                {QStringLiteral("description"), list.description},
                                {QStringLiteral("owner"), list.owner},
                                {QStringLiteral("songs"), songs}};
        (own ? mine : shared).append(entry);
    }
    const Catalogue catalogue = _catalogues.value(user);
    QJsonArray dances;
    for (const QJsonValue &value : catalogue.dances) {
        const QJsonObject dance = value.toObject();
        dances.append(
            QJsonObject{{QStringLiteral("name"), dance[QLatin1String("name")]},
                        {QStringLiteral("choreographer"), dance[QLatin1String("choreographer")]},
                        {QStringLiteral("video_url"), dance[QLatin1String("video_url")]},
                        {QStringLiteral("stepsheet_url"), dance[QLatin1String("stepsheet_url")]},
                        {QStringLiteral("notes"), dance[QLatin1String("notes")]}});
    }
    return {200, json(QJsonObject{{QStringLiteral("dances"), dances},
                                  {QStringLiteral("my_playlists"), mine},
                                  {QStringLiteral("shared"), shared},
                                  {QStringLiteral("community_alts"), _community_alts(user)},
                                  {QStringLiteral("song_tags"), catalogue.song_tags}})};
}

// Redirects and oversized answers.

void StandInService::redirect_path(const QString &path, int status, const QString &location)
{
    _redirect_path = path;
    _redirect_status = status;
    _redirect_location = location;
}

// One path at a time, like the redirect and echo settings. The size and the kind of header are
// read when an answer starts, so changing them does not disturb one already under way.
void StandInService::oversize_path(const QString &path, qint64 bytes, bool announce_length)
{
    _oversize_path = path;
    _oversize_bytes = bytes;
    _oversize_length = announce_length;
}

void StandInService::echo_path(const QString &path, int status)
{
    _echo_path = path;
    _echo_status = status;
}

// Returns true when the request needs no further handling, which includes a client that is already
// gone. None of these answers reaches _route, so they leave the stored data alone.
bool StandInService::_hostile_answer(const Received &request, QPointer<QTcpSocket> socket)
{
    if (!socket)
        return true;
    if (!_redirect_path.isEmpty() && request.path == _redirect_path) {
        // Written by hand because _write has no way to add a Location header.
        socket->write("HTTP/1.1 " + QByteArray::number(_redirect_status) +
                      " Redirect\r\nLocation: " + _redirect_location.toUtf8() +
                      "\r\nContent-Length: 0\r\n\r\n");
        return true;
    }
    if (!_echo_path.isEmpty() && request.path == _echo_path) {
        // Sends back the request as it arrived here: first line, headers with lower-case names,
        // then the body. Used as the target of a redirect, it shows which headers and data the
        // client carried along.
        QByteArray echo =
            request.method + ' ' + request.path.toUtf8() + '?' + request.query.toUtf8() + '\n';
        for (auto header = request.headers.cbegin(); header != request.headers.cend(); ++header)
            echo += header.key() + ": " + header.value() + '\n';
        echo += request.body;
        _write(socket, {_echo_status, echo});
        return true;
    }
    if (!_oversize_path.isEmpty() && request.path == _oversize_path) {
        _stream_oversized(socket);
        return true;
    }
    return false;
}

void StandInService::_stream_oversized(QPointer<QTcpSocket> socket)
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    // With a length the client can refuse before reading the body. Without one, only closing the
    // connection marks the end, so the client has to count as it reads.
    if (_oversize_length)
        head += "Content-Length: " + QByteArray::number(_oversize_bytes) + "\r\n";
    else
        head += "Connection: close\r\n";
    socket->write(head + "\r\n");
    // The answer is written a piece at a time as the client takes it, so the stand-in never
    // holds it whole; a client that gives up closes the connection and the writing stops.
    static constexpr qint64 PIECE = 1024 * 1024;
    // connect() stores its own copy of the lambda besides the one called directly below; the
    // shared pointer makes both count down the same number.
    auto left = std::make_shared<qint64>(_oversize_bytes);
    const qint64 total = _oversize_bytes;
    const auto write_piece = [socket, left, total] {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (*left <= 0) {
            // The signal also fires while the last piece is still draining, so the connection is
            // closed only once nothing is left to send.
            if (socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
            return;
        }
        // A new piece is added only when at most one is waiting, so no more than 2 MiB of the body
        // is queued at a time.
        if (socket->bytesToWrite() > PIECE)
            return;
        const qint64 size = std::min(*left, PIECE);
        QByteArray piece(size, ' ');
        // Has to be compared before the subtraction, while nothing has been taken off yet. With
        // the closing brace on the last piece, a body of two bytes or more is a valid, empty JSON
        // object: 2.5 MiB go out as 1, 1 and 0.5 MiB of spaces between two braces. A client thus
        // has to refuse it for its size, not for a parse error.
        if (*left == total)
            piece[0] = '{';
        *left -= size;
        if (*left == 0)
            piece[size - 1] = '}';
        socket->write(piece);
    };
    // The socket is also the context object, so the connection ends with it. The direct call
    // afterwards sends the first piece, and each later one is triggered by the signal.
    QObject::connect(socket.data(), &QTcpSocket::bytesWritten, socket.data(), write_piece);
    write_piece();
}

// --- Answers a lenient or broken service gives -------------------------------------------

void StandInService::answer_path_with(const QString &path, const QByteArray &body)
{
    // An empty body removes the override, so an empty answer cannot be set this way. Unlike the
    // other path settings, several paths can have one at once.
    if (body.isEmpty())
        _raw_answers.remove(path);
    else
        _raw_answers.insert(path, body);
}

// Affects ids made from now on and the form of the answers. An id such as pl-3 made earlier stays
// text, so switch this on before adding data if numbers are expected throughout.
void StandInService::use_numeric_ids(bool numeric)
{
    _numeric_ids = numeric;
}

namespace {

bool all_digits(const QString &text)
{
    // Without this an empty text would pass the loop, and the empty song_id of an unresolved
    // playlist entry would turn into 0.
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (!c.isDigit())
            return false;
    }
    return true;
}

// "12" becomes 12, while "sh-3", an empty text and values that are not strings come back
// unchanged.
QJsonValue as_number(const QJsonValue &value)
{
    const QString text = value.toString();
    return value.isString() && all_digits(text) ? QJsonValue(text.toLongLong()) : value;
}

// Ids under these names, and every value of the two maps, as numbers where they are digits.
QJsonValue numbered(const QJsonValue &value)
{
    static const QStringList id_keys{QStringLiteral("id"), QStringLiteral("song_id"),
                                     QStringLiteral("server_id"), QStringLiteral("project_id")};
    // Calls itself for arrays and nested objects, so ids inside songs inside playlists are reached
    // too. Plain values in an array stay as they are, since only a member name marks an id.
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &item : value.toArray())
            array.append(numbered(item));
        return array;
    }
    if (!value.isObject())
        return value;
    QJsonObject object = value.toObject();
    for (auto member = object.begin(); member != object.end(); ++member) {
        const QString key = member.key();
        // The names in these maps are the client's own local ids, so they cannot be checked
        // against id_keys; each value is converted instead. {"5": "100007"} becomes {"5": 100007},
        // with the name still text.
        if (key == QLatin1String("song_id_map") || key == QLatin1String("playlist_id_map")) {
            QJsonObject map = member.value().toObject();
            for (auto pair = map.begin(); pair != map.end(); ++pair)
                pair.value() = as_number(pair.value());
            // toObject() gave a copy, so the changed map has to be put back. Only values are
            // replaced during the loop, never members added, which keeps the iterator usable.
            member.value() = map;
        } else if (id_keys.contains(key)) {
            member.value() = as_number(member.value());
        } else {
            member.value() = numbered(member.value());
        }
    }
    return object;
}

}  // namespace

// Parses the finished body and writes it anew, so the routes need not know about the two forms.
// Empty or unreadable bodies pass through unchanged, and answers from the overrides do not come
// through here.
StandInService::Answer StandInService::_with_numeric_ids(const Answer &answer) const
{
    if (!_numeric_ids || answer.body.isEmpty())
        return answer;
    const QJsonDocument document = QJsonDocument::fromJson(answer.body);
    if (document.isNull())
        return answer;
    const QJsonValue body =
        document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    return {answer.status, json(numbered(body))};
}
