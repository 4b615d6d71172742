#pragma once

#include "core/settings_store.h"
#include "core/status_messages.h"
#include "online/online_credentials.h"
#include "online/sync_manager.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>

// The program's one session with the online service: the login (automatic at start or on
// demand), whether it is online, and while online a SyncManager that keeps the local database
// in step: a push-and-pull when the session begins, on demand and every ten minutes, and a push
// five seconds after the dance list last changed. Whoever shows it (the main window) listens to
// its signals; the live status push and the shared lists ask it for credentials().
//
// GUI thread only. The login and the synchronisations run on background threads and report
// back here.
class OnlineSession : public QObject {
    Q_OBJECT
public:
    static constexpr int DEBOUNCE_MS = 5000;
    static constexpr int PERIODIC_MS = 600000;
    static constexpr int LOGGED_IN_MS = 4000;
    static constexpr int LOGIN_FAILED_MS = 5000;
    static constexpr int LOGGED_OUT_MS = 3000;
    static constexpr int FILL_IN_MS = 5000;
    static constexpr int LOG_IN_TO_SYNC_MS = 3000;
    static constexpr int SYNCING_MS = 2000;
    static constexpr int FIRST_SYNC_MS = 5000;
    static constexpr int MANUAL_SYNC_MS = 4000;
    static constexpr int PUSH_SYNC_MS = 3000;
    static constexpr int SYNC_ERROR_MS = 5000;
    static constexpr int PUSH_ERROR_MS = 8000;

    // The periodic synchronisation starts counting now.
    explicit OnlineSession(const SettingsValues &settings, const QString &db_path,
                           QObject *parent = nullptr);
    ~OnlineSession() override;

    // Asked on the GUI thread before a login would send the password unencrypted to another
    // machine (plain http); true lets it go. Asked once per address in a session; without it
    // such a login is refused.
    using PlainHttpConsent = std::function<bool(const QString &url)>;
    void set_plain_http_consent(PlainHttpConsent ask) { _plain_http_consent = std::move(ask); }

    // The user name, password and server address the next login uses.
    void set_settings(const SettingsValues &settings);
    // The stored password, once the credential store has answered.
    void set_password(const QString &password);

    // The session: the address the token came from, the token and the user who logged in;
    // all empty while offline.
    const QString &api_url() const { return _api_url; }
    const QString &api_token() const { return _api_token; }
    const QString &api_username() const { return _api_username; }
    bool is_online() const { return !_api_token.isEmpty(); }
    bool is_logging_in() const { return _logging_in; }
    // What a call made now carries and where it goes: always the session's own address.
    OnlineCredentials credentials() const;
    SyncManager *sync_manager() const { return _sync_manager; }

    // The top bar's connection label and the menu item that goes online or offline.
    QString label_text() const;
    QString label_style() const;
    QString toggle_text() const;

    // Logs in when the user name and the stored password are there (the start-up's call).
    void auto_login();
    // Goes offline when online; else logs in, or says which settings are missing. Does nothing
    // while a login is running.
    void go_online();
    // "↕  Synkroniser nu", the dance list's request and the periodic timer.
    void manual_sync();
    // The dance list changed: the push follows when it has been quiet for five seconds.
    void playlist_changed();
    // The debounced push.
    void auto_sync();

    // For tests: shorter periods of the two timers.
    void set_intervals(int debounce_ms, int periodic_ms);
    QTimer *debounce_timer() { return &_sync_debounce; }
    QTimer *periodic_timer() { return &_sync_periodic; }

signals:
    // Login and sync results are routine; what the user must act on (a failed login, missing
    // credentials, an unencrypted address) is a notice.
    void status_message(const QString &text, int timeout_ms, StatusKind kind = StatusKind::Routine);
    // Online with the user's name, or offline (empty name).
    void online_changed(bool online);
    // A synchronisation gave songs new ids (old id to new id): whoever holds song records must
    // replace them, and the library must be read again.
    void songs_rekeyed(const QHash<QString, QString> &song_id_map);
    // A synchronisation finished with this outcome (tests and observers).
    void sync_finished(bool ok);

private:
    void _login();
    bool _may_send_password_to(const QString &url);
    void _on_login_success(const QString &token, const QString &url, const QString &username);
    void _set_online_state(bool online);
    void _init_sync();
    void _start_push_and_pull(int done_ms);
    void _on_sync_done(const SyncResult &result, const char *message_key, int timeout_ms);
    void _on_sync_error(const QString &error, int timeout_ms);
    void _drop_manager();

    SettingsValues _settings;
    QString _db_path;
    QString _api_url;
    QString _api_token;
    QString _api_username;
    bool _logging_in = false;
    // A sync refused the token (401) and the session signed in again for it; cleared by the
    // next sync that succeeds, so a second refusal in a row is reported, not retried.
    bool _signed_in_again = false;
    // That sync's failure, told when the new sign-in fails too.
    QString _refused_sync_error;
    int _refused_sync_ms = 0;
    void _tell_refused_sync();
    PlainHttpConsent _plain_http_consent;
    QSet<QString> _plain_http_allowed;
    QPointer<SyncManager> _sync_manager;
    QTimer _sync_debounce;
    QTimer _sync_periodic;
};
