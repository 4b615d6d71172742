// The online service under many players, on loopback.
//
//   bench_server_load [PLAYERS] [SONGS] [STEADY_SECONDS] [VIEWERS]
//       default 200 players with 5,000 songs each, 60 s of steady rhythm, 500 live viewers
//
// Starts the built quavera-server with a data folder of its own, signs the players up, lets
// each do its first synchronisation (a push of its whole catalogue and a pull; two players in
// three share half their songs with another, as DJs of one club do), then the player's rhythm
// compressed in time: a push a while after a change and now and then a push and a pull, all
// players at once from a pool of client threads. Then one evening's live post reaches the
// viewers of its page. Prints per route the server's own time (from its log: p50, p95, max in
// ms) and the client's wait, the server's CPU seconds and its peak memory, and how long the
// live post took to reach the last viewer.
#include "support/real_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>

using fixtures::RawAnswer;
using fixtures::RealService;

namespace {

// Collects durations in milliseconds under a label. Client threads add concurrently, so add()
// takes the mutex; the reports at the end of main() read by_route without it, which holds only
// because every pool has been joined by then.
struct Timings {
    std::mutex mutex;
    std::map<QString, std::vector<double>> by_route;
    void add(const QString &route, double ms)
    {
        std::lock_guard lock(mutex);
        by_route[route].push_back(ms);
    }
};

// Takes its values by copy because it sorts them, which leaves the caller's samples in the order
// they arrived. An empty list gives "-", so the index arithmetic below can count on at least one
// value.
QString figures(std::vector<double> values)
{
    if (values.empty())
        return QStringLiteral("-");
    std::sort(values.begin(), values.end());
    // The index is rounded down, with no interpolation: for 10 values p95 is 0.95 * 9 = 8.55, so
    // index 8, the ninth smallest.
    const auto at = [&](double q) { return values[size_t(q * double(values.size() - 1))]; };
    return QStringLiteral("n=%1 p50=%2 p95=%3 max=%4")
        .arg(values.size())
        .arg(at(0.5), 0, 'f', 0)
        .arg(at(0.95), 0, 'f', 0)
        .arg(values.back(), 0, 'f', 0);
}

// Builds one player's whole push body. The result depends only on the arguments, and between
// rounds only the status of the playlist entries changes: round 0 leaves all of them pending,
// round 3 marks the first three as played.
QJsonObject catalogue(int player, int songs, int round)
{
    QJsonArray list;
    QJsonArray entries;
    for (int i = 0; i < songs; ++i) {
        // The first half of the catalogue is the club's (the same recordings as the
        // neighbouring player's), the rest the player's own.
        const bool shared = i < songs / 2 && player % 3 != 0;
        // The owner goes into the title and the mbid, so equal owners make equal songs. Players 4
        // and 5 both get owner 2 for their first half, while player 3 keeps owner 3 throughout.
        // The local_id below always carries the player's own number, so shared songs still differ
        // in it.
        const int owner = shared ? player / 2 : player;
        list.append(QJsonObject{
            {"local_id", QStringLiteral("p%1-s%2").arg(player).arg(i)},
            {"title", QStringLiteral("Song %1 of %2").arg(i).arg(owner)},
            {"artist", QStringLiteral("Artist %1").arg(i % 300)},
            {"album", QStringLiteral("Album %1").arg(i % 40)},
            {"bpm", 90 + i % 60},
            {"duration_sec", 150 + i % 120},
            {"mbid", i % 4 == 0 ? QStringLiteral("mbid-%1-%2").arg(owner).arg(i) : QString()},
            {"acoustid", QString()}});
        // The playlist holds at most the first 40 songs. Each entry's song_local_id must be built
        // exactly as in the song list above, or it would point at no song of this body.
        if (i < 40)
            entries.append(
                QJsonObject{{"song_local_id", QStringLiteral("p%1-s%2").arg(player).arg(i)},
                            {"song_title", QStringLiteral("Song %1").arg(i)},
                            {"song_artist", QStringLiteral("Artist %1").arg(i % 300)},
                            {"position", i + 1},
                            {"status", i < round ? "played" : "pending"},
                            {"is_workshop", false},
                            {"dance_override", ""}});
    }
    QJsonArray tags;
    // Tags the first half of the songs. They refer to dances by name, so the modulus must not
    // exceed the number of dances built below: song 250 gets "Dance 50".
    for (int i = 0; i < songs / 2; ++i)
        tags.append(QJsonObject{{"song_local_id", QStringLiteral("p%1-s%2").arg(player).arg(i)},
                                {"dance_name", QStringLiteral("Dance %1").arg(i % 200)},
                                {"level_name", ""},
                                {"dance_order", 1}});
    QJsonArray dances;
    for (int i = 0; i < 200; ++i)
        dances.append(QJsonObject{{"name", QStringLiteral("Dance %1").arg(i)},
                                  {"level_name", ""},
                                  {"choreographer", QStringLiteral("C %1").arg(i % 17)},
                                  {"video_url", ""},
                                  {"stepsheet_url", ""},
                                  {"notes", ""}});
    return QJsonObject{
        {"songs", list},
        {"dances", dances},
        {"song_dances", tags},
        {"song_alts", QJsonArray()},
        {"playlists", QJsonArray{QJsonObject{{"local_id", QStringLiteral("p%1-list").arg(player)},
                                             {"name", "Fredag"},
                                             {"songs", entries}}}},
        {"deleted_playlists", QJsonArray()}};
}

// User plus system time the process has used since it started. Callers subtract two readings to
// get the cost of a phase. An unreadable /proc entry counts as 0.
double cpu_seconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The process name stands in parentheses and may itself contain spaces, so the fields are
    // counted from the last ')'. Index 0 is then field 3 of the line, which puts field 14 at index
    // 11.
    const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) /
           double(sysconf(_SC_CLK_TCK));
}

// Reads the high-water mark of resident memory as text with its unit, or "?" if it cannot be had.
// The process must still be running, as its /proc entry goes away with it.
QByteArray peak_memory(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return "?";
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).simplified();
    }
    return "?";
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int players = args.value(1, QStringLiteral("200")).toInt();
    const int songs = args.value(2, QStringLiteral("5000")).toInt();
    const int steady_seconds = args.value(3, QStringLiteral("60")).toInt();
    const int viewers = args.value(4, QStringLiteral("500")).toInt();
    const int clients = 8;

    RealService service(
        QStringLiteral(QUAVERA_BINARY_DIR "/quavera-server"),
        {{QStringLiteral("LIVE_VIEWERS_PER_LIST"), QString::number(viewers + 10)},
         {QStringLiteral("LIVE_VIEWERS_PER_ADDRESS"), QString::number(viewers + 10)},
         {QStringLiteral("LIVE_VIEWERS"), QString::number(viewers + 10)},
         {QStringLiteral("CONNECTIONS"), QString::number(viewers + 200)}});
    if (!service.started()) {
        std::fprintf(stderr, "server did not start: %s\n", qPrintable(service.error()));
        return 1;
    }
    const qint64 pid = service.process().processId();
    Timings client;
    std::printf("players %d, songs %d, steady %d s, viewers %d\n", players, songs, steady_seconds,
                viewers);

    // Sign-ups and log-ins cost an argon2id hash each, one per core at a time.
    QElapsedTimer phase;
    phase.start();
    // Sized before the threads start, so each writes its own element without a lock; growing the
    // vector meanwhile would move the elements under them.
    std::vector<QString> tokens(static_cast<size_t>(players));
    {
        // The shared counter hands each player number to exactly one thread. A thread takes the
        // next number when it is done with the last, so a slow request does not hold up the
        // others' share.
        std::atomic<int> next{0};
        std::vector<std::thread> pool;
        for (int c = 0; c < clients; ++c) {
            pool.emplace_back([&] {
                for (int p = next++; p < players; p = next++)
                    tokens[size_t(p)] = service.add_account(
                        QStringLiteral("dj%1").arg(p), QStringLiteral("password-%1").arg(p),
                        QStringLiteral("dj%1@example.org").arg(p));
            });
        }
        for (std::thread &t : pool)
            t.join();
    }
    std::printf("sign-up and log-in of %d players: %.1f s\n", players, phase.elapsed() / 1000.0);

    // Runs one request and files its wall time under a phase label, not the URL. Answers other
    // than 200 are reported on stderr but still counted in the figures. It is called from several
    // threads at once and relies on the lock in Timings::add().
    const auto timed = [&](const QString &route, auto call) {
        QElapsedTimer t;
        t.start();
        const RawAnswer answer = call();
        client.add(route, double(t.nsecsElapsed()) / 1e6);
        if (answer.status != 200)
            std::fprintf(stderr, "%s: %d %s\n", qPrintable(route), answer.status,
                         answer.body.left(200).constData());
        return answer;
    };
    // Built before the clock restarts, so that making the JSON does not count towards the first
    // synchronisation. All bodies are held in memory together.
    std::vector<QByteArray> bodies(static_cast<size_t>(players));
    for (int p = 0; p < players; ++p)
        bodies[size_t(p)] = QJsonDocument(catalogue(p, songs, 0)).toJson(QJsonDocument::Compact);
    std::printf("push body: %.1f MB\n", double(bodies.front().size()) / 1e6);

    // Read after the sign-ups, which keeps their hashing out of the CPU figure for the first
    // synchronisation.
    const double cpu_before = cpu_seconds(pid);
    phase.restart();
    {
        std::atomic<int> next{0};
        std::vector<std::thread> pool;
        for (int c = 0; c < clients; ++c) {
            pool.emplace_back([&] {
                // One thread does both requests for a player in turn, so each first pull comes
                // after that player's own push.
                for (int p = next++; p < players; p = next++) {
                    timed("first push", [&] {
                        return service.call("POST", "/sync/push", tokens[size_t(p)],
                                            bodies[size_t(p)]);
                    });
                    timed("first pull",
                          [&] { return service.call("GET", "/sync/pull", tokens[size_t(p)]); });
                }
            });
        }
        for (std::thread &t : pool)
            t.join();
    }
    std::printf("first sync of all players: %.1f s, server CPU %.1f s\n", phase.elapsed() / 1000.0,
                cpu_seconds(pid) - cpu_before);

    // The rhythm, compressed: a push after a change (every ~20 s a player) and a push and a
    // pull (every ~60 s), spread over the players.
    const double steady_cpu = cpu_seconds(pid);
    phase.restart();
    {
        std::atomic<bool> stop{false};
        std::vector<std::thread> pool;
        for (int c = 0; c < clients; ++c) {
            pool.emplace_back([&, c] {
                // A fixed seed per thread (1 to 8) repeats the same choices of players on each
                // run; how far a thread gets in its sequence depends on timing. The thread number
                // is captured by value because the loop variable changes while threads start.
                std::mt19937 random(unsigned(c + 1));
                int round = 1;
                // The flag is looked at only between rounds, so a thread finishes its requests and
                // its pause first. The phase therefore runs somewhat past steady_seconds, and the
                // report divides by the measured time.
                while (!stop) {
                    const int p = int(random() % unsigned(players));
                    // Each thread counts its own rounds: 1 to 39, then 0, which sets every entry
                    // back to pending. The body is built outside timed(), so its cost is not part
                    // of the client's wait.
                    const QByteArray body = QJsonDocument(catalogue(p, songs, round++ % 40))
                                                .toJson(QJsonDocument::Compact);
                    timed("steady push", [&] {
                        return service.call("POST", "/sync/push", tokens[size_t(p)], body);
                    });
                    if (random() % 3 == 0)
                        timed("steady pull",
                              [&] { return service.call("GET", "/sync/pull", tokens[size_t(p)]); });
                    // 200 players, a push each ~20 s: ~10 a second over the clients.
                    QThread::msleep(unsigned(clients * 1000 * 20 / std::max(1, players)));
                }
            });
        }
        QThread::sleep(unsigned(steady_seconds));
        stop = true;
        for (std::thread &t : pool)
            t.join();
    }
    // 30 CPU seconds over 60 s print as 50%; a server busy on several cores can exceed 100%.
    std::printf("steady rhythm: %.1f s, server CPU %.1f s (%.0f%% of one core)\n",
                phase.elapsed() / 1000.0, cpu_seconds(pid) - steady_cpu,
                100.0 * (cpu_seconds(pid) - steady_cpu) / (phase.elapsed() / 1000.0));

    // The live page's fan-out.
    const RawAnswer list = service.call("GET", "/sync/pull", tokens[0]);
    // The live route needs the server's id for the list, which the pull supplies. This depends on
    // player 0 having pushed the playlist in the first synchronisation.
    const QString list_id =
        list.object().value("my_playlists").toArray().first()["server_id"].toString();
    const QByteArray live =
        R"({"songs":[{"title":"A","artist":"B","status":"playing",)"
        R"("position":1,"dance":"Cha Cha","duration":180,"is_workshop":false}]})";
    const RawAnswer posted =
        service.call("POST", QStringLiteral("/live/%1/status").arg(list_id), tokens[0], live);
    // Only the path of the returned address is used; the viewers connect to the loopback port
    // directly.
    const QString path = QUrl(posted.object().value("live_url").toString()).path();
    std::vector<std::unique_ptr<QTcpSocket>> streams;
    std::vector<QByteArray> received(static_cast<size_t>(viewers));
    for (int v = 0; v < viewers; ++v) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QStringLiteral("127.0.0.1"), service.port());
        socket->waitForConnected(5000);
        socket->write("GET " + path.toUtf8() + "/events HTTP/1.1\r\nHost: x\r\n\r\n");
        streams.push_back(std::move(socket));
    }
    // Drains every socket into its viewer's buffer and counts the viewers whose buffer contains
    // the mark. Searching everything received so far finds a mark that was split between two
    // reads. As old data stays, each stage needs a mark that no earlier post contained.
    const auto all_have = [&](const QByteArray &mark) {
        int have = 0;
        for (int v = 0; v < viewers; ++v) {
            received[size_t(v)] += streams[size_t(v)]->readAll();
            have += received[size_t(v)].contains(mark);
        }
        return have;
    };
    QElapsedTimer wait;
    wait.start();
    // No event loop is running here, so the sockets send and receive only while events are
    // processed by hand. The wait ends after 30 s even if some viewers got nothing.
    while (all_have("Cha Cha") < viewers && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Viewers that have the first state become the target for the second post, so one that never
    // connected does not hold the measurement until its time limit.
    const int connected = all_have("Cha Cha");
    const QByteArray changed =
        R"({"songs":[{"title":"A","artist":"B","status":"played",)"
        R"("position":1,"dance":"Cha Cha","duration":180,"is_workshop":false},)"
        R"({"title":"C","artist":"D","status":"playing","position":2,)"
        R"("dance":"Fan-out Waltz","duration":180,"is_workshop":false}]})";
    QElapsedTimer fan_out;
    // Started before the post, so the figure includes the request itself as well as the delivery
    // to the viewers.
    fan_out.start();
    service.call("POST", QStringLiteral("/live/%1/status").arg(list_id), tokens[0], changed);
    int reached = 0;
    while ((reached = all_have("Fan-out Waltz")) < connected && fan_out.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    std::printf("live fan-out: %d of %d viewers connected; a post reached %d of them in %lld ms\n",
                connected, viewers, reached, fan_out.elapsed());
    streams.clear();

    // Has to come before stop(), while the process still has its /proc entry.
    const QByteArray peak = peak_memory(pid);
    service.stop();
    // The server's own time per route, from its log lines.
    Timings server;
    // Captures method, route, a number and the milliseconds. A line such as "T GET /sync/pull 200
    // 12ms" is filed as 12 under "GET /sync/pull"; lines of another shape are skipped.
    static const QRegularExpression line(
        QStringLiteral("^\\S+ (GET|POST|PUT|PATCH|DELETE) (\\S+) (\\d+) (\\d+)ms"));
    const QList<QByteArray> log = service.log().split('\n');
    for (const QByteArray &text : log) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(text));
        if (match.hasMatch())
            server.add(match.captured(1) + ' ' + match.captured(2), match.captured(4).toDouble());
    }
    std::printf("\nserver time per route (ms, from its log; pushes of the first sync first):\n");
    for (const auto &[route, values] : server.by_route)
        std::printf("  %-36s %s\n", qPrintable(route), qPrintable(figures(values)));
    std::printf("client wait per phase (ms, with the queue behind other players' writes):\n");
    for (const auto &[route, values] : client.by_route)
        std::printf("  %-36s %s\n", qPrintable(route), qPrintable(figures(values)));
    std::printf("server peak memory: %s\n", peak.constData());
    return 0;
}
