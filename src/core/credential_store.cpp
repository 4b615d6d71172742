#include "core/credential_store.h"

#include "core/keyring_worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <atomic>
#include <future>

Q_LOGGING_CATEGORY(lcCredentials, "core.credential_store")

namespace credential_store {
namespace {

// A store that never answers (a locked keyring waiting for a prompt) must not hold up
// a background thread, or the answer a window waits for, for long.
std::atomic<long long> deadline_ms{5000};

std::chrono::milliseconds deadline()
{
    return std::chrono::milliseconds(deadline_ms.load());
}

// The store's thread and its worker, created once and never destroyed. QtKeychain queues
// its jobs in one object that lives on the thread of the first job, so every job must run
// on that same thread: it is ended with the application object and started again by a
// later one, never replaced.
struct Runtime {
    QMutex mutex;
    QThread *thread = nullptr;
    KeyringWorker *worker = nullptr;
    bool running = false;
};

Runtime &runtime()
{
    static Runtime *instance = new Runtime;
    return *instance;
}

// The running worker, started if need be; null without an application object.
KeyringWorker *running_worker()
{
    Runtime &rt = runtime();
    QMutexLocker lock(&rt.mutex);
    if (!QCoreApplication::instance())
        return nullptr;
    if (!rt.thread) {
        rt.thread = new QThread;
        rt.thread->setObjectName(QStringLiteral("credential store"));
        rt.worker = new KeyringWorker;
        rt.worker->moveToThread(rt.thread);
    }
    if (!rt.running) {
        rt.thread->start();
        rt.running = true;
        qRemovePostRoutine(&shut_down);
        qAddPostRoutine(&shut_down);
    }
    return rt.worker;
}

bool on_store_thread()
{
    Runtime &rt = runtime();
    QMutexLocker lock(&rt.mutex);
    return rt.thread && QThread::currentThread() == rt.thread;
}

Result unavailable(const char *why)
{
    Result result;
    result.error = QString::fromLatin1(why);
    return result;
}

std::shared_ptr<KeyringRequest> make_request(KeyringRequest::Kind kind, const QString &username,
                                             const QString &password)
{
    auto request = std::make_shared<KeyringRequest>();
    request->kind = kind;
    request->username = username;
    request->password = password;
    request->deadline = std::chrono::steady_clock::now() + deadline();
    return request;
}

// The worker answers every request by its deadline; the margin only keeps the caller from
// giving up a moment before an answer that is on its way.
constexpr std::chrono::milliseconds ANSWER_MARGIN{500};

Result run_blocking(KeyringRequest::Kind kind, const QString &username, const QString &password)
{
    if (on_store_thread())
        return unavailable("the credential store cannot wait for itself");
    KeyringWorker *worker = running_worker();
    if (!worker) {
        qCWarning(lcCredentials, "Systemets nøglering kan ikke bruges uden programobjekt");
        return unavailable("no application object");
    }
    auto answer = std::make_shared<std::promise<Result>>();
    std::future<Result> future = answer->get_future();
    std::shared_ptr<KeyringRequest> request = make_request(kind, username, password);
    request->done = [answer](const Result &result) { answer->set_value(result); };
    const auto until = request->deadline + ANSWER_MARGIN;
    worker->submit(std::move(request));
    if (future.wait_until(until) == std::future_status::ready)
        return future.get();
    return unavailable("no answer from the credential store");
}

void run_async(KeyringRequest::Kind kind, const QString &username, const QString &password,
               QObject *context, Callback callback)
{
    std::shared_ptr<KeyringRequest> request = make_request(kind, username, password);
    KeyringDelivery *delivery = nullptr;
    if (context) {
        delivery = new KeyringDelivery;
        QObject::connect(
            delivery, &KeyringDelivery::answered, context,
            [callback = std::move(callback)](const Result &result) {
                if (callback)
                    callback(result);
            },
            Qt::QueuedConnection);
        request->done = [delivery](const Result &result) {
            emit delivery->answered(result);
            delete delivery;
        };
    } else {
        request->done = std::move(callback);
    }

    KeyringWorker *worker = running_worker();
    if (!worker) {
        qCWarning(lcCredentials, "Systemets nøglering kan ikke bruges uden programobjekt");
        if (request->done)
            request->done(unavailable("no application object"));
        return;
    }
    if (delivery)
        delivery->moveToThread(worker->thread());
    worker->submit(std::move(request));
}

}  // namespace

Result read_password(const QString &username)
{
    return run_blocking(KeyringRequest::Kind::read, username, {});
}

Result write_password(const QString &username, const QString &password)
{
    return run_blocking(KeyringRequest::Kind::write, username, password);
}

Result delete_password(const QString &username)
{
    return run_blocking(KeyringRequest::Kind::erase, username, {});
}

void read_password_async(const QString &username, QObject *context, Callback callback)
{
    run_async(KeyringRequest::Kind::read, username, {}, context, std::move(callback));
}

void write_password_async(const QString &username, const QString &password, QObject *context,
                          Callback callback)
{
    run_async(KeyringRequest::Kind::write, username, password, context, std::move(callback));
}

void delete_password_async(const QString &username, QObject *context, Callback callback)
{
    run_async(KeyringRequest::Kind::erase, username, {}, context, std::move(callback));
}

void store_password_async(const QString &username, const QString &password, QObject *context,
                          Callback callback)
{
    run_async(KeyringRequest::Kind::store, username, password, context, std::move(callback));
}

bool finish_pending()
{
    {
        Runtime &rt = runtime();
        QMutexLocker lock(&rt.mutex);
        if (!rt.running)
            return true;
    }
    return run_blocking(KeyringRequest::Kind::barrier, {}, {}).ok;
}

void shut_down()
{
    if (on_store_thread())
        return;
    Runtime &rt = runtime();
    {
        QMutexLocker lock(&rt.mutex);
        if (!rt.running)
            return;
    }
    // A normal quit keeps the writes of its last save, when the keyring answers.
    finish_pending();
    QMetaObject::invokeMethod(rt.worker, &KeyringWorker::pause, Qt::BlockingQueuedConnection);
    rt.thread->quit();
    if (rt.thread->wait(QDeadlineTimer(deadline()))) {
        QMutexLocker lock(&rt.mutex);
        rt.running = false;
    } else {
        qCWarning(lcCredentials, "Nøgleringens tråd stoppede ikke");
    }
}

namespace testing {

void set_deadline(std::chrono::milliseconds value)
{
    deadline_ms.store(value.count());
}

Counters counters()
{
    Runtime &rt = runtime();
    QMutexLocker lock(&rt.mutex);
    return rt.worker ? rt.worker->counters() : Counters{};
}

}  // namespace testing

}  // namespace credential_store
