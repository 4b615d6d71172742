/*
 * Checks the rules by which songs, files and library folders are matched and stored, each against
 * a real SQLite database. Songs are looked up or created first, files are then attached to them by
 * path, and folders claim files by comparing paths. init() makes a new database before every test
 * and every data row, so ids and row counts start afresh. The music paths are plain text in the
 * database; the tests create no such files. Tests that hold a get_db unit without committing work
 * entirely inside that one connection.
 */
#include "local/db/local_db.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Filled by position from brace lists, so the order of the fields matters. An empty string stands
// for an absent value.
struct SongFields {
    QString title, artist, mbid, acoustid;
};

// Album, tempo and duration are the same in every call, so only the four given fields can decide a
// match. This is not a pure lookup: when nothing matches, it inserts a song and returns the new
// id.
QString find(DbConnection &db, const SongFields &s)
{
    return find_or_create_song(db, s.title, s.artist, QStringLiteral("Album"), 0, 180, s.mbid,
                               s.acoustid);
}

}  // namespace

class TestDbCatalog : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString _path;

private slots:
    // QtTest calls this before each test function and again before each data row.
    void init()
    {
        // The directory outlives the single tests, so a random name keeps each database apart from
        // the earlier ones in it.
        _path = _dir.filePath(QString::number(QRandomGenerator::global()->generate()) + ".db");
        init_db(_path);
    }

    // Each row: an existing song, then a lookup; which song is found (or "new"), and the
    // mbid the matched song ends with.
    void find_or_create_song_order_data()
    {
        QTest::addColumn<QStringList>("existing");  // title, artist, mbid, acoustid
        QTest::addColumn<QStringList>("lookup");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<QString>("mbid_after");

        // The shared m1 is enough, although title and artist both differ.
        QTest::newRow("mbid wins over title")
            << QStringList{"A", "X", "m1", ""} << QStringList{"Other", "Y", "m1", ""} << true
            << "m1";
        // No song has m2, so the lookup goes on to ac1 and finds the song there. Its empty mbid
        // then takes the value m2.
        QTest::newRow("acoustid match, mbid back-filled")
            << QStringList{"A", "X", "", "ac1"} << QStringList{"Other", "Y", "m2", "ac1"} << true
            << "m2";
        // m9 finds nothing and ac1 does, but back-filling is for an empty mbid only: m1 is not
        // overwritten.
        QTest::newRow("acoustid match keeps its own mbid")
            << QStringList{"A", "X", "m1", "ac1"} << QStringList{"A", "X", "m9", "ac1"} << true
            << "m1";
        QTest::newRow("title and artist, mbid back-filled")
            << QStringList{"A", "X", "", ""} << QStringList{"A", "X", "m3", ""} << true << "m3";
        QTest::newRow("title and artist, no mbid")
            << QStringList{"A", "X", "", ""} << QStringList{"A", "X", "", ""} << true << "";
        QTest::newRow("same title, other artist")
            << QStringList{"A", "X", "", ""} << QStringList{"A", "Y", "", ""} << false << "";
        QTest::newRow("case counts")
            << QStringList{"A", "X", "", ""} << QStringList{"a", "X", "", ""} << false << "";
        QTest::newRow("empty artist matches only empty")
            << QStringList{"A", "", "", ""} << QStringList{"A", "", "", ""} << true << "";
        // Without this rule, all untitled songs of one artist would fall together into a single
        // song.
        QTest::newRow("empty title never matches")
            << QStringList{"", "X", "", ""} << QStringList{"", "X", "", ""} << false << "";
        // An mbid that no song has does not force a new song. The search continues with title and
        // artist, and the match then receives m4.
        QTest::newRow("unknown mbid falls through to title")
            << QStringList{"A", "X", "", ""} << QStringList{"A", "X", "m4", ""} << true << "m4";
    }
    void find_or_create_song_order()
    {
        QFETCH(QStringList, existing);
        QFETCH(QStringList, lookup);
        QFETCH(bool, matches);
        QFETCH(QString, mbid_after);
        // The unit is never committed. Its own connection still sees the first song during the
        // second lookup, and leaving the test discards both.
        auto db = get_db(_path);
        const QString first = find(db, {existing[0], existing[1], existing[2], existing[3]});
        const QString second = find(db, {lookup[0], lookup[1], lookup[2], lookup[3]});
        QCOMPARE(second == first, matches);
        // Asks for the first song also when the lookup made a new one, so those rows prove that a
        // miss leaves the existing song alone.
        const QVariant mbid =
            db.query_value(QStringLiteral("SELECT mbid FROM songs WHERE id = ?"), {first});
        QCOMPARE(mbid.toString(), mbid_after);
        // NULL arrives as an invalid QVariant. The difference matters because mbid is unique: many
        // NULLs can coexist, whereas a second empty string would be refused.
        QCOMPARE(mbid.isValid(), !mbid_after.isEmpty());  // absent is NULL, never ''
    }

    void new_song_has_fresh_uuid_values_and_nulls()
    {
        auto db = get_db(_path);
        const QString id =
            find_or_create_song(db, "T", "A", "Al", 120, 200, QString(), QStringLiteral("ac"));
        // The pattern wants a random UUID, with version digit 4 and variant digit 8, 9, a or b, in
        // lower case. It also refuses the braces that QUuid::toString() adds by default.
        QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                   "[0-9a-f]{12}$")
                    .match(id)
                    .hasMatch());
        const DbRow row = *db.query_one(QStringLiteral("SELECT * FROM songs WHERE id = ?"), {id});
        QCOMPARE(row["title"].toString(), QStringLiteral("T"));
        QCOMPARE(row["album"].toString(), QStringLiteral("Al"));
        QCOMPARE(row["bpm"].toInt(), 120);
        QCOMPARE(row["duration_sec"].toInt(), 200);
        // A null QString bound as it is would be stored as text, so this shows that the absent
        // mbid was turned into NULL on the way in.
        QVERIFY(row.is_null(QStringLiteral("mbid")));
        QCOMPARE(row["acoustid"].toString(), QStringLiteral("ac"));
        QCOMPARE(row["server_synced"].toInt(), 0);
        // A match changes nothing but the mbid.
        QCOMPARE(find_or_create_song(db, "T", "A", "Other album", 99, 1, QString(), QString()), id);
        // Joins both columns into one value to compare them at once. Had the match overwritten
        // them, this would read "Other album99".
        QCOMPARE(db.query_value(QStringLiteral("SELECT album || bpm FROM songs")).toString(),
                 QStringLiteral("Al120"));
    }

    // An offered tempo fills a gap and never replaces a known one: 120 stays when 128 is offered,
    // while 0 and NULL both become 128. The empty QVariant is bound as NULL.
    void bpm_fill_rule_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("offered");
        QTest::addColumn<int>("result");
        QTest::newRow("known kept") << QVariant(120) << 128 << 120;
        QTest::newRow("zero filled") << QVariant(0) << 128 << 128;
        QTest::newRow("null filled") << QVariant() << 128 << 128;
    }
    void bpm_fill_rule()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, offered);
        QFETCH(int, result);
        // bpm is NOT NULL in the schema; an older table may hold NULL, so use one here.
        DbConnection db = open_db(_path, 10000, true);
        db.execute(QStringLiteral("CREATE TABLE old_songs AS SELECT * FROM songs"));
        db.execute(QStringLiteral("DROP TABLE songs"));
        // The replacement has to be called songs, because update_song_bpm works on that table.
        // Without NOT NULL on bpm it accepts the row that holds NULL.
        db.execute(QStringLiteral("CREATE TABLE songs (id TEXT PRIMARY KEY, bpm INTEGER)"));
        db.execute(QStringLiteral("INSERT INTO songs (id, bpm) VALUES ('s', ?)"), {stored});
        update_song_bpm(db, QStringLiteral("s"), offered);
        QCOMPARE(db.query_value(QStringLiteral("SELECT bpm FROM songs")).toInt(), result);
    }

    // The path identifies a file row. A second upsert for it keeps the row id and replaces the
    // rest, including the song it belongs to.
    void upsert_file_inserts_then_updates_and_revives()
    {
        auto db = get_db(_path);
        const QString a = find(db, {"A", "X", "", ""});
        const QString b = find(db, {"B", "X", "", ""});
        const QString path = QStringLiteral("/music/a.mp3");
        const QString id = upsert_file(db, a, path, "mp3", "2024-01-01 10:00:00", "{}");
        mark_file_missing(db, path);
        // Marking a path that has no row must neither fail nor add one.
        mark_file_missing(db, QStringLiteral("/music/unknown.mp3"));
        QCOMPARE(db.query_value(QStringLiteral("SELECT file_missing FROM files")).toInt(), 1);

        // Every argument but the path differs from the first call, so each column checked below
        // proves that it was updated.
        QCOMPARE(upsert_file(db, b, path, "flac", "2024-02-02 10:00:00", R"({"genre":"x"})"), id);
        const DbRow row = *db.query_one(QStringLiteral("SELECT * FROM files"));
        QCOMPARE(row["song_id"].toString(), b);
        // The file was marked missing above; being upserted again clears the mark.
        QCOMPARE(row["file_missing"].toInt(), 0);
        QCOMPARE(row["file_format"].toString(), QStringLiteral("flac"));
        QCOMPARE(row["file_modified_at"].toString(), QStringLiteral("2024-02-02 10:00:00"));
        QCOMPARE(row["extra_tags"].toString(), QStringLiteral(R"({"genre":"x"})"));
        // One more character in the path makes it another file with its own row, even for a song
        // that was used before.
        QVERIFY(upsert_file(db, a, path + "x", "mp3", "", "{}") != id);
    }

    void add_library_outcomes()
    {
        QCOMPARE(add_library("/music", _path), AddLibraryOutcome::Added);
        QCOMPARE(add_library("/music", _path), AddLibraryOutcome::AlreadyPresent);
        // Switches the folder off directly in the table. The row remains, which is what lets the
        // next add report Reactivated instead of Added.
        get_db(_path, [](DbConnection &db) {
            db.execute(QStringLiteral("UPDATE libraries SET is_active = 0"));
        });
        QVERIFY(get_libraries(_path).isEmpty());
        QCOMPARE(add_library("/music", _path), AddLibraryOutcome::Reactivated);
        // The path is compared as written: another case and a trailing slash make a second folder.
        QCOMPARE(add_library("/Music/", _path), AddLibraryOutcome::Added);
        const QList<LibraryFolder> folders = get_libraries(_path);
        QCOMPARE(folders.size(), 2);
        // The list is sorted by path and not by age: capital M comes before small m, so the folder
        // added last is first here.
        QCOMPARE(folders[0].path, QStringLiteral("/Music/"));
        QCOMPARE(folders[1].path, QStringLiteral("/music"));
        // Id 1 shows that the reactivated folder kept its original row.
        QCOMPARE(folders[1].id, 1);
    }

    // Files a folder claims under the rule, checked both in SQL and in memory.
    void folder_rule_data()
    {
        // The enum travels as an int, a type QTest columns can hold without any registration, and
        // is cast back in the test.
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("claimed");
        // Besides two real hits, the list holds near misses for /music: a longer folder name,
        // another case, and a file whose name merely starts the same way.
        const QStringList posix{"/music/a.mp3", "/music/sub/b.mp3", "/music2/c.mp3", "/Music/d.mp3",
                                "/musicx.mp3"};
        QTest::newRow("sibling folder not claimed")
            << int(PathStyle::Posix) << "/music" << posix
            << QStringList{"/music/a.mp3", "/music/sub/b.mp3"};
        QTest::newRow("trailing slash") << int(PathStyle::Posix) << "/music/" << posix
                                        << QStringList{"/music/a.mp3", "/music/sub/b.mp3"};
        // Taken as a LIKE wildcard, % would make /mu% cover /music/a.mp3 as well. The next row
        // does the same for the underscore, which stands for any one character.
        QTest::newRow("percent is literal")
            << int(PathStyle::Posix) << "/mu%" << QStringList{"/music/a.mp3", "/mu%/b.mp3"}
            << QStringList{"/mu%/b.mp3"};
        QTest::newRow("underscore is literal")
            << int(PathStyle::Posix) << "/m_sic" << QStringList{"/music/a.mp3", "/m_sic/b.mp3"}
            << QStringList{"/m_sic/b.mp3"};
        // The root already ends in its separator. Adding another would look for paths starting
        // with // and find nothing.
        QTest::newRow("root") << int(PathStyle::Posix) << "/" << QStringList{"/a.mp3"}
                              << QStringList{"/a.mp3"};
        QTest::newRow("non-ascii") << int(PathStyle::Posix) << "/Musik/Æbler"
                                   << QStringList{"/Musik/Æbler/a.mp3", "/Musik/æbler/a.mp3"}
                                   << QStringList{"/Musik/Æbler/a.mp3"};
        // The folder is written with forward slashes and the files with backslashes, and one file
        // differs in case; both differences are ignored in this style. Music2 is still a different
        // folder.
        QTest::newRow("windows: separators and case")
            << int(PathStyle::Windows) << "C:/Music"
            << QStringList{"C:\\Music\\a.mp3", "c:\\music\\b.mp3", "C:\\Music2\\c.mp3",
                           "C:\\Musi_\\d.mp3"}
            << QStringList{"C:\\Music\\a.mp3", "c:\\music\\b.mp3"};
        QTest::newRow("windows: drive root")
            << int(PathStyle::Windows) << "D:/" << QStringList{"D:\\a.mp3", "C:\\a.mp3"}
            << QStringList{"D:\\a.mp3"};
    }
    void folder_rule()
    {
        QFETCH(int, style);
        QFETCH(QString, folder);
        QFETCH(QStringList, files);
        QFETCH(QStringList, claimed);
        const auto path_style = PathStyle(style);
        QStringList in_memory;
        for (const QString &file : files)
            if (path_in_folder(file, folder, path_style))
                in_memory << file;
        QCOMPARE(in_memory, claimed);

        auto db = get_db(_path);
        const QString song = find(db, {"A", "X", "", ""});
        for (const QString &file : files)
            upsert_file(db, song, file, "mp3", "", "{}");
        // The condition comes as SQL text plus the values to bind to it. Only the column name is
        // given as text, so the alias f must match the query below.
        const FolderCondition in_folder =
            folder_condition(folder, QStringLiteral("f.local_path"), path_style);
        QStringList in_sql;
        // Sorting by rowid returns the files in the order they were inserted, which is the order
        // the expected list uses.
        for (const DbRow &row : db.query(QStringLiteral("SELECT f.local_path FROM files f WHERE ") +
                                             in_folder.sql + QStringLiteral(" ORDER BY f.rowid"),
                                         in_folder.params))
            in_sql << row[0].toString();
        QCOMPARE(in_sql, claimed);
    }

    void remove_library_marks_only_its_own_files_missing()
    {
        // The three names are chosen to overlap: /music is the beginning of /music2, and /mu%ic
        // read as a pattern would also match /music.
        add_library("/music", _path);
        add_library("/music2", _path);
        add_library("/mu%ic", _path);
        get_db(_path, [](DbConnection &db) {
            const QString song = find(db, {"A", "X", "", ""});
            for (const char *file : {"/music/a.mp3", "/music2/b.mp3", "/mu%ic/c.mp3"})
                upsert_file(db, song, QString::fromUtf8(file), "mp3", "", "{}");
        });
        // Opens a new connection for each call, so it reports only what has been committed.
        const auto missing = [&] {
            DbConnection db = open_db(_path, 5000, false);
            QStringList paths;
            for (const DbRow &row : db.query(QStringLiteral(
                     "SELECT local_path FROM files WHERE file_missing = 1 ORDER BY local_path")))
                paths << row[0].toString();
            return paths;
        };
        // Both returns must have the type qint64, since the lambda's return type is deduced from
        // them. -1 means that no active folder has this path.
        const auto id_of = [&](const QString &path) {
            for (const LibraryFolder &folder : get_libraries(_path))
                if (folder.path == path)
                    return folder.id;
            return qint64(-1);
        };
        // If % acted as a wildcard, /music/a.mp3 would be marked here too.
        remove_library(id_of("/mu%ic"), "/mu%ic", _path);
        QCOMPARE(missing(), QStringList{"/mu%ic/c.mp3"});
        remove_library(id_of("/music"), "/music", _path);
        // % sorts before s, so the file marked first also comes first in the list.
        QCOMPARE(missing(), (QStringList{"/mu%ic/c.mp3", "/music/a.mp3"}));
        // Removed folders no longer appear in the list, and /music2 must survive the removal of
        // /music.
        QCOMPARE(get_libraries(_path).size(), 1);
        QCOMPARE(get_libraries(_path)[0].path, QStringLiteral("/music2"));
        // Songs and files stay.
        DbConnection db = open_db(_path, 5000, false);
        QCOMPARE(db.query_value(QStringLiteral("SELECT COUNT(*) FROM files")).toInt(), 3);
    }
};

QTEST_GUILESS_MAIN(TestDbCatalog)
#include "test_db_catalog.moc"
