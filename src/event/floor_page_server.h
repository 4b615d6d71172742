#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

// The dancers' page on the local network: one read-only page ("/"), the floor's state as JSON
// ("/state") and the same state as a stream of Server-Sent Events ("/events"), sent again at
// every change. Anything else is refused: methods other than GET (405), paths other than
// these three (404), paths that try to climb out or are encoded (400), requests too large
// (431, 413) or malformed (400), and connections beyond MAX_CONNECTIONS (503). It reads no
// file and keeps nothing a request sends, so no request can change what it serves.
//
// A small server of its own on QTcpServer rather than Qt HttpServer: Qt 6.4's server answers
// each request with one finished response and cannot keep a stream open, and it gives no
// hold on the number of connections or the size of a request before it has read it.
//
// GUI thread: the page's work at a change is one JSON text written to each listener.
class FloorPageServer : public QObject {
    Q_OBJECT
public:
    static constexpr int MAX_CONNECTIONS = 256;
    // One device (one address) may hold this many, so it cannot lock the other phones out;
    // a phone needs two or three (the page, its stream, a reload).
    static constexpr int MAX_CONNECTIONS_PER_ADDRESS = 16;
    // How long an answered connection is drained before it is closed for good, and how many
    // are drained at once (beyond that they are closed at once).
    static constexpr int LINGER_MS = 2000;
    static constexpr int MAX_LINGERING = 256;
    // A request's line and headers; a page request is a few hundred bytes.
    static constexpr int MAX_REQUEST_BYTES = 8192;
    static constexpr int MAX_TARGET_CHARS = 256;
    // A connection that has not sent a whole request by then is closed.
    static constexpr int REQUEST_TIMEOUT_MS = 5000;
    // A listener that lets this much pile up unread is dropped rather than held in memory.
    static constexpr qint64 MAX_UNSENT_BYTES = 256 * 1024;
    // A comment line that keeps quiet streams open through routers and phones' sleep.
    static constexpr int KEEPALIVE_MS = 15000;

    explicit FloorPageServer(QObject *parent = nullptr);
    ~FloorPageServer() override;

    // Listens on the address and port (port 0: any free one). False, with error_string(), when
    // the port cannot be had; a running server is stopped first.
    bool start(const QHostAddress &address, quint16 port);
    // Closes the listener and every connection.
    void stop();
    bool is_listening() const { return _server.isListening(); }
    quint16 port() const { return _server.serverPort(); }
    QString error_string() const { return _error; }

    // The page served at "/", with its Content-Security-Policy.
    void set_page(const QByteArray &html, const QByteArray &content_security_policy);
    // The floor's state: kept for "/state" and new listeners, and sent to every listener.
    void publish(const QJsonObject &state);

    // Connections open now (those being closed included), and of them the listeners of
    // "/events".
    int connection_count() const { return static_cast<int>(_clients.size() + _lingering.size()); }
    int listener_count() const;

signals:
    // A listener was added or dropped (for the window's "n phones" and tests).
    void listeners_changed(int count);

private:
    struct Client {
        QByteArray request;
        QHostAddress peer;
        qint64 opened_ms = 0;
        bool streaming = false;
    };

    void _on_new_connection();
    void _on_ready_read(QTcpSocket *socket);
    void _on_gone(QTcpSocket *socket);
    void _handle_request(QTcpSocket *socket, Client &client, const QByteArray &head);
    // Writes the answer and closes the connection after it (a lingering close).
    void _answer(QTcpSocket *socket, int status, const QByteArray &content_type,
                 const QByteArray &body, const QByteArray &extra_headers = QByteArray());
    void _start_stream(QTcpSocket *socket, Client &client);
    void _send(QTcpSocket *socket, const QByteArray &bytes);
    void _linger(QTcpSocket *socket);
    bool _host_allowed(const QByteArray &host, const QTcpSocket *socket) const;
    int _count_from(const QHostAddress &peer) const;
    void _sweep();

    QTcpServer _server;
    QString _error;
    QHash<QTcpSocket *, Client> _clients;
    // Answered connections being drained, with the moment they are closed regardless.
    QHash<QTcpSocket *, qint64> _lingering;
    // The machine's names a phone may use besides its addresses, lower case.
    QList<QByteArray> _host_names;
    QByteArray _page;
    QByteArray _page_policy;
    QByteArray _state_json = QByteArrayLiteral("{}");
    quint64 _event_id = 0;
    QTimer _sweep_timer;
    QElapsedTimer _clock;
    qint64 _last_keepalive_ms = 0;
};
