// Measures, on real libVLC without a sound card:
//  - creating a Player (its own libVLC instance and media player),
//  - from load + play to the "playing" state the player reports, to libVLC saying that it
//    plays, and to the first decoded samples reaching the output,
//  - when the end of a song whose last second is a tone is reported, relative to the play
//    time of its last audible sample, with and without an output that drains its buffer.
// Usage: bench_player [rounds]   (default 20; needs ffmpeg on PATH for the test song)
#include "player/player.h"
#include "player/vlc_backend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <vlc/vlc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

std::atomic<qint64> first_sample_ns{-1};
QElapsedTimer clock_;
// libVLC play time of the end of the last block that carried sound, and of the last block.
std::atomic<int64_t> last_audible_end{0};
std::atomic<int64_t> last_end{0};

void on_samples(void *, const void *samples, unsigned count, int64_t pts)
{
    qint64 expected = -1;
    first_sample_ns.compare_exchange_strong(expected, clock_.nsecsElapsed());
    const auto *pcm = static_cast<const int16_t *>(samples);
    const int64_t end = pts + int64_t(count) * 1000000 / 44100;
    last_end = end;
    for (unsigned i = 0; i < 2 * count; ++i) {
        if (std::abs(pcm[i]) > 1000) {
            last_audible_end = end;
            break;
        }
    }
}

// A sound card's drain: wait until the last buffered sample has been played.
void on_drain(void *)
{
    const int64_t wait = libvlc_delay(last_end.load());
    if (wait > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(wait));
}

// How long after the last audible sample of the song its end is reported (negative: the
// end comes while sound is still due, and stopping then would cut it).
double end_margin_ms(const QString &song, const QStringList &args, bool drain)
{
    std::unique_ptr<VlcBackend> backend = VlcBackend::create(args);
    libvlc_audio_set_callbacks(backend->media_player(), &on_samples, nullptr, nullptr, nullptr,
                               drain ? &on_drain : nullptr, nullptr);
    libvlc_audio_set_format(backend->media_player(), "S16N", 44100, 2);
    Player player(std::move(backend));
    bool ended = false;
    int64_t end_clock = 0;
    QObject::connect(&player, &Player::song_ended, [&] {
        end_clock = libvlc_clock();
        ended = true;
    });
    last_audible_end = 0;
    player.load(song, 2);
    player.play();
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return (end_clock - last_audible_end.load()) / 1000.0;
}

struct Stats {
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    void print(const char *what)
    {
        std::sort(ms.begin(), ms.end());
        std::printf("%-44s median %8.3f ms  min %8.3f  max %8.3f  (n=%zu)\n", what,
                    ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
    }
};

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    QTemporaryDir dir;
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    if (QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=30", song}) != 0) {
        std::fputs("ffmpeg could not make the test song\n", stderr);
        return 1;
    }
    const QStringList headless{QStringLiteral("--aout=adummy")};

    // The first libVLC instance of a process loads the plug-in cache; show it apart.
    clock_.start();
    {
        Player first(create_audio_backend(headless));
    }
    std::printf("%-44s %8.3f ms\n", "first player of the process", clock_.nsecsElapsed() / 1e6);

    Stats create, to_state, to_vlc_playing, to_samples;
    for (int i = 0; i < rounds; ++i) {
        clock_.restart();
        std::unique_ptr<VlcBackend> backend = VlcBackend::create(headless);
        auto player = std::make_unique<Player>(std::move(backend));
        create.add(clock_.nsecsElapsed() / 1e6);
    }
    for (int i = 0; i < rounds; ++i) {
        std::unique_ptr<VlcBackend> backend = VlcBackend::create(headless);
        libvlc_audio_set_callbacks(backend->media_player(), &on_samples, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
        libvlc_audio_set_format(backend->media_player(), "S16N", 44100, 2);
        Player player(std::move(backend));
        qint64 state_ns = -1;
        QObject::connect(&player, &Player::state_changed, [&](const QString &state) {
            if (state == QLatin1String("playing") && state_ns < 0)
                state_ns = clock_.nsecsElapsed();
        });
        first_sample_ns = -1;
        clock_.restart();
        player.load(song, 30);
        player.play();
        while (!player.is_playing())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const qint64 playing_ns = clock_.nsecsElapsed();
        while (first_sample_ns.load() < 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        to_state.add(state_ns / 1e6);
        to_vlc_playing.add(playing_ns / 1e6);
        to_samples.add(first_sample_ns.load() / 1e6);
        player.stop();
    }
    // A song whose last second is a tone, and when its end is reported.
    const QString tail = dir.filePath(QStringLiteral("tail.mp3"));
    QProcess::execute(QStringLiteral("ffmpeg"),
                      {"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                       "anullsrc=r=44100:cl=mono:d=1", "-f", "lavfi", "-i",
                       "sine=frequency=440:duration=1", "-filter_complex",
                       "[0][1]concat=n=2:v=0:a=1", tail});
    struct Case {
        const char *name;
        QStringList args;
        bool drain;
    };
    const Case cases[] = {
        {"end margin, output drains (sound card)", {}, true},
        {"end margin, no drain, --file-caching=300", {"--file-caching=300"}, false},
        {"end margin, no drain, --file-caching=1000", {"--file-caching=1000"}, false},
        {"end margin, output drains, --file-caching=1000", {"--file-caching=1000"}, true},
    };
    const int end_rounds = std::min(rounds, 3);
    for (const Case &c : cases) {
        Stats margin;
        for (int i = 0; i < end_rounds; ++i)
            margin.add(end_margin_ms(tail, c.args, c.drain));
        margin.print(c.name);
    }

    create.print("create Player (libVLC instance + player)");
    to_state.print("load+play -> state_changed(\"playing\")");
    to_vlc_playing.print("load+play -> libVLC is_playing()");
    to_samples.print("load+play -> first samples at the output");
    return 0;
}
