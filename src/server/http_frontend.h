#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct MHD_Daemon;
struct MHD_Connection;

// One request as a handler sees it: the body is complete, the path decoded, the header
// names in lower case. `params` holds the path's {placeholders} in order.
struct HttpRequest {
    QByteArray method;
    QString path;
    QString route;  // the pattern that matched, for the log
    QMap<QString, QString> query;
    QHash<QByteArray, QByteArray> headers;
    QByteArray body;
    QString peer;
    QStringList params;

    QByteArray header(const char *name) const { return headers.value(QByteArray(name)); }
};

// What a handler answers. A response with a `stream_topic` becomes an event stream that stays
// open and receives what EventHub::publish sends to that topic; `body` is its first event.
struct HttpResponse {
    int status = 200;
    QByteArray body;
    QByteArray content_type = QByteArrayLiteral("application/json");
    QList<QPair<QByteArray, QByteArray>> headers;
    QString stream_topic;
    QString user_id;  // for the log line only

    static HttpResponse json(int status, const QJsonValue &value);
    // {"detail": text}, the form the player shows on failures.
    static HttpResponse detail(int status, const QString &text);
    static HttpResponse text(int status, const QByteArray &body, const QByteArray &type);
    void add_header(const char *name, const QByteArray &value)
    {
        headers.append({QByteArray(name), value});
    }
};

using HttpHandler = std::function<HttpResponse(HttpRequest &)>;

// Event-stream listeners: each is a suspended connection that is resumed when its topic has
// news or a keep-alive is due, so many listeners need no thread each. Updates to one topic go
// out at most four times a second (the latest wins); a listener that does not read and has
// more than its share unsent is dropped.
class EventHub {
public:
    struct Limits {
        int total = 2000;
        int per_topic = 200;
        int per_address = 8;
        qsizetype max_unsent = 256 * 1024;
    };

    explicit EventHub(Limits limits);
    ~EventHub();

    // Queues data (an event's text without the framing) for every listener of the topic.
    void publish(const QString &topic, const QByteArray &data);
    int listener_count() const;

    // Used by the frontend.
    struct Listener;
    std::shared_ptr<Listener> attach(const QString &topic, const QString &peer,
                                     MHD_Connection *connection, const QByteArray &first);
    void detach(Listener *listener);
    void close_all();
    static ssize_t read(void *cls, uint64_t pos, char *buf, size_t max);

private:
    void _tick();
    void _append_locked(Listener &listener, const QByteArray &text);

    Limits _limits;
    mutable std::mutex _mutex;
    std::vector<std::shared_ptr<Listener>> _listeners;
    std::map<QString, QByteArray> _pending;  // topic -> latest unsent data
    std::condition_variable _wake;
    bool _stopping = false;
    std::thread _ticker;
};

// The service's HTTP side on libmicrohttpd: one polling thread takes connections, a complete
// request is suspended and handed to a worker thread (which owns its database connection),
// and resumed with the answer. Routes are matched by method and a path pattern with
// {placeholders}; each route has its own body limit, checked against Content-Length before a
// byte of the body is read.
class HttpFrontend {
public:
    struct Limits {
        unsigned connections = 1000;
        unsigned per_address = 16;  // 0: none (behind a proxy every client has its address)
        unsigned idle_seconds = 30;
        size_t connection_memory = 64 * 1024;  // bounds the headers
        int workers = 4;
        qsizetype max_url = 2048;
        // Behind a reverse proxy no connection is kept open after an answer, so none carries
        // one user's request after another's.
        bool close_connections = false;
    };

    HttpFrontend(Limits limits, EventHub::Limits hub_limits);
    ~HttpFrontend();

    void add(const char *method, const QString &pattern, qint64 body_limit, HttpHandler handler);

    // Listens on host:port (port 0 picks a free one); false with a message on failure.
    bool start(const QString &host, quint16 port, QString *error);
    quint16 port() const { return _port; }
    void stop();

    EventHub &hub() { return _hub; }

    // Called after every answer: request (body already dropped), status, bytes, milliseconds.
    std::function<void(const HttpRequest &, const HttpResponse &, qint64 ms)> on_answer;

    // Used by the C callbacks.
    struct Route {
        QByteArray method;
        QStringList segments;
        QString pattern;
        qint64 body_limit = 0;
        HttpHandler handler;
    };
    struct Pending;
    int handle(MHD_Connection *connection, const char *url, const char *method,
               const char *upload_data, size_t *upload_size, void **context);
    void completed(void *context);

private:
    const Route *_match(const QByteArray &method, const QStringList &segments, QStringList *params,
                        bool *other_method) const;
    void _post(std::function<void()> job);
    void _work();
    int _answer(MHD_Connection *connection, Pending *pending);

    Limits _limits;
    EventHub _hub;
    std::vector<Route> _routes;
    MHD_Daemon *_daemon = nullptr;
    quint16 _port = 0;
    int _socket = -1;

    std::mutex _queue_mutex;
    std::condition_variable _queue_wake;
    std::deque<std::function<void()>> _queue;
    std::vector<std::thread> _workers;
    bool _stopping = false;
    std::atomic<int> _in_flight{0};
};
