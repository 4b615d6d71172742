#pragma once

#include <QString>

// The address of the online service as the user types it in the settings.
namespace server_address {

// What sending the password to an address would mean.
enum class Transport {
    Safe,       // https, or plain http that stays on this machine (localhost, 127.0.0.0/8, ::1)
    PlainHttp,  // plain http to another machine: the password would cross the network as it is
    Unusable,   // the address does not parse strictly, or is not http(s) with a host
};

// Judged on the address exactly as it will be sent (no trimming): an address the strict
// parser refuses is Unusable, since a more tolerant reader further on may still send to it.
Transport transport_of(const QString &server_url);

}  // namespace server_address
