#include "online/http_client.h"

#include "online/api_error.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <stdexcept>

namespace {

// The `detail` text of an error answer, when its body is a JSON object that has one.
QString detail_of(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return {};
    const QJsonValue detail = document.object().value(QLatin1String("detail"));
    if (detail.isString())
        return detail.toString();
    if (detail.isUndefined() || detail.isNull())
        return {};
    // Validation errors come as a list of objects; show them as they came rather than nothing.
    return QString::fromUtf8(detail.isArray()
                                 ? QJsonDocument(detail.toArray()).toJson(QJsonDocument::Compact)
                                 : QJsonDocument(detail.toObject()).toJson(QJsonDocument::Compact));
}

}  // namespace

namespace http_client {

QString base_address(const QString &server_url)
{
    QString base = server_url;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

ApiAnswer send(const QString &base_address, const QString &token, const ApiRequest &request)
{
    return send(base_address, token, request, {});
}

ApiAnswer send(const QString &base_address, const QString &token, const ApiRequest &request,
               const HeaderList &headers)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        throw std::logic_error("a blocking server call on the main thread");

    QNetworkRequest network_request(QUrl(base_address + request.path));
    if (!request.content_type.isEmpty())
        network_request.setHeader(QNetworkRequest::ContentTypeHeader, request.content_type);
    if (request.bearer)
        network_request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    for (const auto &[name, value] : headers)
        network_request.setRawHeader(name, value);

    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(
        manager.sendCustomRequest(network_request, request.method, request.body));

    // The manager's own transfer time-out only counts silence; the operations promise a total
    // deadline, so a timer aborts the reply when it passes.
    bool timed_out = false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // A coarse timer may fire 5 % early, which would cut a 30 s sync short by 1.5 s.
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(request.timeout_ms);
    if (!reply->isFinished())
        loop.exec();
    deadline.stop();

    const QString what = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
    if (timed_out) {
        throw ApiError(
            ApiError::Timeout,
            QStringLiteral("%1: no answer within %2 s").arg(what).arg(request.timeout_ms / 1000.0));
    }
    const QVariant status_attribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status_attribute.isValid())
        throw ApiError(ApiError::Connection, reply->errorString());

    const int status = status_attribute.toInt();
    const QByteArray body = reply->readAll();
    if (status < 200 || status > 299) {
        const QString reason = QString::fromUtf8(
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
        throw ApiError(ApiError::Status, QStringLiteral("%1 %2").arg(status).arg(reason).trimmed(),
                       status, detail_of(body), body);
    }
    if (reply->error() != QNetworkReply::NoError)
        throw ApiError(ApiError::Connection, reply->errorString());
    return {status, body};
}

QJsonValue parse_json(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        throw ApiError(ApiError::BadAnswer,
                       QStringLiteral("unreadable answer: %1").arg(error.errorString()));
    }
    if (document.isArray())
        return document.array();
    if (document.isObject())
        return document.object();
    // A bare number, text or null: JSON, but not an answer any operation reads.
    return QJsonValue(QJsonValue::Undefined);
}

}  // namespace http_client
