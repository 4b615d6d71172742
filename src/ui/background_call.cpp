#include "ui/background_call.h"

#include <QCoreApplication>
#include <QLabel>
#include <QThreadPool>

Q_LOGGING_CATEGORY(lcBackgroundCall, "ui.background_call")

namespace {

// Dynamic properties that let several calls share a widget: how many hold it, and what to
// give back when the last lets go.
constexpr char HOLDS[] = "_background_holds";
constexpr char WAS_DISABLED[] = "_background_was_disabled";
constexpr char RUNNING[] = "_background_running";
constexpr char SET_CURSOR[] = "_background_set_cursor";

// Slow server calls must not queue a save behind them, so the pool has room for several.
constexpr int POOL_THREADS = 8;

QThreadPool *own_pool()
{
    // A child of the application, so that work still running at quit ends before the
    // application does; a save in flight is not lost.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(POOL_THREADS);
    }
    return pool;
}

int count(const QObject *object, const char *name)
{
    return object->property(name).toInt();
}

void hold_control(QWidget *control)
{
    const int holds = count(control, HOLDS);
    if (holds == 0)
        control->setProperty(WAS_DISABLED, control->testAttribute(Qt::WA_ForceDisabled));
    control->setProperty(HOLDS, holds + 1);
    control->setEnabled(false);
}

void release_control(QWidget *control)
{
    const int holds = count(control, HOLDS) - 1;
    control->setProperty(HOLDS, holds);
    if (holds == 0)
        control->setEnabled(!control->property(WAS_DISABLED).toBool());
}

// The wait shown for one call, given back when destroyed (always on the GUI thread).
class Hold {
public:
    explicit Hold(const BackgroundCall &call) : _owner(call.owner), _status(call.status)
    {
        for (QWidget *control : call.controls) {
            if (!control)
                continue;
            hold_control(control);
            _controls << control;
        }
        if (_owner) {
            _owner->setProperty(RUNNING, count(_owner, RUNNING) + 1);
            auto *widget = qobject_cast<QWidget *>(_owner);
            if (widget && call.cursor) {
                widget->setCursor(*call.cursor);
                widget->setProperty(SET_CURSOR, true);
            }
        }
        if (_status) {
            _previous_text = _status->text();
            _was_hidden = _status->isHidden();
            _text = call.status_text;
            _status->setText(_text);
            _status->show();
        }
    }

    ~Hold()
    {
        for (const QPointer<QWidget> &control : std::as_const(_controls)) {
            if (control)
                release_control(control);
        }
        if (_owner) {
            const int running = count(_owner, RUNNING) - 1;
            _owner->setProperty(RUNNING, running);
            auto *widget = qobject_cast<QWidget *>(_owner);
            if (widget && running == 0 && widget->property(SET_CURSOR).toBool()) {
                widget->unsetCursor();
                widget->setProperty(SET_CURSOR, false);
            }
        }
        // A text put there meanwhile (an answer) stays.
        if (_status && _status->text() == _text) {
            _status->setText(_previous_text);
            _status->setHidden(_was_hidden);
        }
    }

    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    QPointer<QObject> _owner;
    QList<QPointer<QWidget>> _controls;
    QPointer<QLabel> _status;
    QString _text;
    QString _previous_text;
    bool _was_hidden = false;
};

}  // namespace

bool BackgroundCall::is_running(const QObject *owner)
{
    return owner && count(owner, RUNNING) > 0;
}

std::shared_ptr<void> BackgroundCall::_hold() const
{
    return std::make_shared<Hold>(*this);
}

void BackgroundCall::_dispatch(std::function<void()> job, std::function<void()> finish) const
{
    QThreadPool *runner = pool ? pool : own_pool();
    QPointer<QObject> alive(owner);
    runner->start([job = std::move(job), finish = std::move(finish), alive]() mutable {
        job();
        // Handed to the application object, which lives on the GUI thread and outlives every
        // widget; the owner is looked at only there. finish (and the look it holds) is
        // destroyed there too, whether it ran or not.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [finish = std::move(finish), alive]() mutable {
                auto last = std::move(finish);
                if (alive)
                    last();
            },
            Qt::QueuedConnection);
    });
}
