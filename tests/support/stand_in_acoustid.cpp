/*
 * Answers HTTP look-ups on a loopback port chosen by the system. handleRequest() records each
 * request it gets, then replies with 404 for a path other than /v2/lookup, or else with the answer
 * set for the request's duration, falling back to the default. ok() and result() build the JSON
 * bodies for those answers.
 */
#include "stand_in_acoustid.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrlQuery>

StandInAcoustId::StandInAcoustId(QObject *parent) : QAbstractHttpServer(parent)
{
    _port = listen(QHostAddress::LocalHost, 0);
    _default = ok({});
}

QString StandInAcoustId::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_port);
}

StandInAcoustId::Answer StandInAcoustId::ok(const QJsonArray &results)
{
    const QJsonObject body{{QStringLiteral("status"), QStringLiteral("ok")},
                           {QStringLiteral("results"), results}};
    return {200, QJsonDocument(body).toJson(QJsonDocument::Compact)};
}

QJsonObject StandInAcoustId::result(const QString &id, double score, const QStringList &recordings,
                                    bool with_recordings)
{
    QJsonObject object{{QStringLiteral("id"), id}};
    if (score >= 0)
        object.insert(QStringLiteral("score"), score);
    if (with_recordings) {
        QJsonArray list;
        for (const QString &recording : recordings)
            list.append(QJsonObject{{QStringLiteral("id"), recording}});
        object.insert(QStringLiteral("recordings"), list);
    }
    return object;
}

bool StandInAcoustId::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Received received;
    received.path = request.url().path();
    received.raw_query = request.url().query(QUrl::FullyEncoded).toUtf8();
    for (const auto &[name, value] : request.headers()) {
        if (name.compare("user-agent", Qt::CaseInsensitive) == 0)
            received.user_agent = value;
    }
    const QUrlQuery query = request.query();
    // A missing or non-numeric duration becomes 0 and is looked up as such.
    received.duration = query.queryItemValue(QStringLiteral("duration")).toInt();
    received.client = query.queryItemValue(QStringLiteral("client"));
    // Recorded before the path is checked, so requests to a wrong path show up in received() too.
    _received.append(received);
    if (received.path != QLatin1String("/v2/lookup")) {
        _write(socket, {404, QByteArrayLiteral("not found")});
        // Returning true tells the server that the request was handled, so it does not go on to
        // missingHandler().
        return true;
    }
    _write(socket, _answers.value(received.duration, _default));
    return true;
}

void StandInAcoustId::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    _write(socket, {404, QByteArrayLiteral("not found")});
}

void StandInAcoustId::_write(QTcpSocket *socket, const Answer &answer)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n";
    head += "Content-Type: application/json\r\n";
    // The socket is left open after the answer, so the client needs the length to know where the
    // body ends.
    head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n";
    socket->write(head + answer.body);
}
