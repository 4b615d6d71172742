#pragma once

#include "core/background.h"
#include "core/settings_store.h"
#include "core/song_record.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class ScanWorker;

// The work that follows the window's opening, without the window: the database is made
// ready on a background thread, the library is read, and the background scan, the
// fingerprinting and the automatic login are started at their times. Whoever shows the
// results (the main window, a test) connects to the signals; every signal arrives on the
// thread this object lives on.
class StartupSequence : public QObject {
    Q_OBJECT
public:
    // When each step starts: the database after the window opens, the automatic login
    // after the window opens, the scan and the fingerprinting after the database is ready.
    struct Delays {
        int db_init_ms = 200;
        int auto_login_ms = 800;
        int scan_ms = 5000;
        int fingerprint_ms = 10000;
    };
    static constexpr int LIBRARY_MESSAGE_MS = 3000;
    static constexpr int SCAN_MESSAGE_MS = 4000;

    StartupSequence(const SettingsValues &settings, const QString &db_path,
                    QObject *parent = nullptr);
    StartupSequence(const SettingsValues &settings, const QString &db_path, Delays delays,
                    QObject *parent = nullptr);
    ~StartupSequence() override;

    // Asks the credential store for the password, and schedules the database start and
    // the automatic login. Once.
    void start();

    // Starts one background read of the library; its list arrives through library_loaded,
    // unless a read started later has delivered first.
    void reload_library();

    // Starts one lowest-priority scan per active library folder that exists on disk.
    void start_background_scan();

    // Asks every running scan to stop; does not wait.
    void cancel_scans();
    int running_scan_count() const;

    // The account password, once the credential store has answered.
    void set_password(const QString &password);
    // The credential store has answered (the password is then in the record).
    bool is_password_known() const { return _password_known; }
    const SettingsValues &settings() const { return _settings; }

    const QString &db_path() const { return _db_path; }
    // Tries the database start again after db_failed (another program let go of its lock,
    // the disk was freed); does nothing once the database is ready or while a try runs.
    void retry_db_init();
    bool is_db_ready() const { return _db_ready; }

signals:
    // The database exists with its tables; the dance list restores itself on this.
    void db_ready();
    // The database could not be opened or made ready; reason is the error as it was given
    // (SQLite's message, with the file where it names one). Nothing else starts.
    void db_failed(const QString &reason);
    void library_loaded(const QList<SongRecord> &songs);
    // The credential store answered with the stored password (empty when none is stored).
    // Not emitted when the store could not be read, so nobody mistakes that for "none".
    void password_loaded(const QString &password);
    void status_message(const QString &text, int timeout_ms);
    void scan_finished(int count, const QString &folder_path);
    // Fingerprinting is switched on and its start time has come.
    void fingerprinting_due();
    // Automatic login is switched on, a password is stored and its time has come.
    void auto_login_due();

private:
    void _start_db_init();
    void _on_db_ready();
    void _on_scan_finished(int count, const QString &folder_path);
    void _maybe_auto_login();

    SettingsValues _settings;
    const QString _db_path;
    const Delays _delays;
    bool _started = false;
    bool _db_ready = false;
    bool _db_init_running = false;
    bool _password_known = false;
    bool _auto_login_time = false;
    bool _auto_login_done = false;
    background::Latest _library_reads;
    // Workers are not children: a thread object must outlive its thread, and closing only
    // asks them to cancel. Each deletes itself when it ends.
    QList<QPointer<ScanWorker>> _scan_workers;
};
