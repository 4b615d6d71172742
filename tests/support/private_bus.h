#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace fixtures {

// A D-Bus daemon of the test's own, with no services to start on demand, so no real desktop
// service can ever answer in a stand-in's place. Stopped when destroyed.
class PrivateBus {
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Starts the daemon; false (with the reason in qWarning) when that fails.
    bool start();
    QString address() const { return _address; }

private:
    QTemporaryDir _dir;
    QProcess _bus;
    QString _address;
};

}  // namespace fixtures
