#pragma once

#include "core/credential_store.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>

namespace QKeychain {
class Job;
}

// One request to the keyring, made on any thread and answered on the worker's.
struct KeyringRequest {
    enum class Kind { read, write, erase, store, barrier };
    Kind kind = Kind::barrier;
    QString username;
    QString password;
    std::chrono::steady_clock::time_point deadline;
    credential_store::Callback done;  // runs once, on the worker's thread
    bool answered = false;
};

// Runs the keyring requests one at a time on the credential store's thread. QtKeychain
// runs its jobs one at a time anyway, so a job is handed over only when the previous one
// has finished; a job given up on still counts until its late answer comes, which is then
// dropped here instead of reaching a caller that has moved on.
class KeyringWorker : public QObject {
    Q_OBJECT

public:
    explicit KeyringWorker(QObject *parent = nullptr);

    // Any thread. The request is answered by its deadline at the latest.
    void submit(std::shared_ptr<KeyringRequest> request);

    // On the worker's thread, before that thread ends: no timer may outlive it.
    void pause();

    credential_store::testing::Counters counters() const;

private:
    void _take_submitted();
    void _start_next();
    void _start_job(const std::shared_ptr<KeyringRequest> &request);
    void _job_finished(const std::shared_ptr<KeyringRequest> &request, QKeychain::Job *job);
    void _give_up_overdue();
    void _arm_deadline();
    void _answer(KeyringRequest &request, const credential_store::Result &result);
    bool _known_to_hold(const QString &username, const QString &password) const;

    mutable QMutex _mutex;
    std::deque<std::shared_ptr<KeyringRequest>> _submitted;  // guarded by _mutex
    credential_store::testing::Counters _counters;           // guarded by _mutex

    std::deque<std::shared_ptr<KeyringRequest>> _queue;
    std::shared_ptr<KeyringRequest> _running;  // the job's caller is still waiting
    bool _keyring_busy = false;                // a job is out, even one given up on
    QTimer _deadline_timer;
    // What each entry holds as far as this process has seen: a digest of the password,
    // empty for no entry. Digests, so the secret is not kept in one more place.
    QHash<QString, QByteArray> _known;
};

// Carries an answer to the thread of the caller's context object. A queued connection
// to the context is dropped by Qt when the context is destroyed, so a late answer can
// never reach an object that is gone.
class KeyringDelivery : public QObject {
    Q_OBJECT

signals:
    void answered(const credential_store::Result &result);
};
