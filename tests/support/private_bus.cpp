/*
 * Runs a dbus-daemon as a child process. start() writes a configuration into the object's
 * temporary folder, launches the daemon on it and keeps the first line the daemon prints, which is
 * its address. address() is therefore empty until start() has returned true.
 */
#include "support/private_bus.h"

#include <QFile>

namespace {

constexpr char BUS_CONFIG[] = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

namespace fixtures {

PrivateBus::~PrivateBus()
{
    if (_bus.state() != QProcess::NotRunning) {
        _bus.kill();
        _bus.waitForFinished(5000);
    }
}

bool PrivateBus::start()
{
    const QString config = _dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!_dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(BUS_CONFIG) < 0) {
        qWarning("cannot write the bus configuration");
        return false;
    }
    // Closing flushes the buffered text, so the daemon finds the whole configuration when it opens
    // the file.
    file.close();

    _bus.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
    // Waits for a whole line, since a partial read could cut the address short. The 10 seconds
    // apply to each wait for more output.
    while (!_bus.canReadLine()) {
        if (!_bus.waitForReadyRead(10000)) {
            qWarning("the private bus did not start: %s", _bus.readAllStandardError().constData());
            return false;
        }
    }
    _address = QString::fromUtf8(_bus.readLine()).trimmed();
    return true;
}

}  // namespace fixtures
