/*
 * Runs a private D-Bus session bus and a keyring from a detached shell script, then waits for
 * both. The script and this process meet in the temporary folder: the bus writes its address there
 * and start() polls for it. Once the address is known it goes into the environment, and the bus is
 * asked until the keyring has registered. Both waits share one deadline.
 */
#include "support/throw_away_keyring.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

namespace fixtures {

namespace {

// Starts the bus and the keyring, and ends both once the owner process has gone.
constexpr char SCRIPT[] = R"(
dbus-daemon --session --nofork --print-address=1 > "$DIR/address" 2> /dev/null &
bus=$!
while [ ! -s "$DIR/address" ] && kill -0 "$bus" 2> /dev/null; do sleep 0.05; done
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$DIR/address")
export DBUS_SESSION_BUS_ADDRESS
printf %s quavera-test-keyring |
    gnome-keyring-daemon --foreground --unlock --components=secrets > /dev/null 2>&1 &
keyring=$!
while kill -0 "$OWNER" 2> /dev/null; do sleep 1; done
kill "$keyring" "$bus" 2> /dev/null
)";

}  // namespace

bool ThrowAwayKeyring::start()
{
    // Checked before the script starts, so a missing program fails at once with its own reason
    // instead of using up the deadline.
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()) {
        _error = QStringLiteral("dbus-daemon or gnome-keyring-daemon is not installed");
        return false;
    }
    if (!_dir.isValid()) {
        _error = QStringLiteral("no temporary folder");
        return false;
    }
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // SCRIPT is passed to sh unchanged; DIR and OWNER are the two values it takes from here. OWNER
    // is the process whose end the script's last loop waits for.
    environment.insert(QStringLiteral("DIR"), _dir.path());
    environment.insert(QStringLiteral("OWNER"),
                       QString::number(QCoreApplication::applicationPid()));
    script.setProcessEnvironment(environment);
    script.setProgram(QStringLiteral("sh"));
    script.setArguments({QStringLiteral("-c"), QString::fromUtf8(SCRIPT)});
    // The script outlives this process by up to a second or so. With inherited streams it would
    // hold them open, and whoever reads the test's output would wait for it.
    script.setStandardInputFile(QProcess::nullDevice());
    script.setStandardOutputFile(QProcess::nullDevice());
    script.setStandardErrorFile(QProcess::nullDevice());
    if (!script.startDetached()) {
        _error = QStringLiteral("cannot start sh");
        return false;
    }

    const QDeadlineTimer deadline(15000);
    QByteArray address;
    while (address.isEmpty() && !deadline.hasExpired()) {
        QFile file(_dir.filePath(QStringLiteral("address")));
        if (file.open(QIODevice::ReadOnly) && file.canReadLine())
            address = file.readLine().trimmed();
        else
            QThread::msleep(50);
    }
    if (address.isEmpty()) {
        _error = QStringLiteral("the private bus did not start");
        return false;
    }
    // Set before the keyring is known to be ready, so the variable stays changed even when start()
    // returns false further down.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    // This copy of the environment was taken before qputenv, so dbus-send needs the address added
    // here too.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));

    // Ready once the keyring owns the Secret Service's name on the bus.
    while (!deadline.hasExpired()) {
        QProcess ask;
        ask.setProcessEnvironment(environment);
        // NameHasOwner only asks the bus itself about the name. A message sent to the name could
        // make the bus try to start a service for it.
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                   QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                   QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                   QStringLiteral("string:org.freedesktop.secrets")});
        // An ask that is not done in 3 s gives no "boolean true" and is repeated. The deadline is
        // checked between asks, so one begun at 14.9 s can stretch the wait to about 18 s.
        ask.waitForFinished(3000);
        if (ask.readAllStandardOutput().contains("boolean true"))
            return true;
        QThread::msleep(50);
    }
    _error = QStringLiteral("gnome-keyring-daemon did not take the Secret Service");
    return false;
}

}  // namespace fixtures
