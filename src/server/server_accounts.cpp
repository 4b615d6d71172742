/*
 * Creates accounts, checks passwords, and issues and checks bearer tokens, with users, tokens and
 * an audit log kept in the server_store database. A sign-in passes the per-address limit, the
 * account's lock and a wait for a hash slot before its password is checked; it ends with a new
 * token, which authenticate later finds by its hash. Registration has its own limit, shares the
 * hash slots and then calls create_user, which the admin commands call directly. The limiters, the
 * slot count and the dummy hash are shared between request threads, each behind a mutex or a once
 * flag. Database changes are made inside a Transaction and need its commit().
 */
#include "server/server_accounts.h"

#include "server/server_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

#include <sodium.h>

#include <stdexcept>
#include <thread>

using server_store::now_ms;

namespace {

constexpr qint64 DAY_MS = 24LL * 3600 * 1000;
constexpr qint64 LOCK_MS = 15LL * 60 * 1000;
// A token's last use is written at most this often, so reads stay reads.
constexpr qint64 TOUCH_MS = 3600LL * 1000;

// A plain fast hash will do here, unlike for passwords, because a token is 32 random bytes and
// cannot be guessed from a word list. It has no salt, so the same token gives the same 64 hex
// digits and the hash can serve as the lookup key.
QString token_hash(const QByteArray &token)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(token.constData()),
                       quint64(token.size()));
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex());
}

// The floor of 1 matters for callers that round down: a lock with 400 ms left arrives here as 0
// seconds.
HttpResponse limited(int seconds)
{
    HttpResponse response = HttpResponse::detail(429, QStringLiteral("For mange forsøg. Prøv igen "
                                                                     "om lidt."));
    response.add_header("Retry-After", QByteArray::number(std::max(1, seconds)));
    return response;
}

// A rough check of shape, not of whether the address exists: one @ with something on both sides.
// "a@b" passes; "@b", "a@" and "a@@b" do not. Any space is refused, so callers trim first.
bool valid_email(const QString &email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (email.size() > 254 || at <= 0 || at != email.lastIndexOf(QLatin1Char('@')) ||
        at == email.size() - 1)
        return false;
    return !std::any_of(email.cbegin(), email.cend(),
                        [](QChar c) { return c.isSpace() || c.unicode() < 0x20; });
}

}  // namespace

// --- Rate limits ------------------------------------------------------------------------------

bool RateLimiter::take(const QString &key)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(_mutex);
    auto &events = _events[key.toStdString()];
    // Events are stored in order of time, so the expired ones are at the front. With a limit of 3
    // in 60 seconds and events at 0, 10 and 20, a try at 30 is refused; at 60 the first has left
    // and a try succeeds.
    while (!events.empty() && now - events.front() >= _window)
        events.pop_front();
    if (int(events.size()) >= _limit)
        return false;
    events.push_back(now);
    // Forgotten keys must not pile up: sweep now and then.
    if (_events.size() > 10000) {
        for (auto it = _events.begin(); it != _events.end();) {
            // Looking at the newest event is enough: if that one has expired, so have the rest.
            // The key just counted holds a fresh event and survives the sweep.
            if (it->second.empty() || now - it->second.back() >= _window)
                it = _events.erase(it);
            else
                ++it;
        }
    }
    return true;
}

// A place opens when the oldest event leaves the window, so that one sets the wait. The added 1
// makes up for the cut-off fraction: 12.4 seconds left gives 13. It locks the mutex itself, so it
// is called after take has returned.
int RateLimiter::retry_after(const QString &key)
{
    std::lock_guard lock(_mutex);
    const auto &events = _events[key.toStdString()];
    if (events.empty())
        return 1;
    const auto left = _window - (std::chrono::steady_clock::now() - events.front());
    return int(std::chrono::duration_cast<std::chrono::seconds>(left).count()) + 1;
}

// --- Accounts -------------------------------------------------------------------------------

Accounts::Accounts(const ServerConfig &config)
    : _config(config), _login_per_address(config.login_per_minute, std::chrono::seconds(60)),
      _signups_per_address(config.signup_per_hour, std::chrono::seconds(3600)),
      _free_slots(std::max(1, int(std::thread::hardware_concurrency())))
{
    // libsodium must be initialised before its other functions are used from several threads. A
    // return of 1 means it was already initialised, so only a negative value is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium did not start");
}

// The form in which names and e-mail addresses are compared: " Anna " and "anna" give the same
// key. The username_key and email_key columns hold its result, so changing it would leave existing
// rows that no lookup finds.
QString Accounts::key_of(const QString &text)
{
    return text.trimmed().toCaseFolded();
}

QString Accounts::client_address(const HttpRequest &request) const
{
    // The header is read only when the peer is a configured proxy. Any client can send one, and
    // would otherwise pick a new address, and with it a fresh rate limit, for each request. A
    // missing or empty header falls back to the peer.
    if (_config.trusted_proxies.contains(request.peer)) {
        const QList<QByteArray> hops = request.header("x-forwarded-for").split(',');
        // The proxy appends the address it saw last: that one is the client as far as we can
        // trust the chain.
        if (!hops.isEmpty() && !hops.last().trimmed().isEmpty())
            return QString::fromLatin1(hops.last().trimmed());
    }
    return request.peer;
}

// Waits up to 5 seconds for one of the slots, of which there is one per core. Argon2id is costly
// in memory as well as time, so the slots bound both. Each true must be matched by one
// _give_hash_slot; on false there is nothing to give back.
bool Accounts::_take_hash_slot()
{
    std::unique_lock lock(_slot_mutex);
    if (!_slot_free.wait_for(lock, std::chrono::seconds(5), [this] { return _free_slots > 0; }))
        return false;
    --_free_slots;
    return true;
}

void Accounts::_give_hash_slot()
{
    {
        std::lock_guard lock(_slot_mutex);
        ++_free_slots;
    }
    // Notified after the lock is released, so the woken thread does not run straight into a mutex
    // that is still held.
    _slot_free.notify_one();
}

// The resulting string carries its own random salt and cost settings, so hashing the same password
// twice gives different strings, and two hashes cannot be compared as text. Checking goes through
// _verify, which needs nothing but this string.
QString Accounts::_hash(const QString &password)
{
    const QByteArray bytes = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, bytes.constData(), quint64(bytes.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return QString::fromLatin1(hash);
}

bool Accounts::_verify(const QByteArray &hash, const QString &password)
{
    const QByteArray bytes = password.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), bytes.constData(), quint64(bytes.size())) ==
           0;
}

// Returns the problem as text, or an empty string when the name is fine. As @ is not allowed, a
// username can never equal someone's e-mail address, which lets login look a name up in both
// columns at once.
QString Accounts::validate_username(const QString &username)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._-]{3,32}$"));
    if (!allowed.match(username).hasMatch())
        return QStringLiteral("Brugernavnet skal være 3–32 tegn: bogstaverne a–z, tal, punktum, "
                              "bindestreg eller understreg.");
    return {};
}

// The type of exception tells the caller what went wrong: std::runtime_error for invalid input,
// std::invalid_argument for a name or address already taken. Register_account turns them into 422
// and 409, so the types must stay apart.
QString Accounts::create_user(const QString &username, const QString &email,
                              const QString &full_name, const QString &password)
{
    if (const QString problem = validate_username(username); !problem.isEmpty())
        throw std::runtime_error(problem.toStdString());
    if (!valid_email(email.trimmed()))
        throw std::runtime_error("Ugyldig e-mailadresse.");
    // The comparison goes through key_of, so "SALSAFAN" is refused as the password of "salsafan".
    if (password.size() < 8 || password.size() > 1024 || key_of(password) == key_of(username))
        throw std::runtime_error("Kodeordet skal være 8–1024 tegn og må ikke være brugernavnet.");
    // Hashed before the transaction opens, so the slow work does not hold up other writers. The
    // checks for a taken name and address come after it, inside the same transaction as the insert
    // they protect.
    const QString hash = _hash(password);
    server_store::Transaction transaction;
    if (server_store::value(QStringLiteral("SELECT 1 FROM users WHERE username_key = ?"),
                            {key_of(username)})
            .isValid())
        throw std::invalid_argument("Brugernavnet er optaget.");
    if (server_store::value(QStringLiteral("SELECT 1 FROM users WHERE email_key = ?"),
                            {key_of(email)})
            .isValid())
        throw std::invalid_argument("E-mailadressen er allerede brugt til en konto.");
    const QString id = server_store::new_id();
    server_store::run(
        QStringLiteral("INSERT INTO users (id, username, username_key, email, email_key, "
                       "full_name, password_hash, created_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {id, username, key_of(username), email.trimmed(), key_of(email), full_name.left(200), hash,
         now_ms()});
    // Committed together with the user's row, so there is no account without its audit entry.
    server_store::run(QStringLiteral("INSERT INTO audit_log (id, at_ms, user_id, action) VALUES "
                                     "(?, ?, ?, 'account created')"),
                      {server_store::new_id(), now_ms(), id});
    transaction.commit();
    return id;
}

HttpResponse Accounts::register_account(const HttpRequest &request)
{
    if (!_config.registration_open())
        return HttpResponse::detail(403, QStringLiteral("Der kan ikke oprettes konti på denne "
                                                        "server. Spørg dens administrator."));
    const QString address = client_address(request);
    // Counted before the body is parsed, so malformed requests use up the limit too; a closed
    // registration answers earlier and counts nothing.
    if (!_signups_per_address.take(address))
        return limited(_signups_per_address.retry_after(address));
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    if (!document.isObject())
        return HttpResponse::detail(422, QStringLiteral("Ugyldig forespørgsel."));
    const QJsonObject body = document.object();
    // A missing field, or one that is not a string, reads as empty. Create_user refuses that for
    // the name, the address and the password, but accepts an empty full name.
    const auto field = [&](const char *name) { return body.value(QLatin1String(name)).toString(); };
    if (!_take_hash_slot()) {
        HttpResponse busy = HttpResponse::detail(503, QStringLiteral("Serveren har travlt. Prøv "
                                                                     "igen om lidt."));
        busy.add_header("Retry-After", "5");
        return busy;
    }
    // Gives the slot back on every way out, the exceptions included. It must not be made before
    // _take_hash_slot has succeeded, or the count would grow past the number of cores.
    struct Slot {
        Accounts *self;
        ~Slot() { self->_give_hash_slot(); }
    } slot{this};
    try {
        const QString id =
            create_user(field("username"), field("email"), field("full_name"), field("password"));
        HttpResponse created = HttpResponse::json(
            201, QJsonObject{{QStringLiteral("id"), id},
                             {QStringLiteral("username"), field("username")},
                             {QStringLiteral("email"), field("email").trimmed()}});
        created.user_id = id;
        return created;
    } catch (const std::invalid_argument &taken) {
        return HttpResponse::detail(409, QString::fromUtf8(taken.what()));
    } catch (const StoreError &) {
        // Passed on before the next clause can take it, so a database failure is not answered as
        // invalid input with the store's own text in it.
        throw;
    } catch (const std::runtime_error &invalid) {
        return HttpResponse::detail(422, QString::fromUtf8(invalid.what()));
    }
}

HttpResponse Accounts::login(const HttpRequest &request)
{
    const QString address = client_address(request);
    // Checked before any hashing, so a flood costs no more than the limit.
    if (!_login_per_address.take(address))
        return limited(_login_per_address.retry_after(address));
    QByteArray form = request.body;
    // In a form body a plus sign stands for a space, which QUrlQuery does not decode by itself. A
    // real plus arrives as %2B and is untouched: "a+b%2Bc" becomes "a b+c".
    form.replace('+', "%20");
    const QUrlQuery fields(QString::fromLatin1(form));
    const QString name = fields.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded);
    const QString password = fields.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
    // The same answer serves an unknown name, a wrong password and a disabled account, so it does
    // not tell which one it was.
    const HttpResponse refused =
        HttpResponse::detail(401, QStringLiteral("Forkert brugernavn eller kodeord."));
    if (name.isEmpty() || password.isEmpty() || password.size() > 1024)
        return refused;

    QSqlQuery found = server_store::run(
        QStringLiteral("SELECT id, password_hash, disabled, locked_until_ms FROM users WHERE "
                       "username_key = ? OR email_key = ?"),
        {key_of(name), key_of(name)});
    const bool known = found.next();
    const QString user_id = known ? found.value(0).toString() : QString();
    const QByteArray hash = known ? found.value(1).toString().toLatin1() : QByteArray();
    const bool disabled = known && found.value(2).toInt() != 0;
    const qint64 locked_until = known ? found.value(3).toLongLong() : 0;
    // Ends the SELECT here, as the query object lives until the function returns and an open read
    // could get in the way of the transactions below.
    found.finish();
    // While the lock lasts even the right password is refused, and no hashing is spent on it.
    if (known && locked_until > now_ms())
        return limited(int((locked_until - now_ms()) / 1000));

    if (!_take_hash_slot()) {
        HttpResponse busy = HttpResponse::detail(503, QStringLiteral("Serveren har travlt. Prøv "
                                                                     "igen om lidt."));
        busy.add_header("Retry-After", "5");
        return busy;
    }
    bool ok = false;
    {
        // The inner block ends the slot's life right after the password check, so the database
        // work below does not keep others waiting for it.
        struct Slot {
            Accounts *self;
            ~Slot() { self->_give_hash_slot(); }
        } slot{this};
        if (known) {
            ok = _verify(hash, password);
        } else {
            // An unknown name costs the same time as a known one.
            std::call_once(_dummy_once, [this] {
                _dummy_hash = _hash(QStringLiteral("not a password of anyone")).toLatin1();
            });
            // The result is dropped on purpose: ok stays false, and the call is made just for the
            // time it takes.
            _verify(_dummy_hash, password);
        }
    }
    if (!known)
        return refused;
    if (!ok) {
        server_store::Transaction transaction;
        // Raised by the database itself and read back in the same transaction, so two wrong tries
        // at the same moment both count.
        server_store::run(QStringLiteral("UPDATE users SET failed_logins = failed_logins + 1 "
                                         "WHERE id = ?"),
                          {user_id});
        const int failures =
            server_store::value(QStringLiteral("SELECT failed_logins FROM users WHERE id = ?"),
                                {user_id})
                .toInt();
        if (failures >= _config.account_lock_failures) {
            // 15 minutes, doubling with every lock, at most a day.
            const int locks = server_store::value(QStringLiteral("SELECT lock_count FROM users "
                                                                 "WHERE id = ?"),
                                                  {user_id})
                                  .toInt();
            // With lock_count at 0 this gives 15 minutes, at 1 it gives 30, at 6 it gives 16
            // hours, and at 7 the 32 hours are cut to 24. Holding the shift at 7 keeps it from
            // overflowing. A successful sign-in clears failed_logins but not lock_count, so the
            // next lock goes on from there.
            const qint64 length = std::min(LOCK_MS << std::min(locks, 7), DAY_MS);
            server_store::run(QStringLiteral("UPDATE users SET failed_logins = 0, lock_count = "
                                             "lock_count + 1, locked_until_ms = ? WHERE id = ?"),
                              {now_ms() + length, user_id});
        }
        transaction.commit();
        return refused;
    }
    // Tested after the password, so a disabled account takes as long to answer as any other.
    if (disabled)
        return refused;
    // True when the stored hash was made with other cost settings than today's. A sign-in is the
    // moment to renew it, since the password itself is at hand only then.
    if (crypto_pwhash_str_needs_rehash(hash.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                       crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        const QString upgraded = _hash(password);
        server_store::Transaction transaction;
        server_store::run(QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?"),
                          {upgraded, user_id});
        transaction.commit();
    }
    HttpResponse response = HttpResponse::json(
        200, QJsonObject{{QStringLiteral("access_token"), _issue_token(user_id)},
                         {QStringLiteral("token_type"), QStringLiteral("bearer")}});
    response.user_id = user_id;
    return response;
}

// The 32 random bytes become 43 characters that need no escaping in a header, well under the 200
// that authenticate accepts. The token leaves here once, in the sign-in's answer, and cannot be
// recovered from the stored hash.
QString Accounts::_issue_token(const QString &user_id)
{
    unsigned char random[32];
    randombytes_buf(random, sizeof random);
    const QByteArray token =
        QByteArray(reinterpret_cast<const char *>(random), sizeof random)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    server_store::Transaction transaction;
    const qint64 now = now_ms();
    server_store::run(QStringLiteral("UPDATE users SET failed_logins = 0 WHERE id = ?"), {user_id});
    // Inserted before the trimming below, so the new token is among those counted: a 51st sign-in
    // pushes out the oldest.
    server_store::run(QStringLiteral("INSERT INTO tokens (hash, user_id, created_ms, "
                                     "last_used_ms) VALUES (?, ?, ?, ?)"),
                      {token_hash(token), user_id, now, now});
    // At most 50 tokens a user: the oldest go.
    server_store::run(
        QStringLiteral("DELETE FROM tokens WHERE user_id = ? AND hash NOT IN (SELECT hash FROM "
                       "tokens WHERE user_id = ? ORDER BY created_ms DESC LIMIT 50)"),
        {user_id, user_id});
    transaction.commit();
    return QString::fromLatin1(token);
}

std::optional<Caller> Accounts::authenticate(const HttpRequest &request)
{
    const QByteArray authorization = request.header("authorization");
    if (!authorization.startsWith("Bearer "))
        return std::nullopt;
    const QByteArray token = authorization.mid(7).trimmed();
    // The length is capped before hashing, so an oversized header costs next to nothing.
    if (token.isEmpty() || token.size() > 200)
        return std::nullopt;
    const QString hash = token_hash(token);
    // The join tests disabled on every request, so disabling an account takes effect at once,
    // whatever tokens exist.
    QSqlQuery found = server_store::run(
        QStringLiteral("SELECT u.id, u.username, u.email_key, t.created_ms, t.last_used_ms FROM "
                       "tokens t JOIN users u ON u.id = t.user_id WHERE t.hash = ? AND "
                       "u.disabled = 0"),
        {hash});
    if (!found.next())
        return std::nullopt;
    Caller caller{found.value(0).toString(), found.value(1).toString(), found.value(2).toString()};
    const qint64 created = found.value(3).toLongLong();
    const qint64 used = found.value(4).toLongLong();
    found.finish();
    const qint64 now = now_ms();
    // Two separate limits: time since last use, and age however much it is used. With 30 and 365
    // days, a token left alone for 31 days fails, and one used daily fails after a year. An
    // expired row is refused here but not deleted.
    if (now - used > _config.token_idle_days * DAY_MS ||
        now - created > _config.token_max_days * DAY_MS)
        return std::nullopt;
    // The stored time can lag the real last use by up to an hour, so a token may count as idle up
    // to an hour early.
    if (now - used > TOUCH_MS) {
        server_store::Transaction transaction;
        server_store::run(QStringLiteral("UPDATE tokens SET last_used_ms = ? WHERE hash = ?"),
                          {now, hash});
        transaction.commit();
    }
    return caller;
}

// Finds a user by name only, not by e-mail address as login does. It throws for an unknown name,
// so an admin command reports a typing error where an UPDATE would just change no rows.
QString Accounts::_user_id_of(const QString &username)
{
    const QVariant id = server_store::value(
        QStringLiteral("SELECT id FROM users WHERE username_key = ?"), {key_of(username)});
    if (!id.isValid())
        throw std::runtime_error("no such user: " + username.toStdString());
    return id.toString();
}

void Accounts::set_password(const QString &username, const QString &password)
{
    if (password.size() < 8 || password.size() > 1024 || key_of(password) == key_of(username))
        throw std::runtime_error("Kodeordet skal være 8–1024 tegn og må ikke være brugernavnet.");
    const QString id = _user_id_of(username);
    const QString hash = _hash(password);
    server_store::Transaction transaction;
    // Also lifts a running lock, so the user can sign in with the new password at once; lock_count
    // is kept.
    server_store::run(QStringLiteral("UPDATE users SET password_hash = ?, failed_logins = 0, "
                                     "locked_until_ms = 0 WHERE id = ?"),
                      {hash, id});
    // A new password signs every device out.
    server_store::run(QStringLiteral("DELETE FROM tokens WHERE user_id = ?"), {id});
    transaction.commit();
}

void Accounts::set_disabled(const QString &username, bool disabled)
{
    const QString id = _user_id_of(username);
    server_store::Transaction transaction;
    server_store::run(QStringLiteral("UPDATE users SET disabled = ? WHERE id = ?"),
                      {disabled ? 1 : 0, id});
    // Enabling the account again does not bring the tokens back, so each device has to sign in
    // anew.
    if (disabled)
        server_store::run(QStringLiteral("DELETE FROM tokens WHERE user_id = ?"), {id});
    transaction.commit();
}

int Accounts::revoke_tokens(const QString &username)
{
    const QString id = _user_id_of(username);
    server_store::Transaction transaction;
    QSqlQuery query =
        server_store::run(QStringLiteral("DELETE FROM tokens WHERE user_id = ?"), {id});
    // Zero is a normal result, for a user who has no tokens; an unknown name has already thrown
    // above.
    const int count = query.numRowsAffected();
    transaction.commit();
    return count;
}
