// Drives an instructor's evening in the main window on real libVLC (QUAVERA_VLC_ARGS=--aout=adummy
// without a sound card) and writes PNGs: a generated song taught at 85 % (the entry's tempo
// mark, the live tempo control one step faster, the "Tempo og klip" dialog), then, after it has
// ended, the same song at full speed; in the dark and the light theme. Needs ffmpeg.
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
#include <QProcess>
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
    // A 6-second click track at 120 BPM over a steady tone, as the song to teach.
    const QString track = dir.filePath(QStringLiteral("copperline.wav"));
    if (QProcess::execute(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
             QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"),
             QStringLiteral("aevalsrc='0.2*sin(2*PI*440*t)+if(lt(mod(t\\,0.5)\\,0.02)\\,0.6*"
                            "sin(2*PI*1000*t)\\,0)':s=44100:d=6"),
             track}) != 0) {
        std::fputs("ffmpeg could not make the song\n", stderr);
        return 1;
    }
    MainWindow window(settings, MainWindowParts::create(
                                    settings, dir.filePath(QStringLiteral("local.db")), false));
    window.resize(1400, 820);
    window.show();
    wait_ms(1500);

    // A new dance taught at 85 %, then danced at full speed; a song with a long intro cut.
    SongRecord lesson = song(1, "Copperline", "The Wagon Wheels", "Copper Shuffle", 120, 6);
    lesson.local_path = track;
    SongRecord walk = lesson;
    walk.entry_tempo = 0.85;
    SongRecord intro = song(2, "Long Way Round", "Clara Reyes", "Roundabout", 128, 240);
    intro.adjustments.start_ms = 38'000;
    intro.adjustments.fade_in_ms = 2'000;
    SongRecord quiet = song(3, "Porch Light", "Jolene Marsh", "Porch Swing", 100, 190);
    quiet.adjustments.gain_db = 4.0;
    quiet.adjustments.tempo = 1.05;
    emit window._library_loaded({lesson, intro, quiet});
    intro.local_path = quiet.local_path = track;
    auto *model = window.findChild<PlaylistModel *>();
    model->replace_entries({walk, lesson, intro, quiet}, {});
    wait_ms(300);

    for (const bool dark : {true, false}) {
        if (window.is_dark_theme() != dark)
            window.theme_button()->click();
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");

        // The walk-through at 85 %: the song plays for real until its end.
        model->start_event();
        window.event_controller()->_toggle_play();
        wait_ms(2000);
        shoot(window, out + QStringLiteral("/walk_through_85_%1.png").arg(theme));
        std::printf("  walk-through: rate %.2f, statuses %s\n",
                    window.player()->adjustments().tempo,
                    qPrintable(model->get_statuses().join(QLatin1Char(','))));

        window.event_controller()->step_live_tempo(1);
        shoot(window, out + QStringLiteral("/live_tempo_86_%1.png").arg(theme));
        window.event_controller()->reset_live_tempo();

        TempoDialog dialog(model->get_songs()[0], true, &window);
        dialog.show();
        shoot(dialog, out + QStringLiteral("/dialog_%1.png").arg(theme));
        dialog.close();

        // The walk-through ends by itself; ▶ starts the same song at full speed.
        for (int i = 0; i < 200 && model->get_statuses().value(0) != QStringLiteral("played"); ++i)
            wait_ms(100);
        window.event_controller()->_toggle_play();
        wait_ms(2000);
        shoot(window, out + QStringLiteral("/full_speed_100_%1.png").arg(theme));
        std::printf("  full speed: rate %.2f, statuses %s\n", window.player()->adjustments().tempo,
                    qPrintable(model->get_statuses().join(QLatin1Char(','))));
        window.event_controller()->_stop();
    }
    return 0;
}
