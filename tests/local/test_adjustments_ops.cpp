#include "local/adjustments_ops.h"
#include "local/db/local_db.h"
#include "local/entries_ops.h"
#include "local/library_read.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// How a song is played on this machine and the tempo of one entry, stored, read back by every
// reader that builds the records (library, saved lists) and carried where the song goes.

Q_DECLARE_METATYPE(SongAdjustments)

class TestAdjustmentsOps : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QString _db;

    void sql(const QString &statement, const QVariantList &params = {})
    {
        auto db = get_db(_db);
        db.execute(statement, params);
        db.commit();
    }

    QVariant value(const QString &statement, const QVariantList &params = {})
    {
        auto db = get_db(_db);
        return db.query_value(statement, params);
    }

    void song(const QString &id)
    {
        sql(QStringLiteral("INSERT INTO songs (id, title, artist) VALUES (?, ?, 'A')"), {id, id});
        sql(QStringLiteral("INSERT INTO files (id, song_id, local_path) VALUES (?, ?, ?)"),
            {QStringLiteral("f-") + id, id, QStringLiteral("/m/%1.mp3").arg(id)});
    }

private slots:
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        _db = _dir->filePath(QStringLiteral("local.db"));
        init_db(_db);
        song(QStringLiteral("s1"));
        song(QStringLiteral("s2"));
    }

    void stored_values_come_back_limited_to_their_ranges_data()
    {
        QTest::addColumn<SongAdjustments>("given");
        QTest::addColumn<SongAdjustments>("read");
        const SongAdjustments walk{0.85, 12'000, 180'500, 1500, 4000, -3.5};
        QTest::newRow("every field") << walk << walk;
        QTest::newRow("to the end")
            << SongAdjustments{1.1, 500, 0, 0, 0, 2.0} << SongAdjustments{1.1, 500, 0, 0, 0, 2.0};
        QTest::newRow("beyond the ranges")
            << SongAdjustments{3.0, -5, 0, -1, 0, 40.0} << SongAdjustments{1.5, 0, 0, 0, 0, 12.0};
        QTest::newRow("below the ranges")
            << SongAdjustments{0.1, 0, 0, 0, 0, -60.0} << SongAdjustments{0.5, 0, 0, 0, 0, -20.0};
        // An end at or before the start would leave nothing to play: it means the file's end.
        QTest::newRow("end before start") << SongAdjustments{1.0, 30'000, 20'000, 0, 0, 0.0}
                                          << SongAdjustments{1.0, 30'000, 0, 0, 0, 0.0};
    }

    void stored_values_come_back_limited_to_their_ranges()
    {
        QFETCH(SongAdjustments, given);
        QFETCH(SongAdjustments, read);
        QVERIFY(set_song_adjustments(QStringLiteral("s1"), given, _db));
        QCOMPARE(get_song_adjustments(QStringLiteral("s1"), _db), read);
        QCOMPARE(get_song_adjustments(QStringLiteral("s2"), _db), SongAdjustments{});
        // "To the end" is stored as no end at all.
        QCOMPARE(value(QStringLiteral("SELECT end_ms IS NULL FROM song_adjustments")).toBool(),
                 read.end_ms == 0);
    }

    void defaults_leave_no_row_and_an_unknown_song_stores_nothing()
    {
        QVERIFY(set_song_adjustments(QStringLiteral("s1"), SongAdjustments{0.9}, _db));
        QVERIFY(set_song_adjustments(QStringLiteral("s1"), SongAdjustments{}, _db));
        QCOMPARE(value(QStringLiteral("SELECT count(*) FROM song_adjustments")).toInt(), 0);
        QVERIFY(!set_song_adjustments(QStringLiteral("nope"), SongAdjustments{0.9}, _db));
        QCOMPARE(value(QStringLiteral("SELECT count(*) FROM song_adjustments")).toInt(), 0);
        // A song that goes takes its adjustments with it.
        QVERIFY(set_song_adjustments(QStringLiteral("s2"), SongAdjustments{0.9}, _db));
        sql(QStringLiteral("DELETE FROM songs WHERE id = 's2'"));
        QCOMPARE(value(QStringLiteral("SELECT count(*) FROM song_adjustments")).toInt(), 0);
    }

    // The library's records and a saved list's entries carry the song's adjustments; each
    // entry keeps its own tempo, so one song can stand twice at two speeds.
    void readers_carry_song_adjustments_and_entry_tempo()
    {
        const SongAdjustments stored{1.0, 8000, 0, 2000, 0, -2.0};
        QVERIFY(set_song_adjustments(QStringLiteral("s1"), stored, _db));

        const QList<SongRecord> library = read_library(_db);
        QCOMPARE(library.size(), 2);
        for (const SongRecord &record : library)
            QCOMPARE(record.adjustments,
                     record.id == QStringLiteral("s1") ? stored : SongAdjustments{});

        const QList<SavedEntry> entries{
            {QStringLiteral("s1"), {}, {}, false, {}, {}, 0.85},
            {QStringLiteral("s2"), {}, {}, false, {}, {}, 0.0},
            {QStringLiteral("s1"), {}, {}, false, {}, {}, 0.0},
        };
        const AutosaveResult saved = write_autosave(entries, QString(), std::nullopt, false, _db);
        const SavedPlaylist read = read_saved_playlist(saved.working_copy_id, true, _db);
        QCOMPARE(read.songs.size(), 3);
        QCOMPARE(read.songs[0].entry_tempo, 0.85);
        QCOMPARE(read.songs[1].entry_tempo, 0.0);
        QCOMPARE(read.songs[2].entry_tempo, 0.0);
        QCOMPARE(read.songs[0].adjustments, stored);
        QCOMPARE(read.songs[1].adjustments, SongAdjustments{});
        QCOMPARE(read.songs[2].adjustments, stored);

        // The entry's own setter reaches only its position, and 0 clears it.
        QCOMPARE(set_entry_tempo(saved.working_copy_id, 3, 1.2, _db), 1);
        QCOMPARE(set_entry_tempo(saved.working_copy_id, 1, 0.0, _db), 1);
        const SavedPlaylist changed = read_saved_playlist(saved.working_copy_id, true, _db);
        QCOMPARE(changed.songs[0].entry_tempo, 0.0);
        QCOMPARE(changed.songs[2].entry_tempo, 1.2);
        QVERIFY(value(QStringLiteral("SELECT entry_tempo IS NULL FROM playlist_songs "
                                     "WHERE position = 1"))
                    .toBool());
    }

    // The drag payload and a copy of an entry keep both, and the library's newer record of the
    // song replaces the song's adjustments but never the entry's own tempo.
    void records_carry_both_through_json_and_library_updates()
    {
        SongRecord entry;
        entry.id = QStringLiteral("s1");
        entry.adjustments = SongAdjustments{0.9, 1000, 60'000, 0, 3000, 1.5};
        entry.entry_tempo = 1.1;
        QCOMPARE(SongRecord::from_json(entry.to_json()), entry);

        SongRecord library = entry;
        library.adjustments.tempo = 0.95;
        library.entry_tempo = 0.0;
        QVERIFY(entry.take_library_fields(library));
        QCOMPARE(entry.adjustments.tempo, 0.95);
        QCOMPARE(entry.entry_tempo, 1.1);
    }
};

QTEST_GUILESS_MAIN(TestAdjustmentsOps)
#include "test_adjustments_ops.moc"
