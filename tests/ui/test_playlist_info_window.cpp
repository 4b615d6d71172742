/*
 * Fills the model with entries of a fixed length and compares the window's texts with sums worked
 * out by hand. The window is built on the panel, which brings it both the entries and the timings,
 * so most tests prepare those before they create it; a change made later arrives by way of the
 * store's save. The position tests call a static function with plain rectangles and need no
 * window. The last tests run a whole MainWindow, whose remembered position lies in the
 * application's settings, and init therefore clears those groups.
 */
#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "local/db/local_db.h"
#include "player/player.h"
#include "player/simulated_backend.h"
#include "ui/main_window.h"
#include "ui/playlist/playlist_info_window.h"
#include "ui/playlist/playlist_panel.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The dance list's info window: the figures and the outlook from the entries and their
// statuses, fmt_time, where the window opens, and the "ℹ" toggle in the main window.

namespace {

using Row = PlaylistInfoWindow::Row;

// Returned by value though QSettings cannot be copied, which works because the object is built
// straight in the caller. Each call is a short-lived temporary, and its changes are written out at
// the latest when it is destroyed.
QSettings settings_file()
{
    return QSettings(QString::fromLatin1(SETTINGS_ORGANISATION),
                     QString::fromLatin1(SETTINGS_APPLICATION));
}

QList<SongRecord> songs(int count, int duration, QList<int> workshops = {})
{
    QList<SongRecord> list;
    for (int i = 0; i < count; ++i) {
        SongRecord s;
        s.id = QStringLiteral("song-%1").arg(i);
        s.title = QStringLiteral("Title %1").arg(i);
        s.duration_sec = duration;
        // The list holds indexes of entries, so songs(3, 200, {2}) makes the third song a
        // workshop.
        s.is_workshop = workshops.contains(i);
        list << s;
    }
    return list;
}

}  // namespace

class TestPlaylistInfoWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<PlaylistModel> _model;
    std::unique_ptr<PlaylistStore> _store;
    std::unique_ptr<PlaylistPanel> _panel;

    // Entries with these statuses, as a list loaded from the database holds them.
    void fill(const QList<SongRecord> &list, const QStringList &statuses)
    {
        // An empty status list is allowed and leaves the entries unplayed, which is how tests
        // begin with nothing done.
        _model->replace_entries(list, statuses);
    }

private slots:
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        // Both groups outlive the temporary directory, so a position or session stored by one test
        // would otherwise be found by the next.
        settings_file().remove(QStringLiteral("session"));
        settings_file().remove(QStringLiteral("window"));
        const QString db = _dir->filePath(QStringLiteral("local.db"));
        init_db(db);
        _model = std::make_unique<PlaylistModel>();
        _store = std::make_unique<PlaylistStore>(_model.get(), db);
        _panel = std::make_unique<PlaylistPanel>(_model.get(), _store.get());
    }

    void cleanup()
    {
        // A save may still be waiting on its timer; it is carried out here while the model it
        // reads from still exists.
        _store->flush();
        // Taken down in the reverse of the order in init, since the panel uses the other two and
        // the store uses the model.
        _panel.reset();
        _store.reset();
        _model.reset();
    }

    void fmt_time_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << QStringLiteral("0:00");
        // A negative time is shown as zero and not with a minus sign.
        QTest::newRow("negative") << -5 << QStringLiteral("0:00");
        QTest::newRow("under a minute") << 59 << QStringLiteral("0:59");
        QTest::newRow("ten minutes") << 600 << QStringLiteral("10:00");
        QTest::newRow("just under an hour") << 3599 << QStringLiteral("59:59");
        // The hour field appears first at 3600 seconds. Below that the minutes are not padded, as
        // in "0:59"; with hours in front they take two digits.
        QTest::newRow("one hour") << 3600 << QStringLiteral("1:00:00");
        // 3725 is 3600 + 2 × 60 + 5, so both the minutes and the seconds need their leading zero.
        QTest::newRow("1:02:05") << 3725 << QStringLiteral("1:02:05");
        QTest::newRow("over ten hours") << 36061 << QStringLiteral("10:01:01");
    }
    void fmt_time()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(PlaylistInfoWindow::fmt_time(seconds), text);
    }

    void layout_and_captions()
    {
        PlaylistInfoWindow window(_panel.get(), nullptr);
        QCOMPARE(window.windowTitle(), QStringLiteral("Danseliste-info"));
        QVERIFY(window.windowFlags() & Qt::Tool);
        QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
        // The same least and greatest width makes the width fixed, so longer figures cannot
        // stretch the window.
        QCOMPARE(window.minimumWidth(), 440);
        QCOMPARE(window.maximumWidth(), 440);
        QStringList captions;
        // Captions are told from the figures by their object name, so a renamed label drops out of
        // this list.
        for (QLabel *label : window.findChildren<QLabel *>())
            if (label->objectName() == QLatin1String("track_meta"))
                captions << label->text();
        QCOMPARE(captions, QStringList({"Antal sange:", "Afspillet:", "Workshop:", "Sprunget over:",
                                        "Tilbage:", "Musik-tid total:", "Musik-tid tilbage:",
                                        "Pause-tid total:", "Workshop-tid total:",
                                        "Samlet tid total:", "Samlet tid tilbage:"}));
    }

    void an_empty_list()
    {
        PlaylistInfoWindow window(_panel.get(), nullptr);
        for (Row row : {Row::TOTAL, Row::PLAYED, Row::SKIPPED, Row::REMAINING})
            QCOMPARE(window.value_text(row), QStringLiteral("0"));
        QCOMPARE(window.value_text(Row::WORKSHOPS), QStringLiteral("0  (0:00)"));
        // Pauses lie between songs, one fewer than the songs, but an empty list must give 0 and
        // not -1. The 60 seconds and 10 minutes are what the panel has before set_timings is
        // called.
        QCOMPARE(window.value_text(Row::PAUSE_TOTAL), QStringLiteral("0:00  (0 × 60s)"));
        QCOMPARE(window.value_text(Row::WORKSHOP_TIME_TOTAL), QStringLiteral("0:00  (0 × 10min)"));
        for (Row row :
             {Row::MUSIC_TOTAL, Row::MUSIC_REMAINING, Row::TIME_TOTAL, Row::TIME_REMAINING})
            QCOMPARE(window.value_text(row), QStringLiteral("0:00"));
        QCOMPARE(window.progress_text(), QStringLiteral("Ingen sange i listen"));
        // With nothing to play there is no end to estimate, and the text is empty instead of
        // showing the present time.
        QCOMPARE(window.end_time_text(), QString());
    }

    void twenty_four_songs_have_twenty_three_pauses()
    {
        fill(songs(24, 180), {});
        PlaylistInfoWindow window(_panel.get(), nullptr);
        // 24 songs of 180 s are 4320 s, or 1:12:00. The 23 pauses of 60 s add 1380 s, or 23:00,
        // and together that is 5700 s, or 1:35:00.
        QCOMPARE(window.value_text(Row::PAUSE_TOTAL), QStringLiteral("23:00  (23 × 60s)"));
        QCOMPARE(window.value_text(Row::MUSIC_TOTAL), QStringLiteral("1:12:00"));
        QCOMPARE(window.value_text(Row::TIME_TOTAL), QStringLiteral("1:35:00"));
        // Nothing done yet: the total duration instead of a percentage.
        QCOMPARE(window.progress_text(), QStringLiteral("Samlet varighed: 1:35:00"));
        // The time depends on when the test is run, so only its form is checked: a valid clock
        // time from 00:00 to 23:59.
        QVERIFY(QRegularExpression(QStringLiteral("^Estimeret sluttid: ([01]\\d|2[0-3]):[0-5]\\d$"))
                    .match(window.end_time_text())
                    .hasMatch());
    }

    // The playing song counts as remaining, with its pause, but its music has started; a
    // workshop still to come counts its reserved time.
    void progress_during_an_event()
    {
        fill(songs(3, 200, {2}), {"played", "playing", "pending"});
        // Comes before the window is created, so the first figures already use a pause of 30 s and
        // a workshop of 900 s.
        _panel->set_timings(30, 900);
        PlaylistInfoWindow window(_panel.get(), nullptr);
        QCOMPARE(window.value_text(Row::PLAYED), QStringLiteral("1"));
        QCOMPARE(window.value_text(Row::REMAINING), QStringLiteral("2"));
        QCOMPARE(window.value_text(Row::WORKSHOPS), QStringLiteral("1  (15:00)"));
        // Only the third song's 200 s: the first is played and the second has started.
        QCOMPARE(window.value_text(Row::MUSIC_REMAINING), QStringLiteral("3:20"));
        QCOMPARE(window.value_text(Row::PAUSE_TOTAL), QStringLiteral("1:00  (2 × 30s)"));
        QCOMPARE(window.value_text(Row::WORKSHOP_TIME_TOTAL), QStringLiteral("15:00  (1 × 15min)"));
        // 200 music + 30 pause + 900 workshop
        QCOMPARE(window.value_text(Row::TIME_REMAINING), QStringLiteral("18:50"));
        // One of three entries is done, which gives 33%; the playing one does not count yet. The
        // time left is 1130 s, or 18:50.
        QCOMPARE(window.progress_text(), QStringLiteral("33% færdig  ·  18:50 tilbage"));
        // The text has whole minutes only, so the clock can turn to a new one between two
        // readings. For 1130 s counted from 20:00:00, both 20:18 and 20:19 are accepted.
        const QString end = QDateTime::currentDateTime().addSecs(1130).toString("HH:mm");
        const QString later = QDateTime::currentDateTime().addSecs(1130 + 60).toString("HH:mm");
        QVERIFY2(window.end_time_text() == QStringLiteral("Estimeret sluttid: ") + end ||
                     window.end_time_text() == QStringLiteral("Estimeret sluttid: ") + later,
                 qPrintable(window.end_time_text()));
    }

    // Music is counted as the hall hears it: at each entry's tempo, between the song's start
    // and end.
    void music_time_is_as_heard()
    {
        QList<SongRecord> list = songs(3, 200);
        list[0].entry_tempo = 0.8;              // 200 s last 250 s
        list[1].adjustments.start_ms = 20'000;  // 180 s
        list[1].adjustments.end_ms = 140'000;   // 120 s
        fill(list, {"playing", "pending", "pending"});
        PlaylistInfoWindow window(_panel.get(), nullptr);
        // 250 s at the slower tempo, 120 s between the start and end marks and 200 s untouched
        // make 570 s.
        QCOMPARE(window.value_text(Row::MUSIC_TOTAL), QStringLiteral("9:30"));
        // The first entry is playing, so its 250 s are left out and 120 + 200 = 320 s remain.
        QCOMPARE(window.value_text(Row::MUSIC_REMAINING), QStringLiteral("5:20"));
    }

    void a_finished_list_has_no_end_time()
    {
        // A skipped entry counts as done just as a played one does, so nothing remains although
        // only one song was heard.
        fill(songs(2, 200), {"played", "skipped"});
        PlaylistInfoWindow window(_panel.get(), nullptr);
        QCOMPARE(window.value_text(Row::SKIPPED), QStringLiteral("1"));
        QCOMPARE(window.progress_text(), QStringLiteral("✓ Danselisten er afsluttet!"));
        QCOMPARE(window.end_time_text(), QString());
    }

    void a_status_change_updates_the_window()
    {
        fill(songs(2, 200), {});
        PlaylistInfoWindow window(_panel.get(), nullptr);
        QCOMPARE(window.value_text(Row::PLAYED), QStringLiteral("0"));
        // The change reaches the window once the list is saved.
        _model->mark_played(0);
        // Has to be retried, since the save runs from the event loop and not inside mark_played.
        QTRY_COMPARE(window.value_text(Row::PLAYED), QStringLiteral("1"));
        // One song of 200 s is left and no pause is added, since no further song comes after it.
        QCOMPARE(window.progress_text(), QStringLiteral("50% færdig  ·  3:20 tilbage"));
    }

    // In mode "manual" the song started with ▶ leaves the music still to come at once, as
    // in the automatic modes.
    void the_song_started_by_hand_counts_as_playing()
    {
        fill(songs(3, 200), {});
        auto owned = std::make_unique<SimulatedBackend>();
        // Taken before the move below, which leaves owned empty. The player owns the backend from
        // then on, so the pointer is good for as long as the player lives.
        SimulatedBackend *backend = owned.get();
        Player player(std::move(owned));
        EventController controller(&player, _model.get(), _store.get());
        PlaylistInfoWindow window(_panel.get(), nullptr);
        _model->start_event();
        controller._toggle_play();
        backend->simulate_event(BackendEvent::MediaEnded);
        // Delivers what the end of the song has put in the event queue, so the controller has
        // dealt with it before the figures are read.
        QCoreApplication::sendPostedEvents();
        // The first song has ended and the next has not been started, so both of the others count
        // in full: 2 × 200 = 400 s.
        QCOMPARE(window.value_text(Row::MUSIC_REMAINING), QStringLiteral("6:40"));
        controller._toggle_play();
        // Read straight after the start, with no wait for a save. The second song's music no
        // longer counts, but the song itself still does, so two entries remain.
        QCOMPARE(window.value_text(Row::MUSIC_REMAINING), QStringLiteral("3:20"));
        QCOMPARE(window.value_text(Row::REMAINING), QStringLiteral("2"));
    }

    void initial_position_data()
    {
        QTest::addColumn<bool>("has_stored");
        QTest::addColumn<QPoint>("stored");
        QTest::addColumn<QPoint>("expected");
        QTest::addColumn<QRect>("main_frame");
        // Screen 0,0 1600x900 (a laptop's 1366x740 for the window of that width); main window
        // frame at 100,50 900x700 unless given; info frame 440x500.
        const QRect main(100, 50, 900, 700);
        // The main window ends at 100 + 900 = 1000, and a gap of 10 gives 1010; the top edges are
        // level.
        QTest::newRow("beside the main window") << false << QPoint() << QPoint(1010, 50) << main;
        QTest::newRow("stored inside") << true << QPoint(300, 200) << QPoint(300, 200) << main;
        // Pulled back until the whole frame fits: 1600 - 440 = 1160 across and 900 - 500 = 400
        // down.
        QTest::newRow("stored off to the right and below")
            << true << QPoint(5000, 4000) << QPoint(1160, 400) << main;
        // Each coordinate is held at 0, the screen's upper left corner.
        QTest::newRow("stored at negative coordinates")
            << true << QPoint(-300, -40) << QPoint(0, 0) << main;
        // On the right it would begin at 1410 and end at 1850, past 1600. On the left, 500 - 10 -
        // 440 = 50 still fits.
        QTest::newRow("no room on the right: on the left")
            << false << QPoint() << QPoint(50, 50) << QRect(500, 50, 900, 700);
        QTest::newRow("a window that fills the screen: over its lower right corner")
            << false << QPoint() << QPoint(1600 - 440, 900 - 500) << QRect(0, 0, 1600, 900);
        QTest::newRow("a laptop's full window")
            << false << QPoint() << QPoint(1366 - 440, 740 - 500) << QRect(0, 0, 1366, 740);
    }
    void initial_position()
    {
        QFETCH(bool, has_stored);
        QFETCH(QPoint, stored);
        QFETCH(QPoint, expected);
        QFETCH(QRect, main_frame);
        // The screen is not a column of its own: a main window 1366 wide stands for the laptop,
        // and every other width for the large screen.
        const QRect screen =
            main_frame.width() == 1366 ? QRect(0, 0, 1366, 740) : QRect(0, 0, 1600, 900);
        // A null pointer means that no position is stored; a stored one is passed even when it
        // lies off the screen.
        const QPoint at = PlaylistInfoWindow::initial_position(has_stored ? &stored : nullptr,
                                                               main_frame, QSize(440, 500), screen);
        QCOMPARE(at, expected);
        // Holds only for places the function picks itself. A stored place is kept even if it
        // covers that corner: at 300,200 the frame reaches to x 739 and overlaps the area that
        // begins at x 699.
        if (!has_stored) {
            // Clear of the top of the main window: its level meter and theme button.
            QVERIFY(!QRect(at, QSize(440, 500))
                         .intersects(QRect(main_frame.right() - 300, main_frame.top(), 300, 200)));
        }
    }

    // The main window's "ℹ": opens, closes, remembers where it was, and never opens off the
    // screen. The window closes when the program quits.
    void info_button_toggles_the_window_in_the_main_window()
    {
        // Written before the main window is made, so the very first opening has to deal with a
        // place far off any screen.
        settings_file().setValue(QString::fromLatin1(state_keys::INFO_WINDOW_POSITION.name),
                                 QPoint(90000, 90000));
        const SettingsValues settings = load_settings_without_password();
        const QString db = _dir->filePath(QStringLiteral("window.db"));
        MainWindow window(settings, MainWindowParts::create(settings, db, true));
        window.show();
        QPushButton *info = window.playlist_panel()->info_button();

        info->click();
        // A QPointer turns null when the window is deleted, so the tests below can tell a window
        // that is gone from one that is merely hidden.
        QPointer<PlaylistInfoWindow> first = window.playlist_info_window();
        QVERIFY(first && first->isVisible());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(screen.contains(first->frameGeometry().topLeft()));
        QVERIFY(first->x() >= 0 && first->y() >= 0);

        first->move(40, 30);
        // The new place is stored as soon as the window moves, without waiting for it to be
        // closed.
        QCOMPARE(settings_file()
                     .value(QString::fromLatin1(state_keys::INFO_WINDOW_POSITION.name))
                     .toPoint(),
                 QPoint(40, 30));

        info->click();
        // Retried because the deletion is left to the event loop and has not happened yet when the
        // click returns.
        QTRY_VERIFY(!first);  // closed and gone
        QVERIFY(!window.playlist_info_window());

        info->click();
        QPointer<PlaylistInfoWindow> second = window.playlist_info_window();
        QVERIFY(second && second->isVisible());
        // This is a new window object, so the place can only have come from the settings.
        QCOMPARE(second->pos(), QPoint(40, 30));
        // Esc closes it as it closes a dialog; "ℹ" opens it again.
        QTest::keyClick(second.data(), Qt::Key_Escape);
        QTRY_VERIFY(!second);
        QVERIFY(!window.playlist_info_window() || !window.playlist_info_window()->isVisible());
        info->click();
        // Left open on purpose, so that closing the main window has an info window to take with
        // it.
        QPointer<PlaylistInfoWindow> third = window.playlist_info_window();
        QVERIFY(third && third->isVisible());
        window.close();
        QTRY_VERIFY(!third);
    }

    // Saved settings reach the next window with settings_applied, not by a new read of the file.
    void a_new_window_takes_the_timings_from_the_settings()
    {
        SettingsValues settings = load_settings_without_password();
        const QString db = _dir->filePath(QStringLiteral("window.db"));
        MainWindow window(settings, MainWindowParts::create(settings, db, true));
        QPushButton *info = window.playlist_panel()->info_button();
        info->click();
        QCOMPARE(window.playlist_info_window()->pause_seconds(), settings.between_seconds);
        // Changes the test's own copy, not the settings file, so 45 and 12 can reach the window
        // only through apply_settings.
        settings.between_seconds = 45;
        settings.workshop_minutes = 12;
        window.apply_settings(settings);
        // The first click closes the window that is open and the second creates a new one, which
        // must start with the new timings.
        info->click();
        info->click();
        QCOMPARE(window.playlist_info_window()->pause_seconds(), 45);
        // The setting is in minutes and the window counts in seconds: 12 × 60 = 720.
        QCOMPARE(window.playlist_info_window()->workshop_seconds(), 720);
        window.close();
    }
};

QTEST_MAIN(TestPlaylistInfoWindow)
#include "test_playlist_info_window.moc"
