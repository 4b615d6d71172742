// Plays a song in the hall on real libVLC (its samples taken by a callback instead of a sound
// card) in the real window, and meanwhile runs what a first evening runs in the background: a
// first scan of a large folder and then a BPM run over it. Per phase it prints
//  - how late a 5 ms timer on the window's thread fired (the longest stall and the 99th
//    percentile): a late timer is a window that does not answer a click;
//  - the audio: blocks delivered, gaps (a block that reached the output after its play time
//    had passed, or a jump in the play times) and the smallest head start a block had.
// Usage: bench_gui_stall MUSIC_FOLDER SONG [BPM_SECONDS]
//        bench_gui_stall --fill SONGS SONG      the library written straight into the
//   database (SONGS songs with dances, no files to scan), then only the library's reloads
//   are measured: how long the window's thread stalls while a library that size is shown.
//   Run it in a throw-away HOME (bench/gui_stall/run.sh does), headless under xvfb-run or
//   QT_QPA_PLATFORM=offscreen.
#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/playlist_model.h"
#include "local/bpm_scan_worker.h"
#include "local/db/local_db.h"
#include "local/songs_ops.h"
#include "player/player.h"
#include "player/preview_player.h"
#include "player/simulated_backend.h"
#include "player/vlc_backend.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <vlc/vlc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

constexpr int RATE = 44100;
constexpr int PROBE_MS = 5;
// A block is late when it reaches the output this long after its play time: by then a sound
// card's buffer would have run dry.
constexpr int64_t LATE_US = 20000;

// Written by libVLC's output thread, read by the window's thread between phases.
struct AudioTally {
    std::mutex lock;
    long blocks = 0;
    long gaps = 0;
    int64_t min_lead_us = INT64_MAX;
    int64_t next_pts = -1;

    void reset()
    {
        std::lock_guard guard(lock);
        blocks = 0;
        gaps = 0;
        min_lead_us = INT64_MAX;
    }
} audio;

void on_samples(void *, const void *, unsigned count, int64_t pts)
{
    const int64_t lead = libvlc_delay(pts);
    const int64_t length = int64_t(count) * 1000000 / RATE;
    std::lock_guard guard(audio.lock);
    ++audio.blocks;
    audio.min_lead_us = std::min(audio.min_lead_us, lead);
    const bool jumped = audio.next_pts >= 0 && std::llabs(pts - audio.next_pts) > 2000;
    if (lead < -LATE_US || jumped)
        ++audio.gaps;
    audio.next_pts = pts + length;
}

struct StallProbe {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last_ns = 0;
    std::vector<double> late_ms;
    // When (s after the start) and how long each stall over 50 ms was.
    std::vector<std::pair<double, double>> stalls;

    StallProbe()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(PROBE_MS);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            const double late = std::max(0.0, (now - last_ns) / 1e6 - PROBE_MS);
            late_ms.push_back(late);
            if (late > 50)
                stalls.emplace_back(now / 1e9, late);
            last_ns = now;
        });
    }
    void start()
    {
        late_ms.clear();
        stalls.clear();
        clock.start();
        last_ns = 0;
        timer.start();
    }
};

void wait_ms(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

template <typename Done> bool wait_until(Done done, int limit_ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit_ms)
            return false;
        wait_ms(20);
    }
    return true;
}

void report(const char *phase, StallProbe &probe, qint64 ms)
{
    std::vector<double> late = probe.late_ms;
    std::sort(late.begin(), late.end());
    const double worst = late.empty() ? 0 : late.back();
    const double p99 = late.empty() ? 0 : late[size_t(0.99 * double(late.size() - 1))];
    const long over =
        long(std::count_if(late.begin(), late.end(), [](double v) { return v > 50; }));
    std::lock_guard guard(audio.lock);
    std::printf("%-22s %7.1f s  stall max %7.1f ms  p99 %5.1f ms  >50 ms: %3ld  audio blocks "
                "%6ld  gaps %ld  min lead %6.1f ms\n",
                phase, ms / 1000.0, worst, p99, over, audio.blocks, audio.gaps,
                audio.min_lead_us == INT64_MAX ? 0.0 : audio.min_lead_us / 1000.0);
    for (const auto &[at, late] : probe.stalls)
        std::printf("    stall of %.1f ms at %.1f s\n", late, at);
    std::fflush(stdout);
}

// SONGS songs by 1,500 artists, each with one or two of 300 dances, in one transaction.
void fill_library(const QString &db_path, int songs)
{
    init_db(db_path);
    auto db = get_db(db_path);
    DbStatement song = db.prepare(QStringLiteral("INSERT INTO songs (id, title, artist, album, "
                                                 "bpm, duration_sec) VALUES (?, ?, ?, ?, ?, ?)"));
    DbStatement file = db.prepare(QStringLiteral(
        "INSERT INTO files (id, song_id, local_path, file_format) VALUES (?, ?, ?, 'mp3')"));
    DbStatement dance = db.prepare(
        QStringLiteral("INSERT INTO dances (name, choreographer, name_key) VALUES (?, ?, ?)"));
    DbStatement link = db.prepare(QStringLiteral(
        "INSERT INTO song_dances (id, song_id, dance_id, dance_order) VALUES (?, ?, ?, ?)"));
    const auto run = [](DbStatement &statement, const QVariantList &values) {
        statement.reset();
        statement.bind_all(values);
        statement.step();
    };
    std::vector<qint64> dances;
    for (int d = 0; d < 300; ++d) {
        run(dance,
            {QStringLiteral("Dance %1").arg(d), QStringLiteral("Choreographer %1").arg(d % 40),
             QStringLiteral("dance %1").arg(d)});
        dances.push_back(db.last_insert_id());
    }
    for (int i = 0; i < songs; ++i) {
        const QString id = new_uuid();
        run(song, {id, QStringLiteral("Title %1").arg(i), QStringLiteral("Artist %1").arg(i % 1500),
                   QStringLiteral("Album %1").arg(i % 900), 90 + i % 60, 120 + i % 200});
        run(file,
            {new_uuid(), id, QStringLiteral("/music/artist%1/track%2.mp3").arg(i % 1500).arg(i)});
        run(link, {new_uuid(), id, dances[size_t(i) % dances.size()], 1});
        if (i % 3 == 0)
            run(link, {new_uuid(), id, dances[size_t(i * 7 + 1) % dances.size()], 2});
    }
    db.commit();
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_gui_stall MUSIC_FOLDER SONG [BPM_SECONDS]\n");
        return 2;
    }
    const bool fill = qstrcmp(argv[1], "--fill") == 0;
    if (fill && argc < 4) {
        std::fprintf(stderr, "usage: bench_gui_stall --fill SONGS SONG\n");
        return 2;
    }
    const QString music =
        fill ? QString() : QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString song_path =
        QFileInfo(QString::fromLocal8Bit(argv[fill ? 3 : 2])).absoluteFilePath();
    const int bpm_seconds = !fill && argc > 3 ? std::atoi(argv[3]) : 60;
    if (fill)
        fill_library(DB_PATH(), std::atoi(argv[2]));

    std::unique_ptr<VlcBackend> backend = VlcBackend::create({});
    if (!backend) {
        std::fprintf(stderr, "libVLC did not start\n");
        return 1;
    }
    libvlc_audio_set_callbacks(backend->media_player(), &on_samples, nullptr, nullptr, nullptr,
                               nullptr, nullptr);
    libvlc_audio_set_format(backend->media_player(), "S16N", RATE, 2);

    const QString db = DB_PATH();
    SettingsValues settings;
    MainWindowParts parts = MainWindowParts::create(settings, db, true);
    delete parts.controller;
    delete parts.player;
    parts.player = new Player(std::move(backend));
    parts.controller = new EventController(parts.player, parts.playlist, parts.playlist_store);
    MainWindow window(settings, std::move(parts));
    window.resize(1366, 768);
    window.show();
    wait_ms(2000);

    StallProbe probe;
    if (std::getenv("BENCH_STATUS"))
        QObject::connect(window.status_messages(), &StatusMessages::text_changed,
                         [&](const QString &text) {
                             std::printf("    [%.1f s] status: %s\n",
                                         probe.clock.nsecsElapsed() / 1e9, qPrintable(text));
                         });
    QElapsedTimer phase;

    // The evening: one long song in the dance list, playing.
    SongRecord song;
    song.id = QStringLiteral("bench-song");
    song.title = QStringLiteral("Long Tone");
    song.artist = QStringLiteral("Bench");
    song.duration_sec = 600;
    song.local_path = song_path;
    song.file_format = QStringLiteral("mp3");
    window.findChild<PlaylistModel *>()->append_song(song);
    window.event_controller()->_load_song_by_idx(0);
    window.event_controller()->_toggle_play();
    wait_ms(1500);

    probe.start();
    audio.reset();
    phase.start();
    wait_ms(5000);
    report("playing, idle", probe, phase.elapsed());

    if (fill) {
        // The library the start read is on screen; each reload replaces it as a scan's end does.
        for (int run = 1; run <= 5; ++run) {
            probe.start();
            audio.reset();
            phase.start();
            window._reload_library();
            wait_ms(3000);
            report("library reload", probe, phase.elapsed());
        }
        window.event_controller()->_stop();
        return 0;
    }

    // A first scan of the folder, as after "Tilføj mappe"; the window's own reactions to it
    // (messages, reloads) are part of what is measured. In a home kept from an earlier run the
    // folder is known already and this is a rescan of unchanged files.
    const bool first = add_library(music, db) == AddLibraryOutcome::Added;
    probe.start();
    audio.reset();
    phase.start();
    window.start_background_scan();
    wait_ms(500);
    const bool scanned = wait_until([&] { return window.running_scan_count() == 0; }, 30 * 60000);
    wait_ms(3000);  // the reload after the scan
    report(!scanned ? "scan (cut)" : first ? "first scan" : "rescan", probe, phase.elapsed());

    // The whole library read again and shown, as after a scan or "↻ Opdater".
    probe.start();
    audio.reset();
    phase.start();
    window._reload_library();
    wait_ms(5000);
    report("library reload", probe, phase.elapsed());

    // A BPM run over the folder, as the folder manager starts it.
    qint64 folder_id = -1;
    for (const LibraryFolder &folder : get_libraries(db))
        folder_id = folder.id;
    auto *worker = new BpmScanWorker(folder_id, db, true);
    int analysed = 0;
    QObject::connect(worker, &BpmScanWorker::progress, [&](int done, int) { analysed = done; });
    probe.start();
    audio.reset();
    phase.start();
    worker->start(QThread::LowestPriority);
    wait_until([&] { return worker->isFinished(); }, bpm_seconds * 1000);
    worker->cancel();
    worker->wait();
    report("BPM run", probe, phase.elapsed());
    std::printf("(BPM run: %d songs analysed)\n", analysed);
    delete worker;

    window.event_controller()->_stop();
    return 0;
}
