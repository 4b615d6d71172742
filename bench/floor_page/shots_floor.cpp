// Writes PNGs of the floor display while an evening runs in the main window (simulated audio):
// at 1920 × 1080 and 1366 × 768 in the dark and the light theme, with a long dance name and a
// message, the page's QR code in the corner; then the display full screen on the screen it is
// on, before and after the song ends and the next dance comes on.
// Usage: shots_floor OUTPUT_DIR   (under xvfb-run, in a throw-away HOME)
#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/floor_page.h"
#include "event/floor_state.h"
#include "event/playlist_model.h"
#include "player/player.h"
#include "ui/floor/floor_window.h"
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

void wait_ms(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QList<SongRecord> evening()
{
    const char *rows[][5] = {
        {"Dust on My Boots", "Clara Reyes",
         "The Longest Dance Name Anyone Ever Choreographed For A Friday Night Social",
         "Intermediate", "Rob Fowler & Guyton Mundy"},
        {"Prairie Lights", "The Wagon Wheels", "Lantern Shuffle", "Beginner", "Maggie Gallagher"},
        {"Midnight Two-Step", "Hollow Creek Band", "Creek Side Stomp", "Expert", "Simon Ward"},
        {"Sweet Tea Summer", "Jolene Marsh", "Porch Swing", "Beginner", "Kate Sala"},
    };
    QList<SongRecord> songs;
    int n = 0;
    for (const auto &row : rows) {
        SongRecord song;
        song.id = QStringLiteral("song-%1").arg(++n);
        song.title = QString::fromUtf8(row[0]);
        song.artist = QString::fromUtf8(row[1]);
        song.dances = {QString::fromUtf8(row[2])};
        song.dance_levels = {QString::fromUtf8(row[3])};
        song.dance_choreographers = {QString::fromUtf8(row[4])};
        song.is_workshop = n == 2;
        song.duration_sec = 203;
        song.local_path = QStringLiteral("/music/%1.mp3").arg(n);
        songs << song;
    }
    return songs;
}

void shoot_at(FloorState *state, bool dark, const QString &address, QSize size, const QString &path)
{
    FloorWindow floor(state);
    floor.setAttribute(Qt::WA_DontShowOnScreen);
    floor.set_dark(dark);
    floor.set_page_address(address);
    floor.resize(size);
    floor.show();
    wait_ms(50);
    floor.grab().save(path);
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
    settings.after_song_mode = QStringLiteral("auto_play");
    settings.after_song_delay = 5;
    settings.floor_page_enabled = true;
    settings.floor_page_port = 0;
    settings.floor_page_interface = QStringLiteral("127.0.0.1");
    MainWindow window(settings, MainWindowParts::create(
                                    settings, dir.filePath(QStringLiteral("local.db")), true));
    window.resize(1366, 740);
    window.show();
    wait_ms(1500);
    auto *model = window.findChild<PlaylistModel *>();
    model->replace_entries(evening(), {});
    model->start_event();
    window.event_controller()->_toggle_play();
    emit window.player()->time_changed(61, 203);
    window.floor_state()->set_message(QStringLiteral("Pause 10 minutter efter denne dans"));
    wait_ms(300);
    const QString address = window.floor_page()->address();
    std::printf("page at %s\n", qPrintable(address));

    for (const bool dark : {true, false}) {
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const QSize size : {QSize(1920, 1080), QSize(1366, 768)})
            shoot_at(window.floor_state(), dark, address, size,
                     out + QStringLiteral("/floor_%1x%2_%3.png")
                               .arg(size.width())
                               .arg(size.height())
                               .arg(theme));
    }

    // The display itself, from the menu, full screen over the main window.
    window.floor_action()->trigger();
    window.floor_full_screen_action()->setChecked(true);
    wait_ms(500);
    window.floor_window()->grab().save(out + QStringLiteral("/live_playing.png"));
    // Under X the whole screen too, as the hall sees it.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"),
                           out + QStringLiteral("/screen_full_screen.png")});
    window.player()->song_ended();
    wait_ms(1200);
    window.floor_window()->grab().save(out + QStringLiteral("/live_countdown.png"));
    window.theme_button()->click();
    wait_ms(300);
    window.floor_window()->grab().save(out + QStringLiteral("/live_countdown_light.png"));
    std::printf("live shots in %s\n", qPrintable(out));
    window.floor_full_screen_action()->setChecked(false);
    window.floor_action()->trigger();
    return 0;
}
