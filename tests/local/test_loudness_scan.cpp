// The library's loudness run: what it measures, what it leaves, what it takes from tags, and
// that a changed or undecodable file is handled once, not over and over.
#include "local/db/local_db.h"
#include "local/loudness_ops.h"
#include "local/loudness_scan_worker.h"
#include "local/scanner.h"
#include "local/tags/tag_reader.h"
#include "support/audio_fixtures.h"

#include <cmath>

namespace {

struct Run {
    // Starts at -1 so that a run that never signals its end cannot be mistaken for one that stored
    // 0 songs.
    int stored = -1;
    QList<QPair<int, int>> progress;
    QList<qint64> folders;
};

// Runs one scan to its end and hands back what it signalled. The worker object belongs to the
// test's thread, which blocks in wait(), so a queued slot would not run before the return; direct
// connections make the lambdas run in the thread that emits. They write to `run` without a lock,
// which holds because `run` is read only after wait() has returned. pause_ms is forced to 0
// whatever the caller passed.
Run run_worker(const QString &db, LoudnessScanWorker::Options options = {})
{
    options.pause_ms = 0;
    LoudnessScanWorker worker(db, options);
    Run run;
    QObject::connect(
        &worker, &LoudnessScanWorker::progress, &worker,
        [&run](int done, int total) { run.progress << qMakePair(done, total); },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &LoudnessScanWorker::folder_progress, &worker,
        [&run](qint64 folder, int, int) { run.folders << folder; }, Qt::DirectConnection);
    QObject::connect(
        &worker, &LoudnessScanWorker::loudness_finished, &worker,
        [&run](int count) { run.stored = count; }, Qt::DirectConnection);
    worker.start();
    worker.wait();
    return run;
}

// Finds the song id through the files table, so the path must be spelled exactly as the scan
// stored it and scan() must have run first.
QString song_of(const QString &db, const QString &path)
{
    DbConnection c(db, 1000, false, false);
    return c.query_value(QStringLiteral("SELECT song_id FROM files WHERE local_path = ?"), {path})
        .toString();
}

}  // namespace

class TestLoudnessScan : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _dir;
    QString _db;
    QString _music;

    void scan() { scan_folder(_music, _db, {}, ScanOptions{false, stderr}); }

private slots:
    // Qt Test calls this before each test function. The temporary folder is shared by them all, so
    // the database file and the music folder are removed and made anew; rows or audio left by an
    // earlier test would change the counts of stored songs. The database has to exist before
    // add_library can enter the music folder in it.
    void init()
    {
        QVERIFY(_dir.isValid());
        _db = _dir.filePath(QStringLiteral("local.db"));
        QFile::remove(_db);
        _music = _dir.filePath(QStringLiteral("music"));
        QDir(_music).removeRecursively();
        QVERIFY(QDir().mkpath(_music));
        init_db(_db);
        add_library(_music, _db);
    }

    void measures_each_song_once_and_again_when_changed()
    {
        const QString loud = _music + QStringLiteral("/loud.flac");
        const QString quiet = _music + QStringLiteral("/quiet.wav");
        QVERIFY(fixtures::make_tone(loud, 3, 440,
                                    {QStringLiteral("-af"), QStringLiteral("volume=-3dB")}));
        QVERIFY(fixtures::make_tone(quiet, 3, 440,
                                    {QStringLiteral("-af"), QStringLiteral("volume=-20dB")}));
        scan();

        const Run first = run_worker(_db);
        QCOMPARE(first.stored, 2);
        // The total is announced before the first song is done: with two files the reports run
        // from (0, 2) to (2, 2).
        QCOMPARE(first.progress.first(), qMakePair(0, 2));
        QCOMPARE(first.progress.last(), qMakePair(2, 2));
        QVERIFY(!first.folders.isEmpty() && !first.folders.contains(0));
        const auto loud_row = get_song_loudness(song_of(_db, loud), _db);
        const auto quiet_row = get_song_loudness(song_of(_db, quiet), _db);
        QVERIFY(loud_row && loud_row->measure && quiet_row && quiet_row->measure);
        QCOMPARE(loud_row->source, QString::fromLatin1(LOUDNESS_MEASURED));
        // Both tones have the same pitch and length and differ just in the volume filter, so the
        // gap is -3 - (-20) = 17 whatever the absolute level is. Comparing the difference keeps
        // the test independent of how loud the generated tone is.
        QVERIFY2(std::fabs(loud_row->measure->lufs - quiet_row->measure->lufs - 17.0) < 0.3,
                 qUtf8Printable(QStringLiteral("%1 %2")
                                    .arg(loud_row->measure->lufs)
                                    .arg(quiet_row->measure->lufs)));

        // Nothing changed: nothing is decoded.
        const Run second = run_worker(_db);
        QCOMPARE(second.stored, 0);
        QCOMPARE(second.progress.last(), qMakePair(0, 0));

        // The quiet file is replaced by a louder one: only it is measured again.
        QVERIFY(fixtures::make_tone(quiet, 4, 440,
                                    {QStringLiteral("-af"), QStringLiteral("volume=-3dB")}));
        // No scan() comes between replacing the file and this run, so the worker itself has to
        // notice that the file on disk is no longer the one it measured.
        const Run third = run_worker(_db);
        QCOMPARE(third.stored, 1);
        const auto changed = get_song_loudness(song_of(_db, quiet), _db);
        // The new tone has the same -3 dB as the loud file, so the two should now nearly agree,
        // although their length and format differ.
        QVERIFY(std::fabs(changed->measure->lufs - loud_row->measure->lufs) < 0.5);
    }

    // A truncated download's header promises its whole length; decoded to its end, the song
    // gets the length it really has.
    void truncated_file_gets_its_real_length()
    {
        const QString song = _music + QStringLiteral("/cut.mp3");
        QVERIFY(fixtures::make_tone(song, 30));
        QFile file(song);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Cutting the 30 second file to a third leaves about 10 seconds of sound, while the header
        // at its start still speaks of 30.
        QVERIFY(file.resize(file.size() / 3));
        file.close();
        scan();
        DbConnection c(_db, 1000, false, false);
        const QString id = song_of(_db, song);
        // Queries the database at each call, so the same lambda shows the length from the scan
        // before the run and the corrected one after it.
        const auto duration = [&] {
            return c
                .query_value(QStringLiteral("SELECT duration_sec FROM songs WHERE id = ?"), {id})
                .toInt();
        };
        QVERIFY2(duration() >= 29, qPrintable(QString::number(duration())));
        QCOMPARE(run_worker(_db).stored, 1);
        QVERIFY2(std::abs(duration() - 10) <= 1, qPrintable(QString::number(duration())));
    }

    void undecodable_file_is_marked_and_left_until_it_changes()
    {
        const QString bad = _music + QStringLiteral("/bad.mp3");
        QVERIFY(fixtures::make_tone(bad, 2));
        scan();
        // The file is scanned while it is still good, which gives it a song row. Only then is it
        // overwritten with bytes that cannot be decoded, so the failure falls to the loudness run
        // and not to the scan.
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(5000, 'x'));
        file.close();

        // Marking a song as undecodable counts as stored. That mark is what lets the next run
        // return 0 and not try the same bytes again.
        QCOMPARE(run_worker(_db).stored, 1);
        const auto row = get_song_loudness(song_of(_db, bad), _db);
        QVERIFY(row && row->undecodable && !row->measure);
        QCOMPARE(run_worker(_db).stored, 0);

        // A playable file at the same path lifts the mark: the changed file is tried again and
        // gets a real measurement.
        QVERIFY(fixtures::make_tone(bad, 2));
        QCOMPARE(run_worker(_db).stored, 1);
        QVERIFY(get_song_loudness(song_of(_db, bad), _db)->measure);
    }

    // A track gain in the tags stands in for a measurement while the tags are trusted; when
    // they are not, the song is measured and the tag's value replaced.
    void tagged_song_takes_its_tags_while_they_are_trusted()
    {
        const QString tagged = _music + QStringLiteral("/tagged.flac");
        QVERIFY(fixtures::make_tone(
            tagged, 2, 440,
            {QStringLiteral("-metadata"), QStringLiteral("REPLAYGAIN_TRACK_GAIN=-7.00 dB"),
             QStringLiteral("-metadata"), QStringLiteral("REPLAYGAIN_TRACK_PEAK=0.900000")}));
        scan();

        const Run trusted = run_worker(_db);
        // A value taken from the tags counts as stored but not as work to decode, hence 1 stored
        // beside a progress of (0, 0).
        QCOMPARE(trusted.stored, 1);
        QCOMPARE(trusted.progress.last(), qMakePair(0, 0));  // nothing decoded
        auto row = get_song_loudness(song_of(_db, tagged), _db);
        QCOMPARE(row->source, QString::fromLatin1(LOUDNESS_FROM_TAG));
        // ReplayGain 2 gives gain relative to -18 LUFS, so a track gain of -7 dB means a loudness
        // of -18 - (-7) = -11. The peak is taken over as it stands.
        QCOMPARE(row->measure->lufs, -11.0);
        QCOMPARE(*row->measure->peak, 0.9);

        LoudnessScanWorker::Options measure_all;
        measure_all.trust_tags = false;
        // The song already has a row, but its source is the tag, and with trust_tags off that does
        // not count as done.
        QCOMPARE(run_worker(_db, measure_all).stored, 1);
        row = get_song_loudness(song_of(_db, tagged), _db);
        QCOMPARE(row->source, QString::fromLatin1(LOUDNESS_MEASURED));
        // The bound lies below the tag's -11.0, so the check fails if the old value is kept under
        // a new source name.
        QVERIFY(row->measure->lufs < -11.5);
    }

    // With writing on, the measurement goes into the file, and the changed file is not taken
    // for a new one at the next run.
    void written_tags_do_not_start_the_measuring_again()
    {
        const QString song = _music + QStringLiteral("/song.mp3");
        QVERIFY(fixtures::make_tone(song, 2));
        scan();
        LoudnessScanWorker::Options writing;
        writing.write_tags = true;
        QCOMPARE(run_worker(_db, writing).stored, 1);
        QCOMPARE(run_worker(_db, writing).stored, 0);
        const auto stored = get_song_loudness(song_of(_db, song), _db);
        // Reads the tags from the file itself, not from the database, so that the two copies of
        // the measurement can be compared. The small tolerance leaves room for rounding in the
        // tag's text.
        const std::optional<LoudnessMeasure> tagged =
            loudness_from_tags(read_tags(song, stderr).extra_tags);
        QVERIFY(tagged);
        QVERIFY(std::fabs(tagged->lufs - stored->measure->lufs) < 0.01);
    }

    void cancel_stops_promptly_and_keeps_what_was_stored()
    {
        for (int i = 0; i < 3; ++i)
            QVERIFY(fixtures::make_tone(_music + QStringLiteral("/%1.wav").arg(i), 2));
        scan();
        LoudnessScanWorker worker(_db, {true, false, 0});
        int stored = -1;
        // Cancels from inside the worker's own thread, straight after the first song is stored.
        // The direct connection makes this exact: cancel() has taken effect before the worker can
        // go on to the second of the three files, so the count must be 1.
        QObject::connect(
            &worker, &LoudnessScanWorker::loudness_stored, &worker,
            [&worker](const QString &, double, double) { worker.cancel(); }, Qt::DirectConnection);
        QObject::connect(
            &worker, &LoudnessScanWorker::loudness_finished, &worker,
            [&stored](int count) { stored = count; }, Qt::DirectConnection);
        worker.start();
        QVERIFY(worker.wait(20000));
        // A cancelled run still signals its end, with the number stored so far; the row count
        // below confirms that the song was kept.
        QCOMPARE(stored, 1);
        DbConnection c(_db, 1000, false, false);
        QCOMPARE(c.query_value(QStringLiteral("SELECT COUNT(*) FROM song_loudness")).toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLoudnessScan)
#include "test_loudness_scan.moc"
