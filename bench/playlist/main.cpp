// The dance list's costs, and screenshots of it.
//
//   bench_playlist change [ENTRIES] [RUNS]    one change (mark played + redraw of the shown
//                                             list), default 500 entries, 200 changes
//   bench_playlist autosave [ENTRIES] [RUNS]  the autosave of a bound list (working copy,
//                                             bound rows and progress in one transaction),
//                                             default 500 entries, 30 saves
//   bench_playlist shots PREFIX               the window with about 20 entries in every drawn
//                                             status: PREFIX-dark.png and PREFIX-light.png
//
// All of them work on the database of the current HOME (run.sh gives them a throw-away one).
#include "core/settings_store.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "library_db.h"
#include "local/db/local_db.h"
#include "local/entries_ops.h"
#include "translations/translations.h"
#include "ui/library_panel.h"
#include "ui/main_window.h"
#include "ui/playlist/playlist_list_view.h"
#include "ui/playlist/playlist_panel.h"
#include "ui/themes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

double thread_cpu_ms()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void report(const char *what, std::vector<double> wall, std::vector<double> cpu)
{
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    const auto at = [](const std::vector<double> &v, double q) {
        return v[std::min(v.size() - 1, size_t(double(v.size()) * q))];
    };
    std::printf("%-34s wall median %7.3f ms  p95 %7.3f ms  max %7.3f ms", what, at(wall, 0.5),
                at(wall, 0.95), wall.back());
    if (!cpu.empty())
        std::printf("  | cpu median %7.3f ms", at(cpu, 0.5));
    std::printf("\n");
}

// Library songs in the database, with their ids and files filled in.
QList<SongRecord> library(int count)
{
    QList<SongRecord> songs = fixtures::make_library(count);
    fixtures::store_library(DB_PATH(), songs);
    return songs;
}

int change(int entries, int runs)
{
    const QList<SongRecord> songs = library(entries);
    PlaylistModel model;
    PlaylistStore store(&model, DB_PATH());
    PlaylistPanel panel(&model, &store);
    panel.resize(700, 800);
    panel.show();
    model.load_songs(songs);
    QApplication::processEvents();
    QWidget *viewport = panel.list()->viewport();

    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        const int idx = (i * 37) % entries;
        QElapsedTimer clock;
        clock.start();
        const double start_cpu = thread_cpu_ms();
        model.set_next_ready(idx);  // brings the row into view, as the event does
        model.mark_played(idx);
        viewport->repaint();  // the redraw, now rather than at the next event loop turn
        cpu.push_back(thread_cpu_ms() - start_cpu);
        wall.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    report(qPrintable(QStringLiteral("change (%1 entries)").arg(entries)), wall, cpu);
    store.flush();
    return 0;
}

int autosave(int entries, int runs)
{
    const QList<SongRecord> songs = library(entries);
    const QString bound = create_playlist(QStringLiteral("Bench"));
    QList<SavedEntry> rows;
    QStringList statuses;
    for (int i = 0; i < songs.size(); ++i) {
        const SongRecord &s = songs.at(i);
        const QString status = i % 3 == 0 ? QStringLiteral("played") : QStringLiteral("pending");
        rows << SavedEntry{s.id, s.file_id, status, i % 50 == 0, s.dances.value(0), QString()};
        statuses << status;
    }

    // The write itself, as the writer thread runs it.
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        const double start_cpu = thread_cpu_ms();
        write_autosave(rows, bound, EventProgress{i % entries, statuses, bound});
        cpu.push_back(thread_cpu_ms() - start_cpu);
        wall.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    report(qPrintable(QStringLiteral("autosave write (%1 entries)").arg(entries)), wall, cpu);

    // Through the store: what the GUI thread spends on asking, and the time until the
    // outcome is back on it.
    PlaylistModel model;
    PlaylistStore store(&model, DB_PATH());
    model.replace_entries(songs, statuses);
    store.bind_saved_playlist(bound, QStringLiteral("Bench"));
    int done = 0;
    QObject::connect(&store, &PlaylistStore::autosave_finished, [&done] { ++done; });
    std::vector<double> gui;
    std::vector<double> round_trip;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        store._autosave();
        gui.push_back(double(clock.nsecsElapsed()) / 1e6);
        const int before = done;
        while (done == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        round_trip.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    report("autosave: GUI thread's part", gui, {});
    report("autosave: until saved and told", round_trip, {});
    return 0;
}

// About twenty entries in every drawn status, with dots, a workshop entry with an
// alternative dance, in the window as the program composes it.
int shots(const QString &prefix)
{
    const QList<SongRecord> songs = library(60);
    SettingsValues settings = load_settings_without_password();
    settings.dark_theme = true;
    MainWindow window(settings, MainWindowParts::create(settings, DB_PATH(), true));
    // Tall enough for the whole list of twenty.
    window.resize(1600, 1240);
    window.show();
    QElapsedTimer wait;
    wait.start();
    while (window.library_panel()->song_count() == 0 && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    PlaylistModel *model = window.playlist_panel()->model();
    // 0-5 played but 2 skipped; 6 set back to pending above the current entry (drawn as
    // next); 7 skipped; 8 current; 9 a workshop with an alternative dance; 15 a stored
    // "playing" that is not current; 12 skipped; the rest pending. Dots: green, some red,
    // some without.
    QList<SongRecord> list;
    QStringList statuses;
    for (int i = 0; i < 20; ++i) {
        SongRecord s = songs.at(i * 3 + 1 + i % 2);  // songs with one or two dances
        s.availability = i % 7 == 5   ? QStringLiteral("red")
                         : i % 4 == 3 ? QStringLiteral("yellow")
                                      : QStringLiteral("green");
        if (i == 9) {
            s.is_workshop = true;
            s.dances = {QStringLiteral("Tush Push")};
            s.alt_dance = QStringLiteral("Cowboy Hustle");
        }
        if (i == 14) {
            s.title.clear();
            s.dances.clear();
        }
        list << s;
        statuses << QStringLiteral("pending");
    }
    for (int i : {0, 1, 3, 4, 5})
        statuses[i] = QStringLiteral("played");
    for (int i : {2, 7, 12})
        statuses[i] = QStringLiteral("skipped");
    statuses[15] = QStringLiteral("playing");
    model->replace_entries(list, statuses);
    model->set_playlist_name(QStringLiteral("Fredag aften"));
    model->set_current(8);
    QCoreApplication::processEvents();
    window.grab().save(prefix + QStringLiteral("-dark.png"));
    window.theme_button()->click();
    QCoreApplication::processEvents();
    window.grab().save(prefix + QStringLiteral("-light.png"));
    window.playlist_store()->wait_for_writes();
    std::printf("saved %s-dark.png and %s-light.png\n", qPrintable(prefix), qPrintable(prefix));
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quavera Player"));
    QApplication::setOrganizationName(QStringLiteral("Quavera"));
    apply_theme(&app, true);
    init_db(DB_PATH());
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const int entries = argc > 2 ? QByteArray(argv[2]).toInt() : 500;
    const int runs = argc > 3 ? QByteArray(argv[3]).toInt() : 0;
    if (mode == QLatin1String("change"))
        return change(entries, runs > 0 ? runs : 200);
    if (mode == QLatin1String("autosave"))
        return autosave(entries, runs > 0 ? runs : 30);
    if (mode == QLatin1String("shots") && argc > 2)
        return shots(QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: bench_playlist change|autosave [ENTRIES] [RUNS] | shots PREFIX\n");
    return 2;
}
