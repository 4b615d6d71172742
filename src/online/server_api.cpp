#include "online/server_api.h"

#include "core/json_text.h"

#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcServerApi, "online.server_api")

namespace {

const QByteArray JSON_TYPE = QByteArrayLiteral("application/json");
const QByteArray FORM_TYPE = QByteArrayLiteral("application/x-www-form-urlencoded");

// A server identifier as one path segment. Encoding keeps any character out of the request
// line, but an id with control characters came from a server that is not well: refuse it.
QString segment(const QString &id)
{
    if (http_client::has_control_characters(id)) {
        throw ApiError(ApiError::BadAnswer,
                       QStringLiteral("unreadable answer: a server id holds control characters"));
    }
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString playlist_path(const QString &id)
{
    return QStringLiteral("/sharing/playlists/") + segment(id);
}

QByteArray json_body(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

ApiRequest json_request(const char *method, const QString &path, const QByteArray &body,
                        int timeout_ms)
{
    return {QByteArray(method), path, body, JSON_TYPE, true, timeout_ms};
}

ApiRequest bare_request(const char *method, const QString &path, int timeout_ms)
{
    return {QByteArray(method), path, {}, {}, true, timeout_ms};
}

// The share dialog's calls without a body still say the body would be JSON, as the service's
// format gives them.
ApiRequest sharing_request(const char *method, const QString &path)
{
    return json_request(method, path, {}, ServerApi::SHARING_TIMEOUT_MS);
}

// An answer that should be a list and is something else is no answer: reading it as an empty
// list would tell the user "nothing shared" when the server said something else.
QJsonArray list_answer(const QJsonValue &answer)
{
    if (!answer.isArray())
        throw ApiError(ApiError::BadAnswer, QStringLiteral("unreadable answer: not a list"));
    return answer.toArray();
}

// The same for an answer that should be one object: an array, a number or a text read as an
// empty object would count as a success that says nothing, and a synchronisation would go on
// as if the server had answered.
QJsonObject object_answer(const QJsonValue &answer)
{
    if (!answer.isObject())
        throw ApiError(ApiError::BadAnswer, QStringLiteral("unreadable answer: not an object"));
    return answer.toObject();
}

}  // namespace

ServerApi::ServerApi(const QString &server_url, const QString &token)
    : _base(http_client::base_address(server_url)), _token(token)
{
}

ApiAnswer ServerApi::_send(const ApiRequest &request) const
{
    return http_client::send(_base, _token, request);
}

QJsonValue ServerApi::_json(const ApiRequest &request) const
{
    return http_client::parse_json(_send(request).body);
}

QString ServerApi::login(const QString &username, const QString &password) const
{
    // Form encoding: "+" and "&" in a password must arrive as themselves.
    const QByteArray body = "username=" + QUrl::toPercentEncoding(username) +
                            "&password=" + QUrl::toPercentEncoding(password);
    const QJsonValue answer = _json({QByteArrayLiteral("POST"),
                                     QStringLiteral("/auth/login"),
                                     body,
                                     FORM_TYPE,
                                     false,
                                     LOGIN_TIMEOUT_MS,
                                     {password}});
    const QString token = answer.toObject().value(QLatin1String("access_token")).toString();
    // It goes into the Authorization header of every later call, where a CR or LF would add
    // headers of the server's choosing.
    if (http_client::has_control_characters(token)) {
        throw ApiError(ApiError::BadAnswer,
                       QStringLiteral("unreadable answer: the token holds control characters"));
    }
    return token;
}

QJsonObject ServerApi::register_account(const QString &username, const QString &email,
                                        const QString &full_name, const QString &password) const
{
    // Written by hand because the service documents this member order and QJsonObject sorts.
    QString text = QStringLiteral("{\"username\": ");
    json_text::append_string(text, username);
    text += QStringLiteral(", \"email\": ");
    json_text::append_string(text, email);
    text += QStringLiteral(", \"full_name\": ");
    json_text::append_string(text, full_name);
    text += QStringLiteral(", \"password\": ");
    json_text::append_string(text, password);
    text += QLatin1Char('}');
    ApiRequest request =
        json_request("POST", QStringLiteral("/auth/register"), text.toUtf8(), REGISTER_TIMEOUT_MS);
    request.bearer = false;
    request.secrets = {password};
    // Any 2xx means the account exists; services answer 201 or 204 with little or no body, so
    // only an error answer's body is read.
    const QJsonDocument answer = QJsonDocument::fromJson(_send(request).body);
    return answer.object();
}

QJsonObject ServerApi::push(const QJsonObject &body) const
{
    return object_answer(_json(
        json_request("POST", QStringLiteral("/sync/push"), json_body(body), SYNC_TIMEOUT_MS)));
}

QJsonObject ServerApi::pull() const
{
    return object_answer(_json(bare_request("GET", QStringLiteral("/sync/pull"), SYNC_TIMEOUT_MS)));
}

QJsonObject ServerApi::playlist(const QString &id, int timeout_ms) const
{
    return object_answer(_json(bare_request("GET", playlist_path(id), timeout_ms)));
}

QJsonObject ServerApi::shared_playlist(const QString &id) const
{
    return _json(sharing_request("GET", playlist_path(id))).toObject();
}

void ServerApi::put_playlist_songs(const QString &id, const QJsonArray &songs) const
{
    _send(json_request("PUT", playlist_path(id) + QStringLiteral("/songs"),
                       json_body({{QStringLiteral("songs"), songs}}), SHARING_TIMEOUT_MS));
}

void ServerApi::set_visibility(const QString &id, const QString &visibility) const
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("visibility"), visibility);
    _send(sharing_request("PATCH", playlist_path(id) + QStringLiteral("/visibility?") +
                                       query.toString(QUrl::FullyEncoded)));
}

QJsonArray ServerApi::shares(const QString &id) const
{
    return list_answer(
        _json(sharing_request("GET", playlist_path(id) + QStringLiteral("/shares"))));
}

void ServerApi::share(const QString &id, const QString &email) const
{
    _send(json_request("POST", playlist_path(id) + QStringLiteral("/share"),
                       json_body({{QStringLiteral("email"), email}}), SHARING_TIMEOUT_MS));
}

void ServerApi::remove_share(const QString &id, const QString &share_id) const
{
    _send(sharing_request("DELETE",
                          playlist_path(id) + QStringLiteral("/share/") + segment(share_id)));
}

QJsonArray ServerApi::shared_with_me() const
{
    return list_answer(_json(bare_request(
        "GET", QStringLiteral("/sharing/playlists/shared-with-me"), BROWSER_TIMEOUT_MS)));
}

void ServerApi::post_live_status(const QString &id, const QJsonObject &payload) const
{
    _send(json_request("POST", QStringLiteral("/live/") + segment(id) + QStringLiteral("/status"),
                       json_body(payload), LIVE_TIMEOUT_MS));
}
