#pragma once

#include <QString>

// The address of the online service as the user types it in the settings.
namespace server_address {

// True when the address is plain http to a host that is not this machine, so the password of
// the login would cross the network unencrypted. An address without a scheme, https, and the
// loopback names and addresses (localhost, 127.0.0.0/8, ::1) are not warned about.
bool sends_password_in_clear(const QString &server_url);

}  // namespace server_address
