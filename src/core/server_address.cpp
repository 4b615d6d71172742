/*
 * Sorts a server URL by its scheme first and its host second, from the text alone, with no name
 * lookup.
 */
#include "core/server_address.h"

#include <QHostAddress>
#include <QUrl>

namespace server_address {

Transport transport_of(const QString &server_url)
{
    const QUrl url(server_url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    QString host = url.host();
    if (!url.isValid() || host.isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return Transport::Unusable;
    if (scheme == QLatin1String("https"))
        return Transport::Safe;
    // A fully qualified "localhost." names the same host as "localhost".
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        host.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive))
        return Transport::Safe;
    const QHostAddress address(host);
    // A host name that is no IP literal gives a null address and so counts as PlainHttp, as does
    // 192.168.1.5.
    return !address.isNull() && address.isLoopback() ? Transport::Safe : Transport::PlainHttp;
}

}  // namespace server_address
