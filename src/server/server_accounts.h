#pragma once

#include "server/http_frontend.h"
#include "server/server_config.h"

#include <QString>

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>

// The signed-in user a bearer token stands for.
struct Caller {
    QString id;
    QString username;
    QString email_key;
};

// Counts events per key in a sliding window, in memory (a restart forgets them).
class RateLimiter {
public:
    RateLimiter(int limit, std::chrono::seconds window) : _limit(limit), _window(window) {}
    // Counts one event for the key; false when the key is over its limit (not counted then).
    bool take(const QString &key);
    // Seconds until the key may try again.
    int retry_after(const QString &key);

private:
    int _limit;
    std::chrono::seconds _window;
    std::mutex _mutex;
    std::unordered_map<std::string, std::deque<std::chrono::steady_clock::time_point>> _events;
};

// Accounts, passwords and tokens. Passwords are hashed with argon2id, at most one hash per
// core at once; tokens are random and only their SHA-256 is stored.
class Accounts {
public:
    explicit Accounts(const ServerConfig &config);

    HttpResponse register_account(const HttpRequest &request);
    HttpResponse login(const HttpRequest &request);
    // The token's user, or nothing for a missing, unknown, expired or disabled one.
    std::optional<Caller> authenticate(const HttpRequest &request);

    // For the admin commands; each throws std::runtime_error with a readable text.
    static QString validate_username(const QString &username);
    static QString key_of(const QString &text);
    QString create_user(const QString &username, const QString &email, const QString &full_name,
                        const QString &password);
    void set_password(const QString &username, const QString &password);
    void set_disabled(const QString &username, bool disabled);
    int revoke_tokens(const QString &username);

    // The client's address, through a trusted proxy's X-Forwarded-For.
    QString client_address(const HttpRequest &request) const;

private:
    QString _hash(const QString &password);
    bool _verify(const QByteArray &hash, const QString &password);
    bool _take_hash_slot();
    void _give_hash_slot();
    QString _issue_token(const QString &user_id);
    QString _user_id_of(const QString &username);

    const ServerConfig &_config;
    RateLimiter _login_per_address;
    RateLimiter _signups_per_address;
    std::mutex _slot_mutex;
    std::condition_variable _slot_free;
    int _free_slots;
    std::once_flag _dummy_once;
    QByteArray _dummy_hash;
};
