/*
 * Runs the main window against a simulated audio backend and checks what becomes of a playing song
 * when the DJ clicks, presses a key or closes the window. An Evening builds the starting state,
 * and the tests then act on it through buttons, keys, signals or direct calls. A ModalAnswerer,
 * armed before the action, answers the message boxes and records them. The outcome is read from
 * the controller, from the backend's state and call log, and from the playlist, so a song that was
 * stopped and started again does not pass for one that played on.
 */
#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/live_lock.h"
#include "event/playlist_model.h"
#include "local/db/local_db.h"
#include "player/player.h"
#include "player/simulated_backend.h"
#include "support/library_db.h"
#include "support/ui/main_window_fixture.h"
#include "support/ui/modal_answerer.h"
#include "ui/floor/floor_message_dialog.h"
#include "ui/library_panel.h"
#include "ui/main_window.h"
#include "ui/playlist/evening_check_dialog.h"
#include "ui/playlist/list_transfer.h"
#include "ui/playlist/playlist_info_window.h"
#include "ui/playlist/playlist_list_view.h"
#include "ui/playlist/playlist_panel.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

// While music plays in the hall nothing the DJ does by accident stops it: every action that
// would stop or replace the song asks (No the default) or is refused, Esc closes the small
// windows before it fades, and the fade rests in a pause.

using fixtures::TestWindow;

namespace {

// Stores the songs in the shared test database and returns the same records, so a test can put
// them in a playlist and compare titles.
QList<SongRecord> stored_songs(int count)
{
    // Counts the calls for as long as the program runs. It goes into the path, as in "/lock1..."
    // and then "/lock2...", so songs stored for one test never share a path with those of the
    // next.
    static int batch = 0;
    ++batch;
    QList<SongRecord> songs = fixtures::make_library(count);
    for (int i = 0; i < songs.size(); ++i) {
        songs[i].local_path = QStringLiteral("/lock%1").arg(batch) + songs[i].local_path;
        // Gives Song A, Song B and Song C for a count of three; the tests know the first song by
        // the title "Song A".
        songs[i].title = QStringLiteral("Song %1").arg(QChar(u'A' + i));
        songs[i].duration_sec = 200;
    }
    fixtures::store_library(DB_PATH(), songs);
    return songs;
}

// The window with a list of three, the event started and the first song playing.
struct Evening {
    TestWindow window{load_settings_without_password()};
    QList<SongRecord> songs;

    Evening()
    {
        // The spy is in place before show(), so a _db_ready that comes while the window is being
        // shown is counted too. The songs are stored after it has come.
        QSignalSpy ready(&window, &MainWindow::_db_ready);
        window.resize(1366, 740);
        window.show();
        QTRY_VERIFY(!ready.isEmpty());
        songs = stored_songs(3);
        window.model()->replace_entries(songs, {});
        // Set before the event starts, so the short second already holds when the first song
        // plays.
        window.event_controller()->set_second_ms(20);
        window.model()->start_event();
        QTest::mouseClick(window.play_button(), Qt::LeftButton);
        // Half-way through, so a restart or a stop would show.
        emit window.player()->time_changed(100, 200);
        // The start itself leaves calls in the backend's log. Emptying it last means that a "stop"
        // or "play" found later comes from the action under test.
        window.main_backend()->clear_calls();
    }
    EventController *controller() const { return window.event_controller(); }
    // Gives an empty string when no song is loaded, so a comparison with "Song A" fails cleanly
    // instead of following a null pointer.
    QString loaded() const
    {
        return controller()->current_song() ? controller()->current_song()->title : QString();
    }
    // Sends the key to the playlist's list, as when the DJ works there. The main window is
    // activated first because a small window opened just before may have become the active one.
    void press(Qt::Key key)
    {
        window.activateWindow();
        window.playlist_panel()->list()->setFocus();
        QTest::keyClick(window.playlist_panel()->list(), key);
    }
};

}  // namespace

// Qt Test calls init() before each test function and again before each data row, and the tests
// build an Evening of their own, so rows do not depend on one another.
class TestLiveLock : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QSettings settings(QString::fromLatin1(SETTINGS_ORGANISATION),
                           QString::fromLatin1(SETTINGS_APPLICATION));
        // remove() takes the whole group with its subkeys, so a new window does not pick up the
        // session or floor state left by the row before.
        settings.remove(QStringLiteral("session"));
        settings.remove(QStringLiteral("floor"));
        settings.setValue(QStringLiteral("playback/after_song_mode"), QStringLiteral("manual"));
    }

    // The one rule: the demo is refused, everything else asks.
    void one_rule_for_every_action_data()
    {
        // The action text selects a branch in the test below; asks tells whether a question must
        // come up or the action is refused without one.
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("asks");
        QTest::newRow("D") << "key D" << false;
        QTest::newRow("demo button") << "demo button" << false;
        QTest::newRow("START EVENT") << "start event" << true;
        QTest::newRow("library Afspil") << "library play" << true;
        QTest::newRow("Ny") << "new list" << true;
        QTest::newRow("Hent") << "load list" << true;
        QTest::newRow("import in place of the list") << "import" << true;
        QTest::newRow("Afslut") << "quit" << true;
    }

    // Does one action while Song A plays, answers No to whatever asks, and then checks that
    // nothing has changed. An action added to the data table needs its own branch here and, if it
    // asks, in the choice of title further down.
    void one_rule_for_every_action()
    {
        QFETCH(QString, action);
        QFETCH(bool, asks);
        Evening evening;
        TestWindow &window = evening.window;
        QVERIFY(evening.controller()->music_playing());
        // Taken before the action, to be compared with the statuses after it.
        const QStringList statuses = window.model()->get_statuses();
        // Must exist before the action: a modal box runs its own event loop, so the click does not
        // return until something has answered it.
        fixtures::ModalAnswerer answer;
        answer.boxes(QMessageBox::No);
        if (action == "key D") {
            evening.press(Qt::Key_D);
        } else if (action == "demo button") {
            // The refusal is checked twice: the button is disabled and says why, and a click on it
            // all the same must leave the demo off.
            QVERIFY(!window.demo_button()->isEnabled());
            QCOMPARE(window.demo_button()->toolTip(),
                     QStringLiteral("Forspil kan ikke bruges, mens musikken spiller i salen"));
            QTest::mouseClick(window.demo_button(), Qt::LeftButton);
        } else if (action == "start event") {
            window.playlist_panel()->start_button()->click();
        } else if (action == "library play") {
            // A copy of the third song under a title no stored song has. Had it replaced the
            // playing one, loaded() would give "From the library" instead of "Song A".
            SongRecord song = evening.songs.at(2);
            song.title = QStringLiteral("From the library");
            emit window.library_panel()->song_selected(song);
        } else if (action == "new list") {
            window.playlist_panel()->new_button()->click();
        } else if (action == "load list") {
            // The test stores no list under this id; the question has to come up before the list
            // is needed.
            window.playlist_panel()->_load_playlist_by_id(QStringLiteral("some-list"),
                                                          QStringLiteral("Fredag"));
        } else if (action == "import") {
            PlaylistImport imported;
            imported.name = QStringLiteral("Lørdag");
            // A single matched line, so an import that went through would leave one song in the
            // list and fail the count of three below.
            imported.lines.append(
                ImportLine{PlaylistItem{}, ImportMatch::ByPath, QString(), evening.songs.at(1)});
            imported.matched = 1;
            window.list_transfer()->apply_import(imported, ImportResultDialog::Choice::Replace);
        } else if (action == "quit") {
            window.close();
        }
        // Lets queued events run before the checks, so that a stop that arrives late is seen as
        // well.
        QCoreApplication::processEvents();

        if (asks) {
            // Exactly one box: an action that asked twice would fail here, as would one that did
            // not ask.
            QCOMPARE(answer.seen.size(), 1);
            QCOMPARE(answer.seen.at(0).name, QStringLiteral("live_question_box"));
            // With No as the default, an Enter pressed by accident keeps the music playing.
            QCOMPARE(answer.seen.at(0).default_button, QMessageBox::No);
            // The title must belong to the action, so a question borrowed from another one fails.
            // The last branch stands for "quit".
            QCOMPARE(answer.seen.at(0).title,
                     LiveLock::title(action == "start event"    ? LiveAction::StartEvent
                                     : action == "library play" ? LiveAction::LibraryPlay
                                     : action == "new list"     ? LiveAction::NewList
                                     : action == "load list"    ? LiveAction::LoadList
                                     : action == "import"       ? LiveAction::ImportReplace
                                                                : LiveAction::Quit));
        } else {
            QVERIFY(answer.seen.isEmpty());
        }
        // No answered: the hall plays on, the same song, where it was, and the list is as it
        // was.
        QVERIFY(evening.controller()->music_playing());
        QVERIFY(!evening.controller()->demo_active());
        QCOMPARE(evening.loaded(), QStringLiteral("Song A"));
        QCOMPARE(window.main_backend()->state(), SimulatedBackend::State::Running);
        // A running backend alone would not prove that the song went on, since it could have been
        // stopped and started again; the call log would show that.
        QVERIFY(!window.main_backend()->calls().contains(QStringLiteral("stop")));
        QCOMPARE(window.model()->count(), 3);
        QCOMPARE(window.model()->get_statuses(), statuses);
        QVERIFY(window.isVisible());
    }

    // START EVENT while the hall plays: the question says the music stops; Yes stops it.
    void start_event_says_the_music_stops()
    {
        Evening evening;
        fixtures::ModalAnswerer answer;
        answer.boxes(QMessageBox::Yes);
        // Keeps the offer of a check out of the way, so that the live question is the one box
        // counted below.
        evening.window.playlist_panel()->set_offer_check_at_start(false);
        evening.window.playlist_panel()->start_button()->click();
        QCOMPARE(answer.seen.size(), 1);
        QVERIFY2(answer.seen.at(0).text.contains(QStringLiteral("stopper")),
                 qPrintable(answer.seen.at(0).text));
        QVERIFY(!evening.controller()->music_playing());
        QCOMPARE(evening.window.model()->current_idx(), 0);
    }

    // The demo button comes back when the music stops.
    void demo_button_unlocks_when_the_music_stops()
    {
        Evening evening;
        QVERIFY(!evening.window.demo_button()->isEnabled());
        // The play button is a toggle: the click that started the song in Evening now halts it.
        QTest::mouseClick(evening.window.play_button(), Qt::LeftButton);
        QVERIFY(!evening.controller()->music_playing());
        QVERIFY(evening.window.demo_button()->isEnabled());
        QTest::mouseClick(evening.window.demo_button(), Qt::LeftButton);
        QVERIFY(evening.controller()->demo_active());
        // During its own demo the button ends the demo.
        QVERIFY(evening.window.demo_button()->isEnabled());
    }

    // Esc closes the topmost of the program's small windows first; only with none open does
    // it touch the music.
    void esc_closes_small_windows_first_data()
    {
        // The names are in the order of opening, so the last one is the topmost window and the
        // first that Esc must close.
        QTest::addColumn<QStringList>("open");
        QTest::newRow("info window") << QStringList{"info"};
        QTest::newRow("floor message") << QStringList{"message"};
        QTest::newRow("both, the message last") << QStringList{"info", "message"};
        QTest::newRow("both, the info window last") << QStringList{"message", "info"};
    }

    void esc_closes_small_windows_first()
    {
        QFETCH(QStringList, open);
        Evening evening;
        TestWindow &window = evening.window;
        for (const QString &which : open) {
            if (which == "info")
                window.playlist_panel()->info_button()->click();
            else
                window.floor_message_action()->trigger();
        }
        // Gives null both for a window that has not been created and for one that is hidden, so
        // the same call serves to wait for opening and for closing. The cast gives the two
        // branches a common type.
        const auto shown = [&](const QString &which) -> QWidget * {
            QWidget *w = which == "info" ? static_cast<QWidget *>(window.playlist_info_window())
                                         : window.floor_message_dialog();
            return w && w->isVisible() ? w : nullptr;
        };
        // All the windows must be up before the first Esc, or the order of closing would prove
        // nothing.
        for (const QString &which : open)
            QTRY_VERIFY(shown(which));
        // The key goes to the main window, as it does with the info window shown without focus.
        for (qsizetype i = open.size() - 1; i >= 0; --i) {
            evening.press(Qt::Key_Escape);
            QTRY_VERIFY(!shown(open.at(i)));
            for (qsizetype j = 0; j < i; ++j)
                QVERIFY(shown(open.at(j)));
            // An Esc that closed a window must not have started the fade too.
            QVERIFY(!evening.controller()->fading_out());
            QVERIFY(evening.controller()->music_playing());
        }
        // No small window is left, so this Esc reaches the music. The check follows at once, while
        // the fade is still under way.
        evening.press(Qt::Key_Escape);
        QVERIFY(evening.controller()->fading_out());
    }

    // The fade rests in a pause where it got to: ▶ goes on from there at the DJ's volume; a
    // second Esc (or ■) stops.
    void fade_rests_in_a_pause_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("▶ goes on") << "play";
        QTest::newRow("Esc again stops") << "esc";
        QTest::newRow("■ stops") << "stop";
    }

    void fade_rests_in_a_pause()
    {
        QFETCH(QString, then);
        Evening evening;
        SimulatedBackend *backend = evening.window.main_backend();
        // The DJ's own volume, kept by the controller. The fade lowers the backend's volume and
        // leaves this one alone, which the last line of the test confirms.
        const int volume = evening.controller()->volume();
        evening.press(Qt::Key_Escape);
        // The fade takes time, so the test waits for the music to end before it looks at how it
        // ended: paused, with no stop in the log.
        QTRY_VERIFY(!evening.controller()->music_playing());
        QVERIFY(evening.controller()->faded_to_pause());
        QCOMPARE(backend->state(), SimulatedBackend::State::Paused);
        QVERIFY(!backend->calls().contains(QStringLiteral("stop")));
        // Silent while it rests: the volume comes back with the next start, not before.
        QVERIFY(backend->volume() < volume);
        // Drops the fade's own volume steps, so that the order checked below is that of the
        // restart alone.
        backend->clear_calls();
        if (then == "play") {
            QTest::mouseClick(evening.window.play_button(), Qt::LeftButton);
            QCOMPARE(backend->state(), SimulatedBackend::State::Running);
            QVERIFY(!backend->calls().contains(QStringLiteral("stop")));
            // indexOf gives -1 when there was no such call. With a log of "play", "volume 80" the
            // play is at 0 and the last volume at 1, which passes; with no volume call the last
            // index is -1 and the check fails.
            const qsizetype play = backend->calls().indexOf(QStringLiteral("play"));
            QVERIFY(play >= 0);
            // Loud again only once it plays from where it rested.
            QVERIFY(backend->calls().lastIndexOf(
                        QRegularExpression(QStringLiteral("volume \\d+"))) > play);
            QCOMPARE(evening.loaded(), QStringLiteral("Song A"));
        } else {
            if (then == "esc")
                evening.press(Qt::Key_Escape);
            else
                QTest::mouseClick(evening.window.stop_button(), Qt::LeftButton);
            QCOMPARE(backend->state(), SimulatedBackend::State::Stopped);
        }
        // Both ways out must clear the resting state, whether the song went on or was stopped.
        QVERIFY(!evening.controller()->faded_to_pause());
        QCOMPARE(evening.controller()->volume(), volume);
    }

    // For looking at the window while the hall plays: set QUAVERA_SCREENSHOT_DIR to get PNGs
    // in both themes (the locked demo button, the compact list, "Tjek aftenen", "Tastatur").
    void screenshots()
    {
        const QString out = qEnvironmentVariable("QUAVERA_SCREENSHOT_DIR");
        if (out.isEmpty())
            QSKIP("QUAVERA_SCREENSHOT_DIR not set");
        Evening evening;
        TestWindow &window = evening.window;
        window.playlist_panel()->compact_check()->setChecked(true);
        for (const bool dark : {true, false}) {
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            // The button switches to the other theme, so it is clicked only when the window is not
            // already in the wanted one.
            if (window.is_dark_theme() != dark)
                window.theme_button()->click();
            QCoreApplication::processEvents();
            QVERIFY(window.grab().save(out + QStringLiteral("/live_window_%1.png").arg(theme)));
            window.playlist_panel()->show_evening_check();
            QTRY_VERIFY(window.playlist_panel()->evening_check_dialog());
            EveningCheckDialog *check = window.playlist_panel()->evening_check_dialog();
            QVERIFY(check->grab().save(out + QStringLiteral("/evening_check_%1.png").arg(theme)));
            check->close();
            // Armed before the action is triggered: the callback takes the picture while the
            // dialog is open and then rejects it, which lets trigger() return.
            fixtures::ModalAnswerer help;
            help.each<QDialog>([&](QDialog *dialog) {
                dialog->grab().save(out + QStringLiteral("/keyboard_%1.png").arg(theme));
                dialog->reject();
            });
            window.keyboard_action()->trigger();
        }
        // Turns the compact list off again, so the box ticked above does not carry over to windows
        // opened later.
        write_state(state_keys::DANCE_LIST_COMPACT, false);
    }
};

// Supplies main() with a QApplication. The moc file is included below because a class with
// Q_OBJECT in a .cpp file has its generated code compiled along with it.
QTEST_MAIN(TestLiveLock)
#include "test_live_lock.moc"
