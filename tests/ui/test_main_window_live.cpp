/*
 * Puts the main window through a live evening and checks what it shows, what it asks and whether
 * the music goes on. Every test but help_menu() builds an Evening, which shows the window, waits
 * for its database, fills the list and starts the event; the test then clicks, types or triggers
 * an action and reads the outcome from the controller, the playlist model, the labels and the
 * simulated backend. The stored settings outlive a test, so init() resets them, and a test that
 * needs other values writes them before its window is built. Questions and dialogs are met by a
 * ModalAnswerer set up beforehand.
 */
#include "core/app_logger.h"
#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/playlist_model.h"
#include "event/startup_sequence.h"
#include "local/db/local_db.h"
#include "player/player.h"
#include "player/simulated_backend.h"
#include "support/library_db.h"
#include "support/ui/main_window_fixture.h"
#include "support/ui/modal_answerer.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/keyboard_help_dialog.h"
#include "ui/library_panel.h"
#include "ui/main_window.h"
#include "ui/playlist/playlist_list_view.h"
#include "ui/playlist/playlist_panel.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QtTest>

// The window during a live evening, on the simulated backend: what may not cut the music
// (a double click, the library's "Afspil", quitting), the evening's keys, the now-playing
// display and the help menu.

using fixtures::TestWindow;

namespace {

// Writes a fresh batch of songs to the database and returns the same records, so that a test can
// put them in the list. With a count of 3 the titles are "Song A", "Song B" and "Song C", which
// the tests compare literally.
QList<SongRecord> stored_songs(int count)
{
    // Lives as long as the process, so each call, also from another data row, gets its own path
    // prefix: "/live1", then "/live2". The database is the same one throughout, and the prefix
    // keeps paths of different batches apart.
    static int batch = 0;
    ++batch;
    QList<SongRecord> songs = fixtures::make_library(count);
    for (int i = 0; i < songs.size(); ++i) {
        songs[i].local_path = QStringLiteral("/live%1").arg(batch) + songs[i].local_path;
        // The letter follows the index: i = 2 gives 'A' + 2, which is "Song C".
        songs[i].title = QStringLiteral("Song %1").arg(QChar(u'A' + i));
        // A fixed length lets now_playing_display() work with round numbers.
        songs[i].duration_sec = 200;
    }
    fixtures::store_library(DB_PATH(), songs);
    return songs;
}

// The window is searched by type through all its descendants, so the tests need no accessor for
// the model; the result is null if there is none.
PlaylistModel *model_of(MainWindow &window)
{
    return window.findChild<PlaylistModel *>();
}

// A window with the list of three songs, the event started and the first song playing.
struct Evening {
    // Built before the constructor body runs, with the settings as they are stored at that moment.
    // A test that wants another after-song mode must therefore write it before it creates the
    // Evening.
    TestWindow window{load_settings_without_password()};
    QList<SongRecord> songs;

    // With play set to false the event is started and the first song is loaded, but ▶ has not been
    // clicked.
    explicit Evening(bool play = true)
    {
        // The spy has to exist before show(), or a signal sent while the window comes up would be
        // missed and the wait below would run out.
        QSignalSpy ready(&window, &MainWindow::_db_ready);
        // The window gets a real size and is shown because the tests click on rows, give widgets
        // the focus and ask what is visible.
        window.resize(1366, 740);
        window.show();
        QTRY_VERIFY(!ready.isEmpty());
        songs = stored_songs(3);
        // The list holds the very songs just stored, in the same order, so row 0 is songs.at(0) in
        // each test.
        model_of(window)->replace_entries(songs, {});
        window.event_controller()->set_second_ms(20);
        // Comes after the list is filled, as the event starts with the list's first song.
        model_of(window)->start_event();
        if (play)
            QTest::mouseClick(window.play_button(), Qt::LeftButton);
    }
    EventController *controller() const { return window.event_controller(); }
    // An empty string stands for no current song, so a comparison fails with a readable message
    // instead of dereferencing null.
    QString loaded() const
    {
        return controller()->current_song() ? controller()->current_song()->title : QString();
    }
};

}  // namespace

class TestMainWindowLive : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and again before each of its data rows, ahead of
    // any window the test builds.
    void init()
    {
        QSettings settings(QString::fromLatin1(SETTINGS_ORGANISATION),
                           QString::fromLatin1(SETTINGS_APPLICATION));
        // Removes the whole group, so that no window starts from the session an earlier one left
        // behind.
        settings.remove(QStringLiteral("session"));
        // countdown_message_goes_at_the_start() stores "auto_play"; without this reset that mode
        // would carry over into whatever runs after it.
        settings.setValue(QStringLiteral("playback/after_song_mode"), QStringLiteral("manual"));
        // The one second is what the countdown test expects to read in "Auto-play om 1s".
        settings.setValue(QStringLiteral("playback/after_song_delay"), 1);
    }

    // A double click on another row while the first song plays: the music goes on, and the
    // row is drawn as the next one. With the music stopped the row is loaded, as before.
    void double_click_on_another_row_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("row_drawn");
        // The loaded song stays "Song A" while row 2 only becomes the next one.
        QTest::newRow("while the hall plays") << true << "Song A"
                                              << "next";
        // The row is drawn as "playing" though no music runs: here that status marks the loaded
        // song, not sound coming out.
        QTest::newRow("while nothing plays") << false << "Song C"
                                             << "playing";
    }

    // Row 2 is "Song C", neither the current song nor the one that would follow it anyway, so a
    // change in either can only come from the double click.
    void double_click_on_another_row()
    {
        QFETCH(bool, playing);
        QFETCH(QString, loaded);
        QFETCH(QString, row_drawn);
        Evening evening(playing);
        PlaylistListView *view = evening.window.playlist_panel()->list();
        const QRect row = view->visualRect(model_of(evening.window)->index(2));
        // An invalid rectangle would send the clicks to a point outside the row, and the test
        // would then judge a click that never reached it.
        QVERIFY(row.isValid());
        // As a real double click comes: a click, then the second press as a double click.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(evening.loaded(), loaded);
        // Loading a song by double click does not start it: with the music stopped it is still
        // stopped afterwards.
        QCOMPARE(evening.controller()->music_playing(), playing);
        QCOMPARE(model_of(evening.window)->drawn_status(2), row_drawn);
        // Something is announced as next in both cases, even when the last of the three songs has
        // been loaded.
        QCOMPARE(evening.window.next_up_label()->text().isEmpty(), false);
    }

    // Ctrl+Q, "Afslut" and the window's close button: while music plays the window asks,
    // with No as the default, and only Yes ends it; otherwise it closes without a question.
    void quitting_while_music_plays_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        // The "how" column picks the route: "action" triggers the menu entry, anything else closes
        // the window directly.
        QTest::newRow("Afslut, No") << true << "action" << int(QMessageBox::No) << false;
        QTest::newRow("Afslut, Yes") << true << "action" << int(QMessageBox::Yes) << true;
        QTest::newRow("close button, No") << true << "close" << int(QMessageBox::No) << false;
        // The answer is No, which would keep the window open if it were asked; closing all the
        // same shows that the question was skipped.
        QTest::newRow("nothing plays") << false << "action" << int(QMessageBox::No) << true;
    }

    // The answer is prepared first, since the question appears in the middle of trigger() or
    // close() and has to be dealt with before the call can finish.
    void quitting_while_music_plays()
    {
        QFETCH(bool, playing);
        QFETCH(QString, how);
        QFETCH(int, answer);
        QFETCH(bool, closes);
        Evening evening(playing);
        fixtures::ModalAnswerer asked;
        asked.boxes(QMessageBox::StandardButton(answer));
        if (how == "action") {
            // Looked up by its visible text, so renaming the menu entry breaks the test at the
            // QVERIFY below and not with a null pointer.
            QAction *quit = nullptr;
            for (QAction *action : evening.window.findChildren<QAction *>())
                if (action->text() == QStringLiteral("Afslut"))
                    quit = action;
            QVERIFY(quit);
            QCOMPARE(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
            quit->trigger();
        } else {
            evening.window.close();
        }
        // Gives events that are still queued a chance to run before the window's visibility is
        // judged.
        QCoreApplication::processEvents();
        QCOMPARE(evening.window.isVisible(), !closes);
        if (playing) {
            // value(0) yields an empty entry when no box was seen, so a missing question fails the
            // comparison rather than reading past the end of the list.
            QCOMPARE(asked.seen.value(0).name, QStringLiteral("live_question_box"));
            QCOMPARE(asked.seen.value(0).text,
                     QStringLiteral("Musikken spiller — afslut alligevel?"));
            QCOMPARE(asked.seen.value(0).default_button, QMessageBox::No);
        } else {
            QVERIFY(asked.seen.value(0).name.isEmpty());
        }
        // Music survives only if it was playing and the window stayed open: the "Afslut, Yes" row
        // gives true && !true, so it must have stopped.
        QCOMPARE(evening.controller()->music_playing(), playing && !closes);
    }

    // The library's "Afspil" while the hall plays asks first; No keeps the song that plays.
    void library_play_while_music_plays_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("loaded");
        QTest::newRow("playing, No") << true << int(QMessageBox::No) << "Song A";
        QTest::newRow("playing, Yes") << true << int(QMessageBox::Yes) << "From the library";
        // No is prepared here as well; that the library's song is loaded in spite of it shows that
        // nothing was asked.
        QTest::newRow("nothing plays") << false << int(QMessageBox::No) << "From the library";
    }

    void library_play_while_music_plays()
    {
        QFETCH(bool, playing);
        QFETCH(int, answer);
        QFETCH(QString, loaded);
        Evening evening(playing);
        SongRecord song = evening.songs.at(2);
        // The copy gets an id and title of its own, so it cannot be taken for the third song in
        // the dance list.
        song.id = QStringLiteral("lib-song");
        song.title = QStringLiteral("From the library");
        evening.window.library_panel()->load_songs({song});
        // The caller owns the returned menu; the unique_ptr deletes it when the test ends, also
        // when a check returns early.
        std::unique_ptr<QMenu> menu(evening.window.library_panel()->context_menu_for(0));
        QVERIFY(menu);
        QAction *play = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == QStringLiteral("Afspil"))
                play = action;
        QVERIFY(play);
        fixtures::ModalAnswerer asked;
        asked.boxes(QMessageBox::StandardButton(answer));
        play->trigger();
        QCOMPARE(evening.loaded(), loaded);
        QCOMPARE(asked.seen.value(0).name,
                 playing ? QStringLiteral("live_question_box") : QString());
        if (playing)
            QCOMPARE(asked.seen.value(0).default_button, QMessageBox::No);
        // Music plays at the end of each row: No leaves "Song A" running, and otherwise the
        // library's song starts, perhaps a moment later, hence the wait.
        QTRY_VERIFY(evening.controller()->music_playing());
    }

    // The evening's keys, and the same keys typed into a text field, where they are text.
    void evening_keys_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // Holds either a word that selects a group of checks in evening_keys() or, for the volume
        // keys, the expected volume as a number.
        QTest::addColumn<QString>("effect");
        const int none = Qt::NoModifier;
        QTest::newRow("Space on the list pauses")
            << "list" << int(Qt::Key_Space) << none << "paused";
        QTest::newRow("N on the list: next") << "list" << int(Qt::Key_N) << none << "next";
        QTest::newRow("Ctrl+Right: next")
            << "list" << int(Qt::Key_Right) << int(Qt::ControlModifier) << "next";
        QTest::newRow("Esc fades out and pauses")
            << "list" << int(Qt::Key_Escape) << none << "faded";
        QTest::newRow("D while the hall plays: nothing")
            << "play" << int(Qt::Key_D) << none << "refused";
        // A focused button reacts to Space by itself. If the window's key acted too, the music
        // would pause and resume at once, and the "paused" checks would fail.
        QTest::newRow("Space on the play button: pause, once")
            << "play" << int(Qt::Key_Space) << none << "paused";
        // One press moves the volume by 5, from the 80 set in evening_keys() to 85, or to 75 for
        // the minus key.
        QTest::newRow("+ raises the volume") << "list" << int(Qt::Key_Plus) << none << "85";
        QTest::newRow("− lowers the volume") << "list" << int(Qt::Key_Minus) << none << "75";
        QTest::newRow("Space in the search field is text")
            << "search" << int(Qt::Key_Space) << none << "plays";
        QTest::newRow("N in the search field is text")
            << "search" << int(Qt::Key_N) << none << "plays";
        QTest::newRow("Esc in the search field stops nothing")
            << "search" << int(Qt::Key_Escape) << none << "plays";
    }

    void evening_keys()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, effect);
        Evening evening;
        // A known starting point: the volume rows count from it, and the fade row checks that it
        // is back afterwards.
        evening.window.volume_slider()->setValue(80);
        QWidget *target = focus == "list"   ? evening.window.playlist_panel()->list()
                          : focus == "play" ? static_cast<QWidget *>(evening.window.play_button())
                                            : evening.window.library_panel()->search_field();
        evening.window.activateWindow();
        target->setFocus();
        // The focus arrives through the event loop, and a key sent earlier could be judged against
        // the wrong widget.
        QTRY_VERIFY(target->hasFocus());
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        EventController *controller = evening.controller();
        if (effect == "paused") {
            QVERIFY(!controller->music_playing());
            QVERIFY(evening.window.pause_label()->isVisibleTo(&evening.window));
        } else if (effect == "next") {
            // Going on marks the song that was cut short as "skipped" and loads the one after it.
            QCOMPARE(model_of(evening.window)->get_statuses().at(0), QStringLiteral("skipped"));
            QCOMPARE(evening.loaded(), QStringLiteral("Song B"));
        } else if (effect == "faded") {
            // Checked right after the key, while the fade is still running; only then is its end
            // awaited. The backend must be paused, not stopped, and the volume must read 80 rather
            // than the level the fade ended on.
            QVERIFY(controller->fading_out());
            QTRY_VERIFY(!controller->music_playing());
            QVERIFY(controller->faded_to_pause());
            QCOMPARE(evening.window.main_backend()->state(), SimulatedBackend::State::Paused);
            QCOMPARE(controller->volume(), 80);
        } else if (effect == "refused") {
            // The refusal has to leave everything as it was: no demo, the same song, a running
            // backend, and a message that says why.
            QVERIFY(!controller->demo_active());
            QVERIFY(controller->music_playing());
            QCOMPARE(evening.loaded(), QStringLiteral("Song A"));
            QCOMPARE(evening.window.main_backend()->state(), SimulatedBackend::State::Running);
            QCOMPARE(evening.window.statusBar()->currentMessage(),
                     QStringLiteral("Forspil kan ikke bruges, mens musikken spiller i salen"));
        } else if (effect == "plays") {
            QVERIFY(controller->music_playing());
            QVERIFY(!controller->fading_out());
            QCOMPARE(evening.loaded(), QStringLiteral("Song A"));
        } else {
            // The slider and the controller must agree, so a key that moved only one of them
            // fails.
            QCOMPARE(evening.window.volume_slider()->value(), effect.toInt());
            QCOMPARE(controller->volume(), effect.toInt());
        }
        // Escape types no character, so only Space and N are looked for in the field; N without
        // Shift arrives as a lower-case "n".
        if (focus == "search" && key != Qt::Key_Escape)
            QCOMPARE(evening.window.library_panel()->search_field()->text(),
                     QTest::keyToAscii(Qt::Key(key)) == ' ' ? QStringLiteral(" ")
                                                            : QStringLiteral("n"));
    }

    // The now-playing display: the time left in large type, "PAUSE" while paused, what comes
    // next; and the status bar's ready message goes once ▶ starts the song.
    void now_playing_display()
    {
        Evening evening(false);
        MainWindow &window = evening.window;
        QVERIFY(window.next_up_label()->text().startsWith(QStringLiteral("Næste: ")));
        QCOMPARE(window.next_up_label()->text(),
                 EventController::next_up_text(evening.songs.at(1)));
        // 200 − 20 leaves 180 seconds, shown as "−3:00" with a true minus sign, not a hyphen.
        emit window.player()->time_changed(20, 200);
        QCOMPARE(window.time_left_label()->text(), QStringLiteral("−3:00"));
        QVERIFY(window.time_left_label()->fontInfo().pixelSize() >= 36);
        QVERIFY(!window.pause_label()->isVisible());

        // The first click starts the song and the second pauses it; the third, below, resumes it
        // and must hide the label again.
        QTest::mouseClick(window.play_button(), Qt::LeftButton);
        QTest::mouseClick(window.play_button(), Qt::LeftButton);
        QVERIFY(window.pause_label()->isVisible());
        QCOMPARE(window.pause_label()->text(), QStringLiteral("PAUSE"));
        QTest::mouseClick(window.play_button(), Qt::LeftButton);
        QVERIFY(!window.pause_label()->isVisible());

        // In manual mode the next song is only made ready, which is why a message asks for ▶.
        QTest::mouseClick(window.next_button(), Qt::LeftButton);
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Klar: Song B — tryk ▶ for at starte"));
        QTest::mouseClick(window.play_button(), Qt::LeftButton);
        QVERIFY(!window.statusBar()->currentMessage().startsWith(QStringLiteral("Klar")));
    }

    // The countdown's message goes when its song starts by itself.
    void countdown_message_goes_at_the_start()
    {
        // Has to come before the Evening, whose window is given the stored settings while it is
        // being built.
        QSettings(QString::fromLatin1(SETTINGS_ORGANISATION),
                  QString::fromLatin1(SETTINGS_APPLICATION))
            .setValue(QStringLiteral("playback/after_song_mode"), QStringLiteral("auto_play"));
        Evening evening;
        // Leaves "Song A" while it plays; in this mode that begins a one-second countdown to "Song
        // B".
        QTest::mouseClick(evening.window.next_button(), Qt::LeftButton);
        QCOMPARE(evening.window.statusBar()->currentMessage(),
                 QStringLiteral("Auto-play om 1s — Song B"));
        QTRY_VERIFY(evening.controller()->music_playing());
        QVERIFY(
            !evening.window.statusBar()->currentMessage().startsWith(QStringLiteral("Auto-play")));
    }

    // "Tastatur" lists the evening's keys and every menu shortcut; "Om Quavera Player" says
    // where the log and the database are.
    void help_menu()
    {
        TestWindow window(load_settings_without_password());
        QStringList lines;
        fixtures::ModalAnswerer help;
        // The callback copies the lines out while the dialog still exists, then rejects it so that
        // trigger() can return.
        help.each<KeyboardHelpDialog>([&lines](KeyboardHelpDialog *dialog) {
            lines = dialog->lines();
            dialog->reject();
        });
        window.keyboard_action()->trigger();
        for (const QString &line :
             {QStringLiteral("Mellemrum — Afspil / pause"),
              QStringLiteral("Esc — Luk info- eller beskedvinduet; ellers fade ud på 2 sekunder "
                             "og pause (Esc igen stopper)"),
              QStringLiteral("Ctrl+Q — Afslut"), QStringLiteral("Ctrl+D — Opret dans..."),
              QStringLiteral("Ctrl+L — ● Gå online")})
            QVERIFY2(lines.contains(line), qPrintable(lines.join(QLatin1Char('\n'))));
        // What the hall's music locks is said where the keys are.
        QVERIFY2(lines.constLast().startsWith(QStringLiteral("Mens musikken spiller i salen")),
                 qPrintable(lines.constLast()));

        QString details;
        fixtures::ModalAnswerer about;
        about.each<AboutDialog>([&details](AboutDialog *dialog) {
            details = dialog->details()->text();
            dialog->reject();
        });
        window.about_action()->trigger();
        // The path is compared with the one the window's own startup used, so the dialog cannot
        // name some other database.
        QVERIFY2(details.contains(QStringLiteral("Database: ") + window.startup()->db_path()),
                 qPrintable(details));
        QVERIFY2(details.contains(QStringLiteral("Log: ")), qPrintable(details));
        if (!log_file_path().isEmpty())
            QVERIFY(details.contains(log_file_path()));
        QVERIFY(details.contains(QStringLiteral("Licens: ")));
    }
};

// Supplies main() with the application object that widgets need. The .moc include below is
// required because the Q_OBJECT class is declared in a .cpp.
QTEST_MAIN(TestMainWindowLive)
#include "test_main_window_live.moc"
