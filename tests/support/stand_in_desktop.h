#pragma once

#include "support/private_bus.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace fixtures {

// The desktop's screen saver, as the freedesktop interface has it.
class ScreenSaverStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    int inhibits = 0;
    QList<quint32> held;

public slots:
    quint32 Inhibit(const QString &application, const QString &reason);
    void UnInhibit(quint32 cookie);

private:
    quint32 _next = 41;
};

// logind's manager: the lock is a descriptor that holds as long as the caller keeps it open.
// The stand-in keeps the other end of a pipe, which reads end-of-file once every copy the
// caller got is closed.
class LoginStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~LoginStandIn() override;

    int inhibits = 0;
    QString what;
    QString mode;

    // Locks given out and not yet closed by the caller.
    int open_locks() const;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                    const QString &mode);

private:
    QList<int> _read_ends;
};

// A private bus with the desktop's screen saver and logind on it, fresh for each test function:
// start() in initTestCase, publish() in init, withdraw() in cleanup. Every round connects under
// names of its own, so nothing of an earlier test function's connections carries over.
class StandInDesktop {
public:
    bool start() { return _bus.start(); }
    // New stand-ins, published under their well-known names and paths; false when the bus
    // refuses any of it.
    bool publish();
    void withdraw();
    // A connection of this round for the code under test ("session", "system").
    QDBusConnection client(const QString &name) const;

    std::unique_ptr<ScreenSaverStandIn> screen_saver;
    std::unique_ptr<LoginStandIn> login;

private:
    PrivateBus _bus;
    int _round = 0;
};

}  // namespace fixtures
