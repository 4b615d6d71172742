// A remote that sends 1,000 volume values in one second (a knob turned hard, or a flood from
// the bus), once given to the controller value by value (each one written to the settings
// file, as the remote did before) and once through the remote's own handling. A 5 ms probe
// timer runs on the same thread throughout.
//
// Prints per round: how long the 1,000 values took to be handled, the probe's longest delay,
// and how many values were applied.
//
// Usage: bench_media_remote   (in a throw-away HOME: it writes the settings file there)
#include "event/event_controller.h"
#include "event/media_remote.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "player/player.h"
#include "player/simulated_backend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

struct Round {
    qint64 took_ms = 0;
    qint64 worst_probe_ms = 0;
    int applied = 0;
};

Round run(EventController &controller, const std::function<void(int)> &send)
{
    Round round;
    QObject context;
    QObject::connect(&controller, &EventController::volume_set, &context,
                     [&round] { ++round.applied; });
    QElapsedTimer probe_clock;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, &context, [&] {
        round.worst_probe_ms = std::max(round.worst_probe_ms, probe_clock.restart() - 5);
    });
    probe_clock.start();
    probe.start();

    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    int sent = 0;
    QTimer sender;
    sender.setInterval(1);
    QObject::connect(&sender, &QTimer::timeout, &context, [&] {
        // A thousand in a second: as many as are due by now.
        while (sent < 1000 && sent <= clock.elapsed())
            send(sent++ % 100);
        if (sent == 1000) {
            sender.stop();
            QTimer::singleShot(MediaRemote::VOLUME_APPLY_MS * 2, &loop, &QEventLoop::quit);
        }
    });
    sender.start();
    loop.exec();
    round.took_ms = clock.elapsed();
    return round;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    PlaylistModel model;
    PlaylistStore store(&model, dir.filePath(QStringLiteral("local.db")));
    Player player(std::make_unique<SimulatedBackend>());
    EventController controller(&player, &model, &store);
    MediaRemote remote(&controller);

    const Round each = run(controller, [&](int level) { controller._on_volume(level); });
    const Round coalesced = run(controller, [&](int level) { remote.set_volume(level / 100.0); });
    for (const auto &[name, round] :
         {std::pair{"every value", each}, std::pair{"remote", coalesced}}) {
        std::printf("%-12s 1000 values handled in %lld ms (incl. %d ms wait), probe late by up to "
                    "%lld ms, %d applied\n",
                    name, static_cast<long long>(round.took_ms), MediaRemote::VOLUME_APPLY_MS * 2,
                    static_cast<long long>(round.worst_probe_ms), round.applied);
    }
    return 0;
}
