#include "online/acoustid_worker.h"

#include "local/db/db_error.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QThread>

Q_LOGGING_CATEGORY(lcAcoustIdWorker, "local.acoustid_worker")

AcoustIDWorker::AcoustIDWorker(const QString &db_path) : _db_path(db_path) {}

AcoustIDWorker::~AcoustIDWorker()
{
    stop();
    wait(-1);
}

void AcoustIDWorker::start(const QString &key, AcoustIdProgress progress)
{
    bool idle = false;
    if (!_running.compare_exchange_strong(idle, true))
        return;
    _stop = false;
    // The previous run's thread has ended (it clears the flag as its last step); only its
    // object is left to collect.
    if (_thread)
        _thread->wait();
    _thread.reset(QThread::create([this, key, progress = std::move(progress)] {
        try {
            run_acoustid_scan(_db_path, key, progress, _stop);
        } catch (const std::exception &e) {
            // The run ends; nobody is told but the log.
            qCWarning(lcAcoustIdWorker, "AcoustID-kørslen stoppede: %s", e.what());
        } catch (...) {
            qCWarning(lcAcoustIdWorker, "AcoustID-kørslen stoppede af en ukendt fejl");
        }
        _running = false;
    }));
    _thread->setObjectName(QStringLiteral("acoustid"));
    _thread->start();
    qCInfo(lcAcoustIdWorker).noquote() << QStringLiteral("AcoustID: baggrunds-worker startet");
}

void AcoustIDWorker::stop()
{
    _stop = true;
}

bool AcoustIDWorker::wait(int timeout_ms)
{
    if (!_thread)
        return true;
    return _thread->wait(timeout_ms < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                        : QDeadlineTimer(timeout_ms));
}
