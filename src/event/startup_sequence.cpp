/*
 * Runs the start-up work as a chain of timers, background jobs and signals. start() sets two
 * independent timers: one leads to the database start, the other opens the way for the automatic
 * login. A successful database start goes on to _on_db_ready(), which reads the library and
 * schedules the scan and the fingerprinting. After a failure that chain stops until
 * retry_db_init() is called. The login needs both its time and a password, in whichever order they
 * come.
 */
#include "event/startup_sequence.h"

#include "core/credential_store.h"
#include "local/db/local_db.h"
#include "local/library_read.h"
#include "local/scan_worker.h"
#include "translations/translations.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

#include <exception>

Q_LOGGING_CATEGORY(lcStartup, "core.startup_sequence")

using translations::_;

StartupSequence::StartupSequence(const SettingsValues &settings, const QString &db_path,
                                 QObject *parent)
    : StartupSequence(settings, db_path, Delays(), parent)
{
}

StartupSequence::StartupSequence(const SettingsValues &settings, const QString &db_path,
                                 Delays delays, QObject *parent)
    : QObject(parent), _settings(settings), _db_path(db_path), _delays(delays)
{
    // Lets a list of songs travel as the argument of a queued signal.
    qRegisterMetaType<QList<SongRecord>>();
}

StartupSequence::~StartupSequence()
{
    // The workers have no parent and may outlive this object; each is deleted when its own thread
    // finishes.
    cancel_scans();
}

void StartupSequence::start()
{
    if (_started)
        return;
    _started = true;
    // The keyring may take seconds to answer (an unlock prompt); nothing waits for it.
    if (_settings.password.isEmpty()) {
        // A failed look-up changes nothing: _password_known stays false and password_loaded is not
        // emitted.
        load_password_async(_settings.username, this, [this](const credential_store::Result &r) {
            if (r.ok)
                set_password(r.value);
        });
    } else {
        // The caller supplied this password, so the store is not asked and password_loaded is not
        // emitted.
        _password_known = true;
    }
    QTimer::singleShot(_delays.db_init_ms, this, &StartupSequence::_start_db_init);
    QTimer::singleShot(_delays.auto_login_ms, this, [this] {
        _auto_login_time = true;
        _maybe_auto_login();
    });
}

void StartupSequence::set_password(const QString &password)
{
    _settings.password = password;
    _password_known = true;
    emit password_loaded(password);
    _maybe_auto_login();
}

// Called both when the timer fires and when a password is set; whichever comes last starts the
// login. With the default 800 ms, a password that arrives after 300 ms waits for the timer, while
// one that arrives after 2000 ms starts the login at once.
void StartupSequence::_maybe_auto_login()
{
    // The password may arrive from the credential store after the login's time has come;
    // the login then starts when it does.
    if (_auto_login_done || !_auto_login_time || !_settings.auto_login ||
        _settings.password.isEmpty())
        return;
    // Set before the signal, so that a slot which calls set_password() cannot start a second
    // login.
    _auto_login_done = true;
    emit auto_login_due();
}

void StartupSequence::_start_db_init()
{
    if (_db_init_running)
        return;
    // Keeps a retry from starting a second initialisation beside the first. Each callback below
    // must clear it, or every later retry would be turned away.
    _db_init_running = true;
    // The reason travels with the result, so that the window can name it.
    background::run(
        this, lcStartup(), "Databasen kunne ikke initialiseres",
        [path = _db_path]() -> QString {
            // Runs on the background thread with its own copy of the path and touches no member.
            // An empty string tells the callback below that the database is ready.
            try {
                init_db(path);
                return QString();
            } catch (const std::exception &error) {
                return QString::fromUtf8(error.what());
            }
        },
        [this](const QString &error) {
            _db_init_running = false;
            if (error.isEmpty()) {
                _on_db_ready();
                return;
            }
            qCWarning(lcStartup, "Databasen %s kunne ikke initialiseres: %s",
                      qUtf8Printable(_db_path), qUtf8Printable(error));
            emit db_failed(error);
        },
        [this] {
            _db_init_running = false;
            emit db_failed(QStringLiteral("ukendt fejl"));
        });
}

void StartupSequence::retry_db_init()
{
    if (!_db_ready)
        _start_db_init();
}

void StartupSequence::_on_db_ready()
{
    // Set before db_ready is emitted, so that slots see is_db_ready() as true and a retry does
    // nothing.
    _db_ready = true;
    reload_library();
    emit db_ready();
    // The scan and fingerprint delays count from this moment, not from start(). If the database is
    // ready after 1200 ms, the default delays put the scan at 6200 ms and the fingerprinting at
    // 11200 ms.
    QTimer::singleShot(_delays.scan_ms, this, &StartupSequence::start_background_scan);
    qCInfo(lcStartup, "AcoustID indstilling: %s", _settings.acoustid_enabled ? "true" : "false");
    if (_settings.acoustid_enabled)
        QTimer::singleShot(_delays.fingerprint_ms, this, &StartupSequence::fingerprinting_due);
}

void StartupSequence::reload_library()
{
    // Issued before the read begins, so tickets follow the order of the requests and not the order
    // in which the reads finish.
    const quint64 ticket = _library_reads.issue();
    background::run(
        this, lcStartup(), "Biblioteket kunne ikke læses",
        [path = _db_path] { return read_library(path); },
        [this, ticket](QList<SongRecord> songs) {
            // A failed read leaves the panel showing what it had, and so does a read that
            // was overtaken by a newer one.
            if (_library_reads.accept(ticket))
                emit library_loaded(songs);
        });
}

void StartupSequence::start_background_scan()
{
    background::guarded(lcStartup(), "Baggrundsscanning kunne ikke starte", [this] {
        QList<LibraryFolder> folders;
        for (const LibraryFolder &folder : get_libraries(_db_path)) {
            // A folder that cannot be found now, such as one on an unplugged drive, is left out of
            // this scan.
            if (QFileInfo::exists(folder.path))
                folders << folder;
        }
        if (folders.isEmpty())
            return;
        emit status_message(_("scan.scanning"), SCAN_MESSAGE_MS);
        for (const LibraryFolder &folder : folders) {
            auto *worker = new ScanWorker(folder.id, folder.path, _db_path, false);
            connect(worker, &ScanWorker::scan_finished, this, &StartupSequence::_on_scan_finished);
            // What a scan stored is shown without waiting for a press on "↻ Opdater".
            connect(worker, &ScanWorker::library_changed, this, &StartupSequence::reload_library);
            connect(worker, &ScanWorker::skipped_after_crash, this, [this](const QString &file) {
                emit status_message(_("scan.skipped_after_crash", {{QStringLiteral("file"), file}}),
                                    0);
            });
            // Deletion waits for the thread's end; the QPointer in _scan_workers then becomes null
            // by itself.
            connect(worker, &QThread::finished, worker, &QObject::deleteLater);
            _scan_workers << worker;
            worker->start(QThread::LowestPriority);
        }
    });
}

void StartupSequence::_on_scan_finished(int count, const QString &folder_path)
{
    emit status_message(_("scan.done", {{QStringLiteral("count"), count}}), SCAN_MESSAGE_MS);
    // Sweeps out entries whose worker is deleted or has ended. A worker that has reported but is
    // still winding down stays until a later sweep.
    _scan_workers.removeIf(
        [](const QPointer<ScanWorker> &worker) { return !worker || !worker->isRunning(); });
    emit scan_finished(count, folder_path);
}

void StartupSequence::cancel_scans()
{
    for (const QPointer<ScanWorker> &worker : _scan_workers) {
        if (worker && worker->isRunning())
            worker->cancel();
    }
}

// Asks each thread instead of taking the list's size, because ended workers can remain in the list
// until the next sweep.
int StartupSequence::running_scan_count() const
{
    int running = 0;
    for (const QPointer<ScanWorker> &worker : _scan_workers)
        running += worker && worker->isRunning() ? 1 : 0;
    return running;
}
