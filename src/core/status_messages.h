#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>

// How a status-bar message ranks against the others.
enum class StatusKind {
    // Library counts, scan progress, sync results: shown only while no evening message and
    // no notice is up, and dropped otherwise (they are stale by the time there is room).
    Routine,
    // What the evening stands at: restored, ready, loaded, countdown, end of the list.
    // Replaces the previous evening message; an empty text takes it down.
    Evening,
    // A warning or a short answer to what the user did (a song that cannot be played, a
    // save that failed, a song added): shown over the evening message, which comes back
    // when the notice's time is up. A notice without a time stays until the next evening
    // message (or notice) takes its place.
    Notice,
};

// Decides which message the status bar shows, so that what the DJ must read during an
// evening is not wiped within milliseconds by a library count or a sync result. Whoever
// draws the bar listens to text_changed; every message goes through show(). No widgets,
// so the rule is tested without a window.
class StatusMessages : public QObject {
    Q_OBJECT
public:
    explicit StatusMessages(QObject *parent = nullptr);

    // Shows the message by the rule of its kind; timeout_ms 0 keeps it until a message of
    // its kind (or, for a routine message, any message) replaces it.
    void show(const QString &text, int timeout_ms, StatusKind kind = StatusKind::Routine);
    // What the bar shows now; empty when nothing.
    QString text() const { return _shown; }

signals:
    void text_changed(const QString &text);

private:
    struct Message {
        QString text;
        QDeadlineTimer until{QDeadlineTimer::Forever};
        bool is_up() const { return !text.isEmpty() && !until.hasExpired(); }
    };
    void _update();

    Message _routine;
    Message _evening;
    Message _notice;
    QString _shown;
    // Fires when the message on top runs out, so the one below comes back.
    QTimer _expiry;
};
