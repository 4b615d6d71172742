#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/floor_page.h"
#include "event/floor_page_server.h"
#include "event/floor_state.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "player/player.h"
#include "player/simulated_backend.h"

#include <QCryptographicHash>
#include <QHostInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

// The dancers' page server on loopback, spoken to in raw HTTP: what it serves, what it
// refuses, and that no request changes what it serves.

namespace {

const QHostAddress LOOPBACK(QHostAddress::LocalHost);

// Sends the bytes (from the given loopback address) and reads until the server closes the
// connection (or gives up).
QByteArray exchange(quint16 port, const QByteArray &request,
                    const QHostAddress &from = QHostAddress())
{
    QTcpSocket socket;
    if (!from.isNull())
        socket.bind(from);
    socket.connectToHost(LOOPBACK, port);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 3000))
        return QByteArray();
    socket.write(request);
    QByteArray answer;
    (void)QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        8000);
    answer += socket.readAll();
    return answer;
}

int status_of(const QByteArray &answer)
{
    const QList<QByteArray> parts = answer.left(answer.indexOf("\r\n")).split(' ');
    return parts.size() >= 2 ? parts.at(1).toInt() : 0;
}

QByteArray header_of(const QByteArray &answer, const QByteArray &name)
{
    const QByteArray head = answer.left(answer.indexOf("\r\n\r\n"));
    for (const QByteArray &line : head.split('\n')) {
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    }
    return QByteArray();
}

QByteArray body_of(const QByteArray &answer)
{
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

QByteArray get(const QByteArray &path)
{
    return QByteArrayLiteral("GET ") + path +
           QByteArrayLiteral(" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// The loopback address a test device speaks from; the whole of 127/8 is this machine's.
QHostAddress device(int n)
{
    return QHostAddress(QStringLiteral("127.0.%1.%2").arg(1 + n / 200).arg(1 + n % 200));
}

// A listener of "/events": what it has been sent so far.
struct Listener {
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    QByteArray received;

    void open(quint16 port, const QHostAddress &from = QHostAddress())
    {
        if (!from.isNull())
            socket->bind(from);
        socket->connectToHost(LOOPBACK, port);
        QObject::connect(socket.get(), &QTcpSocket::connected,
                         [s = socket.get()] { s->write(get("/events")); });
        QObject::connect(socket.get(), &QTcpSocket::readyRead,
                         [this] { received += socket->readAll(); });
    }
    // The last state sent, as JSON.
    QJsonObject last_state() const
    {
        const qsizetype at = received.lastIndexOf("data: ");
        if (at < 0)
            return QJsonObject();
        const qsizetype end = received.indexOf('\n', at);
        return QJsonDocument::fromJson(received.mid(at + 6, end - at - 6)).object();
    }
};

}  // namespace

class TestFloorPageServer : public QObject {
    Q_OBJECT

    std::unique_ptr<FloorPageServer> _server;
    quint16 _port = 0;
    const QJsonObject _state{{QStringLiteral("phase"), QStringLiteral("running")},
                             {QStringLiteral("message"), QStringLiteral("Pause 10 minutter")}};

private slots:
    void init()
    {
        _server = std::make_unique<FloorPageServer>();
        const FloorPageDocument page = FloorPageDocument::build();
        _server->set_page(page.html, page.content_security_policy);
        _server->publish(_state);
        QVERIFY(_server->start(LOOPBACK, 0));
        _port = _server->port();
    }
    void cleanup() { _server.reset(); }

    // The page, its state and nothing from elsewhere: the policy lets exactly the page's own
    // style and script run, by their hashes.
    void serves_the_page_with_a_strict_policy()
    {
        const QByteArray answer = exchange(_port, get("/"));
        QCOMPARE(status_of(answer), 200);
        QVERIFY(header_of(answer, "Content-Type").startsWith("text/html"));
        const QByteArray policy = header_of(answer, "Content-Security-Policy");
        QVERIFY(policy.startsWith("default-src 'none'"));
        const QByteArray body = body_of(answer);
        QVERIFY(!body.contains("http://") && !body.contains("https://") && !body.contains(" src="));
        for (const auto &[open, close, directive] :
             {std::tuple{"<script>", "</script>", "script-src"},
              std::tuple{"<style>", "</style>", "style-src"}}) {
            const qsizetype from = body.indexOf(open) + qstrlen(open);
            const QByteArray inline_text = body.mid(from, body.indexOf(close) - from);
            const QByteArray hash =
                QCryptographicHash::hash(inline_text, QCryptographicHash::Sha256).toBase64();
            QVERIFY2(policy.contains(QByteArray(directive) + " 'sha256-" + hash + "'"), policy);
        }

        const QByteArray state = exchange(_port, get("/state"));
        QCOMPARE(status_of(state), 200);
        QCOMPARE(QJsonDocument::fromJson(body_of(state)).object(), _state);
    }

    // Every bad request gets an error, is not held open, and leaves what is served as it was.
    void bad_requests_change_nothing_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");

        const QByteArray tail = QByteArrayLiteral(" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        for (const char *method : {"POST", "PUT", "DELETE", "HEAD", "OPTIONS", "PATCH", "TRACE"})
            QTest::newRow(method) << QByteArray(method) + " /state" + tail << 405;
        QTest::newRow("POST with a body")
            << QByteArrayLiteral("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\n"
                                 "hello")
            << 405;

        const char *climbs[] = {"/../etc/passwd",
                                "/events/../state",
                                "/..",
                                "/%2e%2e/etc/passwd",
                                "/%2E%2E%2Fetc%2Fpasswd",
                                "/.%2e/etc/passwd",
                                "/..%2f..%2fetc/passwd",
                                "/%252e%252e/etc/passwd",
                                "/..\\..\\etc\\passwd",
                                "//etc/passwd",
                                "/state%00",
                                "/%c0%ae%c0%ae/etc/passwd"};
        for (const char *path : climbs)
            QTest::newRow(path) << get(path) << 400;
        QTest::newRow("absolute target") << get("http://evil.example/state") << 400;
        QTest::newRow("no slash") << get("state") << 400;

        for (const char *path :
             {"/etc/passwd", "/index.php", "/state.json", "/events/x", "/favicon.ico"})
            QTest::newRow(path) << get(path) << 404;

        QTest::newRow("not http") << QByteArrayLiteral("HELLO\r\n\r\n") << 400;
        QTest::newRow("two parts") << QByteArrayLiteral("GET /\r\n\r\n") << 400;
        QTest::newRow("unknown version") << QByteArrayLiteral("GET / HTTP/9.9\r\n\r\n") << 400;
        QTest::newRow("double space") << QByteArrayLiteral("GET  / HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("header without colon")
            << QByteArrayLiteral("GET / HTTP/1.1\r\nHost x\r\n\r\n") << 400;
        QTest::newRow("bad content length")
            << QByteArrayLiteral("GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n") << 400;
        QTest::newRow("GET with a body")
            << QByteArrayLiteral(
                   "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4\r\n\r\nabcd")
            << 413;
        QTest::newRow("chunked") << QByteArrayLiteral("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                      "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
                                 << 413;
        // Two lengths smuggle a second request past a proxy that reads the other one.
        QTest::newRow("two content lengths")
            << QByteArrayLiteral("GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n"
                                 "Content-Length: 0\r\n\r\n")
            << 400;
        QTest::newRow("signed content length")
            << QByteArrayLiteral("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: +0\r\n\r\n")
            << 400;
        // Refused at once, not after the wait for a request that never ends in CR LF CR LF.
        QTest::newRow("bare LF") << QByteArrayLiteral("GET /state HTTP/1.1\nHost: 127.0.0.1\n\n")
                                 << 400;
        QTest::newRow("bare LF after the first line")
            << QByteArrayLiteral("GET /state HTTP/1.1\r\nHost: 127.0.0.1\n\r\n") << 400;
        QTest::newRow("bare CR") << QByteArrayLiteral(
                                        "GET /state HTTP/1.1\rHost: 127.0.0.1\r\n\r\n")
                                 << 400;

        // A web page elsewhere whose name now points here asks with its own name.
        QTest::newRow("no host") << QByteArrayLiteral("GET /state HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("two hosts") << QByteArrayLiteral("GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                        "Host: evil.example\r\n\r\n")
                                   << 400;
        for (const char *host :
             {"evil.example", "evil.example:{port}", "127.0.0.1.evil.example",
              "localhost.evil.example", "10.0.0.1:{port}", "127.0.0.2", "[::1]:{port}",
              "127.0.0.1:1", "127.0.0.1:{port}0", "", "127.0.0.1:x", "[127.0.0.1]"})
            QTest::newRow((QByteArrayLiteral("host ") + host).constData())
                << QByteArrayLiteral("GET /state HTTP/1.1\r\nHost: ") + host +
                       QByteArrayLiteral("\r\n\r\n")
                << 421;
        QTest::newRow("TLS hello") << QByteArray::fromHex("16030100a5010000a10303") << 400;

        QTest::newRow("oversized headers")
            << QByteArrayLiteral("GET / HTTP/1.1\r\nX-Big: ") +
                   QByteArray(FloorPageServer::MAX_REQUEST_BYTES, 'a') +
                   QByteArrayLiteral("\r\n\r\n")
            << 431;
        QTest::newRow("oversized without an end")
            << QByteArray(3 * FloorPageServer::MAX_REQUEST_BYTES, 'G') << 431;
        QTest::newRow("long target")
            << get(QByteArrayLiteral("/") + QByteArray(FloorPageServer::MAX_TARGET_CHARS, 'a'))
            << 414;
    }

    void bad_requests_change_nothing()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        const QByteArray page_before = body_of(exchange(_port, get("/")));

        request.replace("{port}", QByteArray::number(_port));
        const QByteArray answer = exchange(_port, request);
        QCOMPARE(status_of(answer), status);
        if (status == 405)
            QCOMPARE(header_of(answer, "Allow"), QByteArrayLiteral("GET"));
        QVERIFY(!answer.contains("root:"));
        QTRY_COMPARE(_server->connection_count(), 0);

        const QByteArray state = exchange(_port, get("/state"));
        QCOMPARE(QJsonDocument::fromJson(body_of(state)).object(), _state);
        QCOMPARE(body_of(exchange(_port, get("/"))), page_before);
    }

    // Every listener of "/events" gets the state at once and again at each change; one that
    // goes is forgotten, and stopping closes the rest and the port.
    void listeners_hear_every_change()
    {
        std::vector<Listener> listeners(5);
        for (Listener &listener : listeners)
            listener.open(_port);
        QTRY_COMPARE(_server->listener_count(), 5);
        for (Listener &listener : listeners)
            QTRY_COMPARE(listener.last_state(), _state);

        const QJsonObject changed{{QStringLiteral("phase"), QStringLiteral("paused")}};
        _server->publish(changed);
        for (Listener &listener : listeners) {
            QTRY_COMPARE(listener.last_state(), changed);
            QVERIFY(listener.received.startsWith("HTTP/1.1 200 OK\r\n"));
            QVERIFY(header_of(listener.received, "Content-Type").startsWith("text/event-stream"));
        }

        // A listener that goes away is forgotten; stopping closes the others and the port.
        listeners.front().socket->abort();
        QTRY_COMPARE(_server->listener_count(), 4);
        _server->stop();
        for (Listener &listener : listeners)
            QTRY_COMPARE(listener.socket->state(), QAbstractSocket::UnconnectedState);
        QTcpSocket late;
        late.connectToHost(LOOPBACK, _port);
        QTRY_COMPARE(late.state(), QAbstractSocket::UnconnectedState);
    }

    // The names and addresses a phone may use for this machine are served.
    void hosts_of_this_machine_are_served_data()
    {
        QTest::addColumn<QByteArray>("host");
        const QByteArray machine = QHostInfo::localHostName().toLower().toUtf8();
        for (const QByteArray &host :
             {QByteArrayLiteral("127.0.0.1"), QByteArrayLiteral("127.0.0.1:{port}"),
              QByteArrayLiteral("127.0.0.1."), QByteArrayLiteral("LOCALHOST:{port}"),
              machine + QByteArrayLiteral(":{port}"), machine + QByteArrayLiteral(".local")})
            QTest::newRow(host.constData()) << host;
    }

    void hosts_of_this_machine_are_served()
    {
        QFETCH(QByteArray, host);
        host.replace("{port}", QByteArray::number(_port));
        const QByteArray answer =
            exchange(_port, QByteArrayLiteral("GET /state HTTP/1.1\r\nHost: ") + host +
                                QByteArrayLiteral("\r\nConnection: close\r\n\r\n"));
        QCOMPARE(status_of(answer), 200);
        QCOMPARE(QJsonDocument::fromJson(body_of(answer)).object(), _state);
        // HTTP/1.0 has no Host to send.
        QCOMPARE(status_of(exchange(_port, QByteArrayLiteral("GET /state HTTP/1.0\r\n\r\n"))), 200);
    }

    // Served on every address (the default), a request comes in over IPv4 inside IPv6 and is
    // still for the address it came to, and only that one.
    void on_every_address_each_is_its_own_host()
    {
        FloorPageServer everywhere;
        everywhere.publish(_state);
        QVERIFY(everywhere.start(QHostAddress(QHostAddress::Any), 0));
        const QByteArray port = QByteArray::number(everywhere.port());
        const auto status_for = [&](const QByteArray &host) {
            return status_of(
                exchange(everywhere.port(), QByteArrayLiteral("GET /state HTTP/1.1\r\nHost: ") +
                                                host + QByteArrayLiteral("\r\n\r\n")));
        };
        QCOMPARE(status_for("127.0.0.1:" + port), 200);
        QCOMPARE(status_for("127.0.0.2:" + port), 421);
        QCOMPARE(status_for("evil.example:" + port), 421);
    }

    // A connection that starts a request and never finishes it is told so and closed, so a
    // handful of them cannot hold the connections the phones need.
    void unfinished_requests_are_closed()
    {
        const QByteArray answer = exchange(_port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        QCOMPARE(status_of(answer), 408);
        QTRY_COMPARE(_server->connection_count(), 0);
        QCOMPARE(status_of(exchange(_port, get("/state"))), 200);
    }

    // One device holding every stream it can does not lock the others out: it gets its share
    // and a plain 503 beyond it, while another device is served.
    void one_device_cannot_take_every_connection()
    {
        const QHostAddress greedy = device(0);
        std::vector<Listener> listeners(FloorPageServer::MAX_CONNECTIONS_PER_ADDRESS);
        for (Listener &listener : listeners)
            listener.open(_port, greedy);
        QTRY_COMPARE(_server->listener_count(), FloorPageServer::MAX_CONNECTIONS_PER_ADDRESS);

        const QByteArray refused = exchange(_port, get("/events"), greedy);
        QCOMPARE(status_of(refused), 503);
        QCOMPARE(body_of(refused), QByteArrayLiteral("busy\n"));
        QCOMPARE(status_of(exchange(_port, get("/state"), device(1))), 200);
        Listener phone;
        phone.open(_port, device(1));
        QTRY_COMPARE(phone.last_state(), _state);

        // Its share comes back as its connections go (the phone's stream stays).
        listeners.pop_back();
        const int left = FloorPageServer::MAX_CONNECTIONS_PER_ADDRESS - 1 + 1;
        QTRY_COMPARE(_server->listener_count(), left);
        QTRY_COMPARE(_server->connection_count(), left);
        QCOMPARE(status_of(exchange(_port, get("/state"), greedy)), 200);
    }

    // Connections beyond the total cap are told the server is busy; the first ones stay.
    void connections_are_capped()
    {
        const int per_device = FloorPageServer::MAX_CONNECTIONS_PER_ADDRESS;
        std::vector<Listener> listeners(FloorPageServer::MAX_CONNECTIONS);
        for (size_t i = 0; i < listeners.size(); ++i)
            listeners[i].open(_port, device(int(i) / per_device));
        QTRY_COMPARE_WITH_TIMEOUT(_server->listener_count(), FloorPageServer::MAX_CONNECTIONS,
                                  20000);
        const QHostAddress newcomer = device(FloorPageServer::MAX_CONNECTIONS / per_device + 1);
        QCOMPARE(status_of(exchange(_port, get("/"), newcomer)), 503);
        QCOMPARE(_server->listener_count(), FloorPageServer::MAX_CONNECTIONS);
        listeners.pop_back();
        QTRY_COMPARE(_server->listener_count(), FloorPageServer::MAX_CONNECTIONS - 1);
        QCOMPARE(status_of(exchange(_port, get("/state"), newcomer)), 200);
    }

    // A refusal reaches a client that is still sending: the server reads on after its answer
    // instead of closing with the client's bytes unread (which resets the connection and can
    // take the answer with it).
    void refusals_arrive_while_the_client_still_sends_data()
    {
        QTest::addColumn<bool>("over_the_share");
        QTest::addColumn<int>("status");
        QTest::newRow("body on a GET") << false << 413;
        QTest::newRow("beyond the device's share") << true << 503;
    }

    void refusals_arrive_while_the_client_still_sends()
    {
        QFETCH(bool, over_the_share);
        QFETCH(int, status);
        std::vector<Listener> listeners(
            over_the_share ? FloorPageServer::MAX_CONNECTIONS_PER_ADDRESS : 0);
        for (Listener &listener : listeners)
            listener.open(_port, device(0));
        QTRY_COMPARE(_server->listener_count(), int(listeners.size()));

        const QByteArray body(4 * 1024 * 1024, 'x');
        for (int attempt = 0; attempt < 5; ++attempt) {
            const QByteArray answer =
                exchange(_port,
                         QByteArrayLiteral("GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                           "Content-Length: ") +
                             QByteArray::number(body.size()) + QByteArrayLiteral("\r\n\r\n") + body,
                         device(0));
            QCOMPARE(status_of(answer), status);
        }
    }

    // The setting runs the page: off by default, on at the chosen address, off again when it
    // is turned off, and the state the floor has is what a phone gets.
    void the_setting_starts_and_stops_the_page()
    {
        QTemporaryDir dir;
        PlaylistModel model;
        PlaylistStore store(&model, dir.filePath(QStringLiteral("local.db")));
        Player player(std::make_unique<SimulatedBackend>());
        EventController controller(&player, &model, &store);
        FloorState floor(&controller, &model);
        FloorPage page(&floor);

        SettingsValues settings;
        QVERIFY(!settings.floor_page_enabled);
        page.apply_settings(settings);
        QVERIFY(!page.is_serving());
        QVERIFY(page.address().isEmpty());

        settings.floor_page_enabled = true;
        settings.floor_page_port = 0;
        settings.floor_page_interface = QStringLiteral("127.0.0.1");
        page.apply_settings(settings);
        QVERIFY(page.is_serving());
        const quint16 port = page.server().port();
        QCOMPARE(page.address(), QStringLiteral("http://127.0.0.1:%1/").arg(port));

        floor.set_message(QStringLiteral("Sidste dans før pausen"));
        const QJsonObject state =
            QJsonDocument::fromJson(body_of(exchange(port, get("/state")))).object();
        QCOMPARE(state.value(QStringLiteral("message")).toString(),
                 QStringLiteral("Sidste dans før pausen"));

        // A port that is taken is said, and nothing serves.
        FloorPageServer holder;
        QVERIFY(holder.start(LOOPBACK, 0));
        QSignalSpy failed(&page, &FloorPage::failed);
        settings.floor_page_port = holder.port();
        page.apply_settings(settings);
        QCOMPARE(failed.size(), 1);
        QVERIFY(!page.is_serving());
        QVERIFY(page.address().isEmpty());

        settings.floor_page_port = 0;
        page.apply_settings(settings);
        QVERIFY(page.is_serving());
        settings.floor_page_enabled = false;
        page.apply_settings(settings);
        QVERIFY(!page.is_serving());
        QVERIFY(page.address().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFloorPageServer)
#include "test_floor_page_server.moc"
