#pragma once

#include "core/background.h"

#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QLabel;
class QThreadPool;

Q_DECLARE_LOGGING_CATEGORY(lcBackgroundCall)

// A widget's one way to have work done off the GUI thread: the work runs on a pool thread
// while the widget shows that it waits (controls disabled, a status text, a cursor), and the
// outcome comes back on the GUI thread, the look restored first:
//
//     BackgroundCall{.owner = this, .what = "tag editor: save", .controls = {_save_button}}
//         .run([path, rows] { return save(path, rows); },      // pool thread, by value only
//              [this](const Saved &saved) { ... },             // GUI thread
//              [this](std::exception_ptr error) { ... });      // GUI thread
//
// Any exception of the work becomes failed, which decides what to show and log; done and
// failed run guarded. When the owner is gone by the time the work ends, nothing is called and
// nothing is touched. A control held by several calls at once is given back after the last.
struct BackgroundCall {
    // The object the outcome belongs to, living on the GUI thread (a widget, or an object
    // that acts for one); it wears the cursor when it is a widget.
    QObject *owner = nullptr;
    // Names the call in the log when done or failed themselves throw.
    const char *what = "";
    // Disabled while the work runs, each back to its own state afterwards.
    QList<QWidget *> controls{};
    // Shows status_text (and is shown) while the work runs; text and visibility are as they
    // were afterwards, unless someone else changed the text meanwhile.
    QLabel *status = nullptr;
    QString status_text{};
    // The owner's cursor while the work runs.
    std::optional<Qt::CursorShape> cursor{};
    // Where the work runs; the calls' own pool when none. A pool that runs one work at a time
    // keeps calls in order with the other writes it runs.
    QThreadPool *pool = nullptr;
    const QLoggingCategory &(*category)() = lcBackgroundCall;

    // Whether a call of this owner is running.
    static bool is_running(const QObject *owner);

    template <typename Work, typename Done, typename Failed>
    void run(Work work, Done done, Failed failed) const;

private:
    // Shows the wait; the returned object gives the look back when destroyed.
    std::shared_ptr<void> _hold() const;
    // Runs job on the pool, then finish on the owner's thread while the owner lives.
    void _dispatch(std::function<void()> job, std::function<void()> finish) const;
};

template <typename Work, typename Done, typename Failed>
void BackgroundCall::run(Work work, Done done, Failed failed) const
{
    using Result = std::invoke_result_t<Work>;
    constexpr bool is_void = std::is_void_v<Result>;
    using Slot = std::conditional_t<is_void, bool, std::optional<Result>>;
    struct Outcome {
        Slot value{};
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    std::shared_ptr<void> held = _hold();
    const QLoggingCategory &(*category_of)() = category;
    const char *name = what;
    _dispatch(
        [outcome, work = std::move(work)]() mutable {
            try {
                if constexpr (is_void) {
                    work();
                    outcome->value = true;
                } else {
                    outcome->value.emplace(work());
                }
            } catch (...) {
                outcome->error = std::current_exception();
            }
        },
        [outcome, held = std::move(held), done = std::move(done), failed = std::move(failed),
         category_of, name]() mutable {
            // The look comes back before done, so that done may change it again.
            held.reset();
            background::guarded(category_of(), name, [&] {
                if (outcome->error) {
                    failed(outcome->error);
                } else if constexpr (is_void) {
                    done();
                } else {
                    done(std::move(*outcome->value));
                }
            });
        });
}
