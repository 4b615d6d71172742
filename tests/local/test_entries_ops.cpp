/*
 * Checks row-level writes and the file search by calling the real functions and reading the stored
 * cells back with plain SQL. init() gives each test and each data row a new database with three
 * songs; the test adds the files and lists it needs through small helpers. The functions under
 * test get the path of the database, not a connection, so the file is all they share with the
 * helpers. That is why a helper has to commit before the function under test runs.
 */
#include "local/db/local_db.h"
#include "local/entries_ops.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The per-position choices of a dance list's rows, the search for a file to match an entry
// to, and the user's stars for an alternative dance, on a real database file.

class TestEntriesOps : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    // Path of the current test's database, set by init(). Both the helpers and the functions under
    // test open it by this path.
    QString _db;

    // Runs one write on a connection of its own and commits it. Without the commit the row would
    // stay in this connection's transaction, and the function under test, which opens the path
    // anew, would not see it.
    void sql(const QString &statement, const QVariantList &params = {})
    {
        auto db = get_db(_db);
        db.execute(statement, params);
        db.commit();
    }

    // Reads one cell through a new connection, so it sees what the function under test committed
    // and nothing that was left pending.
    QVariant value(const QString &statement, const QVariantList &params = {})
    {
        auto db = get_db(_db);
        return db.query_value(statement, params);
    }

    void song(const QString &id, const QString &title, const QString &artist)
    {
        sql(QStringLiteral("INSERT INTO songs (id, title, artist) VALUES (?, ?, ?)"),
            {id, title, artist});
    }

    // Only the database row is made, no file on disk. The path is built from id and format: "f3"
    // with "flac" gives /music/f3.flac, which a_candidate_carries_its_file_and_song relies on.
    void file(const QString &id, const QString &song_id, bool missing,
              const QString &format = QStringLiteral("mp3"))
    {
        sql(QStringLiteral("INSERT INTO files (id, song_id, local_path, file_missing, file_format) "
                           "VALUES (?, ?, ?, ?, ?)"),
            {id, song_id, QStringLiteral("/music/%1.%2").arg(id, format), missing ? 1 : 0, format});
    }

    // A list whose rows hold the songs at positions 1, 2, ...
    void playlist(const QString &id, const QStringList &songs)
    {
        // The id also serves as the name, so a test needs one word per list.
        sql(QStringLiteral("INSERT INTO playlists (id, name) VALUES (?, ?)"), {id, id});
        // Positions count from 1 while the index and the row id count from 0: songs.at(0) becomes
        // row "named-0" at position 1. Both overrides start as 'old', so a write of an empty text
        // can be told from no write at all. file_id and is_workshop are left to the table's
        // defaults.
        for (int i = 0; i < songs.size(); ++i)
            sql(QStringLiteral("INSERT INTO playlist_songs (id, playlist_id, song_id, position, "
                               "dance_override, alt_dance_override) VALUES (?, ?, ?, ?, 'old', "
                               "'old')"),
                {QStringLiteral("%1-%2").arg(id).arg(i), id, songs.at(i), i + 1});
    }

private slots:
    // Qt Test calls this before each test function and each data row. Assigning _dir removes the
    // previous directory with its database, so no rows carry over. The tables must exist before
    // the songs are inserted, hence init_db first.
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        _db = _dir->filePath(QStringLiteral("local.db"));
        init_db(_db);
        song(QStringLiteral("s1"), QStringLiteral("Alpha"), QStringLiteral("Band"));
        song(QStringLiteral("s2"), QStringLiteral("Beta"), QStringLiteral("Band"));
        song(QStringLiteral("s3"), QStringLiteral("Gamma"), QStringLiteral("Other"));
    }

    void a_choice_lands_in_the_row_at_its_position_of_that_list_only_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("dance") << QStringLiteral("dance_override")
                               << QVariant(QStringLiteral("Cha"));
        // Choosing no dance is stored as an empty text. It differs from the 'old' that playlist()
        // put there, so a setter that skipped empty values would fail this row.
        QTest::newRow("no dance") << QStringLiteral("dance_override")
                                  << QVariant(QStringLiteral(""));
        QTest::newRow("alternative")
            << QStringLiteral("alt_dance_override") << QVariant(QStringLiteral("Waltz"));
        QTest::newRow("workshop") << QStringLiteral("is_workshop") << QVariant(1);
    }

    void a_choice_lands_in_the_row_at_its_position_of_that_list_only()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, stored);
        playlist(QStringLiteral("named"), {QStringLiteral("s1"), QStringLiteral("s2")});
        playlist(QStringLiteral("other"), {QStringLiteral("s1"), QStringLiteral("s2")});
        // Sends the same case to the setter that owns the column and returns the number of rows it
        // changed. The workshop setter takes a bool, so the stored 1 is turned into true; any
        // column not named above ends up there too.
        const auto set = [&](const QString &list, int position) {
            if (column == QLatin1String("dance_override"))
                return set_dance_override(list, position, stored.toString(), _db);
            if (column == QLatin1String("alt_dance_override"))
                return set_alt_dance_override(list, position, stored.toString(), _db);
            return set_workshop_mark(list, position, stored.toInt() == 1, _db);
        };
        // Both lists hold s2 at position 2, so a setter that ignored the list id would report 2
        // here instead of 1.
        QCOMPARE(set(QStringLiteral("named"), 2), 1);
        // A position the list has no row at changes nothing.
        QCOMPARE(set(QStringLiteral("named"), 3), 0);

        // SQL cannot bind a column name as a parameter, so it is put into the text; it comes from
        // the fixed data rows above. The list and the position are bound as usual.
        const QString read = QStringLiteral("SELECT %1 FROM playlist_songs WHERE playlist_id = ? "
                                            "AND position = ?")
                                 .arg(column);
        // Compared as text, so one check serves the text columns and the integer is_workshop,
        // where 1 reads as "1".
        QCOMPARE(value(read, {QStringLiteral("named"), 2}).toString(), stored.toString());
        // The neighbour row in the same list and the row at the same position in the other list
        // must both keep their earlier value.
        QVERIFY(value(read, {QStringLiteral("named"), 1}).toString() != stored.toString());
        QVERIFY(value(read, {QStringLiteral("other"), 2}).toString() != stored.toString());
    }

    void the_workshop_mark_can_be_taken_away()
    {
        playlist(QStringLiteral("named"), {QStringLiteral("s1")});
        // Set first, so that the 0 read at the end comes from the second call and not from the
        // column's starting value.
        set_workshop_mark(QStringLiteral("named"), 1, true, _db);
        set_workshop_mark(QStringLiteral("named"), 1, false, _db);
        QCOMPARE(value(QStringLiteral("SELECT is_workshop FROM playlist_songs")).toInt(), 0);
    }

    void the_search_finds_present_files_by_title_or_artist_data()
    {
        QTest::addColumn<QString>("text");
        // The ids are in the order the search must return them, since the lists are compared
        // element by element.
        QTest::addColumn<QStringList>("file_ids");
        // f2 is Beta's missing file; f2b its present one.
        QTest::newRow("inside a title") << QStringLiteral("lph") << QStringList{"f1"};
        // Lower-case "band" has to match the artist "Band" of s1 and s2. Alpha comes before Beta,
        // so f1 precedes f2b.
        QTest::newRow("an artist, by title") << QStringLiteral("band") << QStringList{"f1", "f2b"};
        QTest::newRow("empty text, every present file")
            << QString() << QStringList{"f1", "f2b", "f3"};
        QTest::newRow("nothing") << QStringLiteral("zzz") << QStringList{};
    }

    void the_search_finds_present_files_by_title_or_artist()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, file_ids);
        // Inserted out of title order, f3 first, so a search that returned rows in insertion order
        // would fail.
        file(QStringLiteral("f3"), QStringLiteral("s3"), false, QStringLiteral("flac"));
        file(QStringLiteral("f2"), QStringLiteral("s2"), true);
        file(QStringLiteral("f1"), QStringLiteral("s1"), false);
        file(QStringLiteral("f2b"), QStringLiteral("s2"), false);
        QStringList found;
        for (const MatchCandidate &candidate : search_match_candidates(text, 100, _db))
            found << candidate.file_id;
        QCOMPARE(found, file_ids);
    }

    void a_candidate_carries_its_file_and_song()
    {
        file(QStringLiteral("f3"), QStringLiteral("s3"), false, QStringLiteral("flac"));
        const QList<MatchCandidate> found =
            search_match_candidates(QStringLiteral("gam"), 100, _db);
        QCOMPARE(found.size(), 1);
        // Compares the whole struct, so a column read into the wrong field shows up here. The
        // format is flac, not the helper's default mp3, to show it is read from the row.
        QCOMPARE(found.first(),
                 (MatchCandidate{QStringLiteral("f3"), QStringLiteral("/music/f3.flac"),
                                 QStringLiteral("flac"), QStringLiteral("s3"),
                                 QStringLiteral("Gamma"), QStringLiteral("Other")}));
    }

    void the_search_stops_at_the_limit()
    {
        for (int i = 0; i < 120; ++i) {
            // Padding to three digits makes text order equal number order: 7 becomes "007".
            // Unpadded, "Many 10" would sort before "Many 2" and the last title below would not be
            // 099.
            const QString id = QStringLiteral("many-%1").arg(i, 3, 10, QLatin1Char('0'));
            song(id, QStringLiteral("Many %1").arg(i, 3, 10, QLatin1Char('0')),
                 QStringLiteral("X"));
            file(QStringLiteral("file-") + id, id, false);
        }
        const QList<MatchCandidate> found =
            search_match_candidates(QStringLiteral("many"), 100, _db);
        // 120 files match and the limit is 100. The first and last titles show that sorting comes
        // before the cut, so the hits dropped are 100 to 119.
        QCOMPARE(found.size(), 100);
        QCOMPARE(found.first().title, QStringLiteral("Many 000"));
        QCOMPARE(found.last().title, QStringLiteral("Many 099"));
    }

    void a_matched_file_goes_to_every_row_of_the_song_in_that_list()
    {
        file(QStringLiteral("f1"), QStringLiteral("s1"), false);
        playlist(QStringLiteral("named"),
                 {QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s1")});
        playlist(QStringLiteral("other"), {QStringLiteral("s1")});
        // s1 stands at positions 1 and 3 of this list, so two rows change. The count leaves out s1
        // in the other list.
        QCOMPARE(set_playlist_song_file(QStringLiteral("named"), QStringLiteral("s1"),
                                        QStringLiteral("f1"), _db),
                 2);
        // Joins the positions into one text so a single value covers both rows; s2 at position 2
        // must not appear in it.
        QCOMPARE(value(QStringLiteral("SELECT group_concat(position) FROM playlist_songs "
                                      "WHERE file_id = 'f1' ORDER BY position"))
                     .toString(),
                 QStringLiteral("1,3"));
        QVERIFY(value(QStringLiteral("SELECT file_id FROM playlist_songs WHERE playlist_id = "
                                     "'other'"))
                    .isNull());
    }

    void stars_are_kept_only_for_an_own_alternative()
    {
        // Two dances exist but only the pair s1 and 7 is linked, which leaves one wrong dance and
        // one wrong song to try.
        sql(QStringLiteral("INSERT INTO dances (id, name) VALUES (7, 'Waltz'), (8, 'Polka')"));
        sql(QStringLiteral("INSERT INTO song_alt_dances (id, song_id, dance_id) "
                           "VALUES ('a1', 's1', 7)"));
        QVERIFY(save_alt_rating(QStringLiteral("s1"), 7, 4, _db));
        QCOMPARE(value(QStringLiteral("SELECT user_rating FROM song_alt_dances")).toInt(), 4);
        // Polka is no alternative of s1, and Waltz none of s2: nothing is written.
        QVERIFY(!save_alt_rating(QStringLiteral("s1"), 8, 2, _db));
        QVERIFY(!save_alt_rating(QStringLiteral("s2"), 7, 2, _db));
        // The count would catch a refused call that inserted a new pair, and the rating one that
        // overwrote the existing 4 with 2.
        QCOMPARE(value(QStringLiteral("SELECT count(*) FROM song_alt_dances")).toInt(), 1);
        QCOMPARE(value(QStringLiteral("SELECT user_rating FROM song_alt_dances")).toInt(), 4);
    }
};

QTEST_GUILESS_MAIN(TestEntriesOps)
#include "test_entries_ops.moc"
