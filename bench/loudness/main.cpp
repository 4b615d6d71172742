// The real window on simulated players, with a music folder scanned and its loudness then
// measured by the background run that follows every scan. While the run goes, a search is
// typed into the library again and again; per phase it prints the keystroke's time (set the
// text, filter, repaint the list: median, 99th percentile and worst) and how late a 5 ms
// timer on the window's thread fired, then the run's pace in songs per second.
// Usage: bench_loudness_window MUSIC_FOLDER [SECONDS]
//   in a throw-away HOME (bench/loudness/run.sh does), headless with QT_QPA_PLATFORM=offscreen.
#include "core/settings_store.h"
#include "event/loudness_run.h"
#include "local/songs_ops.h"
#include "ui/draggable_library_list.h"
#include "ui/library_panel.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void wait_ms(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Figures {
    std::vector<double> keystroke_ms;
    std::vector<double> late_ms;
};

double at(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(fraction * double(values.size() - 1))];
}

// Types for `seconds`: one keystroke every 100 ms, cycling through a few searches, with a
// 5 ms timer measuring how late the window's thread is in between.
Figures type_for(MainWindow &window, int seconds)
{
    LibraryPanel *panel = window.library_panel();
    Figures figures;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    QElapsedTimer clock;
    qint64 last = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        figures.late_ms.push_back(std::max(0.0, (now - last) / 1e6 - 5));
        last = now;
    });
    clock.start();
    probe.start();
    const QStringList steps = {QStringLiteral("a"),
                               QStringLiteral("al"),
                               QStringLiteral("alb"),
                               QStringLiteral("album 00"),
                               QString(),
                               QStringLiteral("artist 0")};
    QElapsedTimer timer;
    int step = 0;
    while (clock.elapsed() < seconds * 1000LL) {
        panel->search_field()->blockSignals(true);
        panel->search_field()->setText(steps[step++ % steps.size()]);
        panel->search_field()->blockSignals(false);
        timer.start();
        panel->apply_search();
        panel->list()->viewport()->repaint();
        panel->count_label()->repaint();
        figures.keystroke_ms.push_back(timer.nsecsElapsed() / 1e6);
        last = clock.nsecsElapsed();
        wait_ms(100);
    }
    return figures;
}

void report(const char *phase, const Figures &figures)
{
    std::printf("%-24s keystroke median %6.2f ms  p99 %6.2f ms  max %6.2f ms (%zu)   "
                "timer late p99 %5.1f ms  max %6.1f ms\n",
                phase, at(figures.keystroke_ms, 0.5), at(figures.keystroke_ms, 0.99),
                at(figures.keystroke_ms, 1.0), figures.keystroke_ms.size(),
                at(figures.late_ms, 0.99), at(figures.late_ms, 1.0));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_loudness_window MUSIC_FOLDER [SECONDS]\n");
        return 2;
    }
    const QString music = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;

    const QString db = DB_PATH();
    SettingsValues settings;
    MainWindow window(settings, MainWindowParts::create(settings, db, true));
    window.resize(1366, 768);
    window.show();
    wait_ms(2000);
    LoudnessRun *run = window.loudness_run();
    int done = 0;
    int total = 0;
    QObject::connect(run, &LoudnessRun::progress_changed, [&](int d, int t) {
        done = d;
        total = t;
    });

    // The library is scanned; the loudness run starts when the scan ends.
    add_library(music, db);
    window.start_background_scan();
    QElapsedTimer clock;
    clock.start();
    while ((window.running_scan_count() > 0 || !run->is_running()) && clock.elapsed() < 600000)
        wait_ms(50);
    std::printf("scan: %.1f s\n", clock.elapsed() / 1000.0);
    window._reload_library();
    wait_ms(3000);

    report("loudness run going", type_for(window, seconds));
    const int measured = done;
    const double elapsed = clock.elapsed() / 1000.0;
    run->cancel();
    while (run->is_running())
        wait_ms(20);
    std::printf("loudness run: %d of %d songs in about %.0f s\n", measured, total, elapsed);
    report("run stopped", type_for(window, std::min(seconds, 10)));
    return 0;
}
