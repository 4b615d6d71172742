#pragma once

#include <QString>
#include <QTemporaryDir>

namespace fixtures {

// A session bus of the test's own with an unlocked gnome-keyring on it, so a test that stores
// a password never touches the keyring of the machine (or fails on a machine without one).
// start() points this process's DBUS_SESSION_BUS_ADDRESS at it, so this process and every
// child started afterwards use it; call it before anything else speaks to D-Bus. The bus and
// the keyring end shortly after this process does: ending the bus while the process still
// runs would end the process too (GLib's session connection exits when its bus goes).
class ThrowAwayKeyring {
public:
    // False, with the reason in error(), when dbus-daemon or gnome-keyring-daemon is missing
    // or does not start.
    bool start();
    const QString &error() const { return _error; }

private:
    QTemporaryDir _dir;
    QString _error;
};

}  // namespace fixtures
