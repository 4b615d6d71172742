/*
 * Tests the playlists and the saved event progress of the local database. One song and one file
 * are created up front and kept, while the playlists and the event state are emptied before every
 * test, so each test counts from nothing. Most checks go through the public functions. Where the
 * stored form itself matters, or a function refuses the input, the tests read or write the tables
 * directly with SQL.
 */
#include "local/db/local_db.h"

#include <QtTest>
#include <sqlite3.h>
#include <stdexcept>

// These run on DB_PATH (the test's private home), as the playlist panel does.

namespace {

// The working copy as the autosave writes it: the name is refused to every other writer.
QString working_copy(const QString &tags = QString())
{
    auto db = get_db();
    // The id is built from the tags, which makes it predictable and different for working copies
    // with different tags.
    const QString id = QStringLiteral("working-copy-") + tags;
    // Written with plain SQL because create_playlist throws for this name.
    db.execute(QStringLiteral("INSERT INTO playlists (id, name, tags) VALUES (?, ?, ?)"),
               {id, QString::fromUtf8(ACTIVE_PLAYLIST_NAME), tags});
    // Without the commit the row would be gone once this connection goes out of scope, and the
    // tests would look for something that was never stored.
    db.commit();
    return id;
}

}  // namespace

class TestDbPlaylists : public QObject {
    Q_OBJECT

    QString _song;
    // Id of the file row, as returned by upsert_file, not its path.
    QString _file;

    // Sets the creation time by hand. Playlists made right after each other can carry the same
    // time, which would leave the newest-first order undecided.
    static void set_created(const QString &id, const QString &when)
    {
        get_db([&](DbConnection &db) {
            db.execute(QStringLiteral("UPDATE playlists SET created_at = ? WHERE id = ?"),
                       {when, id});
        });
    }

    // Reads the stored text of one key without going through load_event_progress, so the format in
    // the table is tested apart from the code that parses it.
    static QString raw_state(const QString &key)
    {
        return get_db([&](DbConnection &db) {
                   return db.query_value(
                       QStringLiteral("SELECT value FROM event_state WHERE key = ?"), {key});
               })
            .toString();
    }

private slots:
    void initTestCase()
    {
        init_db();
        auto db = get_db();
        _song = find_or_create_song(db, "Song", "Artist", "", 0, 0, "", "");
        _file = upsert_file(db, _song, "/music/song.mp3", "mp3", "", "{}");
        db.commit();
    }

    // Qt Test calls this before every test method and, for data-driven ones, before every row, so
    // no row sees what the previous one stored.
    void init()
    {
        get_db([](DbConnection &db) {
            db.execute(QStringLiteral("DELETE FROM playlists"));
            db.execute(QStringLiteral("DELETE FROM event_state"));
        });
    }

    void listing_hides_active_and_deleted_and_counts_entries()
    {
        const QString first = create_playlist("Fredag", "Klubaften", "Jul");
        // Names need not be unique: the second "Fredag" is a playlist of its own with its own id.
        const QString twin = create_playlist("Fredag");
        const QString active = working_copy();
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 create_playlist(QString::fromUtf8(ACTIVE_PLAYLIST_NAME)));
        const QString gone = create_playlist("Slettet");
        QVERIFY(first != twin);
        // The same song goes in twice, once with a file and once without. Both entries count,
        // which gives the song_count of 2 below.
        add_song_to_playlist(first, _song, _file);
        add_song_to_playlist(first, _song);
        add_song_to_playlist(active, _song);
        delete_playlist(gone);
        set_created(first, "2024-01-01 10:00:00");
        set_created(twin, "2024-03-01 10:00:00");

        // Four playlists are stored, but the working copy and the deleted one are left out, so two
        // remain.
        const QList<PlaylistInfo> lists = get_playlists();
        QCOMPARE(lists.size(), 2);
        QCOMPARE(lists[0].id, twin);  // newest first
        QCOMPARE(lists[0].song_count, 0);
        QCOMPARE(lists[1].id, first);
        QCOMPARE(lists[1].song_count, 2);
        QCOMPARE(lists[1].name, QStringLiteral("Fredag"));
        QCOMPARE(lists[1].description, QStringLiteral("Klubaften"));
        QCOMPARE(lists[1].tags, QStringLiteral("Jul"));
        // A playlist made locally starts unlinked: no project id, is_linked false and the
        // permission "edit".
        QVERIFY(lists[1].api_project_id.isNull());
        QCOMPARE(lists[1].is_linked, false);
        QCOMPARE(lists[1].server_permission, QStringLiteral("edit"));
        QCOMPARE(lists[1].is_deleted, false);
        QCOMPARE(lists[1].created_at, QStringLiteral("2024-01-01 10:00:00"));

        // Soft delete: the row and its entries stay.
        delete_playlist(first);
        QCOMPARE(get_playlists().size(), 1);
        QCOMPARE(
            get_db([&](DbConnection &db) {
                return db.query_value(
                    QStringLiteral("SELECT COUNT(*) FROM playlist_songs WHERE playlist_id = ?"),
                    {first});
            }).toInt(),
            2);
    }

    void tags_are_trimmed_lowercased_distinct_and_sorted()
    {
        create_playlist("a", "", "Jul");
        const QString b = create_playlist("b", "", "Fest");
        // Replaces the earlier "Fest" altogether. The text splits into " fest", " Nytår " and two
        // empty pieces; trimming and lowercasing leave "fest" and "nytår", and the empty pieces
        // are dropped.
        update_playlist_tags(b, " fest, Nytår ,,");
        create_playlist("c", "", "Zebra");
        // Tags of a deleted playlist and of the working copy must not be offered, so neither
        // "skjult" nor "aktiv" is in the expected list.
        delete_playlist(create_playlist("d", "", "Skjult"));
        working_copy(QStringLiteral("Aktiv"));
        QCOMPARE(get_all_playlist_tags(), (QStringList{"fest", "jul", "nytår", "zebra"}));
        QCOMPARE(get_playlist_tags(), get_all_playlist_tags());
    }

    void positions_append_after_the_highest()
    {
        const QString list = create_playlist("p");
        // add_song_to_playlist returns the id of the new entry, which is used here to look up the
        // position it was given.
        const auto position_of = [](const QString &entry) {
            return get_db([&](DbConnection &db) {
                       return db.query_value(
                           QStringLiteral("SELECT position FROM playlist_songs WHERE id = ?"),
                           {entry});
                   })
                .toInt();
        };
        QCOMPARE(position_of(add_song_to_playlist(list, _song)), 1);
        add_song_to_playlist(list, _song, QString(), 2);
        // Leaves a gap: the positions are now 1, 2 and 5. The next entry must get 5 + 1 = 6;
        // counting the entries would give 4.
        add_song_to_playlist(list, _song, QString(), 5);
        const QString entry = add_song_to_playlist(list, _song, _file);
        QCOMPARE(position_of(entry), 6);
        const DbRow row = *get_db([&](DbConnection &db) {
            return db.query_one(QStringLiteral("SELECT * FROM playlist_songs WHERE id = ?"),
                                {entry});
        });
        // An entry added without further details starts as pending, is no workshop and has no
        // dance override.
        QCOMPARE(row["status"].toString(), QStringLiteral("pending"));
        QCOMPARE(row["is_workshop"].toInt(), 0);
        QCOMPARE(row["dance_override"].toString(), QString(""));
        QCOMPARE(row["file_id"].toString(), _file);
    }

    void entries_need_their_playlist_song_and_file_data()
    {
        // Each row breaks exactly one of the three references. The text "song" stands for the id
        // of the real song, which the test fills in, and an empty file means that none is given.
        QTest::addColumn<bool>("real_list");
        QTest::addColumn<QString>("song");
        QTest::addColumn<QString>("file");
        QTest::newRow("no playlist") << false << "song"
                                     << "";
        QTest::newRow("no song") << true << "nope"
                                 << "";
        QTest::newRow("no file") << true << "song"
                                 << "nope";
    }
    void entries_need_their_playlist_song_and_file()
    {
        QFETCH(bool, real_list);
        QFETCH(QString, song);
        QFETCH(QString, file);
        const QString list = real_list ? create_playlist("p") : QStringLiteral("nope");
        // Written as try and catch because the error code has to be inspected too: it must be
        // SQLite's foreign key violation, which shows that the database itself refused the entry.
        try {
            add_song_to_playlist(list, song == QLatin1String("song") ? _song : song, file);
            QFAIL("the entry was accepted");
        } catch (const DbError &error) {
            QCOMPARE(error.code(), SQLITE_CONSTRAINT_FOREIGNKEY);
        }
    }

    void event_state_round_trip()
    {
        QVERIFY(!load_event_progress());
        save_event_progress({2, {"played", "skipped", "playing", "pending"}, {}});
        // Pins the exact stored text, including the space after each comma, so a change of JSON
        // writer that altered the spacing would fail here.
        QCOMPARE(raw_state("statuses"),
                 QStringLiteral(R"(["played", "skipped", "playing", "pending"])"));
        QCOMPARE(load_event_progress()->progress,
                 (EventProgress{2, {"played", "skipped", "playing", "pending"}, {}}));

        // Index -1 with no statuses is a state like any other. It must replace the previous one
        // and load back as such, unlike the empty result after clear_event_progress.
        save_event_progress({-1, {}, {}});
        QCOMPARE(raw_state("current_idx"), QStringLiteral("-1"));
        QCOMPARE(raw_state("statuses"), QStringLiteral("[]"));
        QCOMPARE(load_event_progress()->progress, (EventProgress{-1, {}, {}}));

        clear_event_progress();
        QVERIFY(!load_event_progress());
    }

    void half_a_pair_is_no_state_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("only statuses") << "statuses"
                                       << "[\"pending\"]";
        QTest::newRow("only index") << "current_idx"
                                    << "0";
    }
    void half_a_pair_is_no_state()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        // The table was emptied just before, so this is the only key present. Index and statuses
        // make sense only together, and one alone counts as nothing saved, not as an error.
        get_db([&](DbConnection &db) {
            db.execute(QStringLiteral("INSERT INTO event_state (key, value) VALUES (?, ?)"),
                       {key, value});
        });
        QVERIFY(!load_event_progress());
    }

    void malformed_values_are_errors_data()
    {
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("statuses");
        // Both keys are present in every row, so these are not half pairs. Bad content has to
        // throw instead of being taken for an absent state.
        QTest::newRow("index not a number") << "abc"
                                            << "[]";
        // A lenient parser would read 3 and ignore the rest; the whole text must be a number.
        QTest::newRow("index with tail") << "3x"
                                         << "[]";
        QTest::newRow("index fraction") << "1.5"
                                        << "[]";
        QTest::newRow("statuses not json") << "0"
                                           << "pending, played";
        // This is valid JSON, so the check must look at the type and not only at whether parsing
        // succeeds.
        QTest::newRow("statuses not an array") << "0"
                                               << "{\"a\": 1}";
    }
    void malformed_values_are_errors()
    {
        QFETCH(QString, index);
        QFETCH(QString, statuses);
        get_db([&](DbConnection &db) {
            db.execute(QStringLiteral("INSERT INTO event_state (key, value) VALUES "
                                      "('current_idx', ?), ('statuses', ?)"),
                       {index, statuses});
        });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, load_event_progress());
    }
};

QTEST_GUILESS_MAIN(TestDbPlaylists)
#include "test_db_playlists.moc"
