#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "local/db/local_db.h"
#include "local/entries_ops.h"
#include "local/lists_ops.h"
#include "player/player.h"
#include "player/simulated_backend.h"
#include "support/library_db.h"
#include "support/stand_in_service.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The event controller on the simulated backend and a real database file. A song's end and
// a file that cannot be played are reported as libVLC's thread would; the countdown's second
// and the wait after a demo are shortened, so a whole evening runs in a moment.

namespace {

// One second of the countdown, in ms, for these tests.
constexpr int SECOND_MS = 20;
// A longer one where the test acts inside the wait after a demo (17 such seconds), so a busy
// machine cannot let the scheduled start overtake the test.
constexpr int SLOW_SECOND_MS = 50;

QString title_of(int i)
{
    return QStringLiteral("Song %1").arg(QChar(u'A' + i));
}

// The controller with everything it drives, as the window puts it together.
struct Rig {
    PlaylistModel model;
    std::unique_ptr<PlaylistStore> store;
    SimulatedBackend *backend = nullptr;
    std::unique_ptr<Player> player;
    std::unique_ptr<EventController> controller;
    QList<SongRecord> songs;
    QStringList messages;
    QList<int> message_ms;
    QString title;
    QString meta;
    QString dances;
    QList<QPair<double, double>> marker_calls;

    Rig(const QString &db_path, QList<SongRecord> list,
        const QString &mode = QStringLiteral("manual"), int delay = 2)
        : store(std::make_unique<PlaylistStore>(&model, db_path)), songs(std::move(list))
    {
        auto owned = std::make_unique<SimulatedBackend>();
        backend = owned.get();
        player = std::make_unique<Player>(std::move(owned));
        controller = std::make_unique<EventController>(player.get(), &model, store.get());
        controller->set_second_ms(SECOND_MS);
        SettingsValues settings;
        settings.after_song_mode = mode;
        settings.after_song_delay = delay;
        controller->apply_settings(settings);
        QObject::connect(controller.get(), &EventController::status_message,
                         [this](const QString &text, int ms) {
                             messages << text;
                             message_ms << ms;
                         });
        QObject::connect(controller.get(), &EventController::now_playing,
                         [this](const QString &t, const QString &m, const QString &d) {
                             title = t;
                             meta = m;
                             dances = d;
                         });
        QObject::connect(
            controller.get(), &EventController::markers,
            [this](double demo, double fade) { marker_calls << qMakePair(demo, fade); });
        model.replace_entries(songs, {});
    }
    ~Rig() { store->wait_for_writes(); }

    // Start event, then ▶: the first playable entry plays.
    void start_and_play()
    {
        model.start_event();
        controller->_toggle_play();
    }
    // Delivered on the player's thread, as libVLC's events are.
    void end_song()
    {
        backend->simulate_event(BackendEvent::MediaEnded);
        QCoreApplication::sendPostedEvents();
    }
    void fail_song()
    {
        backend->simulate_event(BackendEvent::MediaFailed);
        QCoreApplication::sendPostedEvents();
    }
    QString last_message() const { return messages.isEmpty() ? QString() : messages.constLast(); }
    int plays() const { return backend->calls().count(QStringLiteral("play")); }
    QString loaded() const
    {
        return controller->current_song() ? controller->current_song()->title : QString();
    }
};

QStringList statuses(const QString &text)
{
    return text.split(QLatin1Char(','));
}

}  // namespace

class TestEventController : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QString _db;
    QList<SongRecord> _songs;  // four songs stored with one present file each

    QList<SongRecord> songs(int count) const
    {
        QList<SongRecord> out;
        for (int i = 0; i < count; ++i) {
            SongRecord song = _songs.at(i);
            song.title = title_of(i);
            song.local_path = QStringLiteral("/music/%1.mp3").arg(i);
            out << song;
        }
        return out;
    }

    // A named list in the database holding the songs, bound to the rig's dance list (or only
    // stored).
    QString bind_list(Rig &rig, const QString &api_project_id = QString(), bool bind = true)
    {
        const QString id = create_playlist(QStringLiteral("Fredag"), QString(), QString(), _db);
        QList<SavedEntry> entries;
        for (const SongRecord &song : rig.songs)
            entries << SavedEntry{song.id, song.file_id, QString(), false, QString(), QString()};
        write_playlist_entries(id, entries, _db);
        if (!api_project_id.isEmpty()) {
            auto db = get_db(_db);
            db.execute(QStringLiteral("UPDATE playlists SET api_project_id = ? WHERE id = ?"),
                       {api_project_id, id});
            db.commit();
        }
        if (bind)
            rig.store->bind_saved_playlist(id, QStringLiteral("Fredag"));
        return id;
    }

    QStringList row_statuses(const QString &playlist_id)
    {
        QStringList out;
        auto db = get_db(_db);
        for (const DbRow &r : db.query(QStringLiteral("SELECT status FROM playlist_songs WHERE "
                                                      "playlist_id = ? ORDER BY position"),
                                       {playlist_id}))
            out << r[0].toString();
        return out;
    }

private slots:
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        _db = _dir->filePath(QStringLiteral("local.db"));
        _songs = fixtures::make_library(4);
        fixtures::store_library(_db, _songs);
    }

    // What each after-song mode does once a song of the list has ended: the messages (the
    // countdown's is taken down, empty, when the start it announced comes), and what the
    // next entry is doing once the countdown is over.
    void after_song_modes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("delay");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<bool>("starts");

        QTest::newRow("manual") << "manual" << 2
                                << QStringList{"Indlæst: Song B",
                                               "Klar: Song B — tryk ▶ for at starte"}
                                << false << false;
        QTest::newRow("auto_play, delay 2")
            << "auto_play" << 2
            << QStringList{"Indlæst: Song B", "Auto-play om 2s — Song B",
                           "Auto-play om 1s — Song B", ""}
            << false << true;
        QTest::newRow("auto_play, delay 0 starts at once")
            << "auto_play" << 0 << QStringList{"Indlæst: Song B", "Auto-play om 0s — Song B", ""}
            << false << true;
        QTest::newRow("auto_demo")
            << "auto_demo" << 1 << QStringList{"Indlæst: Song B", "Auto-demo om 1s — Song B", ""}
            << true << true;
        QTest::newRow("demo_then_play")
            << "demo_then_play" << 2
            << QStringList{"Indlæst: Song B", "Auto-demo om 2s — Song B",
                           "Auto-demo om 1s — Song B", ""}
            << true << true;
    }

    void after_song_modes()
    {
        QFETCH(QString, mode);
        QFETCH(int, delay);
        QFETCH(QStringList, messages);
        QFETCH(bool, demo);
        QFETCH(bool, starts);
        Rig rig(_db, songs(3), mode, delay);
        rig.start_and_play();
        rig.messages.clear();
        const int plays = rig.plays();

        rig.end_song();
        QCOMPARE(rig.model.get_statuses(), statuses("played,pending,pending"));
        QCOMPARE(rig.model.current_idx(), 1);
        QCOMPARE(rig.loaded(), QStringLiteral("Song B"));
        QCOMPARE(rig.controller->waiting_for_auto(), mode != "manual");
        if (starts)
            QTRY_VERIFY(rig.plays() > plays);
        else
            QTest::qWait(5 * SECOND_MS);
        QCOMPARE(rig.messages, messages);
        QVERIFY(!rig.controller->waiting_for_auto());
        QCOMPARE(rig.plays(), starts ? plays + 1 : plays);
        QCOMPARE(rig.controller->demo_active(), demo);
        // An automatic start makes the entry "playing"; in "manual" it waits "pending".
        QCOMPARE(rig.model.get_statuses().at(1),
                 starts ? QStringLiteral("playing") : QStringLiteral("pending"));
        if (demo)
            QVERIFY(rig.backend->calls().contains(QStringLiteral("seek 0")));
    }

    // ■ cancels the countdown and starts nothing; ▶ starts the waiting song at once and the
    // countdown starts nothing more after it.
    void stop_and_play_during_countdown_data()
    {
        QTest::addColumn<QString>("press");
        QTest::newRow("stop") << "stop";
        QTest::newRow("play") << "play";
    }

    void stop_and_play_during_countdown()
    {
        QFETCH(QString, press);
        Rig rig(_db, songs(3), QStringLiteral("auto_play"), 3);
        rig.start_and_play();
        rig.end_song();
        QVERIFY(rig.controller->waiting_for_auto());
        const int plays = rig.plays();
        if (press == "stop") {
            rig.controller->_stop();
            QCOMPARE(rig.last_message(), QStringLiteral("Auto-afspilning annulleret"));
            QCOMPARE(rig.message_ms.constLast(), EventController::CANCELLED_MESSAGE_MS);
        } else {
            rig.controller->_toggle_play();
            QCOMPARE(rig.plays(), plays + 1);
        }
        QVERIFY(!rig.controller->waiting_for_auto());
        QTest::qWait(6 * SECOND_MS);
        QCOMPARE(rig.plays(), press == "stop" ? plays : plays + 1);
        QCOMPARE(rig.loaded(), QStringLiteral("Song B"));
        QCOMPARE(rig.model.current_idx(), 1);
        QVERIFY(!rig.last_message().startsWith(QStringLiteral("Auto-play om")));
    }

    // Demo 10 s, fade 5 s, delay 2 s: the demo starts when the countdown ends and the song
    // 17 s after that, from its beginning; ■ at any point before prevents the start.
    void demo_then_play_data()
    {
        QTest::addColumn<QString>("stop_at");
        QTest::newRow("runs") << "";
        QTest::newRow("stop in the countdown") << "countdown";
        QTest::newRow("stop in the demo") << "demo";
    }

    void demo_then_play()
    {
        QFETCH(QString, stop_at);
        Rig rig(_db, songs(3), QStringLiteral("demo_then_play"), 2);
        rig.controller->set_second_ms(SLOW_SECOND_MS);
        rig.start_and_play();
        rig.end_song();
        if (stop_at == "countdown") {
            rig.controller->_stop();
            rig.controller->_stop();
        }
        if (stop_at != "countdown") {
            QTRY_VERIFY(rig.controller->demo_active());
            QVERIFY(rig.controller->demo_then_play_pending());
        }
        rig.backend->clear_calls();
        if (stop_at == "demo")
            rig.controller->_stop();
        QTest::qWait(25 * SLOW_SECOND_MS);
        QVERIFY(!rig.controller->demo_then_play_pending());
        // The demo's fade sets the volume on every poll; what matters is what starts.
        const QStringList calls =
            rig.backend->calls().filter(QRegularExpression(QStringLiteral("^(?!volume)")));
        if (stop_at.isEmpty()) {
            QCOMPARE(calls, (QStringList{"stop", "play"}));
            QVERIFY(!rig.controller->demo_active());
            QCOMPARE(rig.model.get_statuses().at(1), QStringLiteral("playing"));
        } else {
            QVERIFY(!calls.contains(QStringLiteral("play")));
        }
    }

    // Anything that starts playback or loads a song while the start after a demo is waiting
    // cancels that start: it must never stop and restart what now plays.
    void start_or_load_cancels_the_start_after_a_demo_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("▶") << "play";
        QTest::newRow("demo button") << "demo";
        QTest::newRow("pick an entry") << "pick";
        QTest::newRow("library song") << "library";
    }

    void start_or_load_cancels_the_start_after_a_demo()
    {
        QFETCH(QString, action);
        Rig rig(_db, songs(4), QStringLiteral("demo_then_play"), 1);
        rig.controller->set_second_ms(SLOW_SECOND_MS);
        rig.start_and_play();
        rig.end_song();
        QTRY_VERIFY(rig.controller->demo_then_play_pending());
        // The demo is over (as the player reports it); people wait in the gap before the
        // scheduled start.
        rig.player->stop();
        emit rig.player->state_changed(QStringLiteral("demo_ended"));
        QVERIFY(!rig.controller->demo_active());
        if (action == "play") {
            rig.controller->_toggle_play();
        } else if (action == "demo") {
            rig.controller->_toggle_demo();
        } else if (action == "pick") {
            rig.model.select_entry(3);
            rig.controller->_toggle_play();
        } else {
            SongRecord song = _songs.at(3);
            song.title = QStringLiteral("From the library");
            rig.controller->_on_library_song_selected(song);
        }
        QTRY_VERIFY(rig.backend->state() == SimulatedBackend::State::Running);
        QVERIFY(!rig.controller->demo_then_play_pending());
        rig.backend->clear_calls();
        QTest::qWait(20 * SLOW_SECOND_MS);
        QVERIFY2(!rig.backend->calls().contains(QStringLiteral("stop")),
                 qPrintable(rig.backend->calls().join(QLatin1Char(' '))));
    }

    // A song shorter than the demo ends during its demo: nothing is marked or advanced, and
    // the scheduled start plays it.
    void song_shorter_than_its_demo()
    {
        Rig rig(_db, songs(3), QStringLiteral("demo_then_play"), 1);
        rig.start_and_play();
        rig.end_song();
        QTRY_VERIFY(rig.controller->demo_then_play_pending());
        const QStringList before = rig.model.get_statuses();
        rig.end_song();
        QCOMPARE(rig.model.get_statuses(), before);
        QCOMPARE(rig.model.current_idx(), 1);
        QVERIFY(!rig.controller->waiting_for_auto());
        QCOMPARE(rig.loaded(), QStringLiteral("Song B"));
        rig.backend->clear_calls();
        QTRY_VERIFY(!rig.controller->demo_then_play_pending());
        QVERIFY(rig.backend->calls().contains(QStringLiteral("play")));
        QCOMPARE(rig.model.get_statuses().at(1), QStringLiteral("playing"));
    }

    void last_song_ends_the_list()
    {
        Rig rig(_db, songs(2), QStringLiteral("auto_play"), 1);
        rig.start_and_play();
        rig.end_song();
        QTRY_COMPARE(rig.model.get_statuses(), statuses("played,playing"));
        rig.end_song();
        QCOMPARE(rig.model.get_statuses(), statuses("played,played"));
        QCOMPARE(rig.title, QStringLiteral("— Danseliste afsluttet —"));
        QCOMPARE(rig.meta, QString());
        QCOMPARE(rig.dances, QString());
        QCOMPARE(rig.last_message(), QStringLiteral("Danselisten er afsluttet"));
        QCOMPARE(rig.message_ms.constLast(), 0);
        QCOMPARE(rig.model.current_idx(), -1);
        QVERIFY(!rig.controller->waiting_for_auto());
        // The last song stays loaded.
        QCOMPARE(rig.loaded(), QStringLiteral("Song B"));
    }

    // The next entry is searched from the top: skipped and played entries are passed over,
    // an entry set back to "pending" above the current one comes first.
    void next_entry_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("next");
        QTest::newRow("skipped below") << "played,playing,skipped,pending" << 1 << 3;
        QTest::newRow("pending above") << "pending,playing,skipped,pending" << 1 << 0;
        QTest::newRow("only skipped left") << "played,playing,skipped,skipped" << 1 << -1;
    }

    void next_entry()
    {
        QFETCH(QString, before);
        QFETCH(int, current);
        QFETCH(int, next);
        Rig rig(_db, songs(4));
        rig.model.apply_progress(statuses(before), current);
        rig.controller->_load_song_by_idx(current);
        rig.controller->_toggle_play();
        rig.end_song();
        QCOMPARE(rig.model.get_statuses().at(current), QStringLiteral("played"));
        QCOMPARE(rig.model.current_idx(), next);
        if (next >= 0)
            QCOMPARE(rig.loaded(), title_of(next));
        else
            QCOMPARE(rig.last_message(), QStringLiteral("Danselisten er afsluttet"));
    }

    // Removing or moving entries while a song plays never makes its end mark a neighbour.
    void end_marks_the_entry_that_played_after_the_list_changed_data()
    {
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("entry above removed") << QList<int>{1, 2, 3};
        QTest::newRow("moved to the top") << QList<int>{2, 0, 1, 3};
        QTest::newRow("entry below removed") << QList<int>{0, 1, 2};
    }

    void end_marks_the_entry_that_played_after_the_list_changed()
    {
        QFETCH(QList<int>, order);
        Rig rig(_db, songs(4));
        rig.controller->_load_song_by_idx(2);
        rig.controller->_toggle_play();
        rig.model.reorder(order);
        rig.end_song();
        const QList<SongRecord> list = rig.model.get_songs();
        const QStringList now = rig.model.get_statuses();
        for (int i = 0; i < list.size(); ++i)
            QCOMPARE(now.at(i) == QStringLiteral("played"), list.at(i).title == title_of(2));
    }

    // The now-playing texts and the demo markers of a load.
    void load_shows_the_song_data()
    {
        QTest::addColumn<QStringList>("dances");
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("bpm");
        QTest::addColumn<QString>("meta");
        QTest::addColumn<QString>("dance_text");
        QTest::addColumn<QList<double>>("markers");
        QTest::newRow("two dances, long song")
            << QStringList{"Cha Cha", "Waltz"} << 185 << 120 << "Artist  ·  120 BPM  ·  3:05"
            << "[Cha Cha]  ·  [Waltz]" << QList<double>{10.0 / 185, 15.0 / 185};
        QTest::newRow("no dances, shorter than the demo")
            << QStringList{} << 12 << 120 << "Artist  ·  120 BPM  ·  0:12"
            << "ingen danse tagget" << QList<double>{10.0 / 12, 1.0};
        QTest::newRow("no duration moves no markers")
            << QStringList{"Polka"} << 0 << 120 << "Artist  ·  120 BPM  ·  0:00"
            << "[Polka]" << QList<double>{};
        // As the library says it: a tempo never measured is not a tempo of 0.
        QTest::newRow("no tempo measured")
            << QStringList{"Polka"} << 0 << 0 << "Artist  ·  ? BPM  ·  0:00"
            << "[Polka]" << QList<double>{};
    }

    void load_shows_the_song()
    {
        QFETCH(QStringList, dances);
        QFETCH(int, duration);
        QFETCH(int, bpm);
        QFETCH(QString, meta);
        QFETCH(QString, dance_text);
        QFETCH(QList<double>, markers);
        SongRecord song = songs(1).at(0);
        song.artist = QStringLiteral("Artist");
        song.bpm = bpm;
        song.dances = dances;
        song.duration_sec = duration;
        Rig rig(_db, {song});
        rig.controller->_load_song_by_idx(0);
        QCOMPARE(rig.title, QStringLiteral("Song A"));
        QCOMPARE(rig.meta, meta);
        QCOMPARE(rig.dances, dance_text);
        QCOMPARE(rig.last_message(), QStringLiteral("Indlæst: Song A"));
        QCOMPARE(rig.message_ms.constLast(), EventController::LOADED_MESSAGE_MS);
        if (markers.isEmpty()) {
            QVERIFY(rig.marker_calls.isEmpty());
        } else {
            QCOMPARE(rig.marker_calls.size(), 1);
            QCOMPARE(rig.marker_calls.at(0).first, markers.at(0));
            QCOMPARE(rig.marker_calls.at(0).second, markers.at(1));
        }
    }

    // New demo lengths move the markers of the song in the player, by the length the player
    // gives; with nothing loaded there are none to move.
    void new_demo_lengths_move_the_markers()
    {
        Rig rig(_db, songs(1));
        SettingsValues settings;
        settings.demo_seconds = 20;
        settings.demo_fade_seconds = 10;
        rig.controller->apply_settings(settings);
        QVERIFY(rig.marker_calls.isEmpty());

        rig.player->load(QStringLiteral("/music/song.mp3"), 200);
        rig.controller->apply_settings(settings);
        QCOMPARE(rig.marker_calls.size(), 1);
        QCOMPARE(rig.marker_calls.at(0), qMakePair(0.1, 0.15));

        settings.demo_seconds = 30;
        rig.player->load(QStringLiteral("/music/short.mp3"), 25);
        rig.controller->apply_settings(settings);
        QCOMPARE(rig.marker_calls.size(), 2);
        QCOMPARE(rig.marker_calls.at(1), qMakePair(1.0, 1.0));
    }

    // A file that cannot be played: its entry "skipped" and the next entry ready. In
    // "manual" the failure is named for 5 s; in the automatic modes nothing starts by itself
    // until ▶, and the status bar says so until the next message.
    void unplayable_file_is_skipped_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("ms");
        const QString halted = QStringLiteral("Kan ikke afspille: Song A — automatisk afspilning "
                                              "stoppet. Klar: Song B — tryk ▶ for at starte");
        QTest::newRow("manual") << "manual"
                                << "Kan ikke afspille: Song A"
                                << EventController::CANNOT_PLAY_MESSAGE_MS;
        QTest::newRow("auto_play") << "auto_play" << halted << 0;
        QTest::newRow("auto_demo") << "auto_demo" << halted << 0;
        QTest::newRow("demo_then_play") << "demo_then_play" << halted << 0;
    }

    void unplayable_file_is_skipped()
    {
        QFETCH(QString, mode);
        QFETCH(QString, message);
        QFETCH(int, ms);
        Rig rig(_db, songs(3), mode, 0);
        QSignalSpy autosave(&rig.model, &PlaylistModel::autosave_requested);
        rig.start_and_play();
        const int plays = rig.plays();
        rig.fail_song();
        QCOMPARE(rig.last_message(), message);
        QCOMPARE(rig.message_ms.constLast(), ms);
        QCOMPARE(rig.model.current_idx(), 1);
        QCOMPARE(rig.loaded(), QStringLiteral("Song B"));
        QVERIFY(autosave.size() > 0);
        QVERIFY(!rig.controller->waiting_for_auto());
        QTest::qWait(5 * SECOND_MS);
        QCOMPARE(rig.plays(), plays);
        QVERIFY(!rig.controller->demo_active());
        QCOMPARE(rig.model.get_statuses(), statuses("skipped,pending,pending"));
    }

    // When every file fails (a share has dropped), each ▶ tries one entry and the list ends;
    // nothing runs through the list by itself.
    void only_unplayable_files_end_the_list()
    {
        Rig rig(_db, songs(3), QStringLiteral("auto_play"), 0);
        // Every start fails at once, as a missing file does.
        QObject::connect(rig.player.get(), &Player::state_changed, &rig.model,
                         [&rig](const QString &state) {
                             if (state == QStringLiteral("playing"))
                                 QMetaObject::invokeMethod(
                                     &rig.model, [&rig] { rig.fail_song(); }, Qt::QueuedConnection);
                         });
        rig.start_and_play();
        QTRY_COMPARE(rig.model.get_statuses(), statuses("skipped,pending,pending"));
        QTest::qWait(5 * SECOND_MS);
        QCOMPARE(rig.plays(), 1);
        QCOMPARE(rig.model.current_idx(), 1);
        rig.controller->_toggle_play();
        QTRY_COMPARE(rig.model.get_statuses(), statuses("skipped,skipped,pending"));
        QTest::qWait(5 * SECOND_MS);
        QCOMPARE(rig.plays(), 2);
        rig.controller->_toggle_play();
        QTRY_COMPARE(rig.last_message(), QStringLiteral("Kan ikke afspille: Song C"));
        QCOMPARE(rig.model.get_statuses(), statuses("skipped,skipped,skipped"));
        QCOMPARE(rig.model.current_idx(), -1);
        QCOMPARE(rig.title, QStringLiteral("— Danseliste afsluttet —"));
        QTest::qWait(5 * SECOND_MS);
        QCOMPARE(rig.plays(), 3);
    }

    // The entry that is ready but has not started is set aside by hand (its status, or its
    // removal): a running countdown or demo ends, the next playable entry is ready instead,
    // and nothing starts until ▶, which plays that one. The entry that plays is left alone.
    void setting_aside_the_ready_entry_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("after");
        QTest::newRow("manual, skipped") << "manual"
                                         << "skipped"
                                         << "played,skipped,pending,pending";
        QTest::newRow("manual, played") << "manual"
                                        << "played"
                                        << "played,played,pending,pending";
        QTest::newRow("auto_play countdown, skipped") << "auto_play"
                                                      << "skipped"
                                                      << "played,skipped,pending,pending";
        QTest::newRow("demo_then_play demo, skipped") << "demo_then_play"
                                                      << "skipped"
                                                      << "played,skipped,pending,pending";
        QTest::newRow("auto_play countdown, removed") << "auto_play"
                                                      << "removed"
                                                      << "played,pending,pending";
    }

    void setting_aside_the_ready_entry()
    {
        QFETCH(QString, mode);
        QFETCH(QString, change);
        QFETCH(QString, after);
        Rig rig(_db, songs(4), mode, 1);
        rig.controller->set_second_ms(SLOW_SECOND_MS);
        rig.start_and_play();
        rig.end_song();
        QCOMPARE(rig.loaded(), QStringLiteral("Song B"));
        if (mode == "demo_then_play")
            QTRY_VERIFY(rig.controller->demo_active());
        const int plays = rig.plays();
        if (change == "removed")
            QVERIFY(rig.model.remove_entry(1));
        else
            QVERIFY(rig.model.change_status(1, change));
        QVERIFY(!rig.controller->waiting_for_auto());
        QVERIFY(!rig.controller->demo_active());
        QVERIFY(!rig.controller->demo_then_play_pending());
        QCOMPARE(rig.loaded(), QStringLiteral("Song C"));
        QCOMPARE(rig.last_message(), QStringLiteral("Klar: Song C — tryk ▶ for at starte"));
        QTest::qWait(25 * SLOW_SECOND_MS);
        QCOMPARE(rig.plays(), plays);
        QCOMPARE(rig.model.get_statuses(), statuses(after));
        rig.controller->_toggle_play();
        QCOMPARE(rig.plays(), plays + 1);
        QCOMPARE(rig.model.get_song(rig.model.current_idx())->title, QStringLiteral("Song C"));
        QCOMPARE(rig.model.get_statuses().at(rig.model.current_idx()), QStringLiteral("playing"));
    }

    void the_playing_entry_set_aside_plays_on()
    {
        Rig rig(_db, songs(3));
        rig.start_and_play();
        QVERIFY(rig.model.change_status(0, QStringLiteral("skipped")));
        QCOMPARE(rig.model.current_idx(), 0);
        QCOMPARE(rig.loaded(), QStringLiteral("Song A"));
        QCOMPARE(rig.backend->state(), SimulatedBackend::State::Running);
    }

    // The playing entry is removed: no entry is current, and the end of the song, which
    // plays on, marks nothing; the first playable entry is then ready as after a library song.
    void removing_the_playing_entry()
    {
        Rig rig(_db, songs(4));
        rig.controller->_load_song_by_idx(2);
        rig.controller->_toggle_play();
        QVERIFY(rig.model.remove_entry(2));
        QCOMPARE(rig.model.current_idx(), -1);
        QCOMPARE(rig.backend->state(), SimulatedBackend::State::Running);
        rig.end_song();
        QCOMPARE(rig.model.get_statuses(), statuses("pending,pending,pending"));
        QCOMPARE(rig.model.current_idx(), 0);
        QCOMPARE(rig.loaded(), QStringLiteral("Song A"));
    }

    // A song played from the library changes no status when it ends; the entry that was
    // ready (or the first playable one) is offered as ready, with the mode's countdown.
    void library_song_end_changes_no_status_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("ready");
        QTest::newRow("no entry current") << "pending,pending,pending" << -1 << "auto_play" << 0;
        QTest::newRow("entry picked") << "played,playing,pending" << 1 << "manual" << 1;
        QTest::newRow("ready entry waits") << "played,pending,pending" << 1 << "manual" << 1;
        QTest::newRow("list finished") << "played,played,skipped" << -1 << "manual" << -1;
    }

    void library_song_end_changes_no_status()
    {
        QFETCH(QString, before);
        QFETCH(int, current);
        QFETCH(QString, mode);
        QFETCH(int, ready);
        Rig rig(_db, songs(3), mode, 5);
        rig.model.apply_progress(statuses(before), current);
        SongRecord song = _songs.at(3);
        song.title = QStringLiteral("From the library");
        rig.controller->_on_library_song_selected(song);
        QTRY_VERIFY(rig.backend->state() == SimulatedBackend::State::Running);
        QVERIFY(rig.controller->library_song_loaded());
        rig.end_song();
        QCOMPARE(rig.model.get_statuses(), statuses(before));
        QCOMPARE(rig.model.current_idx(), ready >= 0 ? ready : current);
        QCOMPARE(rig.loaded(), ready >= 0 ? title_of(ready) : QStringLiteral("From the library"));
        QCOMPARE(rig.controller->waiting_for_auto(), ready >= 0 && mode != "manual");
        rig.controller->_stop();
    }

    // Adding from the library's menu appends and keeps every status and the current entry.
    void add_to_playlist_keeps_the_event()
    {
        Rig rig(_db, songs(3));
        rig.model.apply_progress(statuses("played,playing,pending"), 1);
        SongRecord song = _songs.at(3);
        song.title = QStringLiteral("Added");
        rig.controller->_add_song_to_playlist(song);
        QCOMPARE(rig.model.get_statuses(), statuses("played,playing,pending,pending"));
        QCOMPARE(rig.model.current_idx(), 1);
        QCOMPARE(rig.model.get_songs().constLast().title, QStringLiteral("Added"));
        QCOMPARE(rig.last_message(), QStringLiteral("Tilføjet til danseliste: Added"));
        QCOMPARE(rig.message_ms.constLast(), EventController::ADDED_MESSAGE_MS);
    }

    // The status-bar messages of the event and how long each stays (0: until the next one).
    void messages_and_their_durations_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("ms");
        QTest::newRow("start event") << "start"
                                     << "Event klar — tryk ▶ for at starte" << 5000;
        QTest::newRow("pick") << "pick"
                              << "Indlæst: Song B" << 3000;
        QTest::newRow("drop") << "drop"
                              << "Tilføjet: Song D" << 2000;
        QTest::newRow("ready after an end") << "end"
                                            << "Klar: Song B — tryk ▶ for at starte" << 0;
    }

    void messages_and_their_durations()
    {
        QFETCH(QString, step);
        QFETCH(QString, message);
        QFETCH(int, ms);
        Rig rig(_db, songs(3));
        if (step == "start") {
            rig.model.start_event();
        } else if (step == "pick") {
            rig.model.select_entry(1);
        } else if (step == "drop") {
            SongRecord song = _songs.at(3);
            song.title = title_of(3);
            rig.model.drop_song(song);
        } else {
            rig.start_and_play();
            rig.end_song();
        }
        QCOMPARE(rig.last_message(), message);
        QCOMPARE(rig.message_ms.constLast(), ms);
    }

    // ▶ and the demo button: a demo ends with ▶, ▶ pauses what plays, ■ stops.
    void transport()
    {
        Rig rig(_db, songs(2));
        QSignalSpy button(rig.controller.get(), &EventController::play_button_playing);
        rig.controller->_load_song_by_idx(0);
        rig.controller->_toggle_demo();
        QVERIFY(rig.controller->demo_active());
        QCOMPARE(button.constLast().at(0).toBool(), true);
        rig.controller->_toggle_play();
        QVERIFY(!rig.controller->demo_active());
        QCOMPARE(rig.backend->state(), SimulatedBackend::State::Stopped);
        rig.controller->_toggle_play();
        QCOMPARE(rig.backend->state(), SimulatedBackend::State::Running);
        rig.controller->_toggle_play();
        QCOMPARE(rig.backend->state(), SimulatedBackend::State::Paused);
        QCOMPARE(button.constLast().at(0).toBool(), false);
        rig.controller->_toggle_play();
        QCOMPARE(rig.backend->state(), SimulatedBackend::State::Running);
        rig.controller->_stop();
        QCOMPARE(rig.backend->state(), SimulatedBackend::State::Stopped);
        QCOMPARE(button.constLast().at(0).toBool(), false);
    }

    // The statuses reach the bound list's rows by position, in one go after ▶; an unbound
    // list writes nothing.
    void status_sync_writes_the_bound_rows_data()
    {
        QTest::addColumn<bool>("bound");
        QTest::newRow("bound") << true;
        QTest::newRow("unbound") << false;
    }

    void status_sync_writes_the_bound_rows()
    {
        QFETCH(bool, bound);
        Rig rig(_db, songs(3));
        const QString id = bind_list(rig, QString(), bound);
        rig.store->wait_for_writes();
        QSignalSpy synced(rig.controller.get(), &EventController::status_sync_finished);
        rig.model.apply_progress(statuses("skipped,pending,played"), -1);
        rig.controller->_load_song_by_idx(1);
        // Neither a pick nor ▶ asks the autosave for anything: these rows come from the sync.
        QVERIFY(!rig.store->is_autosave_pending() && !rig.store->is_event_state_save_pending());
        rig.controller->_toggle_play();
        if (!bound) {
            QTRY_VERIFY(rig.controller->status_sync_idle());
            QCOMPARE(row_statuses(id), statuses("pending,pending,pending"));
            return;
        }
        QTRY_COMPARE(synced.size(), 1);
        QCOMPARE(synced.at(0).at(0).toBool(), true);
        QCOMPARE(row_statuses(id), statuses("skipped,playing,played"));
    }

    // Many syncs in a row: the rows end with the last state, never an older one.
    void successive_syncs_keep_their_order()
    {
        Rig rig(_db, songs(4));
        const QString id = bind_list(rig);
        rig.store->wait_for_writes();
        const QStringList states = {"playing", "played", "skipped", "pending"};
        QStringList last;
        for (int round = 0; round < 12; ++round) {
            QStringList now;
            for (int i = 0; i < 4; ++i)
                now << states.at((round + i) % 4);
            rig.model.apply_progress(now, -1);
            rig.controller->_sync_event_status_to_playlist();
            last = now;
        }
        QTRY_VERIFY(rig.controller->status_sync_idle());
        QCOMPARE(row_statuses(id), last);
    }

    // Every start from the dance list, by ▶ or automatic, makes the entry "playing" in the
    // list, in the bound list's rows and in the stored progress.
    void every_start_from_the_list_is_playing_everywhere_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("manual, ▶") << "manual";
        QTest::newRow("auto_play") << "auto_play";
        QTest::newRow("auto_demo") << "auto_demo";
        QTest::newRow("demo_then_play, the song after its demo") << "demo_then_play";
    }

    void every_start_from_the_list_is_playing_everywhere()
    {
        QFETCH(QString, mode);
        Rig rig(_db, songs(3), mode, 1);
        const QString id = bind_list(rig);
        rig.start_and_play();
        rig.end_song();
        const int plays = rig.plays();
        if (mode == "manual")
            rig.controller->_toggle_play();
        else if (mode == "demo_then_play")
            QTRY_VERIFY(rig.plays() > plays + 1);
        else
            QTRY_VERIFY(rig.plays() > plays);
        QTRY_VERIFY(rig.controller->status_sync_idle());
        rig.store->wait_for_writes();
        const QStringList expected = statuses("played,playing,pending");
        QCOMPARE(rig.model.get_statuses(), expected);
        QCOMPARE(row_statuses(id), expected);
        const std::optional<StoredEventProgress> stored = load_event_progress(_db);
        QVERIFY(stored);
        QCOMPARE(stored->progress.statuses, expected);
        QCOMPARE(stored->progress.current_idx, 1);
    }

    // A crash right after an end, or while a song picked by hand plays, comes back at the
    // right entry: the progress is in the database with the statuses at once, before any
    // debounced save has run.
    void a_crash_resumes_at_the_right_entry_data()
    {
        QTest::addColumn<bool>("bound");
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("resumed");
        QTest::addColumn<QString>("after");
        QTest::newRow("bound, song ended")
            << true << "end" << 1 << "played,playing,pending,pending";
        QTest::newRow("unbound, song ended")
            << false << "end" << 1 << "played,playing,pending,pending";
        QTest::newRow("bound, picked and playing")
            << true << "pick" << 2 << "played,pending,playing,pending";
    }

    void a_crash_resumes_at_the_right_entry()
    {
        QFETCH(bool, bound);
        QFETCH(QString, step);
        QFETCH(int, resumed);
        QFETCH(QString, after);
        QSettings(QLatin1String(SETTINGS_ORGANISATION), QLatin1String(SETTINGS_APPLICATION))
            .remove(QStringLiteral("session"));
        Rig rig(_db, songs(4));
        if (bound)
            bind_list(rig);
        rig.start_and_play();
        rig.store->flush();
        rig.end_song();
        if (step == "pick") {
            rig.controller->_load_song_by_idx(2);
            rig.controller->_toggle_play();
        }
        QTRY_VERIFY(rig.controller->status_sync_idle());
        rig.store->wait_for_writes();
        // The program is killed here: what the database holds now is all a restart finds.
        const std::optional<StoredEventProgress> stored = load_event_progress(_db);
        QVERIFY(stored);
        QCOMPARE(stored->progress.current_idx, resumed);
        QStringList expected = statuses(after);
        if (step == "end")
            expected[resumed] = QStringLiteral("pending");
        QCOMPARE(stored->progress.statuses, expected);
        if (!bound)
            return;
        PlaylistModel model;
        PlaylistStore store(&model, _db);
        const StartupRestore restore = store.restore_at_startup();
        QVERIFY(restore.resumed);
        QCOMPARE(restore.current_idx, resumed);
        QCOMPARE(restore.song->id, rig.songs.at(resumed).id);
        QCOMPARE(model.get_statuses(), statuses(after));
    }

    // The statuses are written by position: after a move that is still waiting for its
    // autosave, they must land on the rows of the moved list, never on the old order.
    void statuses_after_a_move_land_on_the_right_rows()
    {
        Rig rig(_db, songs(4));
        const QString id = bind_list(rig);
        rig.store->wait_for_writes();
        rig.start_and_play();
        QTRY_VERIFY(rig.controller->status_sync_idle());
        rig.end_song();
        QVERIFY(rig.model.move_entry(0, 4));
        QVERIFY(rig.store->is_autosave_pending());
        rig.controller->_toggle_play();
        QTRY_VERIFY(rig.controller->status_sync_idle());
        rig.store->wait_for_writes();
        QHash<QString, QString> by_song;
        auto db = get_db(_db);
        for (const DbRow &r : db.query(
                 QStringLiteral("SELECT song_id, status FROM playlist_songs WHERE playlist_id = ?"),
                 {id}))
            by_song.insert(r[0].toString(), r[1].toString());
        db.commit();
        const QList<SongRecord> list = rig.model.get_songs();
        const QStringList now = rig.model.get_statuses();
        for (int i = 0; i < list.size(); ++i)
            QCOMPARE(by_song.value(list.at(i).id), now.at(i));
    }

    // Delay 0 starts the next song at once, not at a countdown tick a second later.
    void delay_zero_starts_at_once()
    {
        Rig rig(_db, songs(2), QStringLiteral("auto_play"), 0);
        rig.controller->set_second_ms(60000);
        rig.start_and_play();
        const int plays = rig.plays();
        rig.end_song();
        QTRY_COMPARE_WITH_TIMEOUT(rig.plays(), plays + 1, 2000);
        QCOMPARE(rig.model.get_statuses(), statuses("played,playing"));
    }

    // The live payload of the list: one object per entry, in list order.
    void live_payload()
    {
        SongRecord a;
        a.title = QStringLiteral("Alpha");
        a.artist = QStringLiteral("Band");
        a.dances = QStringList{"First", "Second"};
        a.active_dance = QStringLiteral("Chosen");
        a.duration_sec = 200;
        a.is_workshop = true;
        SongRecord b;
        b.dances = QStringList{"Only"};
        SongRecord c;
        const QJsonObject payload =
            EventController::live_payload({a, b, c}, QStringList{"played", "playing"});
        const QJsonArray rows = payload.value(QStringLiteral("songs")).toArray();
        QCOMPARE(payload.keys(), QStringList{"songs"});
        QCOMPARE(rows.size(), 3);
        const QJsonObject first{{"title", "Alpha"},   {"artist", "Band"},  {"status", "played"},
                                {"position", 1},      {"dance", "Chosen"}, {"duration", 200},
                                {"is_workshop", true}};
        const QJsonObject second{{"title", ""},         {"artist", ""},    {"status", "playing"},
                                 {"position", 2},       {"dance", "Only"}, {"duration", 0},
                                 {"is_workshop", false}};
        const QJsonObject third{{"title", ""},         {"artist", ""}, {"status", "pending"},
                                {"position", 3},       {"dance", ""},  {"duration", 0},
                                {"is_workshop", false}};
        QCOMPARE(rows.at(0).toObject(), first);
        QCOMPARE(rows.at(1).toObject(), second);
        QCOMPARE(rows.at(2).toObject(), third);
    }

    // The live push goes out only for a list on the server and someone signed in, in order;
    // the same state is not sent twice; a server that never answers holds nothing up.
    void live_push_data()
    {
        QTest::addColumn<bool>("on_server");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("answers");
        QTest::newRow("on the server, online") << true << true << true;
        QTest::newRow("not on the server") << false << true << true;
        QTest::newRow("offline") << true << false << true;
        QTest::newRow("server never answers") << true << true << false;
    }

    void live_push()
    {
        QFETCH(bool, on_server);
        QFETCH(bool, online);
        QFETCH(bool, answers);
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        if (!answers)
            service.answer_never();
        Rig rig(_db, songs(2));
        const QString id = bind_list(rig, on_server ? QStringLiteral("srv-7") : QString());
        rig.store->wait_for_writes();
        if (online)
            rig.controller->set_credentials_provider([&] {
                return OnlineCredentials{service.url(), token, QStringLiteral("anna")};
            });
        QSignalSpy pushed(rig.controller.get(), &EventController::live_push_finished);
        // Each step waits for its own sync (and, with an answering server, its push).
        auto settle = [&] {
            QTRY_VERIFY(rig.controller->status_sync_idle());
            if (answers)
                QTRY_VERIFY(rig.controller->live_push_idle());
        };
        rig.start_and_play();
        settle();
        rig.end_song();
        settle();
        // The list is finished; the event goes on whatever the server does.
        rig.end_song();
        settle();
        QCOMPARE(rig.model.current_idx(), -1);
        QCOMPARE(row_statuses(id), statuses("played,played"));
        if (!on_server || !online) {
            QCOMPARE(pushed.size(), 0);
            QVERIFY(service.received().isEmpty());
            return;
        }
        if (!answers) {
            // The first push waits out its 4 s; then only the newest state waiting goes.
            QTRY_COMPARE_WITH_TIMEOUT(pushed.size(), 2, 12000);
            QCOMPARE(pushed.at(0).at(0).toBool(), false);
            QCOMPARE(pushed.at(1).at(0).toBool(), false);
            QCOMPARE(service.received().size(), 2);
            QCOMPARE(service.received()
                         .at(1)
                         .json()
                         .value(QStringLiteral("songs"))
                         .toArray()
                         .at(1)
                         .toObject()
                         .value(QStringLiteral("status"))
                         .toString(),
                     QStringLiteral("played"));
            return;
        }
        QCOMPARE(service.live_posts().size(), 3);
        QCOMPARE(service.received().at(0).method, QByteArray("POST"));
        QCOMPARE(service.received().at(0).path, QStringLiteral("/live/srv-7/status"));
        QCOMPARE(service.received().at(0).header("authorization"), "Bearer " + token.toUtf8());
        QStringList sent;
        for (const StandInService::LivePost &post : service.live_posts()) {
            QStringList row;
            for (const QJsonValue &song : post.payload.value(QStringLiteral("songs")).toArray())
                row << song.toObject().value(QStringLiteral("status")).toString();
            sent << row.join(QLatin1Char(','));
            QCOMPARE(post.playlist_id, QStringLiteral("srv-7"));
        }
        // ▶, then each end; the finished list repeats the last state, which is not sent again.
        QCOMPARE(sent, (QStringList{"playing,pending", "played,pending", "played,played"}));
    }
};

QTEST_GUILESS_MAIN(TestEventController)
#include "test_event_controller.moc"
