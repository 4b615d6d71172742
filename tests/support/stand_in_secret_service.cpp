#include "support/stand_in_secret_service.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTimer>

namespace {

constexpr char CONNECTION_NAME[] = "quavera-stand-in-secret-service";

// A bus with no services to start on demand, so the real keyring daemon can never be
// started in the stand-in's place.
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

// Every object path under the service, every interface: each call is answered late.
class LateAnswers : public QDBusVirtualObject {
public:
    explicit LateAnswers(std::chrono::milliseconds delay) : _delay(delay) {}

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        ++calls;
        const QDBusMessage reply = message.createErrorReply(
            QDBusError::Failed, QStringLiteral("the stand-in keyring answers late"));
        QTimer::singleShot(_delay, this, [this, connection, reply] {
            QDBusConnection(connection).send(reply);
            ++answered;
        });
        return true;
    }

    QString introspect(const QString &) const override { return {}; }

    std::atomic<int> calls{0};
    std::atomic<int> answered{0};

private:
    std::chrono::milliseconds _delay;
};

StandInSecretService::StandInSecretService(std::chrono::milliseconds delay) : _delay(delay) {}

StandInSecretService::~StandInSecretService()
{
    if (_object) {
        QDBusConnection connection(QLatin1String{CONNECTION_NAME});
        connection.unregisterObject(QStringLiteral("/org/freedesktop/secrets"));
        QDBusConnection::disconnectFromBus(QLatin1String{CONNECTION_NAME});
    }
    if (_bus.state() != QProcess::NotRunning) {
        _bus.kill();
        _bus.waitForFinished(5000);
    }
}

bool StandInSecretService::start()
{
    const QString config = _dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!_dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(BUS_CONFIG) < 0) {
        qWarning("cannot write the bus configuration");
        return false;
    }
    file.close();

    _bus.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
    while (!_bus.canReadLine()) {
        if (!_bus.waitForReadyRead(10000)) {
            qWarning("the private bus did not start: %s", _bus.readAllStandardError().constData());
            return false;
        }
    }
    _address = QString::fromUtf8(_bus.readLine()).trimmed();

    QDBusConnection connection =
        QDBusConnection::connectToBus(_address, QLatin1String{CONNECTION_NAME});
    if (!connection.isConnected()) {
        qWarning("cannot connect to the private bus: %s",
                 qPrintable(connection.lastError().message()));
        return false;
    }
    _object = std::make_unique<LateAnswers>(_delay);
    if (!connection.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), _object.get(),
                                          QDBusConnection::SubPath) ||
        !connection.registerService(QStringLiteral("org.freedesktop.secrets"))) {
        qWarning("cannot take the Secret Service's name: %s",
                 qPrintable(connection.lastError().message()));
        return false;
    }
    return true;
}

int StandInSecretService::calls() const
{
    return _object ? _object->calls.load() : 0;
}

int StandInSecretService::answered() const
{
    return _object ? _object->answered.load() : 0;
}

}  // namespace fixtures
