/*
 * Takes the Secret Service's name on a private bus and answers each method call with an error
 * after a delay. start() brings up the bus, connects to it, exports one virtual object and only
 * then claims the name, so callers that find the name also find the object. calls() rises on
 * arrival and answered() when the timer fires, so their difference is the number of calls still
 * waiting.
 */
#include "support/stand_in_secret_service.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTimer>

namespace {

constexpr char CONNECTION_NAME[] = "quavera-stand-in-secret-service";

}  // namespace

namespace fixtures {

// Every object path under the service, every interface: each call is answered late.
class LateAnswers : public QDBusVirtualObject {
public:
    explicit LateAnswers(std::chrono::milliseconds delay) : _delay(delay) {}

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        ++calls;
        // The reply is built now and captured by value, because the message and connection
        // references need not outlive this call.
        const QDBusMessage reply = message.createErrorReply(
            QDBusError::Failed, QStringLiteral("the stand-in keyring answers late"));
        // With this object as the timer's context, answers still pending are dropped when it is
        // destroyed.
        QTimer::singleShot(_delay, this, [this, connection, reply] {
            QDBusConnection(connection).send(reply);
            ++answered;
        });
        // True marks the message as handled; otherwise Qt would send an error of its own without
        // the delay.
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
    // The object is created only after connecting, so it also tells whether there is a connection
    // to undo. It is unregistered while it still exists.
    if (_object) {
        QDBusConnection connection(QLatin1String{CONNECTION_NAME});
        connection.unregisterObject(QStringLiteral("/org/freedesktop/secrets"));
        QDBusConnection::disconnectFromBus(QLatin1String{CONNECTION_NAME});
    }
}

bool StandInSecretService::start()
{
    if (!_bus.start()) {
        return false;
    }
    _address = _bus.address();

    QDBusConnection connection =
        QDBusConnection::connectToBus(_address, QLatin1String{CONNECTION_NAME});
    if (!connection.isConnected()) {
        qWarning("cannot connect to the private bus: %s",
                 qPrintable(connection.lastError().message()));
        return false;
    }
    _object = std::make_unique<LateAnswers>(_delay);
    // SubPath routes calls to paths below this one to the same object.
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
