// Writes PNGs of the main window (simulated audio) while an instructor's walk-through plays at
// 85 %: the entry's tempo mark, the live tempo control (one step faster, so it shows a change)
// and the "Tempo og klip" dialog, in the dark and the light theme.
// Usage: shots_tempo OUTPUT_DIR   (run headless: QT_QPA_PLATFORM=offscreen, or under xvfb-run)
#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/playlist_model.h"
#include "player/player.h"
#include "ui/dialogs/tempo_dialog.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

SongRecord song(int n, const char *title, const char *artist, const char *dance, int bpm,
                int seconds)
{
    SongRecord s;
    s.id = QStringLiteral("song-%1").arg(n);
    s.title = QString::fromUtf8(title);
    s.artist = QString::fromUtf8(artist);
    s.dances = {QString::fromUtf8(dance)};
    s.bpm = bpm;
    s.duration_sec = seconds;
    s.local_path = QStringLiteral("/music/%1.mp3").arg(n);
    s.file_format = QStringLiteral("mp3");
    return s;
}

void wait_ms(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void shoot(QWidget &widget, const QString &path)
{
    wait_ms(150);
    widget.grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    QTemporaryDir dir;
    SettingsValues settings;
    MainWindow window(settings, MainWindowParts::create(
                                    settings, dir.filePath(QStringLiteral("local.db")), true));
    window.resize(1400, 820);
    window.show();
    wait_ms(1500);

    // A new dance taught at 85 %, then danced at full speed; a song with a long intro cut.
    const SongRecord lesson = song(1, "Copperline", "The Wagon Wheels", "Copper Shuffle", 120, 200);
    SongRecord walk = lesson;
    walk.entry_tempo = 0.85;
    SongRecord intro = song(2, "Long Way Round", "Clara Reyes", "Roundabout", 128, 240);
    intro.adjustments.start_ms = 38'000;
    intro.adjustments.fade_in_ms = 2'000;
    SongRecord quiet = song(3, "Porch Light", "Jolene Marsh", "Porch Swing", 100, 190);
    quiet.adjustments.gain_db = 4.0;
    quiet.adjustments.tempo = 1.05;
    emit window._library_loaded({lesson, intro, quiet});
    auto *model = window.findChild<PlaylistModel *>();
    model->replace_entries({walk, lesson, intro, quiet}, {});
    wait_ms(300);

    for (const bool dark : {true, false}) {
        if (window.is_dark_theme() != dark)
            window.theme_button()->click();
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");

        model->start_event();
        window.event_controller()->_toggle_play();
        emit window.player()->position_changed(0.2);
        emit window.player()->time_changed(47, 235);
        emit window.player()->levels_changed(0.7, 0.62);
        shoot(window, out + QStringLiteral("/walk_through_85_%1.png").arg(theme));

        window.event_controller()->step_live_tempo(1);
        shoot(window, out + QStringLiteral("/live_tempo_86_%1.png").arg(theme));
        window.event_controller()->reset_live_tempo();

        TempoDialog dialog(model->get_songs()[0], true, &window);
        dialog.show();
        shoot(dialog, out + QStringLiteral("/dialog_%1.png").arg(theme));
        dialog.close();
        window.event_controller()->_stop();
    }
    return 0;
}
