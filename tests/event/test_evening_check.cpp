// "Tjek aftenen" over a prepared list: every kind of trouble is found at its entry, and an
// entry without trouble gives nothing.
#include "event/evening_check.h"
#include "local/db/local_db.h"
#include "local/loudness_ops.h"
#include "support/library_db.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using evening_check::Finding;
using evening_check::Kind;

// Builds a small list on disk and in a temporary database, spoils one entry in one way per data
// row, and compares what the check reports with the kinds expected for that row. Preparation runs
// in a fixed order: song files, library rows, loudness rows, then changes to the records in
// memory. The first song stays unspoiled in each row, so a finding at its index fails the test. A
// separate case runs with a database path under a folder that is not expected to exist.
class TestEveningCheck : public QObject {
    Q_OBJECT
private slots:
    void finds_each_trouble_at_its_entry_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<bool>("levelling");
        // The order counts, since the lists are compared element by element: Missing has to come
        // before NoDance in the last row.
        QTest::addColumn<QList<Kind>>("found");
        QTest::newRow("nothing wrong") << "none" << true << QList<Kind>{};
        QTest::newRow("file missing") << "missing" << false << QList<Kind>{Kind::Missing};
        QTest::newRow("marked missing by the library")
            << "marked missing" << false << QList<Kind>{Kind::Missing};
        QTest::newRow("file undecodable")
            << "undecodable" << true << QList<Kind>{Kind::Undecodable};
        QTest::newRow("start past the end")
            << "start" << false << QList<Kind>{Kind::StartBeyondEnd};
        QTest::newRow("end past the length") << "end" << false << QList<Kind>{Kind::EndBeyondEnd};
        QTest::newRow("no dance") << "no dance" << false << QList<Kind>{Kind::NoDance};
        QTest::newRow("not measured, levelling on")
            << "unmeasured" << true << QList<Kind>{Kind::NotMeasured};
        // Same missing measurement as the row above; only the levelling flag differs, and with it
        // off nothing may be reported.
        QTest::newRow("not measured, levelling off") << "unmeasured" << false << QList<Kind>{};
        QTest::newRow("missing and no dance")
            << "missing, no dance" << true << QList<Kind>{Kind::Missing, Kind::NoDance};
    }

    void finds_each_trouble_at_its_entry()
    {
        QFETCH(QString, trouble);
        QFETCH(bool, levelling);
        QFETCH(QList<Kind>, found);
        QTemporaryDir dir;
        const QString db_path = dir.filePath(QStringLiteral("local.db"));
        // The made-up library's first song has no dance; the next two have one and two.
        QList<SongRecord> songs = fixtures::make_library(3);
        songs.removeFirst();
        for (int i = 0; i < songs.size(); ++i) {
            songs[i].local_path = dir.filePath(QStringLiteral("song%1.mp3").arg(i));
            songs[i].duration_sec = 100;
            QFile file(songs[i].local_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Plain text is enough: the "nothing wrong" row expects no finding for it, so
            // Undecodable has to come from the mark stored in the database.
            file.write("not really music");
        }
        fixtures::store_library(db_path, songs);
        {
            auto db = get_db(db_path);
            // Both songs get a measurement first. Without it the rows with levelling on would also
            // report NotMeasured, at index 0 too.
            for (const SongRecord &song : songs)
                save_song_loudness(db, song.id, LoudnessMeasure{-14.0, 0.9}, LOUDNESS_MEASURED,
                                   loudness_file_stamp(song.local_path));
            if (trouble == "undecodable")
                mark_loudness_undecodable(db, songs[1].id,
                                          loudness_file_stamp(songs[1].local_path));
            if (trouble == "unmeasured")
                db.execute(QStringLiteral("DELETE FROM song_loudness WHERE song_id = ?"),
                           {songs[1].id});
            db.commit();
        }
        // A reference, so the edits below reach the list given to the check. The library rows were
        // stored earlier and keep the unedited values.
        SongRecord &entry = songs[1];
        // Matches "missing" and "missing, no dance" but not "marked missing", where the file stays
        // on disk and only the flag is set.
        if (trouble.startsWith(QStringLiteral("missing")))
            QVERIFY(QFile::remove(entry.local_path));
        if (trouble == "marked missing")
            entry.file_missing = true;
        // 100000 ms is exactly the 100 s length, so a start right at the end already counts as
        // beyond it.
        if (trouble == "start")
            entry.adjustments.start_ms = 100000;
        if (trouble == "end")
            entry.adjustments.end_ms = 130000;
        if (trouble.endsWith(QStringLiteral("no dance"))) {
            entry.dances.clear();
            entry.active_dance.clear();
        }

        const QList<Finding> findings = evening_check::check(songs, levelling, db_path);
        QList<Kind> kinds;
        for (const Finding &finding : findings) {
            QCOMPARE(finding.idx, 1);
            kinds << finding.kind;
        }
        QCOMPARE(kinds, found);
        // The printed number is the index plus one: index 1 gives "2. ".
        for (const Finding &finding : findings)
            QVERIFY(evening_check::line(entry, finding).startsWith(QStringLiteral("2. ")));
    }

    // Without the database the files are still checked.
    void without_the_database_the_files_are_checked()
    {
        SongRecord song;
        song.title = QStringLiteral("Gone");
        song.local_path = QStringLiteral("/nowhere/gone.mp3");
        song.dances = {QStringLiteral("Tush Push")};
        // Levelling is on, yet only Missing is expected.
        const QList<Finding> findings =
            evening_check::check({song}, true, QStringLiteral("/nowhere/local.db"));
        QCOMPARE(findings, (QList<Finding>{{0, Kind::Missing}}));
        QCOMPARE(evening_check::line(song, findings.at(0)),
                 QStringLiteral("1. Gone — filen findes ikke"));
    }
};

QTEST_MAIN(TestEveningCheck)
#include "test_evening_check.moc"
