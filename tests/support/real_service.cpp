/*
 * Launches a server program as a child process, learns its port from its standard output and talks
 * HTTP/1.1 to it over plain sockets. The constructor blocks until the port is known or it gives
 * up, leaving the port 0 and a text in error(). The account, login and sharing helpers build a
 * body, call_json() or call() wraps it in a request, and raw_exchange() sends it on a connection
 * of its own and splits the reply. Those helpers return an empty string when the answer lacks what
 * they look for.
 */
#include "support/real_service.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <csignal>

namespace fixtures {

// A body that is neither an array nor an object gives a null value, which object() turns into an
// empty object. Look-ups chained on a failed answer therefore yield empty strings.
QJsonValue RawAnswer::json() const
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isArray())
        return document.array();
    if (document.isObject())
        return document.object();
    return {};
}

namespace {

// Joins the chunks of a chunked body: a size in hex, a line end, that many bytes, a line end. For
// "5\r\nhello\r\n0\r\n\r\n" the size line ends at 1, "hello" is taken from 3, and at moves to 1 +
// 2 + 5 + 2 = 10, where size 0 ends the loop. An unreadable size also ends it, keeping what was
// joined so far.
QByteArray dechunk(const QByteArray &data)
{
    QByteArray out;
    qsizetype at = 0;
    while (at < data.size()) {
        const qsizetype end = data.indexOf("\r\n", at);
        if (end < 0)
            break;
        bool ok = false;
        // Drops a chunk extension before parsing the hex size: "1a;x=1" gives 26.
        const qsizetype size = data.mid(at, end - at).split(';').first().toLongLong(&ok, 16);
        if (!ok || size == 0)
            break;
        out += data.mid(end + 2, size);
        at = end + 2 + size + 2;
    }
    return out;
}

}  // namespace

// Reads until the peer closes and does not stop at Content-Length. If the connection stays open,
// the call lasts until the reading deadline, which starts once connected, and what has arrived by
// then is still parsed. The status stays 0 unless a complete head with a status line was received.
RawAnswer raw_exchange(quint16 port, const QByteArray &request, int timeout_ms)
{
    RawAnswer answer;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(timeout_ms))
        return answer;
    socket.write(request);
    QByteArray data;
    QDeadlineTimer deadline(timeout_ms);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        data += socket.readAll();
    }
    // Bytes can still be buffered when the state leaves ConnectedState, so they are collected once
    // more.
    data += socket.readAll();
    const qsizetype head_end = data.indexOf("\r\n\r\n");
    if (head_end < 0)
        return answer;
    // Splitting at "\n" leaves a "\r" on the lines, which trimmed() removes. "HTTP/1.1 404 Not
    // Found" gives status 404, and the words after it are joined again as the reason "Not Found".
    const QList<QByteArray> lines = data.left(head_end).split('\n');
    const QList<QByteArray> status_line = lines.first().trimmed().split(' ');
    if (status_line.size() < 2)
        return answer;
    answer.status = status_line.at(1).toInt();
    answer.reason = status_line.mid(2).join(' ');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            answer.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                  lines.at(i).mid(colon + 1).trimmed());
    }
    answer.body = data.mid(head_end + 4);
    if (answer.headers.value("transfer-encoding").contains("chunked"))
        answer.body = dechunk(answer.body);
    return answer;
}

RealService::RealService(const QString &program, const QMap<QString, QString> &settings,
                         const QString &data_dir)
{
    // A folder given by the caller outlives this object, so another service can be started on the
    // same data. Otherwise the data goes into a subfolder of a temporary one, which leaves room
    // for the log beside it, and both are removed with this object.
    if (data_dir.isEmpty()) {
        _dir = std::make_unique<QTemporaryDir>();
        _data_dir = _dir->path() + QStringLiteral("/data");
    } else {
        _data_dir = data_dir;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Many accounts sign up and log in from this one address in a test.
    environment.insert(QStringLiteral("QUAVERA_SERVER_SIGNUP_PER_HOUR"), QStringLiteral("1000"));
    environment.insert(QStringLiteral("QUAVERA_SERVER_LOGIN_PER_MINUTE"), QStringLiteral("1000"));
    environment.insert(QStringLiteral("QUAVERA_SERVER_PER_ADDRESS_CONNECTIONS"),
                       QStringLiteral("0"));
    // Never the machine's own configuration.
    environment.insert(QStringLiteral("QUAVERA_SERVER_CONFIG"), QStringLiteral("/dev/null"));
    // The caller's settings go in last, so they replace the defaults above.
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        environment.insert(QStringLiteral("QUAVERA_SERVER_") + it.key(), it.value());
    _process = std::make_unique<QProcess>();
    _process->setProcessEnvironment(environment);
    _process->setProcessChannelMode(QProcess::SeparateChannels);
    _log_file = _data_dir + QStringLiteral(".log");
    // Appending keeps the log of an earlier service on the same data folder, so log() then returns
    // the text of both.
    _process->setStandardErrorFile(_log_file, QIODevice::Append);
    // Port 0 lets the system pick a free port, so the real one has to be read from the program's
    // output below.
    _process->start(program, {QStringLiteral("--data"), _data_dir, QStringLiteral("--listen"),
                              QStringLiteral("127.0.0.1:0")});
    if (!_process->waitForStarted(10000)) {
        _error = QStringLiteral("did not start: ") + _process->errorString();
        return;
    }
    static const QRegularExpression listening(QStringLiteral("listening on http://[^:]+:(\\d+)"));
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    // The short waits let the loop notice an early exit of the program as well as the limit of 20
    // seconds.
    while (waited.elapsed() < 20000 && _process->state() == QProcess::Running) {
        _process->waitForReadyRead(200);
        out += _process->readAllStandardOutput();
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(out));
        if (match.hasMatch()) {
            _port = quint16(match.captured(1).toUInt());
            return;
        }
    }
    _error = QStringLiteral("no listening line; log: ") + QString::fromUtf8(log());
}

RealService::~RealService()
{
    stop();
}

// Sends the signal, waits up to 10 seconds for the exit and then kills the process. Once it is not
// running this returns at once, so the destructor can follow an explicit stop(). The parameter
// hides the system's kill(), hence the "::" in the call.
void RealService::stop(bool kill)
{
    if (!_process || _process->state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(_process->processId()), kill ? SIGKILL : SIGTERM);
    if (!_process->waitForFinished(10000)) {
        _process->kill();
        _process->waitForFinished(5000);
    }
}

QByteArray RealService::log() const
{
    QFile file(_log_file);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString RealService::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(_port);
}

QString RealService::data_dir() const
{
    return _data_dir;
}

QString RealService::database() const
{
    return _data_dir + QStringLiteral("/quavera-server.db");
}

RawAnswer RealService::call(const QByteArray &method, const QString &path, const QString &token,
                            const QByteArray &body, const QByteArray &content_type,
                            int timeout_ms) const
{
    QByteArray request = method + ' ' + QUrl(path).toEncoded() + " HTTP/1.1\r\n";
    // raw_exchange() reads until the connection closes, so the server has to be asked to close it
    // after the answer.
    request += "Host: 127.0.0.1:" + QByteArray::number(_port) + "\r\nConnection: close\r\n";
    if (!token.isEmpty())
        request += "Authorization: Bearer " + token.toUtf8() + "\r\n";
    // These methods state their length even without a body, as "Content-Length: 0".
    if (!body.isEmpty() || method == "POST" || method == "PUT" || method == "PATCH") {
        request += "Content-Type: " +
                   (content_type.isEmpty() ? QByteArrayLiteral("application/json") : content_type) +
                   "\r\n";
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    request += "\r\n" + body;
    return raw_exchange(_port, request, timeout_ms);
}

RawAnswer RealService::call_json(const QByteArray &method, const QString &path,
                                 const QString &token, const QJsonValue &body, int timeout_ms) const
{
    // Whatever is not an array goes through toObject(), so a null or a plain string is sent as
    // "{}".
    const QByteArray json = body.isArray()
                                ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    return call(method, path, token, json, {}, timeout_ms);
}

QString RealService::add_account(const QString &username, const QString &password,
                                 const QString &email)
{
    const RawAnswer signed_up = call_json("POST", QStringLiteral("/auth/register"), {},
                                          QJsonObject{{QStringLiteral("username"), username},
                                                      {QStringLiteral("email"), email},
                                                      {QStringLiteral("full_name"), QString()},
                                                      {QStringLiteral("password"), password}});
    if (signed_up.status != 201)
        return {};
    return login(username, password);
}

QString RealService::login(const QString &username, const QString &password) const
{
    // Without the encoding, a "&" or "=" in a password would be read as part of the form: "a&b" is
    // sent as "a%26b".
    const QByteArray form = "username=" + QUrl::toPercentEncoding(username) +
                            "&password=" + QUrl::toPercentEncoding(password);
    const RawAnswer answer =
        call("POST", QStringLiteral("/auth/login"), {}, form, "application/x-www-form-urlencoded");
    return answer.object().value(QLatin1String("access_token")).toString();
}

QString RealService::share(const QString &token, const QString &list_id, const QString &email,
                           const QString &permission) const
{
    const RawAnswer answer = call_json(
        "POST", QStringLiteral("/sharing/playlists/%1/share").arg(list_id), token,
        QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("permission"), permission}});
    return answer.object().value(QLatin1String("id")).toString();
}

QString RealService::own_list(const QString &token, const QString &name) const
{
    const RawAnswer pulled = call("GET", QStringLiteral("/sync/pull"), token);
    const QJsonArray lists = pulled.object().value(QLatin1String("my_playlists")).toArray();
    // If several lists share the name, the first one in the answer wins.
    for (const QJsonValue &list : lists) {
        if (list[QLatin1String("name")].toString() == name)
            return list[QLatin1String("server_id")].toString();
    }
    return {};
}

}  // namespace fixtures
