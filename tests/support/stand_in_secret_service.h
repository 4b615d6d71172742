#pragma once

#include "support/private_bus.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>

namespace fixtures {

class LateAnswers;

// A Secret Service that answers every call, with an error, only after `delay`: a keyring
// that is slow to answer (an unlock prompt), for the code that must give up on it in time
// and survive the answer that comes after. It owns org.freedesktop.secrets on a private
// session bus of its own; a child process pointed at bus_address() uses it. The answers
// are sent from this thread's event loop, so the test keeps that loop running.
class StandInSecretService {
public:
    explicit StandInSecretService(std::chrono::milliseconds delay);
    ~StandInSecretService();

    // Starts the bus and takes the service's name; false (with the reason in qWarning)
    // when that fails.
    bool start();
    QString bus_address() const { return _address; }

    int calls() const;     // method calls received
    int answered() const;  // answers sent (each one late)

private:
    std::chrono::milliseconds _delay;
    PrivateBus _bus;
    QString _address;
    std::unique_ptr<LateAnswers> _object;
};

}  // namespace fixtures
