// The hall while the DJ's hands slip: a song plays on real libVLC, whose afile output writes
// what the hall hears to a raw file, and meanwhile the keys and buttons that once cut the
// dance are pressed, each question answered as Enter answers it: Esc with the info window
// open, D, the demo button, "START EVENT", the library's "Afspil", and "Lyt" in "Tempo og
// klip" (the dialog closed afterwards). The song is a rising tone, so the recording says where
// in the song the hall was: it must stay loud and never go back.
// Usage: hall_lock   (needs ffmpeg and a display: xvfb-run; exits 0 when the hall held)
#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/playlist_model.h"
#include "ui/library/preview_bar.h"
#include "ui/library_panel.h"
#include "ui/main_window.h"
#include "ui/playlist/playlist_info_window.h"
#include "ui/playlist/playlist_list_view.h"
#include "ui/playlist/playlist_panel.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace {

void wait_ms(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A rising tone: at t seconds into the song it sounds at 200 + 20 t Hz, so the recording says
// where in the song the hall was; a restart (a demo) falls back to 200 Hz.
bool make_song(const QString &path, int seconds)
{
    return QProcess::execute(
               QStringLiteral("ffmpeg"),
               {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("aevalsrc=0.5*sin(2*PI*(200*t+10*t*t)):s=44100:d=%1").arg(seconds),
                path}) == 0;
}

void press(QWidget *target, Qt::Key key)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    QApplication::sendEvent(target, &up);
}

}  // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir dir;
    const QString hall = dir.filePath(QStringLiteral("hall.raw"));
    qputenv(
        "QUAVERA_VLC_ARGS",
        QStringLiteral("--aout=afile --audiofile-file=%1 --audiofile-channels=2 --no-audiofile-wav")
            .arg(hall)
            .toUtf8());
    QApplication app(argc, argv);
    const QString a = dir.filePath(QStringLiteral("a.wav"));
    const QString b = dir.filePath(QStringLiteral("b.wav"));
    if (!make_song(a, 60) || !make_song(b, 60)) {
        std::fprintf(stderr, "ffmpeg could not make the songs\n");
        return 1;
    }
    SettingsValues settings;
    MainWindow window(settings,
                      MainWindowParts::create(settings, dir.filePath(QStringLiteral("local.db"))));
    window.resize(1366, 740);
    window.show();
    wait_ms(1500);

    SongRecord first;
    first.id = QStringLiteral("hall-a");
    first.title = QStringLiteral("Tone A");
    first.dances = {QStringLiteral("Tush Push")};
    first.duration_sec = 60;
    first.local_path = a;
    SongRecord second = first;
    second.id = QStringLiteral("hall-b");
    second.title = QStringLiteral("Tone B");
    second.local_path = b;
    auto *model = window.findChild<PlaylistModel *>();
    model->replace_entries({first, second}, {});
    model->start_event();

    // Every question is answered as Enter answers it; "Tempo og klip" gets "Lyt", then closes.
    QStringList seen;
    bool listened = false;
    QTimer answer;
    answer.setInterval(50);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            seen << box->objectName() + QStringLiteral(": ") + box->defaultButton()->text();
            box->defaultButton()->click();
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            auto *lyt = dialog->findChild<QPushButton *>(QStringLiteral("tempo_preview"));
            if (lyt && !listened) {
                listened = true;
                lyt->click();
            } else if (!window.library_panel()->preview_bar()->hall_question()) {
                seen << dialog->objectName() + QStringLiteral(" closed");
                dialog->reject();
            }
        }
    });
    answer.start();

    QElapsedTimer clock;
    window.event_controller()->_toggle_play();
    clock.start();
    wait_ms(3000);
    QWidget *list = window.playlist_panel()->list();
    list->setFocus();
    const qint64 presses_start = clock.elapsed();
    const qint64 size_at_start = QFileInfo(hall).size();
    window.playlist_panel()->info_button()->click();
    wait_ms(400);
    press(list, Qt::Key_Escape);
    std::printf("Esc with the info window open: info window %s, hall %s\n",
                window.playlist_info_window() && window.playlist_info_window()->isVisible()
                    ? "open"
                    : "closed",
                window.event_controller()->music_playing() ? "playing" : "silent");
    wait_ms(600);
    press(list, Qt::Key_D);
    wait_ms(400);
    window.demo_button()->click();
    wait_ms(400);
    window.playlist_panel()->start_button()->click();
    wait_ms(400);
    emit window.library_panel()->song_selected(second);
    wait_ms(400);
    emit window.library_panel()->tempo_requested(second);
    wait_ms(1500);
    const qint64 presses_end = clock.elapsed();
    const qint64 size_at_end = QFileInfo(hall).size();
    const bool still = window.event_controller()->music_playing() &&
                       window.event_controller()->current_song()->title == first.title;
    wait_ms(1000);
    answer.stop();
    window.event_controller()->_stop();
    wait_ms(300);

    for (const QString &box : seen)
        std::printf("asked: %s\n", qPrintable(box));
    QFile file(hall);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no recording at %s\n", qPrintable(hall));
        return 1;
    }
    const QByteArray pcm = file.readAll();
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype frames = pcm.size() / 4;
    // In windows of 100 ms: loud enough (no fade, no stop), and the tone's pitch (where in the
    // song the hall is) never going back.
    const int window_frames = 4410;
    int quiet = 0;
    int backwards = 0;
    double first_hz = -1;
    double last_hz = -1;
    for (qsizetype start = 0; start + window_frames <= frames; start += window_frames) {
        double sum = 0;
        int crossings = 0;
        for (int i = 0; i < window_frames; ++i) {
            const qint16 left = samples[(start + i) * 2];
            sum += double(left) * left;
            if (i > 0 && (samples[(start + i - 1) * 2] < 0) != (left < 0))
                ++crossings;
        }
        const double rms = std::sqrt(sum / window_frames) / 32768.0;
        const double hz = crossings / 2.0 / 0.1;
        if (first_hz < 0) {
            if (rms > 0.05)
                first_hz = hz;
            else
                continue;
        }
        if (rms < 0.05)
            ++quiet;
        if (last_hz >= 0 && hz < last_hz - 15)
            ++backwards;
        last_hz = hz;
    }
    std::printf("recorded %.2f s of the hall (%.2f s when the presses began, %.2f s when they "
                "ended); presses from %.1f s to %.1f s after ▶\n",
                double(frames) / 44100.0, size_at_start / 4 / 44100.0, size_at_end / 4 / 44100.0,
                presses_start / 1000.0, presses_end / 1000.0);
    std::printf("the tone went from %.0f Hz to %.0f Hz (200 + 20 Hz per second of the song)\n",
                first_hz, last_hz);
    std::printf("quiet 100-ms windows: %d; windows where the song went back: %d\n", quiet,
                backwards);
    std::printf("the same song still playing at the end: %s\n", still ? "yes" : "no");
    return quiet == 0 && backwards == 0 && still ? 0 : 2;
}
