// The dancers' page while an evening runs: LISTENERS (200) connections to "/events" held by a
// second process of this program, ADVANCES (20) songs ended one after the other (each ends
// after 2 s; the next starts by itself after a 1 s wait), and between them search keystrokes in
// a library panel of 20,000 songs. The window's thread runs a 5 ms probe timer throughout.
//
// Prints: how late the probe fired (longest, 99th percentile), how long the end of a song
// took on the window's thread (the controller's advance, the floor's look and the write to
// every listener), a search keystroke (filter and repaint), how long after its publication
// each update reached the last listener, and the memory of the serving process with and
// without the listeners.
//
// Usage: QT_QPA_PLATFORM=offscreen bench_floor_page [LISTENERS] [ADVANCES]
//        bench_floor_page listen PORT LISTENERS SECONDS     (the listeners' side)
#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/floor_page.h"
#include "event/floor_state.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "library_db.h"
#include "player/player.h"
#include "player/simulated_backend.h"
#include "ui/draggable_library_list.h"
#include "ui/library_panel.h"
#include "ui/themes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// One clock for both processes: the machine's monotonic clock.
qint64 now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long rss_kb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

void wait_ms(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min(values.size() - 1, static_cast<size_t>(p * values.size())));
}

// --- The listeners' side -------------------------------------------------------------------

int listen(quint16 port, int count, int seconds)
{
    // For each dance that came on: how many listeners saw it, and the last one's arrival.
    std::map<QString, std::pair<int, qint64>> arrivals;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    std::vector<QByteArray> buffers(count);
    std::vector<QString> last_dance(count);
    int connected = 0;
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket *s = socket.get();
        QObject::connect(s, &QTcpSocket::connected, [s, &connected] {
            ++connected;
            s->write("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        });
        QObject::connect(s, &QTcpSocket::readyRead, [s, i, &buffers, &last_dance, &arrivals] {
            const qint64 at = now_us();
            buffers[i] += s->readAll();
            qsizetype end;
            while ((end = buffers[i].indexOf("\n\n")) >= 0) {
                const QByteArray frame = buffers[i].left(end);
                buffers[i].remove(0, end + 2);
                const qsizetype data = frame.indexOf("data: ");
                if (data < 0)
                    continue;
                const QJsonObject state = QJsonDocument::fromJson(frame.mid(data + 6)).object();
                const QString dance = state.value(QStringLiteral("now"))
                                          .toObject()
                                          .value(QStringLiteral("dance"))
                                          .toString();
                if (dance.isEmpty() || dance == last_dance[i])
                    continue;
                last_dance[i] = dance;
                auto &entry = arrivals[dance];
                ++entry.first;
                entry.second = std::max(entry.second, at);
            }
        });
        // Each phone from an address of its own (all of 127/8 is this machine), as in a hall;
        // the page gives one address only a few connections.
        s->bind(QHostAddress(QStringLiteral("127.0.%1.%2").arg(1 + i / 200).arg(1 + i % 200)));
        s->connectToHost(QHostAddress::LocalHost, port);
        sockets.push_back(std::move(socket));
    }
    wait_ms(seconds * 1000);
    std::printf("connected %d\n", connected);
    for (const auto &[dance, entry] : arrivals)
        std::printf("arrival %s %d %lld\n", qPrintable(dance), entry.first,
                    static_cast<long long>(entry.second));
    std::fflush(stdout);
    return 0;
}

// --- The serving side ----------------------------------------------------------------------

QList<SongRecord> evening(int count)
{
    QList<SongRecord> songs;
    for (int i = 0; i < count; ++i) {
        SongRecord song;
        song.id = QStringLiteral("song-%1").arg(i);
        song.title = QStringLiteral("Song %1").arg(i);
        song.artist = QStringLiteral("Band %1").arg(i % 7);
        song.duration_sec = 180;
        song.dances = {QStringLiteral("Dance %1").arg(i, 2, 10, QLatin1Char('0'))};
        song.dance_levels = {QStringLiteral("Beginner")};
        song.dance_choreographers = {QStringLiteral("Clara Reyes")};
        song.local_path = QStringLiteral("/music/%1.mp3").arg(i);
        songs << song;
    }
    return songs;
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc >= 5 && QByteArray(argv[1]) == "listen") {
        QCoreApplication app(argc, argv);
        return listen(static_cast<quint16>(QByteArray(argv[2]).toInt()),
                      QByteArray(argv[3]).toInt(), QByteArray(argv[4]).toInt());
    }
    QApplication app(argc, argv);
    const int listeners = argc > 1 ? QByteArray(argv[1]).toInt() : 200;
    const int advances = argc > 2 ? QByteArray(argv[2]).toInt() : 20;
    apply_theme(&app, true);

    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("local.db"));
    QList<SongRecord> stored = fixtures::make_library(1);
    fixtures::store_library(db, stored);

    LibraryPanel panel;
    panel.resize(900, 640);
    panel.show();
    panel.load_songs(fixtures::make_library(20000));
    QApplication::processEvents();

    PlaylistModel model;
    PlaylistStore store(&model, db);
    auto owned = std::make_unique<SimulatedBackend>();
    SimulatedBackend *backend = owned.get();
    Player player(std::move(owned));
    EventController controller(&player, &model, &store);
    SettingsValues settings;
    settings.after_song_mode = QStringLiteral("auto_play");
    settings.after_song_delay = 1;
    controller.apply_settings(settings);
    model.replace_entries(evening(advances + 2), {});

    FloorState floor(&controller, &model);
    // When each dance came on, as the page was told (before the write to the listeners).
    std::map<QString, qint64> published;
    QObject::connect(&floor, &FloorState::changed, [&] {
        if (floor.current() && !published.count(floor.current()->dance))
            published[floor.current()->dance] = now_us();
    });
    FloorPage page(&floor);
    settings.floor_page_enabled = true;
    settings.floor_page_port = 0;
    settings.floor_page_interface = QStringLiteral("127.0.0.1");
    page.apply_settings(settings);
    if (!page.is_serving()) {
        std::fprintf(stderr, "the page did not start\n");
        return 1;
    }
    const long rss_before = rss_kb();

    const int seconds = 3 + advances * 3 + 3;
    QProcess listener_process;
    listener_process.start(QCoreApplication::applicationFilePath(),
                           {QStringLiteral("listen"), QString::number(page.server().port()),
                            QString::number(listeners), QString::number(seconds)});
    QElapsedTimer waited;
    waited.start();
    while (page.server().listener_count() < listeners && waited.elapsed() < 20000)
        wait_ms(20);
    const long rss_with = rss_kb();
    std::printf("listeners %d of %d after %lld ms; memory %ld kB without, %ld kB with them "
                "(%.1f kB each)\n",
                page.server().listener_count(), listeners, static_cast<long long>(waited.elapsed()),
                rss_before, rss_with,
                listeners > 0 ? double(rss_with - rss_before) / listeners : 0.0);

    // The probe: a 5 ms timer, and how late each of its turns came.
    std::vector<double> late_ms;
    QElapsedTimer probe_clock;
    probe_clock.start();
    qint64 expected = 5;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = probe_clock.elapsed();
        late_ms.push_back(std::max<qint64>(0, now - expected));
        expected = now + 5;
    });
    probe.start();

    model.start_event();
    controller._toggle_play();
    std::vector<double> advance_ms;
    std::vector<double> search_ms;
    std::map<QString, std::vector<double>> search_by_text;
    const QStringList keys = {"c", "ch", "cha", "cha cha", "", "be", "beg", ""};
    for (int i = 0; i < advances; ++i) {
        wait_ms(2000);
        QElapsedTimer timer;
        timer.start();
        backend->simulate_event(BackendEvent::MediaEnded);
        QCoreApplication::sendPostedEvents();
        floor.update_now();
        advance_ms.push_back(timer.nsecsElapsed() / 1e6);
        // A keystroke in the library while the page streams.
        for (const QString &text : keys) {
            wait_ms(40);
            QElapsedTimer typed;
            typed.start();
            panel.search_field()->setText(text);
            panel.apply_search();
            panel.list()->viewport()->repaint();
            search_ms.push_back(typed.nsecsElapsed() / 1e6);
            search_by_text[text].push_back(search_ms.back());
        }
    }
    wait_ms(1500);
    probe.stop();
    listener_process.waitForFinished(seconds * 1000 + 20000);
    const QList<QByteArray> lines = listener_process.readAllStandardOutput().split('\n');

    std::vector<double> reach_ms;
    int complete = 0;
    int seen = 0;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.value(0) == "connected")
            std::printf("listener process: %s connected\n", parts.value(1).constData());
        if (parts.value(0) != "arrival" || parts.size() < 5)
            continue;
        const QString dance = QString::fromUtf8(parts.at(1) + ' ' + parts.at(2));
        const auto it = published.find(dance);
        if (it == published.end())
            continue;
        ++seen;
        if (parts.at(3).toInt() == listeners)
            ++complete;
        reach_ms.push_back((parts.at(4).toLongLong() - it->second) / 1000.0);
    }
    std::printf("window thread lateness: max %.1f ms, p99 %.1f ms over %zu turns\n",
                percentile(late_ms, 1.0), percentile(late_ms, 0.99), late_ms.size());
    std::printf("end of a song (advance + floor + %d writes): median %.2f ms, max %.2f ms\n",
                listeners, percentile(advance_ms, 0.5), percentile(advance_ms, 1.0));
    std::printf("search keystroke over 20000 songs: median %.2f ms, max %.2f ms\n",
                percentile(search_ms, 0.5), percentile(search_ms, 1.0));
    for (const auto &[text, times] : search_by_text)
        std::printf("  \"%s\": median %.2f ms, max %.2f ms\n", qPrintable(text),
                    percentile(times, 0.5), percentile(times, 1.0));
    std::printf("updates: %d dances, %d reached all %d listeners; publication to the last "
                "listener: median %.1f ms, max %.1f ms\n",
                seen, complete, listeners, percentile(reach_ms, 0.5), percentile(reach_ms, 1.0));
    std::printf("memory at the end: %ld kB\n", rss_kb());
    return 0;
}
