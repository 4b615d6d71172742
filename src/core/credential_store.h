#pragma once

#include <QString>

// The operating system's credential store (Secret Service, Keychain, Credential Manager),
// one entry per user name under the application's service name. Each call blocks until
// the store answers or a few seconds have passed, on any thread.
namespace credential_store {

inline constexpr char SERVICE_NAME[] = "Quavera Player";

struct Result {
    bool ok = false;  // the store answered (a missing entry is ok with an empty value)
    QString value;
    QString error;  // the store's own message when !ok; never holds the secret
};

Result read_password(const QString &username);
Result write_password(const QString &username, const QString &password);
Result delete_password(const QString &username);

}  // namespace credential_store
