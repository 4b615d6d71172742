#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QString>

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

// Publishes both under their well-known names and paths on the connection; false when the bus
// refuses any of it.
bool publish_desktop(QDBusConnection &connection, ScreenSaverStandIn *screen_saver,
                     LoginStandIn *login);

}  // namespace fixtures
