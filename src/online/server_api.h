#pragma once

#include "core/background.h"
#include "online/api_error.h"
#include "online/http_client.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <type_traits>
#include <utility>
#include <variant>

Q_DECLARE_LOGGING_CATEGORY(lcServerApi)

// The operations of the online service, one method each, with the time-out, the body and the
// bearer header each operation has. Every method blocks until the answer is complete and throws
// ApiError on any failure, so it runs on a worker thread (a login thread, a sync run) or inside
// ServerApi::call from the GUI thread. A ServerApi is a small value: copy it into a thread.
class ServerApi {
public:
    // Time-outs of the operations, in milliseconds.
    static constexpr int LOGIN_TIMEOUT_MS = 8000;
    static constexpr int REGISTER_TIMEOUT_MS = 10000;
    static constexpr int SYNC_TIMEOUT_MS = 30000;
    static constexpr int SHARING_TIMEOUT_MS = 8000;
    // The playlist browser waits a little longer for the lists shared with the user.
    static constexpr int BROWSER_TIMEOUT_MS = 10000;
    static constexpr int LIVE_TIMEOUT_MS = 4000;

    // server_url as the settings hold it; a trailing "/" is removed. The token is the signed-in
    // user's bearer token, empty before the login.
    explicit ServerApi(const QString &server_url, const QString &token = {});

    const QString &base_address() const { return _base; }
    const QString &token() const { return _token; }

    // POST /auth/login (form-encoded): the answer's `access_token` (empty when it has none). A
    // token with control characters is refused as an unreadable answer.
    QString login(const QString &username, const QString &password) const;
    // POST /auth/register: the fields in the order the service documents. Any 2xx is a
    // success: the answer object when the body is one, else an empty object.
    QJsonObject register_account(const QString &username, const QString &email,
                                 const QString &full_name, const QString &password) const;

    // POST /sync/push with the push body; the answer object.
    QJsonObject push(const QJsonObject &body) const;
    // GET /sync/pull; the answer object.
    QJsonObject pull() const;

    // GET /sharing/playlists/{id}: `id`, `name`, `visibility`, `songs`.
    QJsonObject playlist(const QString &id, int timeout_ms = SHARING_TIMEOUT_MS) const;
    // The same, as the share dialog asks: with the JSON Content-Type, 8 s.
    QJsonObject shared_playlist(const QString &id) const;
    // PUT /sharing/playlists/{id}/songs with {"songs": songs}.
    void put_playlist_songs(const QString &id, const QJsonArray &songs) const;
    // PATCH /sharing/playlists/{id}/visibility?visibility={v}, v "private", "shared", "public".
    void set_visibility(const QString &id, const QString &visibility) const;
    // GET /sharing/playlists/{id}/shares: objects with `id` and `email`.
    QJsonArray shares(const QString &id) const;
    // POST /sharing/playlists/{id}/share with {"email": email}.
    void share(const QString &id, const QString &email) const;
    // DELETE /sharing/playlists/{id}/share/{share_id}.
    void remove_share(const QString &id, const QString &share_id) const;
    // GET /sharing/playlists/shared-with-me: objects with `project_id`, `name`, `owner`,
    // `song_count`, `permission`.
    QJsonArray shared_with_me() const;

    // POST /live/{id}/status with the live status payload; the answer is not read.
    void post_live_status(const QString &id, const QJsonObject &payload) const;

    // Runs work (a call of blocking operations) on a new thread and hands its result to done, or
    // its ApiError to failed, on the context's thread; never after the context is gone, and
    // never blocking the caller. Any other exception is logged as `what` and nothing is called.
    template <typename Work, typename Done, typename Failed>
    static QThread *call(QObject *context, const char *what, Work work, Done done, Failed failed);

private:
    QJsonValue _json(const ApiRequest &request) const;
    ApiAnswer _send(const ApiRequest &request) const;

    QString _base;
    QString _token;
};

template <typename Work, typename Done, typename Failed>
QThread *ServerApi::call(QObject *context, const char *what, Work work, Done done, Failed failed)
{
    using Result = std::invoke_result_t<Work>;
    constexpr bool is_void = std::is_void_v<Result>;
    using Value = std::conditional_t<is_void, std::monostate, Result>;
    using Outcome = std::variant<Value, ApiError>;
    return background::run(
        context, lcServerApi(), what,
        [work = std::move(work)]() mutable -> Outcome {
            try {
                if constexpr (is_void) {
                    work();
                    return Value{};
                } else {
                    return work();
                }
            } catch (const ApiError &error) {
                return error;
            }
        },
        [done = std::move(done), failed = std::move(failed)](Outcome outcome) mutable {
            if (const ApiError *error = std::get_if<ApiError>(&outcome)) {
                failed(*error);
            } else if constexpr (is_void) {
                done();
            } else {
                done(std::move(std::get<Value>(outcome)));
            }
        });
}
