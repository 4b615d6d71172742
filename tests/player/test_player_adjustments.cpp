// A song played with its adjustments, followed poll by poll on the simulated backend: with a
// song of 1000 seconds one tick of the backend is one second of the file, so the tempo, the
// start and end, the fades and the demo can be checked second by second.
#include "player/player.h"
#include "player/preview_player.h"
#include "player/simulated_backend.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QString SONG = QStringLiteral("/music/a.mp3");
constexpr int LENGTH = 1000;

struct Rig {
    SimulatedBackend *backend = nullptr;
    std::unique_ptr<Player> player;

    Rig()
    {
        auto owned = std::make_unique<SimulatedBackend>();
        backend = owned.get();
        player = std::make_unique<Player>(std::move(owned));
    }
    void poll(int ticks = 1)
    {
        for (int i = 0; i < ticks; ++i)
            QVERIFY(QMetaObject::invokeMethod(player.get(), "_poll", Qt::DirectConnection));
    }
};

PlayAdjustments adjusted(double tempo, int start_sec, int end_sec, int fade_in = 0,
                         int fade_out = 0, double gain = 0.0)
{
    SongAdjustments song{
        tempo, start_sec * 1000LL, end_sec * 1000LL, fade_in * 1000LL, fade_out * 1000LL, gain};
    return play_adjustments(song, 0.0);
}

}  // namespace

Q_DECLARE_METATYPE(PlayAdjustments)

class TestPlayerAdjustments : public QObject {
    Q_OBJECT
private slots:
    // The hall hears the part between start and end at the tempo: the clock and the bar say
    // so, and the end position ends the song as the file's end would.
    void time_and_end_are_as_heard_data()
    {
        QTest::addColumn<PlayAdjustments>("adjustments");
        QTest::addColumn<int>("heard_total");
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("polls_to_end");
        QTest::newRow("as recorded") << adjusted(1.0, 0, 0) << 1000 << QString() << 1000;
        QTest::newRow("slower") << adjusted(0.85, 0, 0) << 1176 << QString() << 1177;
        QTest::newRow("faster") << adjusted(1.25, 0, 0) << 800 << QString() << 800;
        QTest::newRow("start and end")
            << adjusted(1.0, 100, 300) << 200 << QStringLiteral("window 100000 300000") << 200;
        QTest::newRow("start only, faster")
            << adjusted(1.25, 200, 0) << 640 << QStringLiteral("window 200000 0") << 640;
        QTest::newRow("end only, slower")
            << adjusted(0.5, 0, 100) << 200 << QStringLiteral("window 0 100000") << 200;
    }

    void time_and_end_are_as_heard()
    {
        QFETCH(PlayAdjustments, adjustments);
        QFETCH(int, heard_total);
        QFETCH(QString, window);
        QFETCH(int, polls_to_end);
        Rig rig;
        QSignalSpy times(rig.player.get(), &Player::time_changed);
        QSignalSpy ended(rig.player.get(), &Player::song_ended);
        rig.player->load(SONG, LENGTH, adjustments);
        QCOMPARE(times.constLast(), (QList<QVariant>{0, heard_total}));
        QCOMPARE(rig.backend->calls().contains(window), !window.isEmpty());
        QCOMPARE(rig.backend->rate(), adjustments.tempo);

        rig.player->play();
        rig.poll(polls_to_end - 1);
        QCOMPARE(ended.size(), 0);
        // One poll before the end the clock shows (nearly) all of the heard length.
        QVERIFY2(qAbs(times.constLast().at(0).toInt() - heard_total) <= 2,
                 qPrintable(times.constLast().at(0).toString()));
        QCOMPARE(times.constLast().at(1).toInt(), heard_total);
        rig.poll();
        QCOMPARE(ended.size(), 1);
    }

    void fades_ramp_the_volume_under_the_users()
    {
        Rig rig;
        rig.player->set_volume(80);
        rig.player->load(SONG, LENGTH, adjusted(1.0, 100, 200, 10, 20));
        // Silent before the first sound, so the fade-in starts from nothing.
        QCOMPARE(rig.backend->volume(), 0);
        rig.player->play();
        QList<int> volumes;
        for (int second = 1; second < 100; ++second) {
            rig.poll();
            volumes << rig.backend->volume();
        }
        QCOMPARE(volumes.at(0), 8);    // 1 s into a 10-s fade-in
        QCOMPARE(volumes.at(4), 40);   // half way
        QCOMPARE(volumes.at(9), 80);   // full
        QCOMPARE(volumes.at(49), 80);  // the middle of the song
        QCOMPARE(volumes.at(89), 40);  // 10 s before the end of a 20-s fade-out
        QCOMPARE(volumes.at(98), 4);   // 1 s before the end
        for (int i = 1; i < 10; ++i)
            QVERIFY(volumes.at(i) > volumes.at(i - 1));
        for (int i = 81; i < volumes.size(); ++i)
            QVERIFY(volumes.at(i) < volumes.at(i - 1));
        // The user's volume changes under the fade, never over it.
        rig.player->set_volume(40);
        QCOMPARE(rig.backend->volume(), 2);
    }

    void demo_starts_at_the_start_and_seeks_within_the_part_that_plays()
    {
        Rig rig;
        QSignalSpy times(rig.player.get(), &Player::time_changed);
        rig.player->load(SONG, LENGTH, adjusted(1.0, 100, 300));
        rig.player->play_demo(10, 5);
        rig.poll(3);
        QCOMPARE(times.constLast(), (QList<QVariant>{3, 200}));
        QCOMPARE(rig.backend->ticks(), 103);
        // Half of the bar is half of the part that plays: second 200 of the file.
        rig.player->play();
        rig.player->set_position(0.5);
        QCOMPARE(rig.backend->ticks(), 200);
        rig.poll();
        QCOMPARE(times.constLast(), (QList<QVariant>{101, 200}));
    }

    // A start that lands away from the start position (as a coarse demuxer's does) is seen at
    // the first reading and sought back to the start, for a song and for a demo; a start that
    // lands right is left alone.
    void start_that_lands_late_is_corrected_data()
    {
        QTest::addColumn<qint64>("error_ms");
        QTest::addColumn<bool>("demo");
        QTest::addColumn<bool>("corrected");
        QTest::newRow("song, 2.6 s late") << qint64(2600) << false << true;
        QTest::newRow("demo, 9 s late") << qint64(9000) << true << true;
        QTest::newRow("song, on time") << qint64(0) << false << false;
    }

    void start_that_lands_late_is_corrected()
    {
        QFETCH(qint64, error_ms);
        QFETCH(bool, demo);
        QFETCH(bool, corrected);
        Rig rig;
        // A song of 100 s: one tick of the backend is 100 ms.
        rig.player->load(SONG, 100, adjusted(1.0, 10, 0));
        rig.backend->simulate_start_error_ms(error_ms);
        rig.backend->clear_calls();
        if (demo)
            rig.player->play_demo(10, 5);
        else
            rig.player->play();
        rig.poll();
        rig.poll();
        QCOMPARE(rig.backend->calls().count(QStringLiteral("seek 0")),
                 (demo ? 1 : 0) + (corrected ? 1 : 0));
        rig.poll(10);
        // Back at the start, and judged right there: no further seeks.
        QCOMPARE(rig.backend->calls().count(QStringLiteral("seek 0")),
                 (demo ? 1 : 0) + (corrected ? 1 : 0));
        QVERIFY2(rig.backend->ticks() <= 100 + 13,
                 qPrintable(QString::number(rig.backend->ticks())));
    }

    // A song that ends without a sound having come out is no song that was played: it fails,
    // and says why.
    void end_with_nothing_heard_is_a_failure()
    {
        Rig rig;
        QSignalSpy ended(rig.player.get(), &Player::song_ended);
        QSignalSpy failed(rig.player.get(), &Player::playback_failed);
        rig.player->load(SONG, LENGTH, adjusted(1.0, 900, 0));
        rig.player->play();
        rig.backend->simulate_nothing_heard();
        rig.backend->simulate_event(BackendEvent::MediaEnded);
        QVERIFY(failed.wait(1000));
        QCOMPARE(ended.size(), 0);
        QCOMPARE(rig.player->failure_key(), QStringLiteral("event.nothing_heard"));
    }

    // A tempo change while the song plays goes on from where it is, at once.
    void live_tempo_change_does_not_restart()
    {
        Rig rig;
        QSignalSpy times(rig.player.get(), &Player::time_changed);
        rig.player->load(SONG, LENGTH, adjusted(1.0, 0, 0, 0, 0, -3.0));
        QCOMPARE(rig.backend->gain_db(), -3.0);
        rig.player->play();
        rig.poll(100);
        rig.backend->clear_calls();
        rig.player->set_tempo(1.25);
        QCOMPARE(rig.backend->calls(), QStringList{QStringLiteral("rate 1.25")});
        QCOMPARE(times.constLast(), (QList<QVariant>{100, 800}));
        rig.poll(4);
        QCOMPARE(rig.backend->ticks(), 105);
        rig.player->set_tempo(9.0);
        QCOMPARE(rig.backend->rate(), 1.5);
    }

    void preview_plays_with_tempo_window_and_gain()
    {
        auto owned = std::make_unique<SimulatedBackend>();
        SimulatedBackend *backend = owned.get();
        PreviewPlayer preview(std::move(owned));
        preview.play(SONG, adjusted(0.9, 10, 20, 0, 0, 2.0));
        QCOMPARE(backend->calls(), (QStringList{"rate 0.9", "gain 2", "media /music/a.mp3",
                                                "window 10000 20000", "volume 78", "play"}));
        // The next song without adjustments plays as recorded again.
        backend->clear_calls();
        preview.play(SONG);
        QCOMPARE(backend->calls(),
                 (QStringList{"rate 1", "gain 0", "media /music/a.mp3", "volume 78", "play"}));
    }
};

QTEST_GUILESS_MAIN(TestPlayerAdjustments)
#include "test_player_adjustments.moc"
