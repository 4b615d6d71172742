#include "core/web_address.h"

#include <QRegularExpression>

WebAddress browsable_address(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    // A scheme is letters up to a colon; "host:8080/..." is a port, not a scheme.
    static const QRegularExpression scheme(
        QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(?!\\d+(?:[/?#]|$))"));
    const QRegularExpressionMatch match = scheme.match(trimmed);
    QString address = trimmed;
    if (match.hasMatch()) {
        const QString name = match.captured(1).toLower();
        if (name != QLatin1String("http") && name != QLatin1String("https"))
            return {WebAddress::Refused, QUrl()};
    } else {
        address = QStringLiteral("https://") + trimmed;
    }
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {WebAddress::Refused, QUrl()};
    return {WebAddress::Open, url};
}
