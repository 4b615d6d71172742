/*
 * Signs the user in and out and runs the synchronisations that depend on the sign-in. A login
 * stores token, address and user name together, then builds a SyncManager on them, which starts
 * with a push and pull; signing out empties the three and lets the manager go. Two timers feed the
 * same manager, one for pushes after changes and one for full rounds. Results of both login and
 * synchronisation end in signals, except that a refused token first leads back through the login
 * once.
 */
#include "online/online_session.h"

#include "core/server_address.h"
#include "online/http_client.h"
#include "online/server_api.h"
#include "online/sync_manager.h"
#include "translations/translations.h"

#include <QLoggingCategory>

#include <utility>

Q_LOGGING_CATEGORY(lcOnlineSession, "online.online_session")

using translations::_;

namespace {

QString yes_no(bool value)
{
    return value ? QStringLiteral("ja") : QStringLiteral("NEJ");
}

}  // namespace

OnlineSession::OnlineSession(const SettingsValues &settings, const QString &db_path,
                             QObject *parent)
    : QObject(parent), _settings(settings), _db_path(db_path)
{
    // Single shot, so a burst of changes ends in one push; the periodic timer below repeats, and
    // runs from construction whether or not anyone is signed in.
    _sync_debounce.setSingleShot(true);
    _sync_debounce.setInterval(DEBOUNCE_MS);
    connect(&_sync_debounce, &QTimer::timeout, this, &OnlineSession::auto_sync);
    _sync_periodic.setInterval(PERIODIC_MS);
    connect(&_sync_periodic, &QTimer::timeout, this, &OnlineSession::manual_sync);
    _sync_periodic.start();
}

OnlineSession::~OnlineSession() = default;

// Takes effect at the next login. A session already running keeps the address, token and name it
// was opened with.
void OnlineSession::set_settings(const SettingsValues &settings)
{
    _settings = settings;
}

void OnlineSession::set_password(const QString &password)
{
    _settings.password = password;
}

OnlineCredentials OnlineSession::credentials() const
{
    return {_api_url, _api_token, _api_username};
}

QString OnlineSession::label_text() const
{
    if (!is_online())
        return _("app.offline");
    return _(
        "online.label_online",
        {{QStringLiteral("name"), _api_username.isEmpty() ? QStringLiteral("?") : _api_username}});
}

QString OnlineSession::label_style() const
{
    return is_online() ? QStringLiteral("color: #2ecc71;") : QStringLiteral("color: #5a6070;");
}

QString OnlineSession::toggle_text() const
{
    return is_online() ? _("menu.go_offline") : _("menu.go_online");
}

// Starts the periodic timer anew, so the time it had already counted is lost.
void OnlineSession::set_intervals(int debounce_ms, int periodic_ms)
{
    _sync_debounce.setInterval(debounce_ms);
    _sync_periodic.start(periodic_ms);
}

// Returns silently when something is missing, where go_online tells the user to fill it in.
void OnlineSession::auto_login()
{
    if (_settings.username.isEmpty() || _settings.password.isEmpty())
        return;
    _login();
}

void OnlineSession::go_online()
{
    // One login at a time: a second one would race the first for the session.
    if (_logging_in)
        return;
    if (is_online()) {
        // Emptied before the state is announced: a slot that asks is_online() or credentials()
        // during online_changed must already find the session offline.
        _api_url.clear();
        _api_token.clear();
        _api_username.clear();
        _set_online_state(false);
        emit status_message(_("online.logged_out"), LOGGED_OUT_MS);
        return;
    }
    if (_settings.username.isEmpty() || _settings.password.isEmpty()) {
        emit status_message(_("online.fill_in"), FILL_IN_MS, StatusKind::Notice);
        return;
    }
    _login();
}

void OnlineSession::_login()
{
    if (_logging_in)
        return;
    // Raised before the consent question, so that a login requested while the question is open
    // returns at once. Each way out of the login has to lower it again, or no later login could
    // start.
    _logging_in = true;
    const QString url = http_client::base_address(_settings.server_url);
    // The command line's check: an address that does not parse is refused before anything
    // is sent, as whether it would go out encrypted cannot be told.
    if (server_address::transport_of(url) == server_address::Transport::Unusable) {
        _logging_in = false;
        qCWarning(lcOnlineSession, "Login afbrudt: serveradressen %s kan ikke bruges",
                  qUtf8Printable(url));
        emit status_message(_("online.unusable_address", {{QStringLiteral("url"), url}}),
                            LOGIN_FAILED_MS);
        return;
    }
    if (!_may_send_password_to(url)) {
        _logging_in = false;
        qCWarning(lcOnlineSession, "Login til %s afbrudt: forbindelsen er ikke krypteret (http)",
                  qUtf8Printable(url));
        emit status_message(_("online.unencrypted_refused", {{QStringLiteral("url"), url}}),
                            LOGIN_FAILED_MS);
        return;
    }
    emit status_message(_("online.logging_in"), 0);
    // Copies, because _settings may change while the login runs. The token is stored with the
    // address and name it was requested with, not with what the settings hold when the answer
    // arrives.
    const QString username = _settings.username;
    const QString password = _settings.password;
    ServerApi::call(
        this, "login", [=] { return ServerApi(url).login(username, password); },
        [this, url, username](const QString &token) {
            _logging_in = false;
            if (token.isEmpty()) {
                // A success answer without a token cannot sign anything: no session.
                emit status_message(
                    _("online.auto_login_fail", {{QStringLiteral("error"), _("online.no_token")}}),
                    LOGIN_FAILED_MS, StatusKind::Notice);
                _tell_refused_sync();
                return;
            }
            _on_login_success(token, url, username);
        },
        [this](const ApiError &error) {
            _logging_in = false;
            emit status_message(
                _("online.auto_login_fail", {{QStringLiteral("error"), error.description()}}),
                LOGIN_FAILED_MS, StatusKind::Notice);
            _tell_refused_sync();
        });
}

// Reports the sync failure that was held back while the session signed in again; does nothing
// after an ordinary login. _signed_in_again is still set here, so _on_sync_error reports the
// failure instead of starting another login.
void OnlineSession::_tell_refused_sync()
{
    if (_refused_sync_error.isEmpty())
        return;
    // Emptied before the call, so the same failure is not told twice.
    const QString error = std::exchange(_refused_sync_error, {});
    _on_sync_error(error, _refused_sync_ms);
}

void OnlineSession::_on_login_success(const QString &token, const QString &url,
                                      const QString &username)
{
    // All three are set before the state changes: listeners read them during online_changed, and
    // _init_sync builds the manager from the address and token.
    _api_token = token;
    _api_url = url;
    _api_username = username;
    _set_online_state(true);
    emit status_message(_("online.logged_in", {{QStringLiteral("username"), username}}),
                        LOGGED_IN_MS);
}

bool OnlineSession::_may_send_password_to(const QString &url)
{
    if (server_address::transport_of(url) == server_address::Transport::Safe ||
        _plain_http_allowed.contains(url))
        return true;
    // The question comes before anything is sent: afterwards the password is already out.
    if (!_plain_http_consent || !_plain_http_consent(url))
        return false;
    _plain_http_allowed.insert(url);
    qCWarning(lcOnlineSession, "Forbindelsen til %s er ikke krypteret (http); brugeren tillod den",
              qUtf8Printable(url));
    return true;
}

void OnlineSession::_set_online_state(bool online)
{
    // The signal goes out before the manager is replaced or dropped, so a directly connected slot
    // does not yet see the new one in sync_manager().
    emit online_changed(online);
    if (online)
        _init_sync();
    else
        _drop_manager();
}

void OnlineSession::_drop_manager()
{
    // The member is cleared first, so new synchronisations can't reach the old manager while it
    // finishes its run.
    SyncManager *manager = _sync_manager;
    _sync_manager = nullptr;
    if (!manager)
        return;
    // A run in progress finishes and reports (its new song ids must still reach the list);
    // the manager goes when it is done.
    if (!manager->is_running()) {
        manager->deleteLater();
        return;
    }
    // The manager is also the context object, so the connection ends with it. Running is checked
    // again at each finish: if another run is under way, the manager stays until a later signal.
    connect(manager, &SyncManager::run_finished, manager, [manager] {
        if (!manager->is_running())
            manager->deleteLater();
    });
}

// Replaces any earlier manager, since each one is built with a fixed token, and starts the first
// synchronisation itself. If construction throws, the session stays online without a manager, and
// the next manual_sync comes back here to try again.
void OnlineSession::_init_sync()
{
    _drop_manager();
    try {
        // The token goes only to the address it came from.
        _sync_manager = new SyncManager(_api_url, _api_token, _db_path, this);
    } catch (const std::exception &error) {
        emit status_message(
            _("online.sync_error", {{QStringLiteral("error"), QString::fromUtf8(error.what())}}),
            SYNC_ERROR_MS);
        return;
    }
    _start_push_and_pull(FIRST_SYNC_MS);
}

// Needs a manager: both callers make sure of one first. The caller chooses how long the success
// message stays, 5000 ms after signing in and 4000 ms on demand; a failure shows for 5000 ms
// either way.
void OnlineSession::_start_push_and_pull(int done_ms)
{
    _sync_manager->push_and_pull(
        [this, done_ms](const SyncResult &result) {
            _on_sync_done(result, "online.synced", done_ms);
        },
        [this](const QString &error) { _on_sync_error(error, SYNC_ERROR_MS); });
}

void OnlineSession::_on_sync_done(const SyncResult &result, const char *message_key, int timeout_ms)
{
    // A success makes the one new sign-in available again, for the next time a token is refused.
    _signed_in_again = false;
    _refused_sync_error.clear();
    emit status_message(_(message_key, {{QStringLiteral("count"), result.songs_synced}}),
                        timeout_ms);
    // New ids go out before sync_finished, so whoever waits for the end finds the songs already
    // renamed.
    if (!result.song_id_map.isEmpty())
        emit songs_rekeyed(result.song_id_map);
    emit sync_finished(true);
}

void OnlineSession::_on_sync_error(const QString &error, int timeout_ms)
{
    // The service no longer takes the token (it expired, or the account's devices were signed
    // out): sign in again once, which starts a new synchronisation, before telling of it.
    if (error.startsWith(QLatin1String("HTTP 401")) && !_signed_in_again && is_online() &&
        !_settings.password.isEmpty()) {
        // Example: a first 401 sets this and logs in without reporting anything. If the login
        // succeeds, _init_sync synchronises again, and a second 401 finds the flag set and is
        // reported. If the login request fails, _tell_refused_sync brings the stored text back
        // here with the same result.
        _signed_in_again = true;
        _refused_sync_error = error;
        _refused_sync_ms = timeout_ms;
        qCInfo(lcOnlineSession, "Serveren afviste login'et — logger ind igen");
        _login();
        return;
    }
    emit status_message(_("online.sync_error", {{QStringLiteral("error"), error}}), timeout_ms);
    emit sync_finished(false);
}

void OnlineSession::manual_sync()
{
    qCInfo(lcOnlineSession, "Manuel sync — token: %s, manager: %s",
           qUtf8Printable(yes_no(is_online())), qUtf8Printable(yes_no(_sync_manager)));
    if (!is_online()) {
        emit status_message(_("online.log_in_to_sync"), LOG_IN_TO_SYNC_MS, StatusKind::Notice);
        return;
    }
    if (!_sync_manager) {
        qCInfo(lcOnlineSession, "Ingen sync_manager — kalder _init_sync");
        // This already starts a push and pull, so going on would start a second one.
        _init_sync();
        return;
    }
    emit status_message(_("online.syncing"), SYNCING_MS);
    _start_push_and_pull(MANUAL_SYNC_MS);
}

void OnlineSession::playlist_changed()
{
    // Starting a running timer begins its count again: with the 5000 ms default, changes at 0 and
    // 3 seconds give one push at 8 seconds.
    _sync_debounce.start();
}

void OnlineSession::auto_sync()
{
    // The session may have ended between the change and the timer; the push is then dropped
    // without a message.
    if (!is_online() || !_sync_manager)
        return;
    _sync_manager->push(
        [this](const SyncResult &result) { _on_sync_done(result, "online.pushed", PUSH_SYNC_MS); },
        [this](const QString &error) { _on_sync_error(error, PUSH_ERROR_MS); });
}
