#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/floor_state.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "player/player.h"
#include "player/simulated_backend.h"
#include "support/library_db.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The floor's state, fed by the event controller on the simulated backend and a dance list of
// songs with dances, levels, choreographers and a workshop mark, through an evening.

namespace {

constexpr int SECOND_MS = 20;

struct Rig {
    PlaylistModel model;
    std::unique_ptr<PlaylistStore> store;
    SimulatedBackend *backend = nullptr;
    std::unique_ptr<Player> player;
    std::unique_ptr<EventController> controller;
    std::unique_ptr<FloorState> floor;

    Rig(const QString &db_path, const QList<SongRecord> &songs, const QString &mode, int delay)
        : store(std::make_unique<PlaylistStore>(&model, db_path))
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
        model.replace_entries(songs, {});
        floor = std::make_unique<FloorState>(controller.get(), &model);
    }
    ~Rig() { store->wait_for_writes(); }

    void end_song()
    {
        backend->simulate_event(BackendEvent::MediaEnded);
        QCoreApplication::sendPostedEvents();
    }
    // Lets every queued signal arrive and the floor take its one look.
    void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        floor->update_now();
    }
    QString now_dance() const { return floor->current() ? floor->current()->dance : QString(); }
    QString next_dance() const { return floor->next() ? floor->next()->dance : QString(); }
    QStringList row_states() const
    {
        QStringList out;
        for (const FloorRow &row : floor->rows())
            out << row.state;
        return out;
    }
};

SongRecord song(const QString &title, const QStringList &dances, const QStringList &levels,
                const QStringList &choreographers, bool workshop = false)
{
    SongRecord s;
    s.title = title;
    s.artist = title + QStringLiteral(" Band");
    s.duration_sec = 180;
    s.dances = dances;
    s.dance_levels = levels;
    s.dance_choreographers = choreographers;
    s.is_workshop = workshop;
    return s;
}

}  // namespace

class TestFloorState : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QString _db;
    QList<SongRecord> _songs;

private slots:
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        _db = _dir->filePath(QStringLiteral("local.db"));
        QList<SongRecord> stored = fixtures::make_library(4);
        fixtures::store_library(_db, stored);
        _songs = {
            song(QStringLiteral("Song A"), {QStringLiteral("Tush Push")},
                 {QStringLiteral("Beginner")}, {QStringLiteral("Jim Ferrazzano")}),
            song(QStringLiteral("Song B"), {QStringLiteral("Copperhead Road")},
                 {QStringLiteral("Intermediate")}, {QStringLiteral("Rob Fowler")}, true),
            song(QStringLiteral("Song C"), {}, {}, {}),
            song(QStringLiteral("Song D"), {QStringLiteral("Cowboy Charleston")},
                 {QStringLiteral("Improver")}, {QStringLiteral("Lesley Hand")}),
        };
        for (int i = 0; i < _songs.size(); ++i) {
            _songs[i].id = stored.at(i).id;
            _songs[i].file_id = stored.at(i).file_id;
            _songs[i].local_path = QStringLiteral("/home/dj/Musik/hemmelig/%1.mp3").arg(i);
        }
    }

    // Which dance a song shows: the chosen one, else the first, else the song's title; the
    // level and choreographer are that dance's own.
    void dance_of_a_song_data()
    {
        QTest::addColumn<QStringList>("dances");
        QTest::addColumn<QStringList>("levels");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("dance");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("choreographer");

        const QStringList two{"Alpha", "Beta"};
        const QStringList levels{"Beginner", "Expert"};
        QTest::newRow("first dance") << two << levels << ""
                                     << "Alpha"
                                     << "Begynder"
                                     << "C1";
        QTest::newRow("chosen dance") << two << levels << "Beta"
                                      << "Beta"
                                      << "Ekspert"
                                      << "C2";
        QTest::newRow("no level") << two << QStringList{} << ""
                                  << "Alpha"
                                  << ""
                                  << "C1";
        QTest::newRow("no dance: the title") << QStringList{} << QStringList{} << ""
                                             << "Song X"
                                             << ""
                                             << "";
    }

    void dance_of_a_song()
    {
        QFETCH(QStringList, dances);
        QFETCH(QStringList, levels);
        QFETCH(QString, active);
        QFETCH(QString, dance);
        QFETCH(QString, level);
        QFETCH(QString, choreographer);
        SongRecord s = song(QStringLiteral("Song X"), dances, levels,
                            dances.isEmpty() ? QStringList{} : QStringList{"C1", "C2"});
        s.active_dance = active;
        const FloorDance floor = FloorDance::from_song(s);
        QCOMPARE(floor.dance, dance);
        QCOMPARE(floor.level, level);
        QCOMPARE(floor.choreographer, choreographer);
        QCOMPARE(floor.title, QStringLiteral("Song X"));
    }

    // An evening on auto-play from before the start to after the last song: what is on, what
    // is next, where the countdown leads and what the list says at each step.
    void an_evening_from_start_to_finish()
    {
        Rig rig(_db, _songs, QStringLiteral("auto_play"), 2);
        rig.settle();
        QCOMPARE(rig.floor->phase(), FloorState::Phase::Waiting);
        QVERIFY(!rig.floor->current());
        QVERIFY(!rig.floor->countdown());

        rig.model.start_event();
        rig.controller->_toggle_play();
        rig.settle();
        QCOMPARE(rig.floor->phase(), FloorState::Phase::Running);
        QCOMPARE(rig.now_dance(), QStringLiteral("Tush Push"));
        QCOMPARE(rig.floor->current()->level, QStringLiteral("Begynder"));
        QCOMPARE(rig.floor->current()->choreographer, QStringLiteral("Jim Ferrazzano"));
        QVERIFY(rig.floor->current_started());
        QCOMPARE(rig.next_dance(), QStringLiteral("Copperhead Road"));
        QVERIFY(rig.floor->next()->workshop);
        QCOMPARE(rig.row_states(), (QStringList{"now", "next", "", ""}));
        // The next start is when the song has ended and the wait after it is over.
        std::optional<FloorState::Countdown> countdown = rig.floor->countdown();
        QVERIFY(countdown);
        QCOMPARE(countdown->target, FloorState::Target::Next);
        QVERIFY(countdown->running);
        QVERIFY2(countdown->seconds > 2 && countdown->seconds <= 182,
                 qPrintable(QString::number(countdown->seconds)));

        rig.controller->_toggle_play();
        QTRY_COMPARE(rig.floor->phase(), FloorState::Phase::Paused);
        QVERIFY(!rig.floor->countdown()->running);
        rig.controller->_toggle_play();
        QTRY_COMPARE(rig.floor->phase(), FloorState::Phase::Running);

        // The song ends: the next dance is on and starts by itself after the countdown.
        rig.end_song();
        rig.settle();
        QCOMPARE(rig.now_dance(), QStringLiteral("Copperhead Road"));
        QVERIFY(rig.floor->current()->workshop);
        QCOMPARE(rig.next_dance(), QStringLiteral("Song C"));
        QCOMPARE(rig.row_states(), (QStringList{"done", "now", "next", ""}));
        if (rig.controller->waiting_for_auto()) {
            QVERIFY(!rig.floor->current_started());
            QCOMPARE(rig.floor->countdown()->target, FloorState::Target::Now);
        }
        QTRY_VERIFY(rig.floor->current_started());

        for (int i = 0; i < 3; ++i) {
            rig.end_song();
            QTRY_VERIFY(rig.controller->music_playing() || rig.model.current_idx() < 0);
        }
        QTRY_COMPARE(rig.floor->phase(), FloorState::Phase::Finished);
        QVERIFY(!rig.floor->current());
        QVERIFY(!rig.floor->next());
        QVERIFY(!rig.floor->countdown());
        QCOMPARE(rig.row_states(), (QStringList{"done", "done", "done", "done"}));
    }

    // A burst of the controller's and the list's signals is one change; the countdown going
    // down by the second is none; the same message twice is one.
    void changes_are_told_once()
    {
        Rig rig(_db, _songs, QStringLiteral("manual"), 2);
        rig.settle();
        QSignalSpy changed(rig.floor.get(), &FloorState::changed);
        rig.model.start_event();
        rig.controller->_toggle_play();
        QTRY_COMPARE(changed.size(), 1);
        QTest::qWait(50);
        QCOMPARE(changed.size(), 1);

        // The player reports the time several times a second; a countdown that goes down with
        // the clock is no news. The simulated backend's song runs faster than the clock, so
        // its polling stops here and the test reports the time itself.
        for (QTimer *poll : rig.player->findChildren<QTimer *>())
            poll->stop();
        changed.clear();
        for (int second = 0; second <= 1; ++second) {
            if (second > 0)
                QTest::qWait(1000);
            for (int poll = 0; poll < 3; ++poll) {
                emit rig.player->time_changed(second, 180);
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
        }
        QCOMPARE(changed.size(), 0);
        // A jump (a seek to the middle) is.
        emit rig.player->time_changed(90, 180);
        QTRY_COMPARE(changed.size(), 1);

        changed.clear();
        rig.floor->set_message(QStringLiteral("  Pause\n10 minutter "));
        rig.floor->set_message(QStringLiteral("Pause 10 minutter"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(rig.floor->message(), QStringLiteral("Pause 10 minutter"));
        rig.floor->set_message(QString(FloorState::MESSAGE_MAX_CHARS + 50, QLatin1Char('x')));
        QCOMPARE(rig.floor->message().size(), FloorState::MESSAGE_MAX_CHARS);
    }

    // What the phones are sent holds the dances and songs, and no file, folder or id.
    void the_json_names_no_file_or_id()
    {
        Rig rig(_db, _songs, QStringLiteral("manual"), 2);
        rig.model.start_event();
        rig.controller->_toggle_play();
        rig.settle();
        rig.floor->set_message(QStringLiteral("Sidste dans før pausen"));
        const QJsonObject json = rig.floor->to_json();
        const QByteArray text = QJsonDocument(json).toJson();
        QCOMPARE(json.value(QStringLiteral("phase")).toString(), QStringLiteral("running"));
        QCOMPARE(json.value(QStringLiteral("now")).toObject().value(QStringLiteral("dance")),
                 QJsonValue(QStringLiteral("Tush Push")));
        QCOMPARE(json.value(QStringLiteral("next")).toObject().value(QStringLiteral("workshop")),
                 QJsonValue(true));
        QCOMPARE(json.value(QStringLiteral("list")).toArray().size(), 4);
        QCOMPARE(json.value(QStringLiteral("message")).toString(),
                 QStringLiteral("Sidste dans før pausen"));
        QVERIFY(!text.contains("/home") && !text.contains("hemmelig") && !text.contains(".mp3"));
        for (const SongRecord &s : _songs) {
            QVERIFY(!text.contains(s.id.toUtf8()));
            QVERIFY(s.file_id.isEmpty() || !text.contains(s.file_id.toUtf8()));
        }
    }
};

QTEST_GUILESS_MAIN(TestFloorState)
#include "test_floor_state.moc"
