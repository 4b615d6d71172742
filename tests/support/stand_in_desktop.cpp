#include "support/stand_in_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace fixtures {

quint32 ScreenSaverStandIn::Inhibit(const QString &, const QString &)
{
    ++inhibits;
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
    QDBusUnixFileDescriptor lock(ends[1]);  // takes a copy
    ::close(ends[1]);
    return lock;
}

bool publish_desktop(QDBusConnection &connection, ScreenSaverStandIn *screen_saver,
                     LoginStandIn *login)
{
    return connection.isConnected() &&
           connection.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), screen_saver,
                                     QDBusConnection::ExportAllSlots) &&
           connection.registerObject(QStringLiteral("/org/freedesktop/login1"), login,
                                     QDBusConnection::ExportAllSlots) &&
           connection.registerService(QStringLiteral("org.freedesktop.ScreenSaver")) &&
           connection.registerService(QStringLiteral("org.freedesktop.login1"));
}

}  // namespace fixtures
