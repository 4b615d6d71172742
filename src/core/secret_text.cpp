#include "core/secret_text.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace secret_text {

namespace {

// Parameter and member names whose values are credentials: "client" (the AcoustID key's
// parameter) and any name that ends in key, token, password or secret.
const QString SECRET_NAMES =
    QStringLiteral("client|[A-Za-z0-9_]*(?:key|token|password|passwd|secret)");

const QRegularExpression &query_parameter()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?<![A-Za-z0-9_])(%1)=[^&\\s#\"']*").arg(SECRET_NAMES),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &json_member()
{
    static const QRegularExpression pattern(
        QStringLiteral("(\"(?:%1)\"\\s*:\\s*)\"(?:[^\"\\\\]|\\\\.)*\"").arg(SECRET_NAMES),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &authorization()
{
    static const QRegularExpression pattern(
        QStringLiteral("(\\bAuthorization\\s*[:=]\\s*)[^\\r\\n,;\"]*|(\\bBearer\\s+)[^\\s,;\"]+"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

}  // namespace

QString redact(const QString &text, const QStringList &secrets)
{
    QString result = text;
    for (const QString &secret : secrets) {
        if (secret.isEmpty())
            continue;
        result.replace(secret, QLatin1String(HIDDEN));
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
        if (encoded != secret)
            result.replace(encoded, QLatin1String(HIDDEN));
    }
    const QString hidden = QLatin1String(HIDDEN);
    result.replace(query_parameter(), QStringLiteral("\\1=") + hidden);
    result.replace(json_member(), QStringLiteral("\\1\"") + hidden + QLatin1Char('"'));
    result.replace(authorization(), QStringLiteral("\\1\\2") + hidden);
    return result;
}

QString quoted_body(const QByteArray &body, const QStringList &secrets)
{
    // Redacted before the cut, so a secret across the cut is still hidden; a huge body is
    // first trimmed to a generous window so the patterns never run over megabytes.
    const QByteArray window = body.left(MAX_QUOTED_BODY_CHARS * 8);
    QString text = redact(QString::fromUtf8(window), secrets);
    if (text.size() > MAX_QUOTED_BODY_CHARS || window.size() < body.size()) {
        qsizetype end = std::min(text.size(), MAX_QUOTED_BODY_CHARS);
        if (end > 0 && text.at(end - 1).isHighSurrogate())
            --end;
        text.truncate(end);
        text += QChar(0x2026);
    }
    return text;
}

}  // namespace secret_text
