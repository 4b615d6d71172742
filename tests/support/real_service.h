#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace fixtures {

// An answer as it came over the wire.
struct RawAnswer {
    int status = 0;  // 0: no answer (connection refused, closed or timed out)
    QByteArray reason;
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;

    QJsonValue json() const;
    QJsonObject object() const { return json().toObject(); }
};

// Sends bytes as they are to a loopback port and reads the answer until the connection
// closes (the request should say Connection: close), waiting at most timeout_ms.
RawAnswer raw_exchange(quint16 port, const QByteArray &request, int timeout_ms = 20000);

// The real quavera-server of this build, started on a free loopback port with a data folder
// of its own, and stopped (SIGTERM, then kill) with this object. Sign-ups and log-ins from
// loopback are not limited unless the settings given say otherwise.
class RealService {
public:
    // settings: QUAVERA_SERVER_* variables without the prefix (e.g. "SIGNUP_PER_HOUR").
    explicit RealService(const QString &program, const QMap<QString, QString> &settings = {},
                         const QString &data_dir = {});
    ~RealService();

    bool started() const { return _port != 0; }
    QString error() const { return _error; }
    quint16 port() const { return _port; }
    QString url() const;  // with a trailing "/"
    QString data_dir() const;
    QString database() const;
    QProcess &process() { return *_process; }
    // What the service logged so far (its standard error goes to a file, so that a test
    // that is not reading it never stalls the service).
    QByteArray log() const;
    // Stops the service with a signal (SIGTERM lets it finish; SIGKILL does not).
    void stop(bool kill = false);

    // One request; body as given, JSON when content_type is empty and the body is not.
    RawAnswer call(const QByteArray &method, const QString &path, const QString &token = {},
                   const QByteArray &body = {}, const QByteArray &content_type = {},
                   int timeout_ms = 20000) const;
    RawAnswer call_json(const QByteArray &method, const QString &path, const QString &token,
                        const QJsonValue &body, int timeout_ms = 20000) const;

    // Signs up (201 expected) and logs in; returns the token, empty on failure.
    QString add_account(const QString &username, const QString &password, const QString &email);
    QString login(const QString &username, const QString &password) const;
    // POST share with a permission; the share's id.
    QString share(const QString &token, const QString &list_id, const QString &email,
                  const QString &permission = QStringLiteral("view")) const;
    // The server id of the caller's own list with this name, from a pull; empty when none.
    QString own_list(const QString &token, const QString &name) const;

private:
    std::unique_ptr<QTemporaryDir> _dir;
    QString _data_dir;
    QString _log_file;
    std::unique_ptr<QProcess> _process;
    quint16 _port = 0;
    QString _error;
};

#ifdef QUAVERA_BINARY_DIR
inline QString server_program()
{
    return QStringLiteral(QUAVERA_BINARY_DIR "/quavera-server");
}
#endif

}  // namespace fixtures
