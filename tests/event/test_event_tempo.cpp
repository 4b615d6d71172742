#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "local/adjustments_ops.h"
#include "local/db/local_db.h"
#include "local/entries_ops.h"
#include "local/lists_ops.h"
#include "player/player.h"
#include "player/simulated_backend.h"
#include "support/library_db.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// An instructor's evening on the simulated backend and a real database file: the same song
// stands twice in the dance list, once at 85 % for the walk-through and once at full speed;
// the tempo is changed live and kept for an entry, and a crash keeps it.

namespace {

struct Rig {
    PlaylistModel model;
    std::unique_ptr<PlaylistStore> store;
    SimulatedBackend *backend = nullptr;
    std::unique_ptr<Player> player;
    std::unique_ptr<EventController> controller;
    QString meta;

    Rig(const QString &db_path, const QList<SongRecord> &songs)
        : store(std::make_unique<PlaylistStore>(&model, db_path))
    {
        auto owned = std::make_unique<SimulatedBackend>();
        backend = owned.get();
        player = std::make_unique<Player>(std::move(owned));
        controller = std::make_unique<EventController>(player.get(), &model, store.get());
        controller->set_second_ms(20);
        controller->apply_settings(SettingsValues{});
        QObject::connect(controller.get(), &EventController::now_playing,
                         [this](const QString &, const QString &m, const QString &) { meta = m; });
        model.replace_entries(songs, {});
    }
    ~Rig() { store->wait_for_writes(); }
    void end_song()
    {
        backend->simulate_event(BackendEvent::MediaEnded);
        QCoreApplication::sendPostedEvents();
    }
};

}  // namespace

class TestEventTempo : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QString _db;
    SongRecord _song;  // stored, 120 BPM, 200 s

    // The song twice: the walk-through at 85 %, then at the song's own tempo.
    QList<SongRecord> walk_through_then_full() const
    {
        SongRecord slow = _song;
        slow.entry_tempo = 0.85;
        return {slow, _song};
    }

private slots:
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        _db = _dir->filePath(QStringLiteral("local.db"));
        QList<SongRecord> library = fixtures::make_library(1);
        fixtures::store_library(_db, library);
        _song = library.first();
        _song.bpm = 120;
        _song.duration_sec = 200;
        _song.local_path = QStringLiteral("/music/walk.mp3");
        QSettings(QLatin1String(SETTINGS_ORGANISATION), QLatin1String(SETTINGS_APPLICATION))
            .remove(QStringLiteral("session"));
    }

    void the_same_song_plays_at_each_entrys_tempo()
    {
        Rig rig(_db, walk_through_then_full());
        QVERIFY(PlaylistModel::row_text(QStringLiteral("pending"), 0, rig.model.get_songs()[0])
                    .contains(QStringLiteral("⏱ 85 %")));
        QVERIFY(!PlaylistModel::row_text(QStringLiteral("pending"), 1, rig.model.get_songs()[1])
                     .contains(QStringLiteral("⏱")));

        rig.model.start_event();
        rig.controller->_toggle_play();
        QCOMPARE(rig.backend->rate(), 0.85);
        // 120 BPM at 85 % is 102 BPM; 200 s last 235 s.
        QVERIFY2(rig.meta.contains(QStringLiteral("102 BPM")), qPrintable(rig.meta));
        QVERIFY2(rig.meta.contains(QStringLiteral("3:55")), qPrintable(rig.meta));
        QVERIFY2(rig.meta.contains(QStringLiteral("⏱ 85 %")), qPrintable(rig.meta));

        rig.end_song();
        rig.controller->_toggle_play();
        QCOMPARE(rig.model.get_statuses(), (QStringList{"played", "playing"}));
        QCOMPARE(rig.backend->rate(), 1.0);
        QVERIFY2(rig.meta.contains(QStringLiteral("120 BPM")), qPrintable(rig.meta));
        QVERIFY2(!rig.meta.contains(QStringLiteral("⏱")), qPrintable(rig.meta));
    }

    // The end position is the song's end: the entry is played and the next one made ready.
    void the_end_position_ends_the_entry()
    {
        SongRecord cut = _song;
        cut.adjustments.start_ms = 20'000;
        cut.adjustments.end_ms = 30'000;
        Rig rig(_db, {cut, _song});
        rig.model.start_event();
        rig.controller->_toggle_play();
        QVERIFY(rig.backend->calls().contains(QStringLiteral("window 20000 30000")));
        // A 200-s song moves 0.2 s of its file per poll: 10 s of it take 50 polls.
        QTRY_COMPARE_WITH_TIMEOUT(rig.model.get_statuses(), (QStringList{"played", "pending"}),
                                  15000);
        QCOMPARE(rig.model.current_idx(), 1);
    }

    void a_live_tempo_change_is_kept_for_the_entry_and_survives_a_crash()
    {
        QString working_copy;
        {
            Rig rig(_db, walk_through_then_full());
            rig.model.start_event();
            rig.controller->_toggle_play();
            rig.backend->clear_calls();
            for (int i = 0; i < 3; ++i)
                rig.controller->step_live_tempo(-1);
            QCOMPARE(rig.backend->rate(), 0.82);
            // Changed at once, without reloading or restarting the song.
            QCOMPARE(rig.backend->calls().filter(QRegularExpression(QStringLiteral("^(media|stop|"
                                                                                   "play|seek)"))),
                     QStringList());
            QVERIFY(rig.meta.contains(QStringLiteral("⏱ 82 %")));
            rig.controller->reset_live_tempo();
            QCOMPARE(rig.backend->rate(), 0.85);
            rig.controller->set_live_tempo(0.80);
            QVERIFY(rig.controller->keep_tempo_for_entry());
            QCOMPARE(rig.model.get_songs()[0].entry_tempo, 0.80);
            // The second entry keeps the song's own tempo.
            QCOMPARE(rig.model.get_songs()[1].entry_tempo, 0.0);
            // No flush as at a quit: the debounced autosave alone must have written it.
            QTRY_VERIFY_WITH_TIMEOUT(!rig.store->is_autosave_pending(), 5000);
            rig.store->wait_for_writes();
            working_copy = working_copy_id(_db);
            // The program is killed here: what the database holds now is all a restart finds.
        }
        const SavedPlaylist saved = read_saved_playlist(working_copy, true, _db);
        QCOMPARE(saved.songs.size(), 2);
        QCOMPARE(saved.songs[0].entry_tempo, 0.80);
        QCOMPARE(saved.songs[1].entry_tempo, 0.0);
    }

    // The song's own stored tempo plays where the entry has none, and the library's new
    // value reaches the entries that stand in the list.
    void the_songs_stored_tempo_plays_where_the_entry_has_none()
    {
        QVERIFY(set_song_adjustments(_song.id, SongAdjustments{1.1}, _db));
        SongRecord stored = _song;
        stored.adjustments = get_song_adjustments(_song.id, _db);
        Rig rig(_db, {stored});
        rig.model.start_event();
        rig.controller->_toggle_play();
        QCOMPARE(rig.backend->rate(), 1.1);
        QVERIFY2(rig.meta.contains(QStringLiteral("132 BPM")), qPrintable(rig.meta));
        // Keeping the song's own tempo for the entry stores no tempo of its own.
        QVERIFY(rig.controller->keep_tempo_for_entry());
        QCOMPARE(rig.model.get_songs()[0].entry_tempo, 0.0);
    }
};

QTEST_GUILESS_MAIN(TestEventTempo)
#include "test_event_tempo.moc"
