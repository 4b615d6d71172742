// The dancers' page while one device tries to take it over, and a phone on another address
// asks for the state four times a second (each time on a new connection, three seconds to
// answer). Two rounds of SECONDS (10) each:
//   streams  the device (127.0.0.1) opens "/events" streams as fast as it can and holds every
//            one it gets, opening a new one whenever one is refused;
//   trickle  the device opens 25 connections a second and sends each a request a byte a
//            second that never ends.
// The phone speaks from 127.0.0.2 (all of 127/8 is this machine on Linux).
//
// Prints per round: the phone's answers (200 / asked, and the share), the streams the device
// held, and how its refused connections ended (a 503 read, or closed/reset without one).
//
// Usage: bench_floor_page_load [SECONDS]
#include "event/floor_page_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

const QHostAddress SERVER_ADDRESS(QStringLiteral("127.0.0.1"));
const QHostAddress DEVICE_ADDRESS(QStringLiteral("127.0.0.1"));
const QHostAddress PHONE_ADDRESS(QStringLiteral("127.0.0.2"));

struct Counts {
    std::atomic<int> asked{0};
    std::atomic<int> answered{0};
    std::atomic<int> held{0};
    std::atomic<int> refusals_read{0};
    std::atomic<int> cut_off{0};
};

// The greedy device, run on its own thread with its own event loop.
class Device : public QObject {
public:
    Device(quint16 port, bool trickle, Counts *counts)
        : _port(port), _trickle(trickle), _counts(counts)
    {
    }

    void begin()
    {
        auto *opener = new QTimer(this);
        if (_trickle) {
            opener->setInterval(40);
            connect(opener, &QTimer::timeout, this, [this] { _open(); });
            auto *drip = new QTimer(this);
            drip->setInterval(1000);
            connect(drip, &QTimer::timeout, this, [this] {
                for (QTcpSocket *socket : findChildren<QTcpSocket *>()) {
                    if (socket->state() == QAbstractSocket::ConnectedState)
                        socket->write("X");
                }
            });
            drip->start();
        } else {
            // Keeps a few hundred attempts under way; each refused one is replaced.
            opener->setInterval(5);
            connect(opener, &QTimer::timeout, this, [this] {
                if (_pending < 64 && _counts->held < 1000)
                    _open();
            });
        }
        opener->start();
    }

private:
    void _open()
    {
        auto *socket = new QTcpSocket(this);
        socket->bind(DEVICE_ADDRESS);
        auto *received = new QByteArray;
        ++_pending;
        connect(socket, &QTcpSocket::connected, socket, [this, socket] {
            socket->write(
                _trickle ? QByteArrayLiteral("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-")
                         : QByteArrayLiteral("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        });
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            const bool first = received->isEmpty();
            *received += socket->readAll();
            if (first && received->startsWith("HTTP/1.1 200")) {
                --_pending;
                ++_counts->held;
            }
        });
        connect(socket, &QTcpSocket::disconnected, socket, [this, socket, received] {
            if (received->startsWith("HTTP/1.1 200")) {
                --_counts->held;
            } else {
                --_pending;
                if (received->startsWith("HTTP/1.1 503"))
                    ++_counts->refusals_read;
                else if (!received->startsWith("HTTP/1.1 408"))
                    ++_counts->cut_off;
            }
            delete received;
            socket->deleteLater();
        });
        socket->connectToHost(SERVER_ADDRESS, _port);
    }

    quint16 _port;
    bool _trickle;
    Counts *_counts;
    int _pending = 0;
};

// The phone: a new connection each time, waiting up to 3 s for the whole answer.
void run_phone(quint16 port, int seconds, Counts *counts)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) {
        QElapsedTimer round;
        round.start();
        ++counts->asked;
        QTcpSocket socket;
        socket.bind(PHONE_ADDRESS);
        socket.connectToHost(SERVER_ADDRESS, port);
        QByteArray answer;
        if (socket.waitForConnected(3000)) {
            socket.write("GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            while (round.elapsed() < 3000 && socket.state() == QAbstractSocket::ConnectedState) {
                socket.waitForReadyRead(int(std::max<qint64>(3000 - round.elapsed(), 1)));
                answer += socket.readAll();
            }
            answer += socket.readAll();
        }
        if (answer.startsWith("HTTP/1.1 200"))
            ++counts->answered;
        QThread::msleep(std::max<qint64>(250 - round.elapsed(), 0));
    }
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(
        QStringLiteral("event.floor_page_server.debug=false\nevent.floor_page_server.info=false"));
    const int seconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10;

    for (const bool trickle : {false, true}) {
        FloorPageServer server;
        server.set_page(QByteArrayLiteral("<!DOCTYPE html><title>x</title>"),
                        QByteArrayLiteral("default-src 'none'"));
        server.publish(QJsonObject{{QStringLiteral("phase"), QStringLiteral("running")}});
        if (!server.start(SERVER_ADDRESS, 0)) {
            std::fprintf(stderr, "cannot listen: %s\n", qPrintable(server.error_string()));
            return 1;
        }
        Counts counts;
        QThread device_thread;
        auto *device = new Device(server.port(), trickle, &counts);
        device->moveToThread(&device_thread);
        QObject::connect(&device_thread, &QThread::finished, device, &QObject::deleteLater);
        device_thread.start();
        QMetaObject::invokeMethod(device, [device] { device->begin(); });

        // The device gets a second's head start, then the phone asks.
        int most_held = 0;
        QElapsedTimer clock;
        clock.start();
        std::atomic<bool> phone_done{false};
        std::thread *phone = nullptr;
        while (!phone_done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            most_held = std::max(most_held, server.listener_count());
            if (!phone && clock.elapsed() > 1000) {
                phone = new std::thread([&] {
                    run_phone(server.port(), seconds, &counts);
                    phone_done = true;
                });
            }
        }
        phone->join();
        delete phone;
        // Taken before the device goes, whose closing connections are no refusals.
        const int asked = counts.asked;
        const int answered = counts.answered;
        const int refusals_read = counts.refusals_read;
        const int cut_off = counts.cut_off;
        const int connections = server.connection_count();
        device_thread.quit();
        device_thread.wait();

        std::printf("%-8s phone %d/%d answered (%.0f %%); device held at most %d streams, "
                    "connections at the end %d; its refusals: %d read as 503, %d cut off\n",
                    trickle ? "trickle" : "streams", answered, asked,
                    asked ? 100.0 * answered / asked : 0.0, most_held, connections, refusals_read,
                    cut_off);
    }
    return 0;
}
