// Measures, on real libVLC without a sound card (decoded samples taken by a callback), the
// longest silence in the hall around live tempo changes: a steady tone plays and its tempo is
// changed several times while it plays (85 %, 115 %, back to 100 %, single per cent steps);
// every run of samples below the tone's level counts as silence. The goal is at most 50 ms.
// Usage: bench_tempo [rounds]   (default 3; needs ffmpeg)
#include "player/player.h"
#include "player/vlc_backend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <vlc/vlc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

struct Tap {
    std::mutex mutex;
    bool started = false;
    qint64 quiet_frames = 0;  // the current run of quiet frames
    qint64 longest_quiet = 0;
    qint64 frames = 0;
};
Tap tap;

void on_samples(void *, const void *samples, unsigned count, int64_t)
{
    const auto *pcm = static_cast<const int16_t *>(samples);
    std::lock_guard lock(tap.mutex);
    for (unsigned i = 0; i < count; ++i) {
        // The tone's peak is about 4000; well below it for a whole period means no sound.
        const bool quiet = std::abs(pcm[2 * i]) < 200 && std::abs(pcm[2 * i + 1]) < 200;
        if (!tap.started) {
            tap.started = !quiet;
            continue;
        }
        ++tap.frames;
        tap.quiet_frames = quiet ? tap.quiet_frames + 1 : 0;
        tap.longest_quiet = std::max(tap.longest_quiet, tap.quiet_frames);
    }
}

void wait_ms(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    if (QProcess::execute(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-nostdin"), QStringLiteral("-y"),
                           QStringLiteral("-loglevel"), QStringLiteral("error"),
                           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=440:duration=12"), QStringLiteral("-ac"),
                           QStringLiteral("2"), tone}) != 0) {
        std::fputs("ffmpeg could not make the test song\n", stderr);
        return 1;
    }
    std::unique_ptr<VlcBackend> backend = VlcBackend::create({QStringLiteral("--aout=adummy")});
    if (!backend) {
        std::fputs("libVLC could not start\n", stderr);
        return 1;
    }
    libvlc_audio_set_callbacks(backend->media_player(), &on_samples, nullptr, nullptr, nullptr,
                               nullptr, nullptr);
    libvlc_audio_set_format(backend->media_player(), "S16N", 44100, 2);
    Player player(std::move(backend));
    player.set_volume(100);

    std::printf("live tempo changes on a steady 440 Hz tone, libVLC with a sample callback\n");
    const std::vector<double> steps = {0.85, 1.15, 1.0, 1.01, 1.02, 0.99, 0.5, 1.5, 1.0};
    std::vector<double> longest;
    for (int r = 0; r < rounds; ++r) {
        {
            std::lock_guard lock(tap.mutex);
            tap.started = false;
            tap.quiet_frames = tap.longest_quiet = tap.frames = 0;
        }
        player.load(tone, 12);
        player.play();
        wait_ms(1200);
        for (double tempo : steps) {
            player.set_tempo(tempo);
            wait_ms(700);
        }
        player.stop();
        std::lock_guard lock(tap.mutex);
        longest.push_back(tap.longest_quiet * 1000.0 / 44100);
        std::printf("  round %d: %zu changes, %.1f s of sound, longest silence %.1f ms\n", r + 1,
                    steps.size(), tap.frames / 44100.0, longest.back());
    }
    std::printf("longest silence over %d rounds: %.1f ms (goal: at most 50 ms)\n", rounds,
                *std::max_element(longest.begin(), longest.end()));
    return 0;
}
