/*
 * Serves HTTP through libmicrohttpd, matching requests to registered routes and running the route
 * handlers on worker threads. The library's polling thread calls handle repeatedly for one
 * request: first to check and route it, then to collect its body, then to suspend the connection
 * and queue the handler. The worker stores the response and resumes the connection, which brings
 * handle back to send the answer. A response that names a topic becomes an event stream instead,
 * fed by EventHub and its ticker thread. A Pending object carries the request through these calls
 * until completed deletes it.
 */
#include "server/http_frontend.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

qint64 now_ms()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A value that is not an array is written as an object, so a bare number or string comes out as
// {}.
QByteArray compact(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

MHD_Result collect_header(void *cls, MHD_ValueKind, const char *key, const char *value)
{
    auto *headers = static_cast<QHash<QByteArray, QByteArray> *>(cls);
    const QByteArray name = QByteArray(key).toLower();
    // A repeated header keeps its first value, except that the listing of both shows it.
    if (headers->contains(name))
        (*headers)[name] += QByteArrayLiteral(", ") + QByteArray(value ? value : "");
    else
        headers->insert(name, QByteArray(value ? value : ""));
    return MHD_YES;
}

QString form_decoded(const char *raw)
{
    QByteArray bytes(raw ? raw : "");
    // Plus signs are replaced before the percent decoding, so an escaped plus survives: "a+b%2Bc"
    // becomes "a b+c".
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

MHD_Result collect_argument(void *cls, MHD_ValueKind, const char *key, const char *value)
{
    auto *query = static_cast<QMap<QString, QString> *>(cls);
    const QString name = form_decoded(key);
    // The first value of a repeated argument wins. Names are compared after decoding, so two
    // spellings of one name count as the same.
    if (!query->contains(name))
        query->insert(name, form_decoded(value));
    return MHD_YES;
}

// The library would decode the path in place, where a "%00" ends the C text early and "%2F"
// turns into a separator: the frontend decodes each segment itself.
size_t keep_escaped(void *, MHD_Connection *, char *s)
{
    return std::strlen(s);
}

void quiet_logger(void *, const char *, va_list) {}

// Meant for text that is already decoded: an escaped "%00" or "%0A" is an ordinary run of
// characters until then.
bool has_control(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

MHD_Result on_request(void *cls, MHD_Connection *connection, const char *url, const char *method,
                      const char *, const char *upload_data, size_t *upload_size, void **context)
{
    return static_cast<HttpFrontend *>(cls)->handle(connection, url, method, upload_data,
                                                    upload_size, context)
               ? MHD_YES
               : MHD_NO;
}

void on_completed(void *cls, MHD_Connection *, void **context, MHD_RequestTerminationCode)
{
    static_cast<HttpFrontend *>(cls)->completed(*context);
    *context = nullptr;
}

// Called by the library when the last reference to a stream's response goes, whether the client
// left, the stream was ended or the response could not be queued. Detaching drops the hub's
// reference to the listener, so the pointer must not be used afterwards.
void on_stream_freed(void *cls)
{
    auto *listener = static_cast<EventHub::Listener *>(cls);
    EventHub *hub = *reinterpret_cast<EventHub **>(listener);
    hub->detach(listener);
}

}  // namespace

// --- Responses ------------------------------------------------------------------------------

HttpResponse HttpResponse::json(int status, const QJsonValue &value)
{
    HttpResponse response;
    response.status = status;
    response.body = compact(value);
    return response;
}

HttpResponse HttpResponse::detail(int status, const QString &text)
{
    return json(status, QJsonObject{{QStringLiteral("detail"), text}});
}

HttpResponse HttpResponse::text(int status, const QByteArray &body, const QByteArray &type)
{
    HttpResponse response;
    response.status = status;
    response.body = body;
    response.content_type = type;
    return response;
}

// --- Event streams --------------------------------------------------------------------------

struct EventHub::Listener {
    EventHub *hub = nullptr;  // first, so the free callback finds it
    QString topic;
    QString peer;
    MHD_Connection *connection = nullptr;
    QByteArray unsent;
    bool suspended = false;
    bool closed = false;
};

EventHub::EventHub(Limits limits) : _limits(limits)
{
    // Started in the constructor's body, when the members are initialised, because _tick takes the
    // mutex at once.
    _ticker = std::thread([this] { _tick(); });
}

EventHub::~EventHub()
{
    {
        std::lock_guard lock(_mutex);
        // Set under the mutex so the ticker cannot miss it between testing its condition and going
        // to sleep. The join may wait out the ticker's pause between two rounds.
        _stopping = true;
    }
    _wake.notify_all();
    _ticker.join();
}

int EventHub::listener_count() const
{
    std::lock_guard lock(_mutex);
    return int(_listeners.size());
}

// Registers a stream, or returns null when the hub is stopping or a limit is reached. The limits
// are inclusive: with per_address at 3, a fourth stream from the same peer is refused. Counting
// and adding happen under one lock, so two requests cannot both take the last place.
std::shared_ptr<EventHub::Listener> EventHub::attach(const QString &topic, const QString &peer,
                                                     MHD_Connection *connection,
                                                     const QByteArray &first)
{
    std::lock_guard lock(_mutex);
    if (_stopping || int(_listeners.size()) >= _limits.total)
        return nullptr;
    int same_topic = 0;
    int same_peer = 0;
    for (const auto &listener : _listeners) {
        same_topic += listener->topic == topic;
        same_peer += listener->peer == peer;
    }
    if (same_topic >= _limits.per_topic || same_peer >= _limits.per_address)
        return nullptr;
    auto listener = std::make_shared<Listener>();
    listener->hub = this;
    listener->topic = topic;
    listener->peer = peer;
    listener->connection = connection;
    // The browser waits 3 s before it reconnects after a dropped stream.
    listener->unsent = QByteArrayLiteral("retry: 3000\n\n");
    if (!first.isEmpty())
        listener->unsent += QByteArrayLiteral("data: ") + first + QByteArrayLiteral("\n\n");
    _listeners.push_back(listener);
    return listener;
}

void EventHub::detach(Listener *listener)
{
    std::lock_guard lock(_mutex);
    _listeners.erase(std::remove_if(_listeners.begin(), _listeners.end(),
                                    [listener](const auto &l) { return l.get() == listener; }),
                     _listeners.end());
}

// The caller holds _mutex. A client that reads too slowly is cut off instead of growing the
// buffer: with max_unsent at 100 and 90 bytes waiting, 20 more give 110 and close the stream. A
// sleeping connection is resumed in that case too, because only the next read can report the end
// to the library.
void EventHub::_append_locked(Listener &listener, const QByteArray &text)
{
    if (listener.closed)
        return;
    listener.unsent += text;
    if (listener.unsent.size() > _limits.max_unsent) {
        listener.closed = true;
        listener.unsent.clear();
    }
    if (listener.suspended) {
        listener.suspended = false;
        MHD_resume_connection(listener.connection);
    }
}

void EventHub::publish(const QString &topic, const QByteArray &data)
{
    {
        std::lock_guard lock(_mutex);
        // Replaces what the topic still had waiting, so data must be a full state and not a change
        // to the previous one. The ticker does the sending, and the caller does not wait for any
        // client.
        _pending[topic] = data;
    }
    _wake.notify_all();
}

// Ends the streams without removing them: each listener stays in the list until the library frees
// its response and on_stream_freed detaches it.
void EventHub::close_all()
{
    std::lock_guard lock(_mutex);
    for (const auto &listener : _listeners) {
        listener->closed = true;
        listener->unsent.clear();
        if (listener->suspended) {
            listener->suspended = false;
            MHD_resume_connection(listener->connection);
        }
    }
}

void EventHub::_tick()
{
    using namespace std::chrono;
    constexpr auto SPACING = milliseconds(250);
    constexpr auto KEEP_ALIVE = seconds(15);
    auto last_keep_alive = steady_clock::now();
    std::unique_lock lock(_mutex);
    while (!_stopping) {
        // Wakes for a publish or for stopping, and otherwise after the keep-alive time, so an idle
        // hub still gets round to the keep-alive test below.
        _wake.wait_for(lock, KEEP_ALIVE, [this] { return _stopping || !_pending.empty(); });
        if (_stopping)
            break;
        if (!_pending.empty()) {
            // Taking the whole map empties it for the next round; the clear is there because a
            // moved-from container has no guaranteed content.
            const auto pending = std::move(_pending);
            _pending.clear();
            for (const auto &[topic, data] : pending) {
                const QByteArray event = QByteArrayLiteral("data: ") + data + "\n\n";
                for (const auto &listener : _listeners) {
                    if (listener->topic == topic)
                        _append_locked(*listener, event);
                }
            }
            // At most four rounds a second: what arrives meanwhile waits, and only its
            // latest state goes out.
            lock.unlock();
            // Sleeping without the lock lets publish, attach and read go on during the pause.
            std::this_thread::sleep_for(SPACING);
            lock.lock();
        }
        if (steady_clock::now() - last_keep_alive >= KEEP_ALIVE) {
            last_keep_alive = steady_clock::now();
            // A line that starts with a colon is a comment in the event-stream format, so the
            // browser raises no event for it.
            for (const auto &listener : _listeners)
                _append_locked(*listener, QByteArrayLiteral(": keep-alive\n\n"));
        }
    }
}

// The library calls this when it can send more. It hands over at most max bytes and keeps the
// rest: with 20000 bytes waiting and room for 16384, the next call gets 3616. The position
// argument is not needed, since sent bytes leave the buffer at once.
ssize_t EventHub::read(void *cls, uint64_t, char *buf, size_t max)
{
    auto *listener = static_cast<Listener *>(cls);
    EventHub *hub = listener->hub;
    std::lock_guard lock(hub->_mutex);
    if (listener->closed)
        return MHD_CONTENT_READER_END_WITH_ERROR;
    if (!listener->unsent.isEmpty()) {
        const size_t n = std::min(max, size_t(listener->unsent.size()));
        std::memcpy(buf, listener->unsent.constData(), n);
        listener->unsent.remove(0, qsizetype(n));
        return ssize_t(n);
    }
    // Nothing to send: the connection sleeps until publish or a keep-alive wakes it.
    listener->suspended = true;
    // The flag and the suspension change under the same lock that _append_locked needs, so new
    // text cannot arrive between the empty test and the sleep and then lie there unsent.
    MHD_suspend_connection(listener->connection);
    return 0;
}

// --- The frontend ---------------------------------------------------------------------------

struct HttpFrontend::Pending {
    HttpRequest request;
    const Route *route = nullptr;
    HttpResponse response;
    qint64 started_ms = 0;
    qint64 body_limit = 0;
    bool dispatched = false;
    bool answered = false;
};

HttpFrontend::HttpFrontend(Limits limits, EventHub::Limits hub_limits)
    : _limits(limits), _hub(hub_limits)
{
}

HttpFrontend::~HttpFrontend()
{
    stop();
}

void HttpFrontend::add(const char *method, const QString &pattern, qint64 body_limit,
                       HttpHandler handler)
{
    // Routes have to be added before start, because _match reads the list without a lock and each
    // Pending keeps a pointer to its route.
    _routes.push_back({QByteArray(method), pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts),
                       pattern, body_limit, std::move(handler)});
}

// Compares segment by segment; a pattern segment that begins with "{" accepts any text and adds it
// to params in path order. other_method reports that the path fits a route with a different
// method, which lets handle answer 405 instead of 404.
const HttpFrontend::Route *HttpFrontend::_match(const QByteArray &method,
                                                const QStringList &segments, QStringList *params,
                                                bool *other_method) const
{
    *other_method = false;
    // Fixed segments win over placeholders ("shared-with-me" over "{id}").
    const Route *best = nullptr;
    int best_fixed = -1;
    QStringList best_params;
    for (const Route &route : _routes) {
        if (route.segments.size() != segments.size())
            continue;
        QStringList found;
        int fixed = 0;
        bool ok = true;
        for (qsizetype i = 0; i < segments.size() && ok; ++i) {
            const QString &want = route.segments.at(i);
            if (want.startsWith(QLatin1Char('{'))) {
                ok = !segments.at(i).isEmpty();
                found << segments.at(i);
            } else {
                ok = want == segments.at(i);
                ++fixed;
            }
        }
        if (!ok)
            continue;
        if (route.method != method) {
            *other_method = true;
            continue;
        }
        // More fixed segments win: for "lists/shared-with-me" that pattern scores 2 and
        // "lists/{id}" scores 1. On a tie the route added first stays.
        if (fixed > best_fixed) {
            best = &route;
            best_fixed = fixed;
            best_params = found;
        }
    }
    if (best)
        *params = best_params;
    return best;
}

namespace {

// Returns nonzero when the response was queued; handle passes the result on, and zero makes the
// library drop the connection. The body is copied, so the caller's may go away at once.
int queue_plain(MHD_Connection *connection, int status, const QByteArray &body, bool close)
{
    MHD_Response *response = MHD_create_response_from_buffer(
        size_t(body.size()), const_cast<char *>(body.constData()), MHD_RESPMEM_MUST_COPY);
    if (!body.isEmpty())
        MHD_add_response_header(response, "Content-Type", "application/json");
    if (close)
        MHD_add_response_header(response, "Connection", "close");
    const MHD_Result result = MHD_queue_response(connection, unsigned(status), response);
    MHD_destroy_response(response);
    return result == MHD_YES;
}

}  // namespace

// Returns nonzero to go on and 0 to drop the connection. The context pointer is null only on the
// first call for a request, when the headers are known but no body has been delivered.
int HttpFrontend::handle(MHD_Connection *connection, const char *url, const char *method,
                         const char *upload_data, size_t *upload_size, void **context)
{
    auto *pending = static_cast<Pending *>(*context);
    if (!pending) {
        pending = new Pending;
        *context = pending;
        pending->started_ms = now_ms();
        HttpRequest &request = pending->request;
        request.method = QByteArray(method);
        MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_header, &request.headers);
        if (const MHD_ConnectionInfo *info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
            char text[INET6_ADDRSTRLEN] = {};
            const sockaddr *address = info->client_addr;
            if (address->sa_family == AF_INET)
                inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, text,
                          sizeof text);
            else if (address->sa_family == AF_INET6)
                inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr,
                          text, sizeof text);
            request.peer = QString::fromLatin1(text);
        }
        // Answers at once without a worker. Setting answered makes later calls for this request
        // return early and lets completed report the refusal.
        const auto refuse = [&](int status, const char *why) {
            pending->response = HttpResponse::detail(status, QString::fromLatin1(why));
            pending->answered = true;
            return queue_plain(connection, status, pending->response.body, true);
        };
        const QByteArray raw(url);
        // Measures the path as it was received, with its escapes; the query is not part of it.
        if (raw.size() > _limits.max_url)
            return refuse(414, "URI Too Long");
        // A request framed two ways is read differently by a proxy and by us: refuse it.
        if (request.headers.contains("content-length") &&
            request.headers.contains("transfer-encoding"))
            return refuse(400, "Bad Request");
        if (!raw.startsWith('/'))
            return refuse(400, "Bad Request");
        QStringList segments;
        const QList<QByteArray> parts = raw.split('/');
        for (const QByteArray &part : parts) {
            if (part.isEmpty())
                continue;
            // Split first, decoded afterwards, so "a%2Fb" stays one segment with a slash in it.
            // The tests come after the decoding and therefore also catch "%2e%2e".
            const QString segment = QString::fromUtf8(QByteArray::fromPercentEncoding(part));
            if (has_control(segment) || segment == QLatin1String(".") ||
                segment == QLatin1String(".."))
                return refuse(400, "Bad Request");
            segments << segment;
        }
        // Rebuilt from the decoded segments, so "/a//b/" becomes "/a/b". An escaped slash looks
        // like a separator here, which is why the route is matched on the segments and not on this
        // text.
        request.path = QLatin1Char('/') + segments.join(QLatin1Char('/'));
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collect_argument,
                                  &request.query);
        for (auto it = request.query.cbegin(); it != request.query.cend(); ++it) {
            if (has_control(it.key()) || has_control(it.value()))
                return refuse(400, "Bad Request");
        }
        bool other_method = false;
        pending->route = _match(request.method, segments, &request.params, &other_method);
        if (!pending->route)
            return other_method ? refuse(405, "Method Not Allowed") : refuse(404, "Not Found");
        request.route = pending->route->pattern;
        pending->body_limit = pending->route->body_limit;
        if (request.headers.contains("content-length")) {
            bool ok = false;
            // A repeated length header was joined by collect_header, and a text such as "5, 5" is
            // not a number, so it is refused here.
            const qint64 length = request.headers.value("content-length").trimmed().toLongLong(&ok);
            if (!ok || length < 0)
                return refuse(400, "Bad Request");
            // Refused before a byte of it is read; the connection closes after the answer.
            if (length > pending->body_limit)
                return refuse(413, "Payload Too Large");
        }
        return 1;
    }
    if (pending->answered)
        return 1;
    if (*upload_size) {
        // Needed besides the check of the announced length, since a chunked body announces none.
        if (pending->request.body.size() + qint64(*upload_size) > pending->body_limit)
            return 0;  // a chunked body over the limit: the connection is dropped
        // Setting the size to zero afterwards tells the library that the whole piece was used.
        pending->request.body.append(upload_data, qsizetype(*upload_size));
        *upload_size = 0;
        return 1;
    }
    if (!pending->dispatched) {
        // Reached when the body is complete. The connection is suspended before the job is posted,
        // because a fast worker could otherwise resume it first. The flag sends the call that
        // follows the resume on to _answer.
        pending->dispatched = true;
        MHD_suspend_connection(connection);
        ++_in_flight;
        _post([this, pending, connection] {
            try {
                pending->response = pending->route->handler(pending->request);
            } catch (const std::exception &error) {
                qWarning("Fejl i %s %s: %s", pending->request.method.constData(),
                         qUtf8Printable(pending->request.route), error.what());
                pending->response = HttpResponse::detail(500, QStringLiteral("Internal error"));
            }
            // The response must be finished before this line: once resumed, the polling thread may
            // send it and delete pending, so the job does not touch pending again.
            MHD_resume_connection(connection);
            --_in_flight;
        });
        return 1;
    }
    return _answer(connection, pending);
}

// Runs on the polling thread after the handler. For a stream the response's body is the first
// event, and the listener is owned by the hub, so the raw pointer given to the library stays valid
// until on_stream_freed.
int HttpFrontend::_answer(MHD_Connection *connection, Pending *pending)
{
    pending->answered = true;
    HttpResponse &answer = pending->response;
    MHD_Response *response = nullptr;
    int status = answer.status;
    if (!answer.stream_topic.isEmpty()) {
        const auto listener =
            _hub.attach(answer.stream_topic, pending->request.peer, connection, answer.body);
        if (!listener) {
            answer = HttpResponse::detail(429, QStringLiteral("Too Many Requests"));
            answer.add_header("Retry-After", "30");
            status = 429;
        } else {
            response = MHD_create_response_from_callback(
                MHD_SIZE_UNKNOWN, 16 * 1024, &EventHub::read, listener.get(), &on_stream_freed);
            MHD_add_response_header(response, "Content-Type", "text/event-stream");
            MHD_add_response_header(response, "Cache-Control", "no-store");
            MHD_add_response_header(response, "X-Accel-Buffering", "no");
        }
    }
    // Covers ordinary answers and also a stream the hub refused, whose answer has been replaced by
    // the 429.
    if (!response) {
        response = MHD_create_response_from_buffer(size_t(answer.body.size()),
                                                   const_cast<char *>(answer.body.constData()),
                                                   MHD_RESPMEM_MUST_COPY);
        if (!answer.body.isEmpty())
            MHD_add_response_header(response, "Content-Type", answer.content_type.constData());
        MHD_add_response_header(response, "Cache-Control", "no-store");
        MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
        if (_limits.close_connections)
            MHD_add_response_header(response, "Connection", "close");
    }
    for (const auto &[name, value] : std::as_const(answer.headers))
        MHD_add_response_header(response, name.constData(), value.constData());
    const MHD_Result result = MHD_queue_response(connection, unsigned(status), response);
    // Gives up only this function's reference; a queued response lives on until the library has
    // sent it.
    MHD_destroy_response(response);
    return result == MHD_YES;
}

// The end of every request, also when the client disappeared. The context is null if handle never
// ran for it. A request dropped while its body was still arriving is not reported to on_answer,
// and the body is cleared first so that the callback never receives it.
void HttpFrontend::completed(void *context)
{
    auto *pending = static_cast<Pending *>(context);
    if (!pending)
        return;
    if (on_answer && (pending->answered || pending->dispatched)) {
        pending->request.body.clear();
        on_answer(pending->request, pending->response, now_ms() - pending->started_ms);
    }
    delete pending;
}

void HttpFrontend::_post(std::function<void()> job)
{
    {
        std::lock_guard lock(_queue_mutex);
        _queue.push_back(std::move(job));
    }
    _queue_wake.notify_one();
}

void HttpFrontend::_work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(_queue_mutex);
            _queue_wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            // Leaves only when the queue is empty, so jobs already posted still run after stop has
            // been asked for and their suspended connections are resumed.
            if (_queue.empty())
                return;
            job = std::move(_queue.front());
            _queue.pop_front();
        }
        job();
    }
}

// Takes a numeric IPv4 or IPv6 address and looks up no names. On failure it fills in error,
// returns false and leaves no socket open.
bool HttpFrontend::start(const QString &host, quint16 port, QString *error)
{
    sockaddr_storage address{};
    socklen_t length = 0;
    const QByteArray host_text = host.toLatin1();
    bool v6 = false;
    auto *v4_address = reinterpret_cast<sockaddr_in *>(&address);
    auto *v6_address = reinterpret_cast<sockaddr_in6 *>(&address);
    if (inet_pton(AF_INET, host_text.constData(), &v4_address->sin_addr) == 1) {
        v4_address->sin_family = AF_INET;
        v4_address->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, host_text.constData(), &v6_address->sin6_addr) == 1) {
        v6 = true;
        v6_address->sin6_family = AF_INET6;
        v6_address->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        *error = QStringLiteral("not an IP address: %1").arg(host);
        return false;
    }
    _socket = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (_socket < 0 || ::bind(_socket, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(_socket, 256) != 0) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(host)
                     .arg(port)
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        // Closed only after the message is built, since closing may overwrite errno.
        if (_socket >= 0)
            ::close(_socket);
        _socket = -1;
        return false;
    }
    length = sizeof address;
    // Asks for the port actually bound: with port 0 the system picks a free one, and _port must
    // hold that number.
    getsockname(_socket, reinterpret_cast<sockaddr *>(&address), &length);
    _port = ntohs(v6 ? v6_address->sin6_port : v4_address->sin_port);

    // The workers run before the daemon starts, so the first request already finds one; a setting
    // below 1 still gives one worker. If the daemon then fails, stop joins them and closes the
    // socket.
    for (int i = 0; i < std::max(1, _limits.workers); ++i)
        _workers.emplace_back([this] { _work(); });

    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    if (v6)
        flags |= MHD_USE_IPv6;
    _daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &on_request, this, MHD_OPTION_LISTEN_SOCKET, _socket,
        MHD_OPTION_CONNECTION_LIMIT, _limits.connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        _limits.per_address, MHD_OPTION_CONNECTION_TIMEOUT, _limits.idle_seconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, _limits.connection_memory, MHD_OPTION_NOTIFY_COMPLETED,
        &on_completed, this, MHD_OPTION_UNESCAPE_CALLBACK, &keep_escaped, nullptr,
        MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_EXTERNAL_LOGGER, &quiet_logger, nullptr,
        MHD_OPTION_END);
    if (!_daemon) {
        *error = QStringLiteral("the HTTP library did not start");
        stop();
        return false;
    }
    return true;
}

// Can be called again, as the destructor does, because each part is skipped once it is gone. The
// order matters: new connections end first, then the streams are closed, then the workers finish
// their queue, and the daemon goes last because the jobs still resume connections that belong to
// it.
void HttpFrontend::stop()
{
    if (_daemon)
        MHD_quiesce_daemon(_daemon);
    _hub.close_all();
    {
        std::lock_guard lock(_queue_mutex);
        _stopping = true;
    }
    _queue_wake.notify_all();
    for (std::thread &worker : _workers)
        worker.join();
    _workers.clear();
    if (_daemon) {
        MHD_stop_daemon(_daemon);
        _daemon = nullptr;
    }
    if (_socket >= 0) {
        ::close(_socket);
        _socket = -1;
    }
}
