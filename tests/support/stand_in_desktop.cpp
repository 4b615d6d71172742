/*
 * Puts a screen saver and a login manager on a private bus and tracks the inhibitions that callers
 * take and release. publish() begins a round with new objects and a connection named after it,
 * such as "services1". client() adds the same number, so it belongs after publish(). withdraw()
 * drops the services connection before deleting the objects exported on it.
 */
#include "support/stand_in_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace fixtures {

quint32 ScreenSaverStandIn::Inhibit(const QString &, const QString &)
{
    ++inhibits;
    // Cookies count up from 41 and are not reused within one object.
    held.append(_next);
    return _next++;
}

void ScreenSaverStandIn::UnInhibit(quint32 cookie)
{
    held.removeAll(cookie);
}

LoginStandIn::~LoginStandIn()
{
    for (int fd : _read_ends) {
        ::close(fd);
    }
}

int LoginStandIn::open_locks() const
{
    int open = 0;
    for (int fd : _read_ends) {
        pollfd p{fd, POLLIN, 0};
        char byte = 0;
        // A poll result of 0 means neither data nor a hang-up, so a write end is still open.
        // Polling first keeps read() from blocking; a read of 0 bytes is end-of-file, meaning the
        // lock was closed.
        if (::poll(&p, 1, 0) == 0 || ::read(fd, &byte, 1) != 0) {
            ++open;
        }
    }
    return open;
}

QDBusUnixFileDescriptor LoginStandIn::Inhibit(const QString &w, const QString &, const QString &,
                                              const QString &m)
{
    ++inhibits;
    what = w;
    mode = m;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return {};
    }
    _read_ends.append(ends[0]);
    // The local write end is closed next. Left open, it would keep the pipe from reaching
    // end-of-file, and open_locks() would count this lock for good.
    QDBusUnixFileDescriptor lock(ends[1]);  // takes a copy
    ::close(ends[1]);
    return lock;
}

bool StandInDesktop::publish()
{
    ++_round;
    screen_saver = std::make_unique<ScreenSaverStandIn>();
    login = std::make_unique<LoginStandIn>();
    QDBusConnection services = client(QStringLiteral("services"));
    return services.isConnected() &&
           services.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                   screen_saver.get(), QDBusConnection::ExportAllSlots) &&
           services.registerObject(QStringLiteral("/org/freedesktop/login1"), login.get(),
                                   QDBusConnection::ExportAllSlots) &&
           services.registerService(QStringLiteral("org.freedesktop.ScreenSaver")) &&
           services.registerService(QStringLiteral("org.freedesktop.login1"));
}

void StandInDesktop::withdraw()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("services") + QString::number(_round));
    screen_saver.reset();
    login.reset();
}

QDBusConnection StandInDesktop::client(const QString &name) const
{
    return QDBusConnection::connectToBus(_bus.address(), name + QString::number(_round));
}

}  // namespace fixtures
