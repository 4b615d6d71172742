/*
 * A small HTTP server that answers a few plain GET requests and keeps event streams open. A new
 * socket is entered in _clients, its bytes gather until the blank line, and the head is then
 * checked and either answered or turned into a stream. An answered socket moves to _lingering
 * until the client closes or its time runs out; a stream stays in _clients and is sent each
 * published state. Sending can abort a socket and so erase its entry, which is why the loops that
 * send run over copied keys and look each socket up again.
 */
#include "event/floor_page_server.h"

#include <QHostInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTcpSocket>

#include <algorithm>

#include <sys/socket.h>

Q_LOGGING_CATEGORY(lcFloorPage, "event.floor_page_server")

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return QByteArrayLiteral("OK");
    case 400:
        return QByteArrayLiteral("Bad Request");
    case 404:
        return QByteArrayLiteral("Not Found");
    case 405:
        return QByteArrayLiteral("Method Not Allowed");
    case 408:
        return QByteArrayLiteral("Request Timeout");
    case 413:
        return QByteArrayLiteral("Content Too Large");
    case 414:
        return QByteArrayLiteral("URI Too Long");
    case 421:
        return QByteArrayLiteral("Misdirected Request");
    case 431:
        return QByteArrayLiteral("Request Header Fields Too Large");
    case 503:
        return QByteArrayLiteral("Service Unavailable");
    default:
        break;
    }
    return QByteArrayLiteral("Error");
}

// Headers every answer carries: nothing is cached, sniffed, framed or referred on.
const QByteArray COMMON_HEADERS = QByteArrayLiteral("Cache-Control: no-store\r\n"
                                                    "X-Content-Type-Options: nosniff\r\n"
                                                    "Referrer-Policy: no-referrer\r\n"
                                                    "X-Frame-Options: DENY\r\n");

// The characters HTTP allows in a method or header name. Space and colon are not among them, so a
// header written "Host : x" is refused as malformed.
bool is_token_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '!' || c == '#' || c == '$' || c == '%' || c == '&' || c == '\'' ||
           c == '*' || c == '+' || c == '.' || c == '^' || c == '`' || c == '|' || c == '~';
}

// A path of ours is plain: no escapes, no dots that climb, no back slashes, no empty segments.
bool is_plain_path(const QByteArray &path)
{
    if (!path.startsWith('/') || path.contains('%') || path.contains('\\') || path.contains("//") ||
        path.contains(".."))
        return false;
    // Leaves only visible ASCII: control characters, space, DEL and bytes from 0x80 up are
    // refused. The cast makes the comparison the same whether char is signed or not.
    for (const char c : path) {
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            return false;
    }
    return true;
}

// An address as one device has it, whether it came over IPv4 or as IPv4 inside IPv6.
QHostAddress plain_address(const QHostAddress &address)
{
    bool is_v4 = false;
    const quint32 v4 = address.toIPv4Address(&is_v4);
    if (is_v4)
        return QHostAddress(v4);
    QHostAddress plain = address;
    plain.setScopeId(QString());
    return plain;
}

// Lines of a request end in CR LF; a lone LF or CR is not HTTP as this server speaks it.
bool has_bare_line_end(const QByteArray &head)
{
    for (qsizetype i = 0; i < head.size(); ++i) {
        const char c = head.at(i);
        if (c == '\n' && (i == 0 || head.at(i - 1) != '\r'))
            return true;
        // A CR at the very end of the bytes so far is not judged, since its LF may still be on the
        // way; the next read looks again.
        if (c == '\r' && i + 1 < head.size() && head.at(i + 1) != '\n')
            return true;
    }
    return false;
}

// Stricter than Qt's number parsing, which would also take a sign as in "+5"; empty text fails
// too.
bool all_digits(const QByteArray &text)
{
    return !text.isEmpty() &&
           std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

FloorPageServer::FloorPageServer(QObject *parent) : QObject(parent)
{
    _clock.start();
    // The names a phone may type besides an address: the machine's own and its name on the
    // local network.
    const QByteArray machine = QHostInfo::localHostName().toLower().toUtf8();
    _host_names << QByteArrayLiteral("localhost");
    if (!machine.isEmpty()) {
        // A machine called Hall.lan is known as hall.lan, hall, hall.local and hall.lan.local, in
        // lower case because _host_allowed lowers the name it looks up.
        const QByteArray first_label = machine.left(machine.indexOf('.'));
        _host_names << machine << first_label << first_label + QByteArrayLiteral(".local");
        if (!machine.endsWith(".local"))
            _host_names << machine + QByteArrayLiteral(".local");
    }
    connect(&_server, &QTcpServer::newConnection, this, &FloorPageServer::_on_new_connection);
    _sweep_timer.setInterval(1000);
    connect(&_sweep_timer, &QTimer::timeout, this, &FloorPageServer::_sweep);
}

FloorPageServer::~FloorPageServer()
{
    stop();
}

bool FloorPageServer::start(const QHostAddress &address, quint16 port)
{
    // Also makes this a restart: earlier clients are dropped first, and if listening then fails
    // the old server is gone as well.
    stop();
    // A room of phones opening the page at once must not be turned away by a short queue.
    _server.setListenBacklogSize(MAX_CONNECTIONS);
    if (!_server.listen(address, port)) {
        _error = _server.errorString();
        qCWarning(lcFloorPage, "Dansevisningens side kan ikke lytte på %s:%u: %s",
                  qUtf8Printable(address.toString()), port, qUtf8Printable(_error));
        return false;
    }
    _error.clear();
    _sweep_timer.start();
    qCInfo(lcFloorPage, "Dansevisningens side lytter på %s:%u", qUtf8Printable(address.toString()),
           _server.serverPort());
    return true;
}

void FloorPageServer::stop()
{
    _sweep_timer.stop();
    if (_server.isListening())
        _server.close();
    // Read before the tables are emptied, as it could not be told afterwards. Each socket is
    // disconnected from this object before the abort, so that its disconnected signal does not
    // come back into _on_gone, and is deleted later because stop may be running inside one of that
    // socket's own signals. The signal goes out last, when the tables are already empty.
    const bool had_listeners = listener_count() > 0;
    QList<QTcpSocket *> sockets = _clients.keys();
    sockets += _lingering.keys();
    _clients.clear();
    _lingering.clear();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    if (had_listeners)
        emit listeners_changed(0);
}

void FloorPageServer::set_page(const QByteArray &html, const QByteArray &content_security_policy)
{
    // Used from the next request on; pages already open keep what they have. The policy is put
    // into a header line as it stands, so it must hold no line break.
    _page = html;
    _page_policy = content_security_policy;
}

int FloorPageServer::listener_count() const
{
    int count = 0;
    for (const Client &client : _clients) {
        if (client.streaming)
            ++count;
    }
    return count;
}

void FloorPageServer::publish(const QJsonObject &state)
{
    // Kept for /state and for streams that open later, so publishing before start is useful too.
    // Compact JSON has no line breaks, which lets one "data:" line carry the whole state; the
    // blank line after it ends the event.
    _state_json = QJsonDocument(state).toJson(QJsonDocument::Compact);
    ++_event_id;
    const QByteArray frame = QByteArrayLiteral("id: ") + QByteArray::number(_event_id) +
                             QByteArrayLiteral("\ndata: ") + _state_json +
                             QByteArrayLiteral("\n\n");
    // A copy, since _send may abort a socket that reads too slowly, and _on_gone then takes it out
    // of _clients in the middle of the loop.
    const QList<QTcpSocket *> sockets = _clients.keys();
    for (QTcpSocket *socket : sockets) {
        const auto it = _clients.constFind(socket);
        if (it != _clients.constEnd() && it->streaming)
            _send(socket, frame);
    }
}

void FloorPageServer::_on_new_connection()
{
    // One signal may stand for several waiting connections, so they are taken until none is left.
    // Sockets in _lingering do not count towards either limit.
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        const QHostAddress peer = plain_address(socket->peerAddress());
        if (_clients.size() >= MAX_CONNECTIONS ||
            _count_from(peer) >= MAX_CONNECTIONS_PER_ADDRESS) {
            // Full, or this device has its share: told so plainly, and never held open.
            const QByteArray body = QByteArrayLiteral("busy\n");
            socket->write(QByteArrayLiteral("HTTP/1.1 503 Service Unavailable\r\n") +
                          COMMON_HEADERS +
                          QByteArrayLiteral("Retry-After: 2\r\nContent-Type: text/plain\r\n"
                                            "Content-Length: ") +
                          QByteArray::number(body.size()) +
                          QByteArrayLiteral("\r\nConnection: close\r\n\r\n") + body);
            _linger(socket);
            continue;
        }
        Client client;
        client.peer = peer;
        client.opened_ms = _clock.elapsed();
        _clients.insert(socket, client);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _on_ready_read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { _on_gone(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { _on_gone(socket); });
        // Bytes that came before readyRead was connected will not raise it again, so they are read
        // now.
        if (socket->bytesAvailable() > 0)
            _on_ready_read(socket);
    }
}

void FloorPageServer::_on_gone(QTcpSocket *socket)
{
    // One broken connection can raise both errorOccurred and disconnected; the second call finds
    // no entry and does nothing. The entry is erased before the signal, so the count sent no
    // longer includes this socket.
    const auto it = _clients.find(socket);
    if (it == _clients.end())
        return;
    const bool was_listener = it->streaming;
    _clients.erase(it);
    socket->disconnect(this);
    socket->deleteLater();
    if (was_listener)
        emit listeners_changed(listener_count());
}

void FloorPageServer::_on_ready_read(QTcpSocket *socket)
{
    const auto it = _clients.find(socket);
    if (it == _clients.end())
        return;
    // Refers into _clients and dies when _answer removes the entry, so nothing may touch it after
    // an answer; hence the returns straight after each one.
    Client &client = *it;
    if (client.streaming) {
        // Nothing more is asked on a stream; what comes is dropped.
        socket->readAll();
        return;
    }
    // Reads at most one byte past the limit, which bounds the memory a request can take and still
    // shows that it is too large. With a limit of 100 and 60 bytes held, up to 41 more are read;
    // 101 without a blank line gives 431.
    client.request += socket->read(MAX_REQUEST_BYTES + 1 - client.request.size());
    // Not HTTP at all (a TLS greeting, binary noise): no need to wait for the rest of it.
    if (!client.request.isEmpty() && !is_token_char(client.request.at(0)))
        return _answer(socket, 400, "text/plain", QByteArrayLiteral("malformed\n"));
    const qsizetype end = client.request.indexOf("\r\n\r\n");
    // Lines ended the wrong way are refused as soon as they are seen, not after a wait for
    // an end that never comes.
    if (has_bare_line_end(end < 0 ? client.request : client.request.left(end + 4)))
        return _answer(socket, 400, "text/plain", QByteArrayLiteral("malformed\n"));
    if (end < 0) {
        if (client.request.size() > MAX_REQUEST_BYTES)
            _answer(socket, 431, "text/plain", QByteArrayLiteral("request too large\n"));
        return;
    }
    const QByteArray head = client.request.left(end);
    // Whatever followed the head is dropped: a connection carries one request, then closes or
    // becomes a stream.
    client.request.clear();
    _handle_request(socket, client, head);
}

void FloorPageServer::_handle_request(QTcpSocket *socket, Client &client, const QByteArray &head)
{
    // The head ends before the blank line, so every line but the last still ends in "\r".
    const QList<QByteArray> lines = head.split('\n');
    QByteArray request_line = lines.value(0);
    if (request_line.endsWith('\r'))
        request_line.chop(1);
    // Exactly one space between the parts: a doubled space gives a fourth, empty part and is
    // refused.
    const QList<QByteArray> parts = request_line.split(' ');
    if (parts.size() != 3 || parts.at(0).isEmpty() ||
        !std::all_of(parts.at(0).cbegin(), parts.at(0).cend(), is_token_char) ||
        (parts.at(2) != "HTTP/1.1" && parts.at(2) != "HTTP/1.0"))
        return _answer(socket, 400, "text/plain", QByteArrayLiteral("malformed\n"));

    qint64 content_length = 0;
    bool has_length = false;
    QByteArray host;
    bool has_host = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // Refuses a line with no colon or no name, and also one continued from the line above, as
        // it begins with a space.
        if (colon <= 0 || !std::all_of(line.cbegin(), line.cbegin() + colon, is_token_char))
            return _answer(socket, 400, "text/plain", QByteArrayLiteral("malformed\n"));
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // Two lengths (even equal ones) leave the body's end open to two readings.
            bool ok = false;
            // Sets ok to false when the number does not fit in 64 bits, so an overflowing length
            // is malformed rather than read as 0.
            content_length = value.toLongLong(&ok);
            if (has_length || !all_digits(value) || !ok)
                return _answer(socket, 400, "text/plain", QByteArrayLiteral("malformed\n"));
            has_length = true;
        } else if (name == "host") {
            if (has_host)
                return _answer(socket, 400, "text/plain", QByteArrayLiteral("malformed\n"));
            host = value;
            has_host = true;
        } else if (name == "transfer-encoding") {
            return _answer(socket, 413, "text/plain", QByteArrayLiteral("no bodies\n"));
        }
    }

    // A request is for this machine by its address or its own name; a page elsewhere whose
    // name was made to point here (DNS rebinding) asks for its own name and is refused.
    if (!has_host && parts.at(2) == "HTTP/1.1")
        return _answer(socket, 400, "text/plain", QByteArrayLiteral("no host\n"));
    // HTTP/1.0 may leave the Host header out, but one that is given is checked there too.
    if (has_host && !_host_allowed(host, socket))
        return _answer(socket, 421, "text/plain", QByteArrayLiteral("unknown host\n"));

    if (parts.at(0) != "GET")
        return _answer(socket, 405, "text/plain", QByteArrayLiteral("GET only\n"),
                       QByteArrayLiteral("Allow: GET\r\n"));
    if (content_length > 0)
        return _answer(socket, 413, "text/plain", QByteArrayLiteral("no bodies\n"));

    const QByteArray &target = parts.at(1);
    if (target.size() > MAX_TARGET_CHARS)
        return _answer(socket, 414, "text/plain", QByteArrayLiteral("too long\n"));
    // The query counts towards the length limit but is otherwise ignored, so "/?a=1" gives the
    // page.
    const qsizetype query = target.indexOf('?');
    const QByteArray path = query < 0 ? target : target.left(query);
    if (!is_plain_path(path))
        return _answer(socket, 400, "text/plain", QByteArrayLiteral("bad path\n"));

    if (path == "/" || path == "/index.html") {
        return _answer(socket, 200, "text/html; charset=utf-8", _page,
                       QByteArrayLiteral("Content-Security-Policy: ") + _page_policy +
                           QByteArrayLiteral("\r\n"));
    }
    if (path == "/state")
        return _answer(socket, 200, "application/json", _state_json);
    if (path == "/events")
        return _start_stream(socket, client);
    _answer(socket, 404, "text/plain", QByteArrayLiteral("not found\n"));
}

void FloorPageServer::_answer(QTcpSocket *socket, int status, const QByteArray &content_type,
                              const QByteArray &body, const QByteArray &extra_headers)
{
    // Taken out of _clients first, which frees its place under the limits and keeps the sweep from
    // answering it twice. Any reference to its Client is invalid from here on. The extra headers
    // must be whole lines, each with its own CR LF, because they are set in between others as they
    // are.
    _clients.remove(socket);
    if (status != 200)
        qCDebug(lcFloorPage, "Afvist med %d", status);
    socket->write(QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(status) + ' ' +
                  reason(status) + QByteArrayLiteral("\r\n") + COMMON_HEADERS + extra_headers +
                  QByteArrayLiteral("Content-Type: ") + content_type +
                  QByteArrayLiteral("\r\nContent-Length: ") + QByteArray::number(body.size()) +
                  QByteArrayLiteral("\r\nConnection: close\r\n\r\n") + body);
    _linger(socket);
}

void FloorPageServer::_linger(QTcpSocket *socket)
{
    socket->disconnect(this);
    // With too many already waiting to close, this one is cut off at once, even if part of its
    // answer is still unsent.
    if (_lingering.size() >= MAX_LINGERING) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    _lingering.insert(socket, _clock.elapsed() + LINGER_MS);
    // Closing with the client's bytes unread would reset the connection and could take the
    // answer with it; shutting only the writing side once the answer is out, and reading on
    // until the client closes, lets it arrive.
    const auto shut_writing = [socket] {
        // Runs after each write and does something only once Qt's buffer is empty; shutting
        // earlier would cut off the rest of the answer.
        if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState)
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    };
    const auto gone = [this, socket] {
        // Removing the entry decides who cleans up: a second signal for the same socket finds
        // nothing and leaves.
        if (_lingering.remove(socket) == 0)
            return;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    };
    connect(socket, &QTcpSocket::readyRead, this, [socket] { socket->readAll(); });
    connect(socket, &QTcpSocket::bytesWritten, this, shut_writing);
    connect(socket, &QTcpSocket::disconnected, this, gone);
    connect(socket, &QTcpSocket::errorOccurred, this, gone);
    // Flushing first often empties the buffer, so the writing side can be shut right away;
    // otherwise bytesWritten sees to it later. If the flush fails and gone runs, the socket still
    // exists for the lines below, since deleteLater waits for the event loop. The last read drops
    // bytes that had arrived before readyRead was connected.
    socket->flush();
    shut_writing();
    socket->readAll();
}

int FloorPageServer::_count_from(const QHostAddress &peer) const
{
    int count = 0;
    for (const Client &client : _clients) {
        if (client.peer == peer)
            ++count;
    }
    return count;
}

bool FloorPageServer::_host_allowed(const QByteArray &host, const QTcpSocket *socket) const
{
    QByteArray name = host.toLower();
    QByteArray port;
    // Brackets mark an IPv6 address, whose own colons must not be taken for the port's: "[::1]:80"
    // gives ::1 and 80. Without them the first colon splits, so a bare "::1" leaves an empty name
    // and a port of ":1", and is refused.
    const bool bracketed = name.startsWith('[');
    if (bracketed) {
        const qsizetype close = name.indexOf(']');
        if (close < 0)
            return false;
        port = name.mid(close + 1);
        name = name.mid(1, close - 1);
        if (!port.isEmpty() && !port.startsWith(':'))
            return false;
        port = port.mid(1);
    } else if (const qsizetype colon = name.indexOf(':'); colon >= 0) {
        port = name.mid(colon + 1);
        name = name.left(colon);
    }
    // A missing port is accepted; one that is given must be the port listened on.
    if (!port.isEmpty() && (!all_digits(port) || port.toUInt() != _server.serverPort()))
        return false;
    if (name.endsWith('.'))
        name.chop(1);
    if (name.isEmpty())
        return false;
    QHostAddress literal;
    // An address must be the one this very connection came in on, not just some address of the
    // machine, and brackets must be there for IPv6 and only for IPv6.
    if (literal.setAddress(QString::fromLatin1(name))) {
        return bracketed == (literal.protocol() == QAbstractSocket::IPv6Protocol) &&
               plain_address(literal) == plain_address(socket->localAddress());
    }
    if (bracketed)
        return false;
    return _host_names.contains(name);
}

void FloorPageServer::_start_stream(QTcpSocket *socket, Client &client)
{
    // From here on the request timeout no longer applies and listener_count includes this socket.
    // The first event carries the current state, so a phone need not wait for the next change. If
    // the connection drops, EventSource tries again after the 2000 ms given in "retry", and gets
    // the whole state anew.
    client.streaming = true;
    // Each update is one small write that should leave at once, not wait for the next.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    _send(socket, QByteArrayLiteral("HTTP/1.1 200 OK\r\n") + COMMON_HEADERS +
                      QByteArrayLiteral("Content-Type: text/event-stream; charset=utf-8\r\n"
                                        "Connection: keep-alive\r\n\r\n"
                                        "retry: 2000\n\n") +
                      QByteArrayLiteral("id: ") + QByteArray::number(_event_id) +
                      QByteArrayLiteral("\ndata: ") + _state_json + QByteArrayLiteral("\n\n"));
    emit listeners_changed(listener_count());
}

void FloorPageServer::_send(QTcpSocket *socket, const QByteArray &bytes)
{
    // Measured before writing, so one more message may pass the limit. The abort leads to
    // _on_gone, which erases the client, so a caller must not use its iterator or reference
    // afterwards.
    if (socket->bytesToWrite() > MAX_UNSENT_BYTES) {
        qCInfo(lcFloorPage, "En lytter, der ikke læser, er lukket");
        socket->abort();
        return;
    }
    socket->write(bytes);
}

void FloorPageServer::_sweep()
{
    const qint64 now = _clock.elapsed();
    // One clock serves the streams together, so a new stream may get its first keep-alive early.
    // The line sent begins with a colon, which makes it a comment that EventSource ignores.
    const bool keepalive = now - _last_keepalive_ms >= KEEPALIVE_MS;
    if (keepalive)
        _last_keepalive_ms = now;
    const QList<QTcpSocket *> sockets = _clients.keys();
    for (QTcpSocket *socket : sockets) {
        const auto it = _clients.find(socket);
        if (it == _clients.end())
            continue;
        // For a request still coming in, time runs from the opening of the connection and not from
        // its last byte, so sending slowly does not extend it.
        if (it->streaming) {
            if (keepalive)
                _send(socket, QByteArrayLiteral(": keep-alive\n\n"));
        } else if (now - it->opened_ms > REQUEST_TIMEOUT_MS) {
            // Slow or silent: the connection is not kept for a request that never comes.
            _answer(socket, 408, "text/plain", QByteArrayLiteral("too slow\n"));
        }
    }
    // A client that does not close after its answer is not waited for any longer.
    const QList<QTcpSocket *> closing = _lingering.keys();
    // A socket answered with 408 just above is also in this list, but its deadline lies ahead and
    // it stays. For the others, disconnecting before the abort keeps the handlers set in _linger
    // from running.
    for (QTcpSocket *socket : closing) {
        const auto it = _lingering.constFind(socket);
        if (it == _lingering.constEnd() || *it > now)
            continue;
        _lingering.erase(it);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}
