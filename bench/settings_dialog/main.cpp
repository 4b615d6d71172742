// What opening the settings dialog costs on the GUI thread: the players' device enumeration
// (a temporary libVLC instance on the default audio output, or on the output named by
// QUAVERA_VLC_ARGS) and building and filling the dialog. Prints the median and the slowest of
// several rounds. Usage: bench_settings_dialog [rounds]   (default 20)
#include "player/player.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/themes.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

void report(const char *what, const std::function<void()> &step, int rounds)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-40s median %7.2f ms   slowest %7.2f ms\n", what, times[times.size() / 2],
                times.back());
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 20;
    apply_theme(&app, true);

    AudioDeviceList devices;
    report(
        "get_audio_devices", [&] { devices = Player::get_audio_devices(); }, rounds);
    std::printf("%lld devices\n", static_cast<long long>(devices.size()));
    report(
        "SettingsDialog built and filled",
        [&] {
            SettingsDialog dialog(devices);
            dialog.ensurePolished();
        },
        rounds);
    return 0;
}
