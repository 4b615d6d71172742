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
    // Addresses are typed or pasted by people ("…/my file.pdf"); the tolerant parser encodes
    // such characters instead of refusing the address. The scheme is checked again on what it
    // made of the text.
    const QUrl url(address, QUrl::TolerantMode);
    const QString parsed_scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (parsed_scheme != QLatin1String("http") && parsed_scheme != QLatin1String("https")))
        return {WebAddress::Refused, QUrl()};
    return {WebAddress::Open, url};
}
