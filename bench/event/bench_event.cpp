// Measures, on real libVLC without a sound card (decoded samples taken by a callback that
// drains like a sound card), how long the hall is silent between two songs of the dance list
// in mode "auto_play": from the moment the last audible sample of a song is due at the output
// to the moment the first sample of the next song is due, for the given delays. The goal is
// the delay plus at most 100 ms.
// Also split: end reported (song_ended) after the last audible sample, and first sample due
// after the automatic play() call.
// Usage: bench_event [rounds] [delays...]   (default 3 rounds, delays 0, 2 and 5; needs ffmpeg)
#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/playlist_model.h"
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
#include <mutex>
#include <thread>
#include <vector>

namespace {

QElapsedTimer clock_;

// Wall-clock times (ns since clock_ started) at which the output is due to play blocks.
struct Tap {
    std::mutex mutex;
    bool second_song = false;      // set on the GUI thread once the first song's end is reported
    qint64 last_audible_due = -1;  // end of the first song's last audible block
    qint64 first_due = -1;         // start of the second song's first block
    int64_t last_end_pts = 0;
};
Tap tap;

qint64 due_ns(int64_t pts)
{
    return clock_.nsecsElapsed() + libvlc_delay(pts) * 1000;
}

void on_samples(void *, const void *samples, unsigned count, int64_t pts)
{
    const auto *pcm = static_cast<const int16_t *>(samples);
    const int64_t end = pts + int64_t(count) * 1000000 / 44100;
    std::lock_guard lock(tap.mutex);
    tap.last_end_pts = end;
    bool audible = false;
    for (unsigned i = 0; i < 2 * count && !audible; ++i)
        audible = std::abs(pcm[i]) > 1000;
    if (!tap.second_song) {
        if (audible)
            tap.last_audible_due = due_ns(end);
    } else if (tap.first_due < 0) {
        tap.first_due = due_ns(pts);
    }
}

// A sound card's drain: wait until the last buffered sample has been played.
void on_drain(void *)
{
    int64_t end;
    {
        std::lock_guard lock(tap.mutex);
        end = tap.last_end_pts;
    }
    const int64_t wait = libvlc_delay(end);
    if (wait > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(wait));
}

struct Round {
    double silence_ms = 0;
    double end_report_ms = 0;
    double start_ms = 0;
};

// One player for every round: releasing a libVLC instance unloads its TagLib meta plugin,
// which leaves its file-type resolver behind in the TagLib this process also uses, and the
// next instance's parse of a file then crashes in it.
Round run_round(Player &player, const QString &first, const QString &second, int delay)
{
    QObject round_context;
    PlaylistModel model;
    EventController controller(&player, &model, nullptr);
    SettingsValues settings;
    settings.after_song_mode = QStringLiteral("auto_play");
    settings.after_song_delay = delay;
    controller.apply_settings(settings);

    {
        std::lock_guard lock(tap.mutex);
        tap.second_song = false;
        tap.last_audible_due = -1;
        tap.first_due = -1;
        tap.last_end_pts = 0;
    }
    SongRecord a;
    a.title = QStringLiteral("A");
    a.local_path = first;
    a.duration_sec = 2;
    SongRecord b = a;
    b.title = QStringLiteral("B");
    b.local_path = second;
    model.replace_entries({a, b}, {});

    qint64 end_reported = -1;
    qint64 play_called = -1;
    QObject::connect(&player, &Player::song_ended, &round_context, [&] {
        if (end_reported >= 0)
            return;
        end_reported = clock_.nsecsElapsed();
        std::lock_guard lock(tap.mutex);
        tap.second_song = true;
    });
    QObject::connect(&player, &Player::state_changed, &round_context, [&](const QString &state) {
        if (end_reported >= 0 && play_called < 0 && state == QStringLiteral("playing"))
            play_called = clock_.nsecsElapsed();
    });

    model.start_event();
    controller._toggle_play();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::lock_guard lock(tap.mutex);
        if (tap.first_due >= 0)
            break;
    }
    player.stop();
    std::lock_guard lock(tap.mutex);
    return {(tap.first_due - tap.last_audible_due) / 1e6,
            (end_reported - tap.last_audible_due) / 1e6, (tap.first_due - play_called) / 1e6};
}

void print(const char *what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (double v : values)
        sum += v;
    std::printf("  %-44s min %8.1f  median %8.1f  max %8.1f  mean %8.1f ms\n", what, values.front(),
                values[values.size() / 2], values.back(), sum / values.size());
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    clock_.start();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> delays;
    for (int i = 2; i < argc; ++i)
        delays.push_back(std::atoi(argv[i]));
    if (delays.empty())
        delays = {0, 2, 5};

    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("a.mp3"));
    const QString second = dir.filePath(QStringLiteral("b.mp3"));
    for (const auto &[path, hz] : {std::pair{first, 440}, std::pair{second, 660}}) {
        if (QProcess::execute(QStringLiteral("ffmpeg"),
                              {QStringLiteral("-nostdin"), QStringLiteral("-y"),
                               QStringLiteral("-loglevel"), QStringLiteral("error"),
                               QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("sine=frequency=%1:duration=2").arg(hz), path}) !=
            0) {
            std::fputs("ffmpeg could not make the test songs\n", stderr);
            return 1;
        }
    }

    std::unique_ptr<VlcBackend> backend = VlcBackend::create({QStringLiteral("--aout=adummy")});
    if (!backend) {
        std::fputs("libVLC could not start\n", stderr);
        return 1;
    }
    libvlc_audio_set_callbacks(backend->media_player(), &on_samples, nullptr, nullptr, nullptr,
                               &on_drain, nullptr);
    libvlc_audio_set_format(backend->media_player(), "S16N", 44100, 2);
    Player player(std::move(backend));

    std::printf("auto_play, 2-s songs, libVLC with a draining sample callback, %d rounds\n",
                rounds);
    for (int delay : delays) {
        std::vector<double> silence, report, start;
        for (int r = 0; r < rounds; ++r) {
            const Round round = run_round(player, first, second, delay);
            silence.push_back(round.silence_ms);
            report.push_back(round.end_report_ms);
            start.push_back(round.start_ms);
        }
        std::printf("delay %d (goal: silence at most %d ms):\n", delay, delay * 1000 + 100);
        print("silence: last audible sample -> next first", silence);
        print("end reported after the last audible sample", report);
        print("first sample due after play()", start);
    }
    return 0;
}
