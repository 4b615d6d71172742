#pragma once

#include "online/acoustid.h"

#include <QString>

#include <atomic>
#include <memory>

class QThread;

// Owns the background thread ("acoustid") of one identification run at a time. Not a
// QObject: it only starts and stops; progress goes to the callback given to start, on the
// run's thread, and its receiver hands it on to its own thread.
class AcoustIDWorker {
public:
    explicit AcoustIDWorker(const QString &db_path);
    // Stops a run that is still going and waits for its thread: the current look-up or
    // fingerprint is finished first (at most their time limits).
    ~AcoustIDWorker();
    AcoustIDWorker(const AcoustIDWorker &) = delete;
    AcoustIDWorker &operator=(const AcoustIDWorker &) = delete;

    // Does nothing while a run is going on; otherwise starts one with this key (empty: the
    // configured one) and progress callback.
    void start(const QString &key, AcoustIdProgress progress);
    // Asks the run to end at its next check: within about a second during a pause, after
    // the current song otherwise. Does not wait.
    void stop();
    bool is_running() const { return _running; }
    // Waits for the run's thread to end, at most timeout_ms; true when it has.
    bool wait(int timeout_ms);

private:
    const QString _db_path;
    std::atomic_bool _running{false};
    std::atomic_bool _stop{false};
    std::unique_ptr<QThread> _thread;
};
