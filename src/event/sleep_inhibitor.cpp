/*
 * Turns one on/off switch into two independent D-Bus locks. Switching on sends up to two
 * asynchronous Inhibit calls, and the answer handlers store what comes back: a cookie from the
 * screen saver, a file descriptor from logind. Switching off hands back whatever is stored at that
 * moment. An answer can arrive after the switch has gone off again, so both handlers look at
 * _active and release at once what came too late.
 */
#include "event/sleep_inhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSleepInhibitor, "event.sleep_inhibitor")

namespace {

// The screen saver has the same name for its bus service and its interface, so this constant is
// passed twice in each call; logind needs a separate interface name.
const QString SCREEN_SAVER_SERVICE = QStringLiteral("org.freedesktop.ScreenSaver");
const QString SCREEN_SAVER_PATH = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString LOGIN_SERVICE = QStringLiteral("org.freedesktop.login1");
const QString LOGIN_PATH = QStringLiteral("/org/freedesktop/login1");
const QString LOGIN_INTERFACE = QStringLiteral("org.freedesktop.login1.Manager");
const QString WHO = QStringLiteral("Quavera Player");
const QString WHY = QStringLiteral("Et danse-event kører");

}  // namespace

SleepInhibitor::SleepInhibitor(QObject *parent)
    : SleepInhibitor(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), parent)
{
}

SleepInhibitor::SleepInhibitor(const QDBusConnection &session, const QDBusConnection &system,
                               QObject *parent)
    : QObject(parent), _session(session), _system(system)
{
}

SleepInhibitor::~SleepInhibitor()
{
    // Cleared before the release, so that a slot reached through changed() already sees active()
    // as false.
    _active = false;
    _release();
}

void SleepInhibitor::set_active(bool active)
{
    if (active == _active) {
        return;
    }
    _active = active;
    if (active) {
        _take();
    } else {
        _release();
    }
}

void SleepInhibitor::_take()
{
    _failures = 0;
    // An answer still on its way from an earlier evening is handled when it comes; asking
    // again now would hold the lock twice.
    if (!_cookie && !_screen_saver_asked && _session.isConnected()) {
        // Stays set until the answer arrives, even if the evening ends meanwhile. With on, off, on
        // before the first answer, the second start sends nothing and that one answer serves it.
        _screen_saver_asked = true;
        QDBusMessage call =
            QDBusMessage::createMethodCall(SCREEN_SAVER_SERVICE, SCREEN_SAVER_PATH,
                                           SCREEN_SAVER_SERVICE, QStringLiteral("Inhibit"));
        call << WHO << WHY;
        // The watcher is a child of this object and is destroyed with it, so no answer is handled
        // after destruction.
        auto *watcher = new QDBusPendingCallWatcher(_session.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher *w) {
                    // The watcher is still emitting finished here, so it must not be deleted
                    // directly.
                    w->deleteLater();
                    const QDBusPendingReply<quint32> reply = *w;
                    _on_screen_saver_answer(reply.isValid() ? reply.value() : 0, reply.isValid());
                });
    } else if (!_session.isConnected()) {
        _note_failure();
    }
    if (!_sleep_lock.isValid() && !_sleep_lock_asked && _system.isConnected()) {
        _sleep_lock_asked = true;
        QDBusMessage call = QDBusMessage::createMethodCall(
            LOGIN_SERVICE, LOGIN_PATH, LOGIN_INTERFACE, QStringLiteral("Inhibit"));
        // The arguments are what to hold back (a colon-separated list), who asks, why, and the
        // mode.
        call << QStringLiteral("sleep:idle") << WHO << WHY << QStringLiteral("block");
        auto *watcher = new QDBusPendingCallWatcher(_system.asyncCall(call), this);
        connect(
            watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
                _on_sleep_lock_answer(reply.isValid() ? reply.value() : QDBusUnixFileDescriptor(),
                                      reply.isValid());
            });
    } else if (!_system.isConnected()) {
        _note_failure();
    }
}

void SleepInhibitor::_release()
{
    // This tests whether a cookie is stored, not its value, so a cookie of 0 is given back too.
    if (_cookie) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(SCREEN_SAVER_SERVICE, SCREEN_SAVER_PATH,
                                           SCREEN_SAVER_SERVICE, QStringLiteral("UnInhibit"));
        call << *_cookie;
        // Sent without waiting for the answer; the screen saver also drops the inhibition
        // when this program leaves the bus.
        _session.send(call);
        _cookie.reset();
        qCInfo(lcSleepInhibitor, "Skærmskåneren må igen slå til");
        emit changed();
    }
    if (_sleep_lock.isValid()) {
        // logind holds the lock for as long as this descriptor is open.
        _sleep_lock = QDBusUnixFileDescriptor();
        qCInfo(lcSleepInhibitor, "Maskinen må igen gå i dvale");
        emit changed();
    }
}

void SleepInhibitor::_on_screen_saver_answer(quint32 cookie, bool ok)
{
    _screen_saver_asked = false;
    if (!ok) {
        _note_failure();
        emit changed();
        return;
    }
    _cookie = cookie;
    qCInfo(lcSleepInhibitor, "Skærmskåneren holdes tilbage under eventet");
    // The evening ended while the request was on its way, and _release() had no cookie to return
    // then. The cookie is stored first because _release() reads it from there; it also emits
    // changed(), hence the return.
    if (!_active) {
        _release();
        return;
    }
    emit changed();
}

void SleepInhibitor::_on_sleep_lock_answer(const QDBusUnixFileDescriptor &lock, bool ok)
{
    _sleep_lock_asked = false;
    if (!ok || !lock.isValid()) {
        _note_failure();
        emit changed();
        return;
    }
    // The copy keeps the descriptor open after the reply and its watcher are gone.
    _sleep_lock = lock;
    qCInfo(lcSleepInhibitor, "Dvale og tomgang holdes tilbage under eventet");
    if (!_active) {
        _release();
        return;
    }
    emit changed();
}

// Counts failures since the latest _take(). With no session bus the count is 1 at once; if logind
// then refuses, it reaches 2 and the warning is logged. A single failure stays silent.
void SleepInhibitor::_note_failure()
{
    // Both services missing is worth one line in the log per run; one of them is enough.
    if (++_failures == 2 && !_cookie && !_sleep_lock.isValid() && !_logged_unavailable) {
        _logged_unavailable = true;
        qCWarning(lcSleepInhibitor,
                  "Kan ikke holde skærmen tændt og maskinen vågen: hverken skærmskåneren eller "
                  "logind svarer");
    }
}
