#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <optional>

// Keeps the desktop from blanking the screen or suspending while an evening runs: the
// freedesktop screen-saver inhibition on the session bus and logind's idle and sleep lock on
// the system bus, each where it answers. Nothing here waits for a bus: the requests are sent
// and their answers handled when they arrive, so a desktop without either service costs the
// evening nothing. GUI thread only.
class SleepInhibitor : public QObject {
    Q_OBJECT
public:
    // The user's session bus and the system bus.
    explicit SleepInhibitor(QObject *parent = nullptr);
    // Tests hand in buses of their own.
    SleepInhibitor(const QDBusConnection &session, const QDBusConnection &system,
                   QObject *parent = nullptr);
    // Releases what is held, without waiting for an answer.
    ~SleepInhibitor() override;

    // Asks for both locks when an evening starts playing and gives them back when it ends.
    // Repeated calls with the same value do nothing.
    void set_active(bool active);
    bool active() const { return _active; }

    bool screen_saver_held() const { return _cookie.has_value(); }
    bool sleep_lock_held() const { return _sleep_lock.isValid(); }

signals:
    // A lock was taken or given back, or a request failed (for tests and tools).
    void changed();

private:
    void _take();
    void _release();
    void _on_screen_saver_answer(quint32 cookie, bool ok);
    void _on_sleep_lock_answer(const QDBusUnixFileDescriptor &lock, bool ok);
    void _note_failure();

    QDBusConnection _session;
    QDBusConnection _system;
    bool _active = false;
    std::optional<quint32> _cookie;
    QDBusUnixFileDescriptor _sleep_lock;
    // A request is on its way: its answer serves a start that comes before it does.
    bool _screen_saver_asked = false;
    bool _sleep_lock_asked = false;
    int _failures = 0;
    bool _logged_unavailable = false;
};
