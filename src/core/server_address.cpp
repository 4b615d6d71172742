#include "core/server_address.h"

#include <QHostAddress>
#include <QUrl>

namespace server_address {

bool sends_password_in_clear(const QString &server_url)
{
    const QUrl url(server_url.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        return false;
    QString host = url.host();
    if (host.isEmpty())
        return false;
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        host.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive))
        return false;
    const QHostAddress address(host);
    return address.isNull() || !address.isLoopback();
}

}  // namespace server_address
