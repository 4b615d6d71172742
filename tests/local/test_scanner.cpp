/*
 * Runs library scans over small generated audio files and checks what ends up in the database,
 * read back through a connection of the test's own. Each test gets its own music folder and
 * database file, scans through scan_library directly or through a ScanWorker thread, and compares
 * counts, rows or dance lists. File modification times are often set by hand, because they decide
 * whether a scan reads a file again or leaves its rows alone. The tests that depend on how files
 * are committed run both with and without pauses. The last ones let two threads write to one
 * database at once.
 */
#include "local/bpm_scan_worker.h"
#include "local/db/local_db.h"
#include "local/scan_worker.h"
#include "local/scanner.h"
#include "support/audio_fixtures.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

// A short MP3 with title, artist and dances in TXXX frames, tagged by mutagen.
bool make_mp3(const QString &path, const QString &title, const QString &artist,
              const QStringList &dances = {})
{
    // Title and artist are written first, which gives the file its ID3 tag. mutagen's ID3() raises
    // on a file without one, so the Python step further down depends on this one.
    if (!fixtures::make_tone(path, 0.3, 440,
                             {QStringLiteral("-metadata"), QStringLiteral("title=") + title,
                              QStringLiteral("-metadata"), QStringLiteral("artist=") + artist}))
        return false;
    // Without dances the file carries no QUAVERA_DANCE frame at all, which is the case that must
    // leave a song's stored dances alone.
    if (dances.isEmpty())
        return true;
    // Frames are numbered from 1 in list order, so {Waltz, Polka} becomes QUAVERA_DANCE_1 = Waltz
    // and QUAVERA_DANCE_2 = Polka. Encoding 3 stores the text as UTF-8.
    return fixtures::run_python(
               QStringLiteral(
                   "import sys\nfrom mutagen.id3 import ID3, TXXX\n"
                   "t = ID3(sys.argv[1])\n"
                   "for i, name in enumerate(sys.argv[2:], 1):\n"
                   "    t.add(TXXX(encoding=3, desc='QUAVERA_DANCE_%d' % i, text=[name]))\n"
                   "t.save()\n"),
               QStringList{path} + dances) == 0;
}

// Sets access and modification time together, in whole seconds. A failing QCOMPARE in a helper
// returns from the helper only, so the test is marked as failed but its function carries on.
void set_mtime(const QString &path, qint64 seconds)
{
    struct utimbuf times {
        static_cast<time_t>(seconds), static_cast<time_t>(seconds)
    };
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// Every row of the tables a scan writes, as text, to compare two states of the database.
QString dump(const QString &db_path)
{
    DbConnection db = open_db(db_path, 5000, false);
    QString out;
    // Sorting by the first column keeps two dumps of the same rows from differing just because
    // SQLite returned them in another order. NULL and an empty text both print as nothing, so a
    // change from one to the other would not show.
    for (const char *table : {"songs", "files", "dances", "song_dances"}) {
        for (const DbRow &row :
             db.query(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(QLatin1String(table)))) {
            QStringList values;
            for (const QString &name : row.names())
                values << row[name].toString();
            out += values.join(QLatin1Char('|')) + QLatin1Char('\n');
        }
    }
    return out;
}

// Sorted by dance_order, so a comparison covers the order of the dances as well as their names.
// Two songs with the same title would have their lists mixed.
QStringList song_dances(const QString &db_path, const QString &title)
{
    DbConnection db = open_db(db_path, 5000, false);
    QStringList names;
    for (const DbRow &row : db.query(QStringLiteral("SELECT d.name FROM song_dances sd "
                                                    "JOIN dances d ON d.id = sd.dance_id "
                                                    "JOIN songs s ON s.id = sd.song_id "
                                                    "WHERE s.title = ? ORDER BY sd.dance_order"),
                                     {title}))
        names << row["name"].toString();
    return names;
}

}  // namespace

// The temporary folder lives as long as the test object, so whatever a test puts directly under
// it, such as outside or other-library, stays there for the tests that follow.
class TestScanner : public QObject {
    Q_OBJECT
    QTemporaryDir _tmp;
    QString _db;
    QString _music;

private slots:
    // Qt Test calls this before each test function and each data row. The counter gives each call
    // new names, music1 with db1.sqlite, then music2 with db2.sqlite, so no rows or music files
    // carry over.
    void init()
    {
        static int round = 0;
        // The counter is raised here and the next line reuses the raised number, so the two lines
        // must keep their order for database and folder to stay a pair.
        _db = _tmp.filePath(QStringLiteral("db%1.sqlite").arg(++round));
        _music = _tmp.filePath(QStringLiteral("music%1").arg(round));
        QVERIFY(QDir().mkpath(_music + QStringLiteral("/sub")));
        init_db(_db);
    }

    // The stamp is seconds since the epoch with a fraction: whole seconds keep a trailing .0, and
    // 250000000 nanoseconds become .25. The files table holds this same text, so another format
    // would no longer match rows already stored.
    void modified_text_form()
    {
        const QString path = _tmp.filePath(QStringLiteral("stamp.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        set_mtime(path, 1714581000);
        QCOMPARE(scan_modified_text(path), QStringLiteral("1714581000.0"));

        // utime takes whole seconds only, so a fractional stamp needs utimensat. A quarter is
        // exact in binary, which keeps rounding digits out of the expected text.
        struct timespec times[2] = {{1714581000, 250000000}, {1714581000, 250000000}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        QCOMPARE(scan_modified_text(path), QStringLiteral("1714581000.25"));
        QCOMPARE(scan_modified_text(path + QStringLiteral(".gone")), QString());
    }

    // Three names count in the end: a.mp3, b.flac and e-link.mp3. The .opus and .aac files are
    // real audio and still left out. e.data is left out under its own name but read through
    // e-link.mp3, so it is the link's name, not the target's, that decides whether a file is
    // collected.
    void first_scan_collects_the_scanner_formats()
    {
        QVERIFY(make_mp3(_music + QStringLiteral("/a.mp3"), QStringLiteral("Alpha"),
                         QStringLiteral("X"),
                         {QStringLiteral("Cha Cha Slide"), QStringLiteral("Boot Scootin"),
                          QStringLiteral("cha cha slide")}));
        QVERIFY(fixtures::make_tone(_music + QStringLiteral("/sub/b.flac"), 0.3));
        QVERIFY(fixtures::make_tone(_music + QStringLiteral("/c.opus"), 0.3));
        QVERIFY(fixtures::make_tone(_music + QStringLiteral("/d.aac"), 0.3));
        // A link to a directory is not followed; a link to a file in the folder is scanned as
        // a file, one that points out of the folder is passed over.
        const QString outside = _tmp.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(make_mp3(outside + QStringLiteral("/e.mp3"), QStringLiteral("Echo"),
                         QStringLiteral("Y")));
        QVERIFY(QFile::link(outside, _music + QStringLiteral("/linked-dir")));
        QVERIFY(QFile::link(outside + QStringLiteral("/e.mp3"),
                            _music + QStringLiteral("/out-link.mp3")));
        // A link's target must lie inside the music folder, so Echo is copied there under an
        // extension the scan does not collect. The song can then arrive through the link alone.
        QVERIFY(QFile::copy(outside + QStringLiteral("/e.mp3"),
                            _music + QStringLiteral("/sub/e.data")));
        QVERIFY(QFile::link(_music + QStringLiteral("/sub/e.data"),
                            _music + QStringLiteral("/e-link.mp3")));

        QStringList seen;
        // Progress is reported with the number of files already done: 0, 1, 2 against a total of
        // 3, so the last call says 2 and not 3. The names come without their folder. A failing
        // QCOMPARE in here leaves the lambda only, while the scan goes on.
        const int count = scan_library(
            _music, _db,
            [&](int done, int total, const QString &name) {
                QCOMPARE(total, 3);
                QCOMPARE(done, seen.size());
                seen << name;
            },
            ScanOptions{false});
        QCOMPARE(count, 3);
        // The order in which the scan visits the files is not part of what is checked.
        seen.sort();
        QCOMPARE(seen, (QStringList{QStringLiteral("a.mp3"), QStringLiteral("b.flac"),
                                    QStringLiteral("e-link.mp3")}));

        // The repeated name is linked once, at its first position; a file without a title
        // is named after the file.
        QCOMPARE(song_dances(_db, QStringLiteral("Alpha")),
                 (QStringList{QStringLiteral("Cha Cha Slide"), QStringLiteral("Boot Scootin")}));
        DbConnection db = open_db(_db, 5000, false);
        QCOMPARE(
            db.query_value(QStringLiteral("SELECT COUNT(*) FROM songs WHERE title = 'b'")).toInt(),
            1);
        QCOMPARE(db.query_value(
                       QStringLiteral("SELECT file_modified_at FROM files WHERE local_path = ?"),
                       {_music + QStringLiteral("/sub/b.flac")})
                     .toString(),
                 scan_modified_text(_music + QStringLiteral("/sub/b.flac")));
    }

    // Works on one file in three rounds: a first scan, new tags under the same time, then new tags
    // under a later time. An unchanged file is still counted in the return value, which is 1 in
    // each round, so only the rows tell whether the file was read.
    void rescan_of_unchanged_files_reads_nothing()
    {
        const QString a = _music + QStringLiteral("/a.mp3");
        QVERIFY(
            make_mp3(a, QStringLiteral("Alpha"), QStringLiteral("X"), {QStringLiteral("Polka")}));
        set_mtime(a, 1700000000);
        QCOMPARE(scan_library(_music, _db, {}, ScanOptions{false}), 1);
        const QString before = dump(_db);

        // New tags under the old time: a scan that opened the file would see them.
        QVERIFY(
            make_mp3(a, QStringLiteral("Changed"), QStringLiteral("Z"), {QStringLiteral("Waltz")}));
        // Writing the file again gave it the current time; without putting the old one back, the
        // scan would have good reason to read it.
        set_mtime(a, 1700000000);
        QCOMPARE(scan_library(_music, _db, {}, ScanOptions{false}), 1);
        QCOMPARE(dump(_db), before);

        // A touched file is read again; its file row keeps its id and its song is found by
        // title and artist.
        QVERIFY(make_mp3(a, QStringLiteral("Alpha"), QStringLiteral("X"),
                         {QStringLiteral("Waltz"), QStringLiteral("Polka")}));
        set_mtime(a, 1700000100);
        DbConnection db = open_db(_db, 5000, false);
        // Read between two scans, so that a row deleted and inserted anew would give itself away
        // by a different id.
        const QString file_id = db.query_value(QStringLiteral("SELECT id FROM files")).toString();
        QCOMPARE(scan_library(_music, _db, {}, ScanOptions{false}), 1);
        QCOMPARE(db.query_value(QStringLiteral("SELECT id FROM files")).toString(), file_id);
        // Still one song: Alpha by X was found again, and Changed by Z from the middle round was
        // never stored.
        QCOMPARE(db.query_value(QStringLiteral("SELECT COUNT(*) FROM songs")).toInt(), 1);
        QCOMPARE(song_dances(_db, QStringLiteral("Alpha")),
                 (QStringList{QStringLiteral("Waltz"), QStringLiteral("Polka")}));
    }

    // A song's dances are replaced only when the file names some. The first rescan finds no dance
    // frames and leaves the link made by hand in place; the second finds SHUFFLE and has to match
    // it to a stored dance without regard to case.
    void file_without_dances_keeps_the_songs_dances()
    {
        const QString a = _music + QStringLiteral("/plain.mp3");
        QVERIFY(make_mp3(a, QStringLiteral("Plain"), QStringLiteral("X")));
        QCOMPARE(scan_library(_music, _db, {}, ScanOptions{false}), 1);
        {
            DbConnection db = open_db(_db, 5000, false);
            // Two dances with one name: the scan links whichever comes first.
            db.execute(QStringLiteral("INSERT INTO dances (name, choreographer) VALUES ('Shuffle', "
                                      "'A'), ('shuffle', 'B')"));
            db.execute(
                QStringLiteral("INSERT INTO song_dances (id, song_id, dance_id, dance_order) "
                               "SELECT 'link-1', id, (SELECT MIN(id) FROM dances), 1 FROM songs"));
            // The scan is handed only the database path. It could not see these rows before the
            // commit, and an open write transaction would stand in its way.
            db.commit();
        }
        set_mtime(a, 1700000200);
        QCOMPARE(scan_library(_music, _db, {}, ScanOptions{false}), 1);
        QCOMPARE(song_dances(_db, QStringLiteral("Plain")), QStringList{QStringLiteral("Shuffle")});

        QVERIFY(
            make_mp3(a, QStringLiteral("Plain"), QStringLiteral("X"), {QStringLiteral("SHUFFLE")}));
        set_mtime(a, 1700000300);
        QCOMPARE(scan_library(_music, _db, {}, ScanOptions{false}), 1);
        DbConnection db = open_db(_db, 5000, false);
        // SHUFFLE fits both Shuffle by A and shuffle by B, and the link goes to A. The count of 2
        // below shows that the upper-case spelling did not become a third dance.
        QCOMPARE(db.query_value(QStringLiteral("SELECT d.choreographer FROM song_dances sd JOIN "
                                               "dances d ON d.id = sd.dance_id"))
                     .toString(),
                 QStringLiteral("A"));
        QCOMPARE(db.query_value(QStringLiteral("SELECT COUNT(*) FROM dances")).toInt(), 2);
    }

    // The second scan covers another folder than the one the lost file was in, yet it marks that
    // file's row. The check for missing files therefore reaches beyond the folder being scanned.
    // The row itself is kept, with file_missing set to 1.
    void vanished_files_are_marked_missing_by_any_scan()
    {
        const QString other = _tmp.filePath(QStringLiteral("other-library"));
        QVERIFY(QDir().mkpath(other));
        QVERIFY(make_mp3(other + QStringLiteral("/gone.mp3"), QStringLiteral("Gone"),
                         QStringLiteral("X")));
        QVERIFY(make_mp3(_music + QStringLiteral("/stay.mp3"), QStringLiteral("Stay"),
                         QStringLiteral("X")));
        QCOMPARE(scan_library(other, _db, {}, ScanOptions{false}), 1);
        QVERIFY(QFile::remove(other + QStringLiteral("/gone.mp3")));

        QCOMPARE(scan_library(_music, _db, {}, ScanOptions{false}), 1);
        DbConnection db = open_db(_db, 5000, false);
        QCOMPARE(
            db.query_value(QStringLiteral(
                               "SELECT file_missing FROM files WHERE local_path LIKE '%gone.mp3'"))
                .toInt(),
            1);
        QCOMPARE(
            db.query_value(QStringLiteral(
                               "SELECT file_missing FROM files WHERE local_path LIKE '%stay.mp3'"))
                .toInt(),
            0);
    }

    // One folder exists but holds only a format the scan does not collect; the other does not
    // exist. Both must end the same way.
    void nothing_to_scan_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("only opus") << true;
        QTest::newRow("no such folder") << false;
    }
    // An empty result still counts as a finished scan: scan_finished comes exactly once, with a
    // count of 0 and the folder as it was given.
    void nothing_to_scan()
    {
        QFETCH(bool, exists);
        QString folder = _music;
        if (exists)
            QVERIFY(fixtures::make_tone(_music + QStringLiteral("/x.opus"), 0.3));
        else
            folder += QStringLiteral("/absent");
        ScanWorker worker(1, folder, _db);
        // QSignalSpy connects directly, so it records in the emitting thread and needs no event
        // loop here. It must be attached before start(), or a quick scan could finish unseen.
        QSignalSpy finished(&worker, &ScanWorker::scan_finished);
        worker.start();
        QVERIFY(worker.wait(20000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toInt(), 0);
        QCOMPARE(finished[0][1].toString(), folder);
    }

    void cancel_stops_before_the_next_file_data()
    {
        QTest::addColumn<bool>("pause");
        QTest::newRow("with pauses, each file committed") << true;
        QTest::newRow("without pauses, files committed in groups") << false;
    }
    // Progress is reported before the file is handled, so cancelling in the first report lets that
    // file finish and stops ahead of the second of six. Its row must be committed even without
    // pauses, where files are written in groups. A cancelled scan sends neither scan_finished nor
    // error.
    void cancel_stops_before_the_next_file()
    {
        QFETCH(bool, pause);
        for (int i = 0; i < 6; ++i)
            QVERIFY(make_mp3(_music + QStringLiteral("/s%1.mp3").arg(i),
                             QStringLiteral("Song %1").arg(i), QStringLiteral("X")));
        ScanWorker worker(1, _music, _db);
        worker.set_options(ScanOptions{pause});
        QSignalSpy finished(&worker, &ScanWorker::scan_finished);
        QSignalSpy errors(&worker, &ScanWorker::error);
        // Cancel from the first progress report: the file announced is finished, no other.
        connect(
            &worker, &ScanWorker::progress, &worker, [&worker] { worker.cancel(); },
            Qt::DirectConnection);
        // The connection above has to be direct. The worker object belongs to the test's thread,
        // which is about to block in wait(), so a queued call to cancel() could not run until the
        // scan was over.
        worker.start();
        QVERIFY(worker.wait(20000));
        // Delivers whatever is still queued for this thread, so that the two zeros below are not
        // merely early.
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 0);
        QCOMPARE(errors.size(), 0);
        DbConnection db = open_db(_db, 5000, false);
        QCOMPARE(db.query_value(QStringLiteral("SELECT COUNT(*) FROM files")).toInt(), 1);
    }

    // A file whose writing fails loses only its own rows, whether the files around it are
    // committed one by one or together.
    void failing_file_does_not_take_others_with_it_data()
    {
        QTest::addColumn<bool>("pause");
        QTest::newRow("with pauses") << true;
        QTest::newRow("without pauses") << false;
    }
    // Only the insert into files is refused, so a song or dance link already written for Refused
    // has to be undone with it: three songs, three files and three links remain. The refused file
    // still counts in the return value of 4.
    void failing_file_does_not_take_others_with_it()
    {
        QFETCH(bool, pause);
        for (const char *title : {"Good 1", "Refused", "Good 2", "Good 3"})
            QVERIFY(make_mp3(_music + QLatin1Char('/') + QString::fromUtf8(title) + ".mp3",
                             QString::fromUtf8(title), QStringLiteral("X"),
                             {QStringLiteral("Polka")}));
        {
            // A trigger is stored in the database file, so it also applies to the scan's
            // connection. RAISE(ABORT) undoes the failing statement but leaves the transaction
            // open with its earlier changes, so the scan itself has to take back the rest of this
            // file's rows.
            DbConnection db = open_db(_db, 5000, false);
            db.execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON files "
                                      "WHEN NEW.local_path LIKE '%Refused.mp3' "
                                      "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
            db.commit();
        }
        // The test fails if this exact warning does not come. The text after the colon is the
        // trigger's own message.
        QTest::ignoreMessage(QtWarningMsg, "Scan fejl Refused.mp3: refused");
        QCOMPARE(scan_library(_music, _db, {}, ScanOptions{pause}), 4);
        DbConnection db = open_db(_db, 5000, false);
        QCOMPARE(db.query_value(QStringLiteral("SELECT group_concat(title) FROM "
                                               "(SELECT title FROM songs ORDER BY title)"))
                     .toString(),
                 QStringLiteral("Good 1,Good 2,Good 3"));
        QCOMPARE(db.query_value(QStringLiteral("SELECT COUNT(*) FROM files")).toInt(), 3);
        QCOMPARE(db.query_value(QStringLiteral("SELECT COUNT(*) FROM song_dances")).toInt(), 3);
    }

    // The file paths are the folder path as given joined with the names, one separator
    // between them; a folder given with a trailing separator names the same files.
    void file_paths_follow_the_folder_path()
    {
        QVERIFY(make_mp3(_music + QStringLiteral("/sub/a.mp3"), QStringLiteral("A"),
                         QStringLiteral("X")));
        // Joining folder, separator and name without care would give a doubled slash before sub.
        // The scan further down, given the folder without the trailing separator, would then add a
        // second row for the same file.
        QCOMPARE(scan_library(_music + QLatin1Char('/'), _db, {}, ScanOptions{false}), 1);
        DbConnection db = open_db(_db, 5000, false);
        QCOMPARE(db.query_value(QStringLiteral("SELECT local_path FROM files")).toString(),
                 _music + QStringLiteral("/sub/a.mp3"));
        const QString before = dump(_db);
        QCOMPARE(scan_library(_music, _db, {}, ScanOptions{false}), 1);
        QCOMPARE(dump(_db), before);
    }

    void damaged_and_vanishing_files_are_skipped()
    {
        // Plain text under an .mp3 name: the scan collects the file by its name, so the trouble
        // only shows when its tags are read.
        QFile junk(_music + QStringLiteral("/junk.mp3"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not audio at all");
        junk.close();
        QVERIFY(QFile::link(_music + QStringLiteral("/nowhere.mp3"),
                            _music + QStringLiteral("/dangling.mp3")));
        QVERIFY(make_mp3(_music + QStringLiteral("/ok.mp3"), QStringLiteral("Ok"),
                         QStringLiteral("X")));

        // The dangling link leads nowhere inside the folder and is passed over.
        QCOMPARE(scan_library(_music, _db, {}, ScanOptions{false}), 2);
        DbConnection db = open_db(_db, 5000, false);
        // The damaged file still gets its song (named after the file); the dangling link
        // leaves nothing behind.
        QCOMPARE(db.query_value(
                       QStringLiteral("SELECT COUNT(*) FROM songs WHERE title IN ('junk', 'Ok')"))
                     .toInt(),
                 2);
        QCOMPARE(db.query_value(QStringLiteral("SELECT COUNT(*) FROM files")).toInt(), 2);
        // Counting all songs, not just the two named above, rules out a third one under the link's
        // name.
        QCOMPARE(db.query_value(QStringLiteral("SELECT COUNT(*) FROM songs")).toInt(), 2);
    }

    // Both scans cover the same eight files, on two threads at once. The totals must be 8 and not
    // 16, whichever thread reaches a file first. i % 3 spreads three dance names over the songs,
    // so the threads also meet when creating dances.
    void overlapping_scans_end_consistent()
    {
        for (int i = 0; i < 8; ++i)
            QVERIFY(make_mp3(_music + QStringLiteral("/sub/t%1.mp3").arg(i),
                             QStringLiteral("T%1").arg(i), QStringLiteral("X"),
                             {QStringLiteral("Dance %1").arg(i % 3)}));
        ScanWorker whole(1, _music, _db);
        ScanWorker part(2, _music + QStringLiteral("/sub"), _db);
        QSignalSpy whole_done(&whole, &ScanWorker::scan_finished);
        QSignalSpy part_done(&part, &ScanWorker::scan_finished);
        whole.set_options(ScanOptions{false});
        part.set_options(ScanOptions{false});
        whole.start();
        part.start();
        QVERIFY(whole.wait(60000) && part.wait(60000));
        QCoreApplication::processEvents();
        QCOMPARE(whole_done.size(), 1);
        QCOMPARE(part_done.size(), 1);
        DbConnection db = open_db(_db, 5000, false);
        QCOMPARE(db.query_value(QStringLiteral("SELECT COUNT(*) FROM files")).toInt(), 8);
        QCOMPARE(db.query_value(QStringLiteral("SELECT COUNT(*) FROM songs")).toInt(), 8);
        QCOMPARE(db.query_value(QStringLiteral("SELECT COUNT(*) FROM song_dances")).toInt(), 8);
    }

    // The totals show that no row was lost or doubled while two threads wrote to the same tables.
    // integrity_check is SQLite's own check of the database structure and answers with the single
    // text ok when it finds no problem.
    void scan_and_bpm_worker_on_the_same_files()
    {
        for (int i = 0; i < 4; ++i)
            QVERIFY(make_mp3(_music + QStringLiteral("/b%1.mp3").arg(i),
                             QStringLiteral("B%1").arg(i), QStringLiteral("X"),
                             {QStringLiteral("Dance")}));
        // The BPM worker is started with a library id, so the folder has to be registered before
        // get_libraries can supply one.
        add_library(_music, _db);
        QCOMPARE(scan_library(_music, _db, {}, ScanOptions{false}), 4);
        // Every file changed: the scan rewrites all rows while the BPM worker updates songs.
        for (int i = 0; i < 4; ++i)
            set_mtime(_music + QStringLiteral("/b%1.mp3").arg(i), 1700000000 + i);

        ScanWorker scan(1, _music, _db);
        scan.set_options(ScanOptions{false});
        BpmScanWorker bpm(get_libraries(_db).first().id, _db, true);
        bpm.set_pause_ms(0);
        QSignalSpy scan_done(&scan, &ScanWorker::scan_finished);
        QSignalSpy bpm_done(&bpm, &BpmScanWorker::bpm_finished);
        scan.start();
        bpm.start();
        QVERIFY(scan.wait(60000) && bpm.wait(60000));
        QCOMPARE(scan_done.size(), 1);
        QCOMPARE(bpm_done.size(), 1);
        // The BPM worker must account for all four files, although the scan was rewriting their
        // rows meanwhile.
        QCOMPARE(bpm_done[0][0].toInt(), 4);
        DbConnection db = open_db(_db, 5000, false);
        QCOMPARE(db.query_value(QStringLiteral("SELECT COUNT(*) FROM songs")).toInt(), 4);
        QCOMPARE(db.query_value(QStringLiteral("SELECT COUNT(*) FROM files WHERE file_missing = 0"))
                     .toInt(),
                 4);
        QCOMPARE(db.query_value(QStringLiteral("SELECT COUNT(*) FROM song_dances")).toInt(), 4);
        QCOMPARE(db.query_value(QStringLiteral("PRAGMA integrity_check")).toString(),
                 QStringLiteral("ok"));
    }
};

QTEST_GUILESS_MAIN(TestScanner)
#include "test_scanner.moc"
