#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// One request to the online service, as an operation of ServerApi describes it.
struct ApiRequest {
    QByteArray method;        // "GET", "POST", "PUT", "PATCH", "DELETE"
    QString path;             // appended to the base address; begins with "/", may carry a query
    QByteArray body;          // sent as it is
    QByteArray content_type;  // empty: no Content-Type header
    bool bearer = false;      // send "Authorization: Bearer {token}"
    int timeout_ms = 0;       // total deadline from sending to the end of the answer
    // Values the request carries that no error text may repeat (a password, a key); the
    // bearer token is always among them.
    QStringList secrets = {};
};

// A 2xx answer; every other outcome is an ApiError.
struct ApiAnswer {
    int status = 0;
    QByteArray body;
};

namespace http_client {

// The most an answer may hold: far above the pull of a 50,000-song library, far below what
// would exhaust the memory of the machine. A larger answer is unreadable.
inline constexpr qint64 MAX_ANSWER_BYTES = 64 * 1024 * 1024;
// Redirects followed within the server's own origin before the answer counts as a failure.
inline constexpr int MAX_REDIRECTS = 5;

// The server address as the operations use it: `server_url` without trailing "/".
QString base_address(const QString &server_url);

// Sends one request on its own network manager and waits for the whole answer, at most the
// request's time-out. It spins a local event loop, so it refuses to run on the application's
// main thread (std::logic_error): the GUI thread never waits for the network; wrap the call in
// background::run there. A non-2xx answer, a time-out or no connection throws ApiError.
// Every request carries a credential, so a redirect is followed only within the same origin
// (scheme, host and port); one to another origin throws ApiError::Redirect naming the target.
// A token or header value with control characters is refused before anything is sent, and an
// answer over MAX_ANSWER_BYTES is cut off as unreadable. Error texts never repeat the token,
// the request's secrets or a credential in the address.
ApiAnswer send(const QString &base_address, const QString &token, const ApiRequest &request);

// Extra header lines (name, value) that a service asks for, such as its own User-Agent.
using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// The same as send, with these headers added to the request.
ApiAnswer send(const QString &base_address, const QString &token, const ApiRequest &request,
               const HeaderList &headers);

// Reads an answer body as JSON; anything else throws ApiError::BadAnswer.
QJsonValue parse_json(const QByteArray &body);

// True when the text holds a character that must never reach a request line or a header
// (CR, LF and the other control characters).
bool has_control_characters(const QString &text);

}  // namespace http_client
