// The loudness run as the window drives it: a run after a scan, another when asked during
// one, and the levelling gain the players get from the stored and newly measured loudness.
#include "event/loudness_run.h"
#include "local/db/local_db.h"
#include "local/scanner.h"
#include "support/audio_fixtures.h"

#include <cmath>

class TestLoudnessRun : public QObject {
    Q_OBJECT
private slots:
    void levels_the_songs_it_measured_and_those_stored_before()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("local.db"));
        const QString music = dir.filePath(QStringLiteral("music"));
        QVERIFY(QDir().mkpath(music));
        // ffmpeg's mono tone, counted as dual mono, lies about 18.7 LU below full scale; -3 dB
        // more.
        QVERIFY(fixtures::make_tone(music + QStringLiteral("/a.flac"), 2, 440,
                                    {QStringLiteral("-af"), QStringLiteral("volume=-3dB")}));
        init_db(db);
        add_library(music, db);
        scan_folder(music, db, {}, ScanOptions{false, stderr});
        const QString song = DbConnection(db, 1000, false, false)
                                 .query_value(QStringLiteral("SELECT song_id FROM files"))
                                 .toString();

        LoudnessRun run(db);
        run.set_pause_ms(0);
        QSignalSpy finished(&run, &LoudnessRun::run_finished);
        QSignalSpy measured(&run, &LoudnessRun::song_measured);
        run.start();
        run.start();  // asked again while running: one more run follows
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 20000);
        QCOMPARE(finished.at(0).at(0).toInt(), 1);
        QCOMPARE(finished.at(1).at(0).toInt(), 0);
        QCOMPARE(measured.size(), 1);
        QVERIFY(!run.is_running());

        const double lufs = run.song_loudness(song)->lufs;
        QVERIFY(lufs < -20 && lufs > -24);
        QCOMPARE(run.levelling_gain_db(song), 0.0);  // levelling off
        run.set_levelling(-18.0);
        QVERIFY(std::fabs(run.levelling_gain_db(song) - (-18.0 - lufs)) < 1e-9);
        QCOMPARE(run.levelling_gain_db(QStringLiteral("unknown song")), 0.0);

        // The next start of the program reads what was stored.
        LoudnessRun later(db);
        later.set_levelling(-14.0);
        QSignalSpy loaded(&later, &LoudnessRun::levels_loaded);
        later.load_levels();
        QVERIFY(loaded.wait(10000));
        QVERIFY(std::fabs(later.levelling_gain_db(song) - (-14.0 - lufs)) < 1e-9);
    }
};

QTEST_MAIN(TestLoudnessRun)
#include "test_loudness_run.moc"
