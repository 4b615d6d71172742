// Writes PNGs of the main window (simulated audio) while the event counts down to the next
// song and while a demo plays, in the dark and the light theme.
// Usage: shots_event OUTPUT_DIR   (run headless: QT_QPA_PLATFORM=offscreen, or under xvfb-run)
#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/playlist_model.h"
#include "player/player.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Builds the five songs of the playlist with the ids song-1 to song-5. library() starts from the
// same list, so a playlist entry and its library row share an id.
QList<SongRecord> evening()
{
    const char *rows[][4] = {
        {"Prairie Lights", "The Wagon Wheels", "Lantern Shuffle", "130"},
        {"Dust on My Boots", "Clara Reyes", "Boots & Spurs", "203"},
        {"Midnight Two-Step", "Hollow Creek Band", "Creek Side Stomp", "269"},
        {"Sweet Tea Summer", "Jolene Marsh", "Porch Swing", "255"},
        {"Highway Heartbeat", "Dalton & Grey", "Mile Marker", "198"},
    };
    QList<SongRecord> songs;
    int n = 0;
    for (const auto &row : rows) {
        SongRecord song;
        // The only place n goes up, so it has to stay ahead of the lines below that use n: the
        // first song gets song-1, 116 bpm, "Barn Dance Vol. 2" and /music/1.mp3.
        song.id = QStringLiteral("song-%1").arg(++n);
        song.title = QString::fromUtf8(row[0]);
        song.artist = QString::fromUtf8(row[1]);
        song.dances = {QString::fromUtf8(row[2])};
        song.duration_sec = QString::fromUtf8(row[3]).toInt();
        song.bpm = 110 + 6 * n;
        song.album = QStringLiteral("Barn Dance Vol. %1").arg(n % 3 + 1);
        song.local_path = QStringLiteral("/music/%1.mp3").arg(n);
        song.file_format = QStringLiteral("mp3");
        songs << song;
    }
    return songs;
}

// Waits in a nested event loop, so timers, queued signals and repaints go on meanwhile; a plain
// sleep on this thread would hold up the countdown and the drawing.
void wait_ms(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void shoot(MainWindow &window, const QString &path)
{
    // Lets updates still in the event queue reach the widgets before the window is rendered into
    // the picture.
    wait_ms(100);
    window.grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

// The evening's songs and a few more, as the library lists them.
QList<SongRecord> library()
{
    QList<SongRecord> songs = evening();
    const char *rows[][3] = {
        {"Cornfield Waltz", "Mae Holloway", "Harvest Waltz"},
        {"Rodeo Rain", "The Saddle Notes", "Rain Check"},
        {"Gravel Road Romance", "Wes Carter", "Gravel Grind"},
        {"Neon Saloon", "Lucy Vance", "Neon Nights"},
        {"Tumbleweed Tango", "Amber Fields", "Tumble Tango"},
        {"Back Porch Blues", "Ray Dawson", ""},
        {"Silver Spur Stomp", "The Ranch Hands", "Spur Stomp"},
    };
    // Numbering goes on after the evening's songs: n starts at 5, so the rows below become song-6
    // to song-12 and no id occurs twice.
    int n = int(songs.size());
    for (const auto &row : rows) {
        SongRecord song;
        song.id = QStringLiteral("song-%1").arg(++n);
        song.title = QString::fromUtf8(row[0]);
        song.artist = QString::fromUtf8(row[1]);
        // A row with an empty third text keeps an empty dance list instead of a list holding one
        // blank name, so the library also shows a song without a dance.
        if (*row[2])
            song.dances = {QString::fromUtf8(row[2])};
        song.duration_sec = 150 + 11 * n;
        song.bpm = 96 + 5 * n;
        song.album = QStringLiteral("Honky Tonk Hits %1").arg(n % 2 + 1);
        song.local_path = QStringLiteral("/music/%1.mp3").arg(n);
        song.file_format = QStringLiteral("mp3");
        songs << song;
    }
    return songs;
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);
    // Declared before the window, so it is destroyed after it: the folder holding local.db is
    // still there while the window shuts down.
    QTemporaryDir dir;
    SettingsValues settings;
    settings.after_song_mode = QStringLiteral("auto_play");
    settings.after_song_delay = 5;
    MainWindow window(settings, MainWindowParts::create(
                                    settings, dir.filePath(QStringLiteral("local.db")), true));
    window.resize(1400, 820);
    window.show();
    // The start-up reads the (empty) library first; the made-up one replaces it afterwards.
    wait_ms(1500);
    emit window._library_loaded(library());
    auto *model = window.findChild<PlaylistModel *>();
    model->replace_entries(evening(), {});
    wait_ms(300);

    for (const bool dark : {true, false}) {
        // Clicks only when the window isn't in the wanted theme yet, so the pictures get the right
        // names whichever theme it starts in.
        if (window.is_dark_theme() != dark)
            window.theme_button()->click();
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");

        // The first song has played; the countdown to the second one runs.
        model->start_event();
        window.event_controller()->_toggle_play();
        // The times are fed in by hand instead of playing the song through: 130 of 130 s is the
        // full length of "Prairie Lights", the first entry.
        emit window.player()->time_changed(130, 130);
        emit window.player()->song_ended();
        // With the 100 ms in shoot(), the picture is taken about 1.2 s into the 5 s delay, while
        // the countdown still runs.
        wait_ms(1100);
        shoot(window, out + QStringLiteral("/countdown_%1.png").arg(theme));

        // ■ cancels the countdown; then the demo of the loaded song plays.
        window.event_controller()->_stop();
        window.event_controller()->_toggle_demo();
        emit window.player()->position_changed(0.05);
        // 203 s is the length of "Dust on My Boots", the second entry, which is loaded by now.
        emit window.player()->time_changed(13, 203);
        emit window.player()->levels_changed(0.72, 0.64);
        shoot(window, out + QStringLiteral("/demo_%1.png").arg(theme));
        // Ends the demo before the light round starts the event again on the same window and
        // playlist.
        window.event_controller()->_stop();
    }
    return 0;
}
