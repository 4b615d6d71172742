#include "core/status_messages.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcStatusMessages, "core.status_messages")

StatusMessages::StatusMessages(QObject *parent) : QObject(parent)
{
    _expiry.setSingleShot(true);
    connect(&_expiry, &QTimer::timeout, this, &StatusMessages::_update);
}

void StatusMessages::show(const QString &text, int timeout_ms, StatusKind kind)
{
    Message message;
    message.text = text;
    if (timeout_ms > 0)
        message.until = QDeadlineTimer(timeout_ms);
    switch (kind) {
    case StatusKind::Routine:
        if (_notice.is_up() || _evening.is_up()) {
            qCDebug(lcStatusMessages, "Rutinebesked ikke vist: %s", qUtf8Printable(text));
            return;
        }
        _routine = message;
        break;
    case StatusKind::Evening:
        _evening = message;
        _routine = Message();
        // A notice without a time of its own gives way here: what the evening stands at
        // ("Klar", the countdown) is not hidden until some other notice comes along.
        if (_notice.until.isForever())
            _notice = Message();
        break;
    case StatusKind::Notice:
        _notice = message;
        _routine = Message();
        break;
    }
    _update();
}

void StatusMessages::_update()
{
    const Message *top = nullptr;
    for (const Message *message : {&_notice, &_evening, &_routine}) {
        if (message->is_up()) {
            top = message;
            break;
        }
    }
    // The next moment the picture can change is the earliest end among the messages up.
    qint64 next_ms = -1;
    for (const Message *message : {&_notice, &_evening, &_routine}) {
        if (!message->is_up() || message->until.isForever())
            continue;
        const qint64 left = std::max<qint64>(message->until.remainingTime(), 0);
        next_ms = next_ms < 0 ? left : std::min(next_ms, left);
    }
    if (next_ms >= 0)
        _expiry.start(int(next_ms));
    else
        _expiry.stop();

    const QString text = top ? top->text : QString();
    if (text == _shown)
        return;
    _shown = text;
    emit text_changed(text);
}
