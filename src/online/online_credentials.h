#pragma once

#include <QString>

#include <functional>

// Where the signed-in user's calls go and the token they carry. The token belongs to the
// address it was issued by: a call made with it always goes to server_url, never to whatever
// the settings say at the time.
struct OnlineCredentials {
    QString server_url;
    QString token;
    QString username;

    bool is_online() const { return !token.isEmpty(); }
};

// Asked at the moment a call is about to be made; offline (empty token) when nobody is
// signed in. The online session provides it; until then callers get an empty one.
using CredentialsProvider = std::function<OnlineCredentials()>;
