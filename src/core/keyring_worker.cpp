/*
 * Serialises credential requests onto QtKeychain and gives up on those that pass their deadline. A
 * request goes from submit through _submitted, the queue shared between threads, to _queue on the
 * worker's thread, where _start_next answers it directly or hands it to a keyring job. Job
 * completion and the deadline timer both end in _start_next and _arm_deadline, which keeps the
 * queue moving. _running is the job whose caller still waits, while _keyring_busy stays set until
 * the job really finishes, so the two differ once a deadline has passed first.
 */
#include "core/keyring_worker.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <qt6keychain/keychain.h>

#include <algorithm>

Q_LOGGING_CATEGORY(lcKeyring, "core.keyring_worker")

using credential_store::Result;
using Kind = KeyringRequest::Kind;

namespace {

// An empty password gives an empty digest instead of the hash of empty text, so a missing entry
// compares equal to a request to store an empty password.
QByteArray digest(const QString &password)
{
    if (password.isEmpty())
        return {};
    return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
}

// A store request resolves to a write or, for an empty password, a delete.
Kind effective_kind(const KeyringRequest &request)
{
    if (request.kind != Kind::store)
        return request.kind;
    return request.password.isEmpty() ? Kind::erase : Kind::write;
}

Result no_answer()
{
    Result result;
    result.error = QStringLiteral("no answer from the credential store");
    return result;
}

}  // namespace

// The timer is a child of the worker, so it follows if the worker is moved to another thread.
KeyringWorker::KeyringWorker(QObject *parent) : QObject(parent), _deadline_timer(this)
{
    _deadline_timer.setSingleShot(true);
    connect(&_deadline_timer, &QTimer::timeout, this, &KeyringWorker::_give_up_overdue);
}

void KeyringWorker::submit(std::shared_ptr<KeyringRequest> request)
{
    {
        QMutexLocker lock(&_mutex);
        _submitted.push_back(std::move(request));
    }
    // The queued call makes the worker's own thread drain the list, whichever thread submits. One
    // call may take several requests; the calls left over find _submitted empty and merely check
    // the queue again.
    QMetaObject::invokeMethod(this, &KeyringWorker::_take_submitted, Qt::QueuedConnection);
}

void KeyringWorker::pause()
{
    _deadline_timer.stop();
}

credential_store::testing::Counters KeyringWorker::counters() const
{
    QMutexLocker lock(&_mutex);
    return _counters;
}

void KeyringWorker::_take_submitted()
{
    {
        QMutexLocker lock(&_mutex);
        while (!_submitted.empty()) {
            _queue.push_back(std::move(_submitted.front()));
            _submitted.pop_front();
        }
    }
    _start_next();
    _arm_deadline();
}

void KeyringWorker::_start_next()
{
    const auto now = std::chrono::steady_clock::now();
    while (!_queue.empty()) {
        const std::shared_ptr<KeyringRequest> request = _queue.front();
        // An expired request is answered without touching the keyring, so a write whose caller was
        // told it failed is not started afterwards.
        if (request->deadline <= now) {
            _queue.pop_front();
            _answer(*request, no_answer());
            continue;
        }
        // These need no keyring, so a job given up on does not hold them back; a barrier
        // still waits for the job whose caller is waiting.
        if ((request->kind == Kind::barrier && !_running) ||
            (request->kind == Kind::store && !_running &&
             _known_to_hold(request->username, request->password))) {
            _queue.pop_front();
            Result result;
            result.ok = true;
            result.value = request->password;
            _answer(*request, result);
            continue;
        }
        // The request stays at the front, which keeps the order, until _job_finished comes back
        // here with the keyring free. A barrier behind a running job also stops here, so it never
        // reaches _start_job.
        if (_keyring_busy)
            return;
        _queue.pop_front();
        _start_job(request);
    }
}

void KeyringWorker::_start_job(const std::shared_ptr<KeyringRequest> &request)
{
    const QString service = QLatin1String(credential_store::SERVICE_NAME);
    QKeychain::Job *job = nullptr;
    switch (effective_kind(*request)) {
    case Kind::read:
        job = new QKeychain::ReadPasswordJob(service);
        break;
    case Kind::erase:
        job = new QKeychain::DeletePasswordJob(service);
        break;
    default: {
        auto *write = new QKeychain::WritePasswordJob(service);
        write->setTextData(request->password);
        job = write;
        break;
    }
    }
    // The job belongs to the keyring from here on: it deletes itself once it has finished,
    // however late that is, so a late answer never lands in freed memory.
    job->setAutoDelete(true);
    job->setKey(request->username);
    connect(job, &QKeychain::Job::finished, this,
            [this, request](QKeychain::Job *finished) { _job_finished(request, finished); });
    // Both are set before start(), so _job_finished finds them in place however soon it runs. The
    // request captured by the lambda stays alive even after _running has let go of it.
    _running = request;
    _keyring_busy = true;
    {
        QMutexLocker lock(&_mutex);
        ++_counters.keyring_calls;
    }
    job->start();
}

void KeyringWorker::_job_finished(const std::shared_ptr<KeyringRequest> &request,
                                  QKeychain::Job *job)
{
    const Kind kind = effective_kind(*request);
    Result result;
    // A missing entry counts as success: a read then yields an empty password, and an erase has
    // nothing left to remove.
    if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) {
        result.ok = true;
        if (kind == Kind::read && job->error() == QKeychain::NoError)
            result.value = static_cast<QKeychain::ReadPasswordJob *>(job)->textData();
        else if (kind == Kind::write)
            result.value = request->password;
    } else {
        result.error = job->errorString();
    }

    // Even a late answer tells what the entry holds now.
    if (result.ok)
        _known.insert(request->username, digest(result.value));
    else
        _known.remove(request->username);

    _keyring_busy = false;
    if (_running == request)
        _running.reset();
    // Already answered means that _give_up_overdue came first, so the result is only counted and
    // the callback does not run a second time.
    if (request->answered) {
        QMutexLocker lock(&_mutex);
        ++_counters.late_answers;
    } else {
        _answer(*request, result);
    }
    _start_next();
    _arm_deadline();
}

void KeyringWorker::_give_up_overdue()
{
    const auto now = std::chrono::steady_clock::now();
    // The job itself stays out: it cannot be recalled, and its answer is dropped later.
    if (_running && _running->deadline <= now) {
        // The local pointer keeps the request alive while its callback runs. What the entry holds
        // is now unknown, because the job may still change it, so its digest is forgotten.
        // _keyring_busy is left set, which stops _start_next from starting another job beside this
        // one.
        const std::shared_ptr<KeyringRequest> running = std::move(_running);
        _running.reset();
        _known.remove(running->username);
        _answer(*running, no_answer());
    }
    _start_next();
    _arm_deadline();
}

void KeyringWorker::_arm_deadline()
{
    auto next = std::chrono::steady_clock::time_point::max();
    if (_running)
        next = _running->deadline;
    for (const auto &request : _queue)
        next = std::min(next, request->deadline);
    if (next == std::chrono::steady_clock::time_point::max()) {
        _deadline_timer.stop();
        return;
    }
    // Rounded up so the timer does not aim short of the deadline: 2.3 ms left gives 3 ms. A
    // deadline already past gives a negative wait, which is raised to 0.
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
    _deadline_timer.start(std::max(wait, std::chrono::milliseconds(0)));
}

void KeyringWorker::_answer(KeyringRequest &request, const Result &result)
{
    request.answered = true;
    if (!result.ok) {
        const char *what = "Kunne ikke gemme adgangskoden: %s";
        if (effective_kind(request) == Kind::read)
            what = "Kunne ikke læse adgangskoden: %s";
        else if (effective_kind(request) == Kind::erase)
            what = "Kunne ikke slette adgangskoden: %s";
        // A barrier only waits its turn and has no password operation to report, so its failure
        // reaches the callback alone.
        if (request.kind != Kind::barrier)
            qCWarning(lcKeyring, what, qUtf8Printable(result.error));
    }
    if (request.done)
        request.done(result);
}

// An entry not in _known is unknown and gives false, which forces a real job; one known to be
// absent has an empty digest and matches an empty password.
bool KeyringWorker::_known_to_hold(const QString &username, const QString &password) const
{
    const auto known = _known.constFind(username);
    return known != _known.cend() && *known == digest(password);
}
