/*
 * Checks tempo analysis from sound to database. ffmpeg synthesises audio whose tempo is known,
 * analyze_bpm reads the file back, and the answer is compared with the tempo that went in. pulse
 * builds the sound expression, and make_rhythm and make_mixed_minute hand it to make_audio for
 * encoding. Later tests carry the result on into the songs table, first with analyze_and_save_bpm
 * and then with a BpmScanWorker thread, and look at which stored values were replaced. All tests
 * share one temporary directory, so their file and database names must not collide.
 */
#include "local/bpm.h"
#include "local/bpm_scan_worker.h"
#include "local/db/local_db.h"
#include "support/audio_fixtures.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The ffmpeg expression of a click track (short decaying 1 kHz bursts) or a simple drum pattern
// (kick on every beat, a noise hi-hat between) at the given tempo, its first beat at time = 0.
QString pulse(double bpm, bool drums, const QString &time = QStringLiteral("t"))
{
    // Length of a beat in seconds, and half of it: 120 BPM gives 0.5 and 0.25. Ten significant
    // digits keep the rounding of periods such as 60/174 from adding up over many beats.
    const QString period = QString::number(60.0 / bpm, 'g', 10);
    const QString half = QString::number(30.0 / bpm, 'g', 10);
    if (drums) {
        // mod(time, period) restarts at 0 on each beat, so the kick's pitch factor drops from 140
        // towards 60 and its level decays from there. The hi-hat adds half a period first, which
        // puts its restart midway between two kicks; random(0)*2-1 spreads the noise over -1 to 1.
        return QStringLiteral(
                   "0.9*sin(2*PI*(60+80*exp(-mod(%3,%1)*30))*mod(%3,%1))*exp(-mod(%3,%1)*12)"
                   "+0.25*(random(0)*2-1)*exp(-mod(%3+%2,%1)*60)")
            .arg(period, half, time);
    }
    // The burst is cut after 0.02 s, or 20 cycles of 1 kHz. By then exp(-200*0.02) has brought it
    // down to about 2 % of its level, so the cut adds no click of its own.
    return QStringLiteral("if(lt(mod(%2,%1),0.02),sin(2*PI*1000*%2)*exp(-mod(%2,%1)*200),0)")
        .arg(period, time);
}

// True only if ffmpeg ran and exited with 0. The container and codec follow from the extension of
// path, which is how the test rows choose their formats. expr must hold no % place marker, because
// the second arg call would fill it in.
bool make_audio(const QString &path, QString expr, double seconds)
{
    // A bare comma separates filters in a lavfi graph, so the commas between function arguments
    // have to be escaped.
    expr.replace(QLatin1Char(','), QStringLiteral("\\,"));
    return fixtures::run_tool(QStringLiteral("ffmpeg"),
                              {QStringLiteral("-nostdin"), QStringLiteral("-y"),
                               QStringLiteral("-loglevel"), QStringLiteral("error"),
                               QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("aevalsrc='%1':s=44100:d=%2").arg(expr).arg(seconds),
                               path}) == 0;
}

// A click track or drum pattern at one tempo, made by ffmpeg.
bool make_rhythm(const QString &path, double bpm, bool drums, double seconds = 40)
{
    return make_audio(path, pulse(bpm, drums), seconds);
}

// One minute that starts as make_rhythm at bpm and, from change_at seconds on, goes on with
// tail: another tempo (a number; its first beat at change_at), "tone" (440 Hz) or "silence".
bool make_mixed_minute(const QString &path, double bpm, bool drums, double change_at,
                       const QString &tail)
{
    QString rest;
    if (tail == QLatin1String("tone"))
        rest = QStringLiteral("0.5*sin(2*PI*440*t)");
    else if (tail == QLatin1String("silence"))
        rest = QStringLiteral("0");
    else
        rest = pulse(tail.toDouble(), drums, QStringLiteral("(t-%1)").arg(change_at));
    // The first arg call uses up %1. The call with two strings then fills %2 and %3 in a single
    // pass, so neither expression is searched for place markers.
    return make_audio(
        path, QStringLiteral("if(lt(t,%1),%2,%3)").arg(change_at).arg(pulse(bpm, drums), rest), 60);
}

// A song with one present file at path, and the given stored BPM.
QString add_song(const QString &db_path, const QString &path, int bpm)
{
    // The path doubles as the title because songs without an mbid are matched by title and artist;
    // each path thus gets a song of its own. The callable form of get_db commits when the lambda
    // returns and passes the id out.
    return get_db(db_path, [&](DbConnection &db) {
        const QString id = find_or_create_song(db, path, QStringLiteral("A"), QString(), 0, 0,
                                               QString(), QString());
        db.execute(QStringLiteral("UPDATE songs SET bpm = ? WHERE id = ?"), {bpm, id});
        upsert_file(db, id, path, QStringLiteral("wav"), QStringLiteral("1.0"),
                    QStringLiteral("{}"));
        return id;
    });
}

// A stored NULL also reads as 0, since toInt of an invalid QVariant is 0.
int stored_bpm(const QString &db_path, const QString &song_id)
{
    return get_db(db_path, [&](DbConnection &db) {
        return db.query_value(QStringLiteral("SELECT bpm FROM songs WHERE id = ?"), {song_id})
            .toInt();
    });
}

}  // namespace

// _dir lives as long as the test object, so files made for one data row are still there for the
// next. folder_worker relies on this to encode its audio once.
class TestBpm : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;

private slots:
    // Tempos, sounds and containers are mixed rather than fully crossed. QTestData turns the plain
    // literals into QString, which matches the type of the ext column.
    void tempo_within_half_a_beat_data()
    {
        QTest::addColumn<double>("bpm");
        QTest::addColumn<bool>("drums");
        QTest::addColumn<QString>("ext");
        QTest::newRow("clicks 80 wav") << 80.0 << false << "wav";
        QTest::newRow("clicks 100 mp3") << 100.0 << false << "mp3";
        QTest::newRow("clicks 128 flac") << 128.0 << false << "flac";
        QTest::newRow("clicks 150 m4a") << 150.0 << false << "m4a";
        QTest::newRow("clicks 180 wav") << 180.0 << false << "wav";
        QTest::newRow("drums 80 mp3") << 80.0 << true << "mp3";
        QTest::newRow("drums 96 mp3") << 96.0 << true << "mp3";
        QTest::newRow("drums 120 flac") << 120.0 << true << "flac";
        QTest::newRow("drums 140 m4a") << 140.0 << true << "m4a";
        QTest::newRow("drums 150 wav") << 150.0 << true << "wav";
        QTest::newRow("drums 174 ogg") << 174.0 << true << "ogg";
    }
    void tempo_within_half_a_beat()
    {
        QFETCH(double, bpm);
        QFETCH(bool, drums);
        QFETCH(QString, ext);
        // Tempo, sound and extension together differ in every row, so no row reads audio left by
        // another.
        const QString path = _dir.filePath(QStringLiteral("%1-%2.%3").arg(bpm).arg(drums).arg(ext));
        QVERIFY(make_rhythm(path, bpm, drums));
        const auto found = analyze_bpm(path);
        QVERIFY(found.has_value());
        // The tolerance is half a BPM, which also rejects an answer at double or half the tempo:
        // 160 for the 80 BPM drums, whose hi-hat sounds between the beats, would fail.
        QVERIFY2(std::abs(*found - bpm) <= 0.5, qPrintable(QString::number(*found)));
        // Rounding to a tenth must give the value back: 127.96 would become 128.0 and fail.
        // QCOMPARE on doubles allows a tiny relative difference, so binary noise in a value like
        // 99.9 does no harm.
        QCOMPARE(std::round(*found * 10) / 10, *found);  // one decimal
    }

    // A tempo change or a tone or silence late in the minute does not decide the tempo: the
    // one that fills most of the minute does.
    void tempo_of_the_whole_minute_data()
    {
        // bpm is both the tempo of the start and the expected answer. change_at splits the 60 s:
        // with 40, the first tempo fills 40 s and the tail 20 s.
        QTest::addColumn<double>("bpm");
        QTest::addColumn<bool>("drums");
        QTest::addColumn<double>("change_at");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QString>("ext");
        QTest::newRow("clicks 100, 130 from 40 s, wav") << 100.0 << false << 40.0 << "130"
                                                        << "wav";
        QTest::newRow("drums 100, 130 from 40 s, mp3") << 100.0 << true << 40.0 << "130"
                                                       << "mp3";
        QTest::newRow("drums 140, 96 from 45 s, flac") << 140.0 << true << 45.0 << "96"
                                                       << "flac";
        QTest::newRow("clicks 120, tone from 48 s, wav") << 120.0 << false << 48.0 << "tone"
                                                         << "wav";
        QTest::newRow("drums 120, tone from 48 s, mp3") << 120.0 << true << 48.0 << "tone"
                                                        << "mp3";
        // Over a long tone the tracker keeps beating at a stale period; only its low
        // confidence there keeps the short rhythmic start in charge.
        QTest::newRow("drums 100, tone from 15 s, mp3") << 100.0 << true << 15.0 << "tone"
                                                        << "mp3";
        // Here too the rhythm fills less than half of the minute, 25 s of 60, and 120 must still
        // win over the tone.
        QTest::newRow("clicks 120, tone from 25 s, wav") << 120.0 << false << 25.0 << "tone"
                                                         << "wav";
        QTest::newRow("drums 120, silence from 48 s, ogg") << 120.0 << true << 48.0 << "silence"
                                                           << "ogg";
        QTest::newRow("clicks 128, silence from 45 s, m4a") << 128.0 << false << 45.0 << "silence"
                                                            << "m4a";
    }
    void tempo_of_the_whole_minute()
    {
        QFETCH(double, bpm);
        QFETCH(bool, drums);
        QFETCH(double, change_at);
        QFETCH(QString, tail);
        QFETCH(QString, ext);
        // change_at has to be in the name: two rows use clicks at 120 with a tone in a wav and
        // differ only in 48 and 25.
        const QString path = _dir.filePath(QStringLiteral("mixed-%1-%2-%3-%4.%5")
                                               .arg(bpm)
                                               .arg(drums)
                                               .arg(tail)
                                               .arg(change_at)
                                               .arg(ext));
        QVERIFY(make_mixed_minute(path, bpm, drums, change_at, tail));
        const auto found = analyze_bpm(path);
        QVERIFY(found.has_value());
        QVERIFY2(std::abs(*found - bpm) <= 0.5, qPrintable(QString::number(*found)));
    }

    void no_tempo_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("silence") << "silence";
        QTest::newRow("0.2 s") << "short";
        QTest::newRow("text named mp3") << "text";
        QTest::newRow("zero bytes") << "empty";
        QTest::newRow("missing") << "missing";
        QTest::newRow("directory") << "directory";
    }
    // Every kind gets the .mp3 ending, so the name never tells that there is nothing to measure.
    // "missing" matches no branch, and so no file is made for it.
    void no_tempo()
    {
        QFETCH(QString, kind);
        const QString path = _dir.filePath(kind + QStringLiteral(".mp3"));
        if (kind == QLatin1String("silence")) {
            QVERIFY(fixtures::run_tool(QStringLiteral("ffmpeg"),
                                       {QStringLiteral("-nostdin"), QStringLiteral("-y"),
                                        QStringLiteral("-loglevel"), QStringLiteral("error"),
                                        QStringLiteral("-f"), QStringLiteral("lavfi"),
                                        QStringLiteral("-i"),
                                        QStringLiteral("anullsrc=r=44100:cl=stereo"),
                                        QStringLiteral("-t"), QStringLiteral("10"), path}) == 0);
        } else if (kind == QLatin1String("short")) {
            QVERIFY(fixtures::make_tone(path, 0.2));
        } else if (kind == QLatin1String("text") || kind == QLatin1String("empty")) {
            QFile file(path);
            // Opening for writing already creates the zero-byte file that "empty" needs. The QFile
            // closes at the end of this branch, so the text is on disk before the analysis reads
            // it.
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (kind == QLatin1String("text"))
                file.write("this is not audio\n");
        } else if (kind == QLatin1String("directory")) {
            QVERIFY(QDir().mkpath(path));
        }
        // The answer must be no value at all, not 0 and not an exception.
        QCOMPARE(analyze_bpm(path), std::nullopt);
    }

    void analyse_and_save_fills_only_a_missing_bpm()
    {
        const QString db = _dir.filePath(QStringLiteral("save.db"));
        init_db(db);
        const QString track = _dir.filePath(QStringLiteral("save-128.wav"));
        QVERIFY(make_rhythm(track, 128, false, 20));
        // Two songs in one database, one without a tempo and one with 100. The second path is only
        // a row; no such file is created.
        const QString empty = add_song(db, track, 0);
        const QString known =
            add_song(db, _dir.filePath(QStringLiteral("other/save-128.wav")), 100);

        const auto measured = analyze_and_save_bpm(track, empty, db);
        QVERIFY(measured && std::abs(*measured - 128) <= 0.5);
        QCOMPARE(stored_bpm(db, empty), 128);
        // The file and the song are separate arguments, so the same track can be measured for the
        // other song. The measured tempo is returned even though the stored 100 stays.
        QCOMPARE(analyze_and_save_bpm(track, known, db), measured);
        QCOMPARE(stored_bpm(db, known), 100);
    }

    void folder_worker_data()
    {
        QTest::addColumn<bool>("scan_all");
        QTest::addColumn<bool>("cancel_at_first");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("bpm_of_known");
        QTest::newRow("missing only") << false << false << 1 << 100;
        QTest::newRow("all, replacing") << true << false << 2 << 150;
        // With -1 the stored tempos are not checked, because the test does not fix which of the
        // two songs comes first before the cancel.
        QTest::newRow("cancelled after one") << true << true << 1 << -1;
    }
    void folder_worker()
    {
        QFETCH(bool, scan_all);
        QFETCH(bool, cancel_at_first);
        QFETCH(int, count);
        QFETCH(int, bpm_of_known);
        // A database for each row keeps the tempos written by one run out of the next.
        const QString db =
            _dir.filePath(QStringLiteral("worker-%1.db").arg(QTest::currentDataTag()));
        init_db(db);
        const QString music = _dir.filePath(QStringLiteral("music"));
        QVERIFY(QDir().mkpath(music) && QDir().mkpath(music + QStringLiteral("2")));
        // The audio is made for the first row only. All three files have the same 150 BPM content,
        // so expected values do not depend on which file is read.
        if (!QFile::exists(music + QStringLiteral("/a.wav"))) {
            QVERIFY(make_rhythm(music + QStringLiteral("/a.wav"), 150, false, 20));
            QVERIFY(
                QFile::copy(music + QStringLiteral("/a.wav"), music + QStringLiteral("/b.wav")));
            QVERIFY(
                QFile::copy(music + QStringLiteral("/a.wav"), music + QStringLiteral("2/c.wav")));
        }
        add_library(music, db);
        const QString empty = add_song(db, music + QStringLiteral("/a.wav"), 0);
        const QString known = add_song(db, music + QStringLiteral("/b.wav"), 100);
        // /music2 is another folder: its song is not analysed for /music.
        const QString neighbour = add_song(db, music + QStringLiteral("2/c.wav"), 0);
        const qint64 folder_id = get_libraries(db).first().id;

        BpmScanWorker worker(folder_id, db, scan_all);
        worker.set_pause_ms(0);
        // A spy records in the thread that emits, so no event loop is needed here. The lists are
        // read only after wait() has returned.
        QSignalSpy progress(&worker, &BpmScanWorker::progress);
        QSignalSpy finished(&worker, &BpmScanWorker::bpm_finished);
        // The cancel must run inside the emit, in the worker's thread. A queued call would go to
        // the thread that owns the worker object, which is blocked in wait() and handles no
        // events. Called directly, it takes effect after the first song, hence a count of 1.
        if (cancel_at_first)
            connect(
                &worker, &BpmScanWorker::progress, &worker, [&worker] { worker.cancel(); },
                Qt::DirectConnection);
        worker.start();
        QVERIFY(worker.wait(60000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toInt(), count);
        QCOMPARE(progress.size(), count);
        // The second progress argument is the number of songs planned, not done: it stays 2 in the
        // cancelled run, where only one was finished.
        QCOMPARE(progress.last()[1].toInt(), scan_all ? 2 : 1);
        QCOMPARE(stored_bpm(db, neighbour), 0);
        if (bpm_of_known >= 0) {
            QCOMPARE(stored_bpm(db, empty), 150);
            QCOMPARE(stored_bpm(db, known), bpm_of_known);
        }

        // An id that matches no folder must still end with one bpm_finished, carrying 0, so that a
        // listener is not left waiting.
        BpmScanWorker unknown(folder_id + 99, db, true);
        QSignalSpy unknown_finished(&unknown, &BpmScanWorker::bpm_finished);
        unknown.start();
        QVERIFY(unknown.wait(10000));
        QCOMPARE(unknown_finished.size(), 1);
        QCOMPARE(unknown_finished[0][0].toInt(), 0);
    }

    // Halves go to the even neighbour. The 120.5 row is the telling one: std::round would give
    // 121, while for 121.5 both ways give 122.
    void whole_number_rounding_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("rounded");
        QTest::newRow("127.96") << 127.96 << 128;
        QTest::newRow("120.5 to even") << 120.5 << 120;
        QTest::newRow("121.5 to even") << 121.5 << 122;
        QTest::newRow("99.4") << 99.4 << 99;
    }
    void whole_number_rounding()
    {
        QFETCH(double, value);
        QFETCH(int, rounded);
        QCOMPARE(round_bpm(value), rounded);
    }
};

// Creates a QCoreApplication, so no display is needed. The moc output is included below it because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBpm)
#include "test_bpm.moc"
