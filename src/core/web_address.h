#pragma once

#include <QString>
#include <QUrl>

// Addresses of step sheets and videos come from the database and, after synchronisation, from
// other users, so only web addresses are ever handed to the desktop.
struct WebAddress {
    enum Kind {
        Empty,    // nothing typed: nothing to open
        Open,     // url is an http or https address
        Refused,  // another scheme, a path or something that is no address
    };
    Kind kind = Empty;
    QUrl url;
};

// Trims the text; an address without a scheme gets "https://" in front. The address is
// parsed tolerantly (a space in a path is encoded, not refused); the result opens only when
// its scheme is http or https and it names a host.
WebAddress browsable_address(const QString &text);
