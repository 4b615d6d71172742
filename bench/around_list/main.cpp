/*
 * Times or draws what surrounds the dance list, in one of two modes picked by the first argument.
 * One times two availability checks over songs of which every third has lost its file; the other
 * opens the main window with a part-played list and saves pictures of the panel, the info window
 * and the playlist browser in both themes. Both first write a made-up library into the database
 * that main has initialised, with the song files in a temporary folder that goes when the mode
 * returns. Events are processed by hand before each picture, as main never enters the event loop.
 */
#include "core/settings_store.h"
#include "event/availability_check.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "library_db.h"
#include "local/availability_ops.h"
#include "local/db/local_db.h"
#include "local/lists_ops.h"
#include "ui/main_window.h"
#include "ui/playlist/playlist_browser_dialog.h"
#include "ui/playlist/playlist_info_window.h"
#include "ui/playlist/playlist_panel.h"
#include "ui/themes.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// The library with real (empty) files for two of every three songs; the others are gone
// from the disk, and for every sixth a second song of the same title and artist has a file.
QList<SongRecord> library_on_disk(const QString &folder, int count)
{
    QList<SongRecord> songs = fixtures::make_library(count);
    for (int i = 0; i < songs.size(); ++i)
        songs[i].local_path = folder + QStringLiteral("/%1.mp3").arg(i);
    fixtures::store_library(DB_PATH(), songs);
    QList<SongRecord> twins;
    for (int i = 0; i < songs.size(); ++i) {
        // Of songs 0 to 11, this creates files for 0, 1, 3, 4, 6, 7, 9 and 10; 2, 5, 8 and 11 get
        // none, but 5 and 11 get a twin at moved-5.mp3 and moved-11.mp3.
        if (i % 3 != 2) {
            QFile file(songs.at(i).local_path);
            file.open(QIODevice::WriteOnly);
        } else if (i % 6 == 5) {
            SongRecord twin = songs.at(i);
            twin.local_path = folder + QStringLiteral("/moved-%1.mp3").arg(i);
            QFile file(twin.local_path);
            file.open(QIODevice::WriteOnly);
            twins << twin;
        }
    }
    fixtures::store_library(DB_PATH(), twins);
    // The library knows which files have gone, as a scan would have found.
    auto db = get_db();
    // Starting at 2 and stepping by 3 hits the same songs as the i % 3 == 2 case above; change
    // both together.
    for (int i = 2; i < songs.size(); i += 3)
        db.execute(QStringLiteral("UPDATE files SET file_missing = 1 WHERE id = ?"),
                   {songs.at(i).file_id});
    db.commit();
    return songs;
}

// Sorts its own copy, so the caller's order stays. Nine values give the fifth smallest, an even
// count gives the upper of the two in the middle, and an empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

int availability_bench(int entries)
{
    QTemporaryDir dir;
    const QList<SongRecord> songs = library_on_disk(dir.path(), entries);
    QList<double> loading;
    QList<double> offline;
    for (int run = 0; run < 9; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QList<SongRecord> checked = check_availability(songs);
        loading << timer.nsecsElapsed() / 1e6;
        // A new copy for each run, taken before the clock starts again, so no run meets marks that
        // an earlier one left.
        QList<SongRecord> list = songs;
        timer.start();
        check_offline_availability(list, QString());
        offline << timer.nsecsElapsed() / 1e6;
        Q_UNUSED(checked);
    }
    std::printf("availability, %d entries (1/3 missing): loading check median %.1f ms, "
                "offline check median %.1f ms (9 runs)\n",
                entries, median(loading), median(offline));
    return 0;
}

// A restyle posts the layout work; let it run before the picture is taken.
void settle()
{
    // Work posted during one pass can be picked up by the next; a pass ends when no events are
    // left or after 20 ms.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Ends in the dark theme again, the one that shots starts with, so the next widget is built under
// the same theme as the first.
void grab_both(QWidget *widget, const QString &path)
{
    apply_theme(qApp, true);
    settle();
    widget->grab().save(path + QStringLiteral("-dark.png"));
    apply_theme(qApp, false);
    settle();
    widget->grab().save(path + QStringLiteral("-light.png"));
    apply_theme(qApp, true);
    settle();
}

int shots(const QString &prefix)
{
    QTemporaryDir dir;
    const QList<SongRecord> songs = library_on_disk(dir.path(), 30);
    SettingsValues settings = load_settings_without_password();
    settings.dark_theme = true;
    MainWindow window(settings, MainWindowParts::create(settings, DB_PATH(), true));
    window.resize(1400, 900);
    window.show();
    QCoreApplication::processEvents();

    PlaylistPanel *panel = window.playlist_panel();
    PlaylistModel *model = panel->model();
    QList<SongRecord> list;
    for (int i = 0; i < 12; ++i)
        list << songs.at(i);
    list[3].is_workshop = true;
    model->replace_entries(list, {});
    model->set_playlist_name(QStringLiteral("Fredag aften"));
    // Entries 0 to 2 are played and 3, the workshop, is current, so one picture holds played,
    // current and waiting entries.
    for (int i : {0, 1, 2})
        model->mark_played(i);
    model->set_current(3);
    panel->_check_offline();
    QCoreApplication::processEvents();
    grab_both(panel, prefix + QStringLiteral("-availability"));

    panel->info_button()->click();
    window.playlist_store()->wait_for_writes();
    QCoreApplication::processEvents();
    if (PlaylistInfoWindow *info = window.playlist_info_window()) {
        info->_update();
        grab_both(info, prefix + QStringLiteral("-info"));
    }

    // Names the song by its id alone; the file id and the other fields stay empty.
    const auto entry = [&](int i) { return SavedEntry{songs.at(i).id, {}, {}, false, {}, {}}; };
    save_new_playlist(QStringLiteral("Fredag aften"), QStringLiteral("klub, fredag"),
                      {entry(0), entry(1), entry(2)});
    save_new_playlist(QStringLiteral("Stævne i Vejle"), QStringLiteral("stævne, workshop"),
                      {entry(3), entry(4)});
    save_new_playlist(QStringLiteral("Øvning tirsdag"), QStringLiteral("øvning"), {entry(5)});
    const CredentialsProvider offline = [] { return OnlineCredentials{}; };
    {
        // Opened with show() and not exec(), so the code goes on to fill it in and grab it; the
        // block destroys it before the next browser opens.
        PlaylistBrowserDialog browser(PlaylistBrowserDialog::Mode::Save, model->get_songs(),
                                      QStringLiteral("Lørdag"), DB_PATH(), offline, &window);
        browser.show();
        browser.tags_edit()->setText(QStringLiteral("klub, st"));
        QCoreApplication::processEvents();
        grab_both(&browser, prefix + QStringLiteral("-browser-save"));
    }
    {
        PlaylistBrowserDialog browser(PlaylistBrowserDialog::Mode::Load, {}, {}, DB_PATH(), offline,
                                      &window);
        browser.show();
        browser.playlist_list()->setCurrentRow(1);
        QCoreApplication::processEvents();
        grab_both(&browser, prefix + QStringLiteral("-browser-load"));
    }
    window.playlist_store()->wait_for_writes();
    std::printf("saved %s-{availability,info,browser-save,browser-load}-{dark,light}.png\n",
                qPrintable(prefix));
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
    // A size that is not a number becomes 0 and gives an empty library; no size means 500.
    if (mode == QLatin1String("availability"))
        return availability_bench(argc > 2 ? QByteArray(argv[2]).toInt() : 500);
    if (mode == QLatin1String("shots") && argc > 2)
        return shots(QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: bench_around_list availability [ENTRIES] | shots PREFIX\n");
    return 2;
}
