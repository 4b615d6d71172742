/*
 * Runs the event controller on a simulated backend whose state, volume and call log can be read,
 * and checks what it does to the list, the music and its own signals. Apart from the test of the
 * "Næste" text, each test builds a Rig on a database made anew in init(), starts the event and
 * then acts through the controller or the model. Songs are ended by hand with end_song(), so order
 * and timing are in the test's control; what hangs on a countdown or a fade is waited for with
 * QTRY. Slots ending in _data list the cases for the slot of the same name.
 */
#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "local/db/local_db.h"
#include "player/player.h"
#include "player/simulated_backend.h"
#include "support/library_db.h"
#include "translations/translations.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// What the controller does with the DJ's hands on the controls while the hall plays: a pick
// of another entry, "Næste", the fade-out, and what the now-playing display is told. On the
// simulated backend, with the countdown's second shortened.

namespace {

// Length in milliseconds of the controller's second: an after-song delay of 1 then lasts 20 ms.
// Tests that must look at something midway set a longer one.
constexpr int SECOND_MS = 20;

QString title_of(int i)
{
    // Counts from A, so index 2 gives "Song C"; the expected texts below rely on this.
    return QStringLiteral("Song %1").arg(QChar(u'A' + i));
}

QStringList statuses(const QString &text)
{
    // Nothing is trimmed, so the expected texts must have no spaces around the commas.
    return text.split(QLatin1Char(','));
}

// Everything one test needs, wired together. The controller is declared after the model, store and
// player it points to and so is destroyed before them. The lambda in the constructor keeps this
// object's address; the unique_ptr members and the declared destructor mean a Rig can be neither
// copied nor moved.
struct Rig {
    PlaylistModel model;
    std::unique_ptr<PlaylistStore> store;
    // Borrowed: the player owns the backend, so this pointer is valid only as long as the player
    // lives.
    SimulatedBackend *backend = nullptr;
    std::unique_ptr<Player> player;
    std::unique_ptr<EventController> controller;
    // Status texts in the order they were sent; the last one is what the DJ sees now, and an empty
    // one clears the line.
    QStringList messages;

    Rig(const QString &db_path, const QList<SongRecord> &songs,
        const QString &mode = QStringLiteral("manual"), int delay = 1)
        : store(std::make_unique<PlaylistStore>(&model, db_path))
    {
        auto owned = std::make_unique<SimulatedBackend>();
        // The address has to be taken before the move, which leaves the unique_ptr empty.
        backend = owned.get();
        player = std::make_unique<Player>(std::move(owned));
        controller = std::make_unique<EventController>(player.get(), &model, store.get());
        controller->set_second_ms(SECOND_MS);
        SettingsValues settings;
        settings.after_song_mode = mode;
        settings.after_song_delay = delay;
        // The DJ's volume, which the fade test expects to find again afterwards.
        settings.volume = 80;
        controller->apply_settings(settings);
        QObject::connect(controller.get(), &EventController::status_message,
                         [this](const QString &text) { messages << text; });
        model.replace_entries(songs, {});
    }
    // Runs before the members are destroyed, so pending writes end while the store and the
    // temporary directory still exist.
    ~Rig() { store->wait_for_writes(); }

    void start_and_play()
    {
        // The event has to be started first; ▶ then plays its first entry, Song A.
        model.start_event();
        controller->_toggle_play();
    }
    void end_song()
    {
        backend->simulate_event(BackendEvent::MediaEnded);
        // Delivers what the event posted, so the end of the song is handled when this returns and
        // the checks can follow directly. Countdown timers are not run by it, which is why
        // automatic starts are waited for.
        QCoreApplication::sendPostedEvents();
    }
    QString loaded() const
    {
        // With no current song this gives an empty string, so a comparison fails with a readable
        // message instead of following a null pointer.
        return controller->current_song() ? controller->current_song()->title : QString();
    }
    // How the row is shown, kept apart from the stored status: a chosen entry is drawn "next"
    // while get_statuses() still calls it pending or played.
    QString drawn(int idx) const { return model.drawn_status(idx); }
};

}  // namespace

// Qt Test calls init() before each data row as well as before each plain test, so no row meets the
// database another row has changed.
class TestEventLiveControls : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QString _db;
    QList<SongRecord> _stored;

    // The count may be at most 4, the size of _stored. The copies keep their stored ids, but get
    // known titles, a length of 200 seconds and paths where the tests put no file, since playback
    // is simulated.
    QList<SongRecord> songs(int count) const
    {
        QList<SongRecord> out;
        for (int i = 0; i < count; ++i) {
            SongRecord song = _stored.at(i);
            song.title = title_of(i);
            song.local_path = QStringLiteral("/music/%1.mp3").arg(i);
            song.duration_sec = 200;
            out << song;
        }
        return out;
    }

private slots:
    void init()
    {
        // Replacing the pointer deletes the previous directory together with its database.
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        _db = _dir->filePath(QStringLiteral("local.db"));
        _stored = fixtures::make_library(4);
        fixtures::store_library(_db, _stored);
    }

    // A pick (double click, "Afspil denne") while the hall plays never cuts the song: the
    // entry is drawn "next" and is the one readied when the song ends. When nothing plays,
    // a pick loads at once, as it always did.
    void pick_while_playing_readies_next_data()
    {
        QTest::addColumn<QString>("hall");  // what the hall does when the pick comes
        QTest::addColumn<int>("pick");
        QTest::addColumn<QString>("loaded_after_pick");
        QTest::addColumn<QString>("ready_after_end");
        QTest::addColumn<QString>("statuses_after_end");
        QTest::newRow("song plays, pick below") << "playing" << 2 << "Song A"
                                                << "Song C"
                                                << "played,pending,pending,pending";
        // Song A has ended and Song B plays when row 0 is picked. Song A is readied again although
        // it has been played, and it keeps the status "played" until it starts.
        QTest::newRow("song plays, pick a played row") << "playing after one" << 0 << "Song B"
                                                       << "Song A"
                                                       << "played,played,pending,pending";
        // Picking the row that plays is no choice of a next entry, so the end moves on in list
        // order to Song B.
        QTest::newRow("song plays, pick its own row") << "playing" << 0 << "Song A"
                                                      << "Song B"
                                                      << "played,pending,pending,pending";
        QTest::newRow("demo plays") << "demo" << 3 << "Song A"
                                    << "Song D"
                                    << "played,pending,pending,pending";
        // The pick takes Song A's place at once, and Song A is pending again. When Song C ends,
        // the first pending entry from the top is Song A, not Song D below it.
        QTest::newRow("paused: loads as before") << "paused" << 2 << "Song C"
                                                 << "Song A"
                                                 << "pending,pending,played,pending";
        QTest::newRow("stopped: loads as before") << "stopped" << 3 << "Song D"
                                                  << "Song A"
                                                  << "pending,pending,pending,played";
    }

    void pick_while_playing_readies_next()
    {
        QFETCH(QString, hall);
        QFETCH(int, pick);
        QFETCH(QString, loaded_after_pick);
        QFETCH(QString, ready_after_end);
        QFETCH(QString, statuses_after_end);
        Rig rig(_db, songs(4));
        rig.model.start_event();
        if (hall == "playing after one") {
            rig.controller->_toggle_play();
            rig.end_song();
            rig.controller->_toggle_play();
        } else if (hall == "demo") {
            rig.controller->_toggle_demo();
        } else if (hall != "stopped") {
            // Reached for "playing" and "paused"; the second press is what makes the pause.
            rig.controller->_toggle_play();
            if (hall == "paused")
                rig.controller->_toggle_play();
        }
        // Taken before the pick, so the comparison below shows that the pick left the backend's
        // playback alone.
        const auto before = rig.backend->state();

        rig.model.select_entry(pick);
        QCOMPARE(rig.loaded(), loaded_after_pick);
        const bool plays_on = hall != "paused" && hall != "stopped";
        QCOMPARE(rig.controller->music_playing(), plays_on);
        if (plays_on) {
            QCOMPARE(rig.backend->state(), before);
            // A pick of the row that already plays need not give a choice, so the drawn status and
            // the message are checked only when there is one.
            if (rig.model.chosen_next_idx() >= 0) {
                QCOMPARE(rig.drawn(pick), QStringLiteral("next"));
                QCOMPARE(rig.messages.constLast(),
                         QStringLiteral("Spilles som næste: ") + title_of(pick));
            }
        } else {
            // As before: the picked entry is loaded and waits for ▶.
            rig.controller->_toggle_play();
        }
        if (hall == "demo") {
            // ▶ ends the demo; the next ▶ plays the song itself.
            rig.controller->_toggle_play();
            rig.controller->_toggle_play();
        }
        rig.end_song();
        QCOMPARE(rig.loaded(), ready_after_end);
        QCOMPARE(rig.model.get_statuses(), statuses(statuses_after_end));
        // The choice is used up once its entry is readied; otherwise the same entry would come
        // again after the next song.
        QCOMPARE(rig.model.chosen_next_idx(), -1);
    }

    // The choice goes when the entry is set aside by hand or removed, and follows a move;
    // a library song in the hall keeps it for after itself.
    void choice_lives_with_the_entry_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("ready_after_end");
        // Without a choice the end falls back to the first pending entry, Song B, and that is how
        // the rows show the choice is gone.
        QTest::newRow("set to skipped") << "skip"
                                        << "Song B";
        QTest::newRow("set to played") << "played"
                                       << "Song B";
        QTest::newRow("removed") << "remove"
                                 << "Song B";
        // The order becomes A, B, D, C. Song C still comes next, ahead of the pending B and D.
        QTest::newRow("moved to the end") << "move"
                                          << "Song C";
        // Removing Song B moves Song C from row 2 to row 1. A choice left at index 2 would ready
        // Song D instead.
        QTest::newRow("a row above removed") << "remove above"
                                             << "Song C";
        QTest::newRow("library song in between") << "library"
                                                 << "Song C";
    }

    void choice_lives_with_the_entry()
    {
        QFETCH(QString, change);
        QFETCH(QString, ready_after_end);
        Rig rig(_db, songs(4));
        rig.start_and_play();
        rig.model.select_entry(2);
        QCOMPARE(rig.model.chosen_next_idx(), 2);
        // "library" matches none of these branches; it is handled below because it has to wait for
        // music.
        if (change == "skip")
            rig.model.change_status(2, QString(playlist_status::SKIPPED));
        else if (change == "played")
            rig.model.change_status(2, QString(playlist_status::PLAYED));
        else if (change == "remove")
            rig.model.remove_entry(2);
        else if (change == "move")
            rig.model.move_entry(2, 4);
        else if (change == "remove above")
            rig.model.remove_entry(1);
        if (change == "library") {
            SongRecord song = _stored.at(3);
            // A title of its own tells this song from the list's Song D, which comes from the same
            // stored record.
            song.title = QStringLiteral("From the library");
            rig.controller->_stop();
            rig.controller->_on_library_song_selected(song);
            // The library song starts by itself, but not necessarily before the call returns, so
            // the test waits. The choice has to survive both the stop and this song.
            QTRY_VERIFY(rig.controller->music_playing());
            QCOMPARE(rig.model.chosen_next_idx(), 2);
        }
        rig.end_song();
        QCOMPARE(rig.loaded(), ready_after_end);
    }

    // "Næste": the song that plays ends as a skip, the next playable entry is readied, and
    // the after-song mode starts it as after an end.
    void next_skips_and_starts_as_the_mode_does_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("hall");
        // Whether music starts without another press; "demo" is compared only in rows where this
        // is true.
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("demo");
        QTest::newRow("manual, song plays") << "manual"
                                            << "playing" << false << false;
        QTest::newRow("manual, paused") << "manual"
                                        << "paused" << false << false;
        QTest::newRow("auto_play") << "auto_play"
                                   << "playing" << true << false;
        QTest::newRow("auto_demo") << "auto_demo"
                                   << "playing" << true << true;
        QTest::newRow("demo_then_play, in its demo") << "demo_then_play"
                                                     << "demo" << true << true;
    }

    void next_skips_and_starts_as_the_mode_does()
    {
        QFETCH(QString, mode);
        QFETCH(QString, hall);
        QFETCH(bool, starts);
        QFETCH(bool, demo);
        Rig rig(_db, songs(3), mode, 1);
        rig.start_and_play();
        if (hall == "paused")
            rig.controller->_toggle_play();
        if (hall == "demo") {
            // The first press pauses the song that start_and_play() began; the demo button then
            // starts its demo, so "Næste" arrives while a demo plays.
            rig.controller->_toggle_play();
            rig.controller->_toggle_demo();
        }
        rig.controller->_skip_to_next();
        QCOMPARE(rig.model.get_statuses(), statuses("skipped,pending,pending"));
        QCOMPARE(rig.loaded(), QStringLiteral("Song B"));
        QCOMPARE(rig.model.current_idx(), 1);
        // Holds for the automatic modes too: the skip stops the music at once, and the next entry
        // starts only after the countdown of 1 × 20 ms.
        QVERIFY(!rig.controller->music_playing());
        if (starts) {
            QTRY_VERIFY(rig.controller->music_playing());
            QCOMPARE(rig.controller->demo_active(), demo);
            QCOMPARE(rig.model.get_statuses(), statuses("skipped,playing,pending"));
        } else {
            QCOMPARE(rig.messages.constLast(),
                     QStringLiteral("Klar: Song B — tryk ▶ for at starte"));
            // 80 ms is four times the delay, enough to show that manual mode does not start the
            // song late.
            QTest::qWait(4 * SECOND_MS);
            QVERIFY(!rig.controller->music_playing());
        }
    }

    // "Næste" at the last entry ends the list; with a library song in the hall it readies
    // the list's waiting entry and marks nothing.
    void next_at_the_edges()
    {
        Rig rig(_db, songs(2));
        // The event is started but ▶ is not pressed, so Song A waits as the list's entry while the
        // library song plays.
        rig.model.start_event();
        SongRecord song = _stored.at(3);
        song.title = QStringLiteral("From the library");
        rig.controller->_on_library_song_selected(song);
        QTRY_VERIFY(rig.controller->music_playing());
        rig.controller->_skip_to_next();
        QCOMPARE(rig.loaded(), QStringLiteral("Song A"));
        QCOMPARE(rig.model.current_idx(), 0);
        QVERIFY(!rig.model.get_statuses().contains(QStringLiteral("skipped")));

        // In manual mode the skip from Song A only readies Song B, so ▶ is needed again before the
        // second skip can end the list.
        rig.controller->_toggle_play();
        rig.controller->_skip_to_next();
        rig.controller->_toggle_play();
        QSignalSpy left(rig.controller.get(), &EventController::time_left);
        rig.controller->_skip_to_next();
        QCOMPARE(rig.model.get_statuses(), statuses("skipped,skipped"));
        // The display counts nothing down once the list is over.
        QCOMPARE(left.constLast().at(0).toString(), QString());
        QCOMPARE(rig.model.current_idx(), -1);
        QCOMPARE(rig.messages.constLast(), QStringLiteral("Danselisten er afsluttet"));
    }

    // Esc: the volume goes down step by step and the hall rests in a pause where it got to,
    // silent until the next start brings the DJ's volume back. A second Esc stops at once;
    // ▶ during the fade keeps the song, at the DJ's volume.
    void fade_out_and_stop_data()
    {
        QTest::addColumn<QString>("during");
        QTest::newRow("runs out") << "";
        QTest::newRow("second Esc") << "esc";
        QTest::newRow("▶ pauses and keeps the volume") << "play";
    }

    void fade_out_and_stop()
    {
        QFETCH(QString, during);
        Rig rig(_db, songs(2));
        // Set before the fade starts. At 20 ms a second the fade could be over before the checks
        // below see it halfway.
        rig.controller->set_second_ms(200);
        rig.start_and_play();
        // Drops the calls made by the start, so the log holds what the fade and the key presses
        // caused.
        rig.backend->clear_calls();
        rig.controller->_fade_out_and_stop();
        QVERIFY(rig.controller->fading_out());
        // Well below 80 and still playing: the fade is under way, and the second key press comes
        // in the middle of it.
        QTRY_VERIFY(rig.backend->volume() < 60);
        QVERIFY(rig.controller->music_playing());
        if (during == "esc")
            rig.controller->_fade_out_and_stop();
        else if (during == "play")
            rig.controller->_toggle_play();
        QTRY_VERIFY(!rig.controller->fading_out());
        QCOMPARE(rig.backend->state(), during == "esc" ? SimulatedBackend::State::Stopped
                                                       : SimulatedBackend::State::Paused);
        // True only when the fade ran out by itself. That is the case where the backend stays
        // quiet and the next start has to bring the volume back.
        QCOMPARE(rig.controller->faded_to_pause(), during.isEmpty());
        if (during.isEmpty())
            QVERIFY(rig.backend->volume() < 10);
        else
            QCOMPARE(rig.backend->volume(), 80);
        // The fade lowers the backend's volume only; the DJ's own setting stays at 80 throughout.
        QCOMPARE(rig.controller->volume(), 80);
        // The hall was silent before the volume came back.
        const QStringList calls = rig.backend->calls();
        // Gives -1 when there was no stop, as in a fade that ends in a pause; the loop below then
        // goes through the whole log.
        const qsizetype last_stop = calls.lastIndexOf(QStringLiteral("stop"));
        if (during == "esc") {
            QVERIFY(last_stop >= 0);
            QCOMPARE(calls.mid(last_stop + 1).filter(QStringLiteral("volume")).constLast(),
                     QStringLiteral("volume 80"));
        }
        // The faded volumes went down, never up.
        int previous = 101;
        for (const QString &call : calls.mid(0, last_stop < 0 ? calls.size() : last_stop)) {
            // "volume 80" is the DJ's volume being set, not a step of the fade. Counted as one, it
            // would look like a rise.
            if (!call.startsWith(QStringLiteral("volume ")) || call == QStringLiteral("volume 80"))
                continue;
            // Drops the seven characters of "volume ", so "volume 64" gives 64. The first step is
            // compared with 101, which any volume up to 100 passes, and equal steps in a row are
            // allowed.
            const int volume = call.mid(7).toInt();
            QVERIFY2(volume <= previous, qPrintable(calls.join(QLatin1Char(' '))));
            previous = volume;
        }
        // The entry stays where it was, ready for ▶, as after ■.
        QCOMPARE(rig.model.current_idx(), 0);
        QCOMPARE(rig.loaded(), QStringLiteral("Song A"));
    }

    // Esc when nothing plays is ■: a countdown is cancelled at once.
    void escape_without_music_is_stop()
    {
        // A delay of 3 gives a countdown of 60 ms, so it is still running when Esc comes right
        // after the song's end.
        Rig rig(_db, songs(3), QStringLiteral("auto_play"), 3);
        rig.start_and_play();
        rig.end_song();
        QVERIFY(rig.controller->waiting_for_auto());
        rig.controller->_fade_out_and_stop();
        QVERIFY(!rig.controller->waiting_for_auto());
        QVERIFY(!rig.controller->fading_out());
        QCOMPARE(rig.messages.constLast(), QStringLiteral("Auto-afspilning annulleret"));
    }

    // The line "Næste: …" of the now-playing display: the entry's chosen dance or its first,
    // with that dance's level when it has one, else its title.
    void next_up_text_data()
    {
        QTest::addColumn<QStringList>("dances");
        QTest::addColumn<QStringList>("levels");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("text");
        // Levels belong to dances by index. With no chosen dance the first pair is used, and the
        // level "Beginner" is shown as "Begynder".
        QTest::newRow("first dance and its level")
            << QStringList{"Tush Push", "Cowboy Cha Cha"} << QStringList{"Beginner", "Øvet"} << ""
            << "Næste: Tush Push · Begynder";
        // The chosen dance is at index 1, so its level is "Øvet" and not the first dance's level.
        QTest::newRow("the entry's chosen dance")
            << QStringList{"Tush Push", "Cowboy Cha Cha"} << QStringList{"Beginner", "Øvet"}
            << "Cowboy Cha Cha"
            << "Næste: Cowboy Cha Cha · Øvet";
        // An empty level leaves out the separator as well.
        QTest::newRow("no level") << QStringList{"Tush Push"} << QStringList{""} << ""
                                  << "Næste: Tush Push";
        QTest::newRow("no dance: the title") << QStringList{} << QStringList{} << ""
                                             << "Næste: Tequila";
    }

    void next_up_text()
    {
        QFETCH(QStringList, dances);
        QFETCH(QStringList, levels);
        QFETCH(QString, active);
        QFETCH(QString, text);
        SongRecord song;
        song.title = QStringLiteral("Tequila");
        song.dances = dances;
        song.dance_levels = levels;
        song.active_dance = active;
        QCOMPARE(EventController::next_up_text(song), text);
    }

    // What the display is told as the evening goes: the next entry (also the one a pick
    // chose, and the list's waiting entry behind a library song), the time left, the pause.
    void now_playing_display_signals()
    {
        QList<SongRecord> list = songs(3);
        for (int i = 0; i < list.size(); ++i) {
            // One dance per song, numbered like its row, so the "Næste" text tells which entry was
            // meant. The empty level keeps the text to the dance's name.
            list[i].dances = QStringList{QStringLiteral("Dance %1").arg(i)};
            list[i].dance_levels = QStringList{QString()};
        }
        Rig rig(_db, list);
        QSignalSpy next(rig.controller.get(), &EventController::next_up);
        QSignalSpy left(rig.controller.get(), &EventController::time_left);
        QSignalSpy paused(rig.controller.get(), &EventController::paused);
        rig.start_and_play();
        QCOMPARE(next.constLast().at(0).toString(), QStringLiteral("Næste: Dance 1"));
        // Sent by hand in place of the backend's clock: 200 − 50 leaves 150 seconds, shown as 2:30
        // behind a true minus sign, not a hyphen.
        emit rig.player->time_changed(50, 200);
        QCOMPARE(left.constLast().at(0).toString(), QStringLiteral("−2:30"));
        rig.controller->_toggle_play();
        QCOMPARE(paused.constLast().at(0).toBool(), true);
        rig.controller->_toggle_play();
        QCOMPARE(paused.constLast().at(0).toBool(), false);
        rig.model.select_entry(2);
        QCOMPARE(next.constLast().at(0).toString(), QStringLiteral("Næste: Dance 2"));
        rig.end_song();
        // Song C is ready now; after it comes Song B.
        QCOMPARE(next.constLast().at(0).toString(), QStringLiteral("Næste: Dance 1"));
        SongRecord song = _stored.at(3);
        song.title = QStringLiteral("From the library");
        rig.controller->_on_library_song_selected(song);
        // The library song comes before the list's waiting entry, so the display names Song C
        // itself (Dance 2), not the entry after it.
        QCOMPARE(next.constLast().at(0).toString(), QStringLiteral("Næste: Dance 2"));
        // Song A has already been played, so marking these two leaves nothing to come and the text
        // turns empty.
        rig.model.change_status(1, QString(playlist_status::PLAYED));
        rig.model.change_status(2, QString(playlist_status::PLAYED));
        QCOMPARE(next.constLast().at(0).toString(), QString());
    }

    // The messages that ask for ▶ or count down go once the music they wait for starts.
    void waiting_messages_go_when_the_music_starts_data()
    {
        QTest::addColumn<QString>("mode");
        // An empty "press" means that no key is touched and the countdown has to start the music.
        QTest::addColumn<QString>("press");
        QTest::newRow("ready, then ▶") << "manual"
                                       << "play";
        QTest::newRow("ready, then Space after a pause") << "manual"
                                                         << "pause";
        QTest::newRow("ready, then the demo button") << "manual"
                                                     << "demo";
        QTest::newRow("auto_play countdown runs out") << "auto_play"
                                                      << "";
        QTest::newRow("auto_demo countdown runs out") << "auto_demo"
                                                      << "";
        QTest::newRow("countdown, then ▶") << "auto_play"
                                           << "play";
    }

    void waiting_messages_go_when_the_music_starts()
    {
        QFETCH(QString, mode);
        QFETCH(QString, press);
        Rig rig(_db, songs(3), mode, 2);
        // With a delay of 2 the countdown lasts 100 ms, long enough for a key press to come before
        // it runs out.
        rig.controller->set_second_ms(50);
        rig.start_and_play();
        rig.end_song();
        QVERIFY(rig.messages.constLast().contains(QStringLiteral("Song B")));
        if (press == "play") {
            rig.controller->_toggle_play();
        } else if (press == "pause") {
            // Play, pause, play: the message has to stay away after a pause too, and the last
            // press leaves the music on.
            rig.controller->_toggle_play();
            rig.controller->_toggle_play();
            rig.controller->_toggle_play();
        } else if (press == "demo") {
            rig.controller->_toggle_demo();
        }
        QTRY_VERIFY(rig.controller->music_playing());
        QCOMPARE(rig.messages.constLast(), QString());
        // 150 ms outlasts the 100 ms countdown, so one still running after ▶ would have written
        // its message by now.
        QTest::qWait(3 * 50);
        QCOMPARE(rig.messages.constLast(), QString());
    }
};

QTEST_GUILESS_MAIN(TestEventLiveControls)
#include "test_event_live_controls.moc"
