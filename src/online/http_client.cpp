#include "online/http_client.h"

#include "core/secret_text.h"
#include "online/api_error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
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

#include <algorithm>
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

enum class Outcome { Finished, TimedOut, TooLarge };

// Waits for the reply to finish, at most until the deadline, and cuts it off once it announces
// or brings more than MAX_ANSWER_BYTES: Qt keeps the whole answer in memory.
Outcome wait_for(QNetworkReply *reply, const QDeadlineTimer &deadline)
{
    // The manager's own transfer time-out only counts silence; the operations promise a total
    // deadline, so a timer aborts the reply when it passes.
    Outcome outcome = Outcome::Finished;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may fire 5 % early, which would cut a 30 s sync short by 1.5 s.
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        outcome = Outcome::TimedOut;
        reply->abort();
    });
    const auto check_size = [&](qint64 received, qint64 total) {
        if (outcome == Outcome::Finished &&
            (received > http_client::MAX_ANSWER_BYTES || total > http_client::MAX_ANSWER_BYTES)) {
            outcome = Outcome::TooLarge;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            check_size(0, length.toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, check_size);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(int(std::max<qint64>(0, deadline.remainingTime())));
    if (!reply->isFinished())
        loop.exec();
    timer.stop();
    return outcome;
}

// Scheme, host and port: where a credential may go without asking anyone.
bool same_origin(const QUrl &from, const QUrl &to)
{
    return from.scheme().compare(to.scheme(), Qt::CaseInsensitive) == 0 &&
           from.host().compare(to.host(), Qt::CaseInsensitive) == 0 &&
           from.port(from.scheme() == QLatin1String("https") ? 443 : 80) ==
               to.port(to.scheme() == QLatin1String("https") ? 443 : 80);
}

// The server's `detail` as callers show and log it (status bar, standard error): without the
// request's secrets, and only its start when a server sends a detail the size of a file.
QString capped_detail(const QString &detail, const QStringList &secrets)
{
    return detail.isEmpty() ? detail : secret_text::quoted_body(detail.toUtf8(), secrets);
}

// An error answer as callers may quote it: a server that echoes the request must not put the
// token into a message. A JSON body stays JSON.
QByteArray redacted_body(const QByteArray &body, const QStringList &secrets)
{
    if (body.size() > http_client::MAX_ANSWER_BYTES / 64)
        return secret_text::quoted_body(body, secrets).toUtf8();
    return secret_text::redact(QString::fromUtf8(body), secrets).toUtf8();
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

    QStringList secrets = request.secrets;
    if (request.bearer)
        secrets.append(token);
    // The method and the address as error texts show them, without a key in the query.
    const QString what = secret_text::redact(
        QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path, secrets);

    // A CR or LF would end the header line and start one of the server's choosing.
    if (request.bearer && has_control_characters(token)) {
        throw ApiError(
            ApiError::BadAnswer,
            QStringLiteral("%1: unreadable answer: the token holds control characters").arg(what));
    }
    for (const auto &[name, value] : headers) {
        if (has_control_characters(QString::fromLatin1(name)) ||
            has_control_characters(QString::fromUtf8(value)))
            throw ApiError(ApiError::BadAnswer,
                           QStringLiteral("%1: a header holds control characters").arg(what));
    }

    QUrl url(base_address + request.path);
    QByteArray method = request.method;
    QByteArray body = request.body;
    QByteArray content_type = request.content_type;
    QNetworkAccessManager manager;
    // The deadline covers every redirect of the request, not each one.
    const QDeadlineTimer deadline(request.timeout_ms, Qt::PreciseTimer);

    for (int redirects = 0;; ++redirects) {
        QNetworkRequest network_request(url);
        // Qt would follow a redirect to any https address with the headers and the body; the
        // origin check below decides instead.
        network_request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                     QNetworkRequest::ManualRedirectPolicy);
        if (!content_type.isEmpty())
            network_request.setHeader(QNetworkRequest::ContentTypeHeader, content_type);
        if (request.bearer)
            network_request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        for (const auto &[name, value] : headers)
            network_request.setRawHeader(name, value);

        std::unique_ptr<QNetworkReply> reply(
            manager.sendCustomRequest(network_request, method, body));
        const Outcome outcome = wait_for(reply.get(), deadline);

        if (outcome == Outcome::TimedOut) {
            throw ApiError(ApiError::Timeout, QStringLiteral("%1: no answer within %2 s")
                                                  .arg(what)
                                                  .arg(request.timeout_ms / 1000.0));
        }
        if (outcome == Outcome::TooLarge) {
            throw ApiError(ApiError::BadAnswer,
                           QStringLiteral("%1: unreadable answer: larger than %2 MB")
                               .arg(what)
                               .arg(MAX_ANSWER_BYTES / (1024 * 1024)));
        }
        const QVariant status_attribute =
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status_attribute.isValid())
            throw ApiError(ApiError::Connection,
                           secret_text::redact(reply->errorString(), secrets));

        const int status = status_attribute.toInt();
        const QString reason = QString::fromUtf8(
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
        const QVariant location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        if (status >= 300 && status <= 399 && location.isValid()) {
            const QUrl target = url.resolved(location.toUrl());
            const QString shown_target =
                secret_text::redact(target.toDisplayString(QUrl::RemoveUserInfo), secrets);
            if (!same_origin(url, target)) {
                throw ApiError(ApiError::Redirect,
                               QStringLiteral("%1: %2 %3 to %4 not followed: another server")
                                   .arg(what)
                                   .arg(status)
                                   .arg(reason, shown_target)
                                   .simplified(),
                               status);
            }
            if (redirects >= MAX_REDIRECTS) {
                throw ApiError(ApiError::Redirect,
                               QStringLiteral("%1: more than %2 redirects, the last to %3")
                                   .arg(what)
                                   .arg(MAX_REDIRECTS)
                                   .arg(shown_target),
                               status);
            }
            // As browsers do: 307 and 308 repeat the request, the others fetch the target.
            if (status != 307 && status != 308 && method != "GET" && method != "HEAD") {
                method = "GET";
                body.clear();
                content_type.clear();
            }
            url = target;
            continue;
        }

        const QByteArray answer = reply->readAll();
        if (status < 200 || status > 299) {
            throw ApiError(
                ApiError::Status, QStringLiteral("%1 %2").arg(status).arg(reason).trimmed(), status,
                capped_detail(detail_of(answer), secrets), redacted_body(answer, secrets));
        }
        if (reply->error() != QNetworkReply::NoError)
            throw ApiError(ApiError::Connection,
                           secret_text::redact(reply->errorString(), secrets));
        return {status, answer};
    }
}

bool has_control_characters(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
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
