// The players' contract, driven through the simulated backend: one poll tick at a time, so
// the demo and the fade are followed second by second without waiting for real time.
#include "player/player.h"
#include "player/preview_player.h"
#include "player/simulated_backend.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// A plain local path, which reaches the backend unchanged, so tests can compare the backend's
// location and the failure signal's argument with it directly.
const QString SONG = QStringLiteral("/music/a.mp3");
// With this length one poll tick of the simulated backend is exactly one second.
constexpr int TICK_IS_A_SECOND = 1000;

// The player owns the backend. The raw pointer is borrowed and valid only while the player lives;
// through it a test reads what reached the backend and injects events the player did not cause.
struct Rig {
    SimulatedBackend *backend = nullptr;
    std::unique_ptr<Player> player;

    Rig()
    {
        // The pointer has to be taken before the move, because the moved-from unique_ptr is null.
        auto owned = std::make_unique<SimulatedBackend>();
        backend = owned.get();
        player = std::make_unique<Player>(std::move(owned));
    }
    // Calls the player's poll slot by name on the calling thread, so its effects are in place when
    // this returns. While the test runs no event loop, the player's own timer cannot fire and add
    // ticks to the count. A failing QVERIFY leaves this helper but not the calling test, which
    // carries on with the failure recorded.
    void poll(int ticks = 1)
    {
        for (int i = 0; i < ticks; ++i)
            QVERIFY(QMetaObject::invokeMethod(player.get(), "_poll", Qt::DirectConnection));
    }
    // Looks the timer up among the player's child objects, so it depends on the player having a
    // QTimer child; findChild returns null without one.
    bool timer_running() const { return player->findChild<QTimer *>()->isActive(); }
};

// Flattens the recorded state_changed emissions to their first argument, in order, so one
// comparison checks both which states came and that no extra one did.
QStringList states(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toString();
    return out;
}

}  // namespace

// Every test builds its own player, so no volume, position or queued event carries over between
// them. Qt Test pairs a slot with its _data slot by name and runs it once for each row there.
class TestPlayerSimulated : public QObject {
    Q_OBJECT
private slots:
    void load_resets_and_does_not_start();
    void position_steps_and_song_ends_at_one();
    void demo_fade_follows_whole_seconds_data();
    void demo_fade_follows_whole_seconds();
    void volume_change_during_fade_applies_to_new_volume();
    void play_during_demo_undoes_fade();
    void demo_starts_from_beginning_and_short_song_ends();
    void failed_media_is_reported_not_ended();
    void end_of_replaced_media_is_ignored();
    void end_of_finished_run_does_not_end_replay();
    void resolve_path_data();
    void resolve_path();
    void load_opens_share_as_location();
    void preview_reselects_device_after_each_play();
    void unusable_libvlc_falls_back_to_simulation();
};

// The spies are attached before load, so what they hold is what load itself emitted.
void TestPlayerSimulated::load_resets_and_does_not_start()
{
    Rig rig;
    QSignalSpy positions(rig.player.get(), &Player::position_changed);
    QSignalSpy times(rig.player.get(), &Player::time_changed);
    QSignalSpy state(rig.player.get(), &Player::state_changed);

    rig.player->load(SONG, 200);

    QCOMPARE(positions.size(), 1);
    QCOMPARE(positions.at(0).at(0).toDouble(), 0.0);
    QCOMPARE(times.at(0), (QList<QVariant>{0, 200}));
    QCOMPARE(states(state), QStringList{"stopped"});
    QCOMPARE(rig.backend->location(), SONG);
    QVERIFY(!rig.backend->location_is_url());
    // No volume was set here, so 78 is the player's starting volume; the expected values in other
    // tests build on it too.
    QCOMPARE(rig.backend->volume(), 78);
    QCOMPARE(rig.backend->state(), SimulatedBackend::State::Stopped);
    QVERIFY(!rig.timer_running());
}

// Follows a 200-second song in 1000 steps of 0.2 s through a pause, its end and a replay. The
// spies come after load, so its reset signals are not among those counted.
void TestPlayerSimulated::position_steps_and_song_ends_at_one()
{
    Rig rig;
    rig.player->load(SONG, 200);
    QSignalSpy positions(rig.player.get(), &Player::position_changed);
    QSignalSpy times(rig.player.get(), &Player::time_changed);
    QSignalSpy levels(rig.player.get(), &Player::levels_changed);
    QSignalSpy ended(rig.player.get(), &Player::song_ended);
    QSignalSpy state(rig.player.get(), &Player::state_changed);

    rig.player->play();
    QCOMPARE(states(state), QStringList{"playing"});
    QVERIFY(rig.timer_running());
    // 500 of 1000 ticks is position 0.5, and 0.5 x 200 s gives the 100 s expected of the clock.
    rig.poll(500);
    QCOMPARE(positions.last().at(0).toDouble(), 0.5);
    QCOMPARE(times.last(), (QList<QVariant>{100, 200}));
    QCOMPARE(levels.last(), (QList<QVariant>{0.0, 0.0}));
    // The state is "playing", yet is_playing() is false: it answers whether sound is reported, not
    // whether play was asked for.
    QVERIFY(!rig.player->is_playing());

    // A paused song does not run on to its end.
    rig.player->pause();
    rig.poll(10);
    QCOMPARE(positions.last().at(0).toDouble(), 0.5);
    rig.player->play();

    // The ten polls during the pause moved nothing, so 500 + 499 ticks stop one short of the end,
    // at 0.999.
    rig.poll(499);
    QCOMPARE(positions.last().at(0).toDouble(), 0.999);
    QCOMPARE(ended.size(), 0);
    state.clear();
    // The tick that ends the song emits no position of its own; the count taken here is how the
    // test sees that.
    const qsizetype positions_before_end = positions.size();
    rig.poll();
    QCOMPARE(ended.size(), 1);
    QCOMPARE(states(state), QStringList{"stopped"});
    QCOMPARE(positions.size(), positions_before_end);
    QVERIFY(!rig.timer_running());

    // Played again after its end, the song starts over.
    rig.player->play();
    rig.poll();
    QCOMPARE(positions.last().at(0).toDouble(), 0.001);
}

// The demo seconds play at full volume and the fade seconds follow them, so the demo stops at demo
// + fade and a row lists demo + fade - 1 volumes.
void TestPlayerSimulated::demo_fade_follows_whole_seconds_data()
{
    QTest::addColumn<int>("volume");
    QTest::addColumn<int>("demo");
    QTest::addColumn<int>("fade");
    // The volume set at each second from 1 until the second before the demo stops.
    QTest::addColumn<QList<int>>("volumes");

    QList<int> full(10, 78);
    // With 5 s of fade, second 11 has 4/5 left: 78 x log10(1 + 9 x 0.8) = 71.3, cut to 71. Second
    // 12 gives 62.9 and becomes 62, so the fraction is dropped, not rounded.
    QTest::newRow("demo 10, fade 5") << 78 << 10 << 5 << (full + QList<int>{71, 62, 51, 34});
    QTest::newRow("demo 10, fade 0") << 78 << 10 << 0 << QList<int>(9, 78);
    // The single fade second begins with the whole fade left, where the factor is log10(10) = 1;
    // the demo stops a second later without an audible step down.
    QTest::newRow("demo 10, fade 1") << 78 << 10 << 1 << full;
    QTest::newRow("demo 2, fade 3") << 100 << 2 << 3 << QList<int>{100, 100, 84, 60};
    QTest::newRow("volume 0") << 0 << 1 << 2 << QList<int>{0, 0};
}

// Polls through the demo one second at a time and compares the whole series of volumes, then lets
// one more poll end it.
void TestPlayerSimulated::demo_fade_follows_whole_seconds()
{
    QFETCH(int, volume);
    QFETCH(int, demo);
    QFETCH(int, fade);
    QFETCH(QList<int>, volumes);

    Rig rig;
    rig.player->set_volume(volume);
    rig.player->load(SONG, TICK_IS_A_SECOND);
    QSignalSpy ended(rig.player.get(), &Player::song_ended);
    rig.player->play_demo(demo, fade);
    QCOMPARE(rig.backend->volume(), volume);

    // Attached after play_demo, so the "playing" it emits is left out and the list stays empty
    // until the demo stops.
    QSignalSpy state(rig.player.get(), &Player::state_changed);
    QSignalSpy times(rig.player.get(), &Player::time_changed);
    QList<int> seen;
    for (int second = 1; second < demo + fade; ++second) {
        rig.poll();
        seen << rig.backend->volume();
    }
    QCOMPARE(seen, volumes);
    QVERIFY(state.isEmpty());

    rig.poll();
    // The order matters: the player has already stopped when it announces the end of the demo. A
    // demo's end is not a song's end, so song_ended stays silent.
    QCOMPARE(states(state), (QStringList{"stopped", "demo_ended"}));
    QCOMPARE(times.last(), (QList<QVariant>{0, TICK_IS_A_SECOND}));
    // The volume is back at the user's value once the demo is over, so the next song does not
    // start at the faded level.
    QCOMPARE(rig.backend->volume(), volume);
    QCOMPARE(rig.backend->state(), SimulatedBackend::State::Stopped);
    QVERIFY(!rig.timer_running());
    QCOMPARE(ended.size(), 0);
}

// A volume set during a demo's fade is heard in full at once; the next poll applies the fade
// again, now to the new value.
void TestPlayerSimulated::volume_change_during_fade_applies_to_new_volume()
{
    Rig rig;
    rig.player->load(SONG, TICK_IS_A_SECOND);
    rig.player->play_demo(10, 5);
    rig.poll(12);
    QCOMPARE(rig.backend->volume(), 62);

    rig.player->set_volume(50);
    QCOMPARE(rig.backend->volume(), 50);
    rig.poll();
    QCOMPARE(rig.backend->volume(), 33);  // 50 x log10(1 + 9 x 0.4)
    rig.poll();
    QCOMPARE(rig.backend->volume(), 22);
    QSignalSpy state(rig.player.get(), &Player::state_changed);
    // The fifteenth poll, 10 + 5, is the demo's stop second.
    rig.poll();
    QCOMPARE(state.last().at(0).toString(), QStringLiteral("demo_ended"));

    // After the demo the song plays from its beginning at the new volume.
    QSignalSpy positions(rig.player.get(), &Player::position_changed);
    rig.player->play();
    QCOMPARE(rig.backend->volume(), 50);
    rig.poll(3);
    QCOMPARE(positions.last().at(0).toDouble(), 0.003);
    QCOMPARE(rig.backend->volume(), 50);

    // Volumes outside 0 to 100 are held to the range.
    rig.player->set_volume(150);
    QCOMPARE(rig.backend->volume(), 100);
    rig.player->set_volume(-5);
    QCOMPARE(rig.backend->volume(), 0);
}

// Playing during a demo turns it into ordinary playback: the fade is lifted immediately and the
// planned stop is dropped.
void TestPlayerSimulated::play_during_demo_undoes_fade()
{
    Rig rig;
    rig.player->load(SONG, TICK_IS_A_SECOND);
    rig.player->play_demo(10, 5);
    rig.poll(13);
    QCOMPARE(rig.backend->volume(), 51);

    QSignalSpy state(rig.player.get(), &Player::state_changed);
    rig.player->play();
    QCOMPARE(rig.backend->volume(), 78);
    // 13 + 5 = 18 polls, beyond the stop at second 15. A stop still pending would show as
    // "stopped" and "demo_ended" in the states below.
    rig.poll(5);  // past the demo's stop second
    QCOMPARE(rig.backend->volume(), 78);
    QCOMPARE(states(state), QStringList{"playing"});
}

// The song is left paused at tick 300. One poll into the demo the position is 0.001 and not 0.301,
// which shows that the demo starts over instead of resuming.
void TestPlayerSimulated::demo_starts_from_beginning_and_short_song_ends()
{
    Rig rig;
    rig.player->load(SONG, TICK_IS_A_SECOND);
    rig.player->play();
    rig.poll(300);
    rig.player->pause();

    QSignalSpy positions(rig.player.get(), &Player::position_changed);
    rig.player->play_demo(2000, 5);  // longer than the song
    rig.poll();
    QCOMPARE(positions.last().at(0).toDouble(), 0.001);

    QSignalSpy ended(rig.player.get(), &Player::song_ended);
    QSignalSpy state(rig.player.get(), &Player::state_changed);
    // 1 + 999 ticks reach the end of the song long before the demo's stop at 2005 s, so it ends as
    // a song does, with song_ended and no "demo_ended".
    rig.poll(999);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(states(state), QStringList{"stopped"});
}

// A failure in the middle of a demo stops the player and its timer and names the path, but must
// not count as a song that ended.
void TestPlayerSimulated::failed_media_is_reported_not_ended()
{
    Rig rig;
    rig.player->load(SONG, 200);
    rig.player->play_demo(10, 5);
    rig.poll(3);
    QSignalSpy failed(rig.player.get(), &Player::playback_failed);
    QSignalSpy ended(rig.player.get(), &Player::song_ended);
    QSignalSpy state(rig.player.get(), &Player::state_changed);

    rig.backend->simulate_event(BackendEvent::MediaFailed);
    QVERIFY(failed.isEmpty());  // delivered on the player's thread, not in the caller
    // The event is queued, so the event loop has to run before the signal can arrive; QTRY_COMPARE
    // runs it while waiting.
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), SONG);
    QCOMPARE(ended.size(), 0);
    QCOMPARE(states(state), QStringList{"stopped"});
    QCOMPARE(rig.backend->state(), SimulatedBackend::State::Stopped);
    QVERIFY(!rig.timer_running());
}

// Backend events arrive late, through the event loop, so one can belong to media the player has
// already left. The generation number says which media an event is about.
void TestPlayerSimulated::end_of_replaced_media_is_ignored()
{
    Rig rig;
    rig.player->load(SONG, 200);
    rig.player->play();
    const quint64 first_media = rig.backend->generation();
    QSignalSpy ended(rig.player.get(), &Player::song_ended);

    // The end of the first song arrives after the next one was loaded, or after a stop.
    rig.backend->simulate_event(BackendEvent::MediaEnded, first_media);
    rig.player->load(QStringLiteral("/music/b.mp3"), 180);
    rig.player->play();
    const quint64 second_media = rig.backend->generation();
    rig.backend->simulate_event(BackendEvent::MediaEnded, second_media);
    rig.player->stop();
    // Both outdated events are still queued at this point. Running the event loop delivers them,
    // without which the zero below would prove nothing.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(ended.size(), 0);

    rig.player->play();
    // The counterpart: an end event for a song that is playing does get through, so the silence
    // above comes from the events being outdated.
    rig.backend->simulate_event(BackendEvent::MediaEnded);
    QTRY_COMPARE(ended.size(), 1);
}

// Polling to the last tick already ended the song, so an end event from the same run would end it
// twice, or cut off the replay, if it were accepted.
void TestPlayerSimulated::end_of_finished_run_does_not_end_replay()
{
    Rig rig;
    rig.player->load(SONG, 200);
    rig.player->play();
    QSignalSpy ended(rig.player.get(), &Player::song_ended);
    rig.poll(SimulatedBackend::TICKS_PER_SONG);
    QCOMPARE(ended.size(), 1);

    // The finished run's end event is still queued when the song is played again.
    rig.backend->simulate_event(BackendEvent::MediaEnded);
    rig.player->play();
    QCoreApplication::processEvents();
    QCOMPARE(ended.size(), 1);
    rig.poll();
    QCOMPARE(rig.player->is_playing(), false);  // the simulation never reports sound
    // The running timer is what shows that the replay goes on, as is_playing() stays false in the
    // simulation either way.
    QVERIFY(rig.timer_running());
}

// Shares reached through a gvfs mount or a UNC path become smb locations, whatever directory the
// gvfs mount lies under. Paths that lack a needed part, and local paths, come back unchanged and
// are not URLs.
void TestPlayerSimulated::resolve_path_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("is_url");

    QTest::newRow("gvfs mount")
        << "/run/user/1000/gvfs/smb-share:server=nas,share=music/dances/a.mp3"
        << "smb://nas/music/dances/a.mp3" << true;
    // The spaces and the æ stay as they are; the location is not percent-encoded.
    QTest::newRow("gvfs, other prefix, spaces kept")
        << "/mnt/x/gvfs/smb-share:server=10.0.0.5,share=Line Dance/Ny mappe/Sang æ.mp3"
        << "smb://10.0.0.5/Line Dance/Ny mappe/Sang æ.mp3" << true;
    QTest::newRow("gvfs share without file")
        << "/run/user/1000/gvfs/smb-share:server=nas,share=music/"
        << "/run/user/1000/gvfs/smb-share:server=nas,share=music/" << false;
    QTest::newRow("unc file") << "\\\\nas\\music\\dances\\a.mp3"
                              << "smb://nas/music/dances/a.mp3" << true;
    // A UNC path needs no file after the share, unlike the gvfs form above, which is left alone
    // without one.
    QTest::newRow("unc share") << "\\\\nas\\music"
                               << "smb://nas/music" << true;
    QTest::newRow("unc server only") << "\\\\nas"
                                     << "\\\\nas" << false;
    // A colon alone does not make a path a URL, neither here nor in the drive letter below.
    QTest::newRow("local with colon") << "/music/Artist: Song.mp3"
                                      << "/music/Artist: Song.mp3" << false;
    QTest::newRow("windows drive") << "C:\\Musik\\a.mp3"
                                   << "C:\\Musik\\a.mp3" << false;
}

void TestPlayerSimulated::resolve_path()
{
    QFETCH(QString, path);
    QFETCH(QString, location);
    QFETCH(bool, is_url);
    const ResolvedPath resolved = Player::_resolve_path(path);
    QCOMPARE(resolved.location, location);
    QCOMPARE(resolved.is_url, is_url);
}

// Shows that load sends the path through the same conversion and tells the backend to open the
// result as a location, not as a file.
void TestPlayerSimulated::load_opens_share_as_location()
{
    Rig rig;
    rig.player->load(QStringLiteral("\\\\nas\\music\\a.mp3"), 10);
    QCOMPARE(rig.backend->location(), QStringLiteral("smb://nas/music/a.mp3"));
    QVERIFY(rig.backend->location_is_url());
}

// The call lists are compared whole and in order, so an additional backend call fails the test as
// surely as a missing one.
void TestPlayerSimulated::preview_reselects_device_after_each_play()
{
    auto owned = std::make_unique<SimulatedBackend>();
    SimulatedBackend *backend = owned.get();
    PreviewPlayer preview(std::move(owned));

    preview.play(QStringLiteral("/music/a.mp3"));
    // No device has been chosen yet, so none is selected after play.
    QCOMPARE(backend->calls(), (QStringList{"media /music/a.mp3", "volume 78", "play"}));

    preview.set_audio_device(QStringLiteral("hw:1"));
    preview.set_volume(40);
    // Drops what setting the device and the volume may have recorded, so the list below holds the
    // two plays alone.
    backend->clear_calls();
    preview.play(QStringLiteral("\\\\nas\\music\\b.mp3"));
    preview.play(QStringLiteral("/music/c.mp3"));
    // The device comes after "play" both times; selecting it once, or before playback starts,
    // would not match.
    QCOMPARE(backend->calls(),
             (QStringList{"media smb://nas/music/b.mp3", "volume 40", "play", "device hw:1",
                          "media /music/c.mp3", "volume 40", "play", "device hw:1"}));

    // Without libVLC the queries say nothing plays.
    QVERIFY(!preview.is_playing());
    QCOMPARE(preview.get_position(), 0.0);
    QCOMPARE(preview.get_time(), 0);
    QCOMPARE(preview.get_duration(), 0);
}

// When libVLC cannot start, the factory returns the simulated backend instead of failing, and the
// device list is empty. The player must still accept its whole set of commands.
void TestPlayerSimulated::unusable_libvlc_falls_back_to_simulation()
{
    // libVLC refuses to start with an option it does not know.
    const QStringList refused{QStringLiteral("--no-such-option-for-quavera")};
    QVERIFY(create_audio_backend(refused)->is_simulated());
    QVERIFY(Player::get_audio_devices(refused).isEmpty());

    Player player(create_audio_backend(refused));
    QSignalSpy state(&player, &Player::state_changed);
    player.load(SONG, 100);
    player.play();
    player.play_demo();
    player.pause();
    player.stop();
    // Five calls give five states, one each: play_demo reports "playing" again although the song
    // was already playing.
    QCOMPARE(states(state), (QStringList{"stopped", "playing", "playing", "paused", "stopped"}));
    QVERIFY(!player.is_playing());
}

// Runs the tests under a QCoreApplication: the queued events and the timer need an event loop, but
// no display is required.
QTEST_GUILESS_MAIN(TestPlayerSimulated)
#include "test_player_simulated.moc"
