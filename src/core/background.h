#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// One-shot background work and the one exception boundary of the program's slots.
namespace background {

// The message of a caught exception ("ukendt fejl" for one that carries none).
QString error_text(std::exception_ptr error);

// Logs a caught exception as "<what>: <message>" under the given category.
void log_failure(const QLoggingCategory &category, const char *what, std::exception_ptr error);

// Runs fn and reports whether it finished; an exception is logged and swallowed. Every slot
// that can fail goes through this, so no failure ends the program.
template <typename Fn>
bool guarded(const QLoggingCategory &category, const char *what, Fn &&fn) noexcept
{
    try {
        std::forward<Fn>(fn)();
        return true;
    } catch (...) {
        log_failure(category, what, std::current_exception());
        return false;
    }
}

// Runs work on a new thread and hands its result to done on the context object's thread,
// never after the context is gone. A failing work is logged as `what` and done is not
// called (on_failure is, if given). The thread is not parented: the context may go while
// the work still runs, and the thread object deletes itself when it ends. Everything the
// work needs must be captured by value.
template <typename Work, typename Done>
QThread *run(QObject *context, const QLoggingCategory &category, const char *what, Work work,
             Done done, std::function<void()> on_failure = {},
             QThread::Priority priority = QThread::InheritPriority)
{
    using Result = std::invoke_result_t<Work>;
    constexpr bool is_void = std::is_void_v<Result>;
    using Slot = std::conditional_t<is_void, bool, std::optional<Result>>;
    auto slot = std::make_shared<Slot>();
    QThread *thread = QThread::create([slot, work = std::move(work), &category, what]() mutable {
        try {
            if constexpr (is_void) {
                work();
                *slot = true;
            } else {
                *slot = work();
            }
        } catch (...) {
            log_failure(category, what, std::current_exception());
        }
    });
    // Connected before the start, so even a thread that ends at once is heard.
    QObject::connect(thread, &QThread::finished, context,
                     [slot, done = std::move(done), on_failure = std::move(on_failure), &category,
                      what]() mutable {
                         const bool ok = static_cast<bool>(*slot);
                         guarded(category, what, [&] {
                             if (!ok) {
                                 if (on_failure)
                                     on_failure();
                             } else if constexpr (is_void) {
                                 done();
                             } else {
                                 done(std::move(**slot));
                             }
                         });
                     });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(priority);
    return thread;
}

// Hands out increasing tickets so that a result that arrives after a newer one has been
// applied is dropped (an older library read must not overwrite a newer one).
class Latest {
public:
    quint64 issue() { return ++_issued; }
    // True when the ticket is newer than every ticket accepted so far; it is then accepted.
    bool accept(quint64 ticket)
    {
        if (ticket <= _accepted)
            return false;
        _accepted = ticket;
        return true;
    }

private:
    quint64 _issued = 0;
    quint64 _accepted = 0;
};

}  // namespace background
