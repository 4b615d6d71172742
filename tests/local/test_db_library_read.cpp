/*
 * Checks how read_library turns the stored songs, files and dance links into a sorted list of song
 * records. The first test creates the database and fills it with a handful of songs, each built to
 * exercise one rule, then compares the records field by field. The second test reuses that data
 * and marks the files missing, so it has to run after the first.
 */
#include "local/db/local_db.h"
#include "local/library_read.h"

#include <QtTest>

class TestDbLibraryRead : public QObject {
    Q_OBJECT

    static QString song(DbConnection &db, const QString &title, const QString &artist,
                        const QStringList &present, const QStringList &missing = {})
    {
        const QString id = find_or_create_song(db, title, artist, "Album", 0, 0, "", "");
        for (const QString &path : present)
            upsert_file(db, id, path, "mp3", "", "{}");
        // Missing files are stored like the others and then marked. They are inserted after the
        // present ones, so a test that needs a missing file to come first has to move it itself.
        for (const QString &path : missing) {
            upsert_file(db, id, path, "flac", "", "{}");
            mark_file_missing(db, path);
        }
        return id;
    }

    // order is used for song_dances only; rows in song_alt_dances are written without a position.
    static void link(DbConnection &db, const QString &table, const QString &song_id,
                     qint64 dance_id, int order = 1)
    {
        if (table == QLatin1String("song_dances"))
            db.execute(QStringLiteral("INSERT INTO song_dances (id, song_id, dance_id, "
                                      "dance_order) VALUES (?, ?, ?, ?)"),
                       {new_uuid(), song_id, dance_id, order});
        else
            db.execute(QStringLiteral("INSERT INTO song_alt_dances (id, song_id, dance_id) "
                                      "VALUES (?, ?, ?)"),
                       {new_uuid(), song_id, dance_id});
    }

private slots:
    void listing()
    {
        init_db();
        QString full, bare, gone;
        {
            auto db = get_db();
            // A missing file inserted first must not be chosen.
            full = song(db, "Zulu", "Abba", {"/m/full1.mp3", "/m/full2.mp3"}, {"/m/full0.flac"});
            // The helper inserted this file last. Row id 0 moves it ahead of the two present
            // files, so picking simply the first file of the song would give the missing one.
            db.execute(QStringLiteral("UPDATE files SET rowid = 0 WHERE local_path = ?"),
                       {QStringLiteral("/m/full0.flac")});
            db.execute(
                QStringLiteral("UPDATE songs SET bpm = 128, duration_sec = 201 WHERE id = ?"),
                {full});
            bare = song(db, "Alpha", "Abba", {"/m/bare.mp3"});
            // Its only file is missing, so the song must be left out even though it has a dance.
            // With the artist "Aaa" it would otherwise stand between "Beta" and the songs by
            // "Abba".
            gone = song(db, "Gone", "Aaa", {}, {"/m/gone.mp3"});
            song(db, "Beta", "", {"/m/beta.mp3"});

            // The dances are created and linked in an order that differs from the dance_order
            // values, so neither ids nor insertion order can produce First, Second, Third by
            // accident.
            const qint64 second = get_or_create_dance(db, "Second", 2, "Ann");
            const qint64 first = get_or_create_dance(db, "First", std::nullopt);
            const qint64 third = get_or_create_dance(db, "Third", 10, "Bo");
            link(db, "song_dances", full, second, 2);
            link(db, "song_dances", full, first, 1);
            link(db, "song_dances", full, third, 3);
            link(db, "song_alt_dances", full, get_or_create_dance(db, "Alt B", 1));
            link(db, "song_alt_dances", full, get_or_create_dance(db, "Alt A", 1));
            // Two alternative dances of one name differ only in level.
            link(db, "song_alt_dances", bare, get_or_create_dance(db, "Alt A", 1));
            // Same name at level 2 is a separate dance, so this song has two alternative links,
            // but the name must be listed once.
            link(db, "song_alt_dances", bare, get_or_create_dance(db, "Alt A", 2));
            link(db, "song_dances", gone, first);
            // read_library is not given this connection, so the rows have to be committed before
            // it is called.
            db.commit();
        }

        const QList<SongRecord> songs = read_library();
        QStringList order;
        for (const SongRecord &s : songs)
            order << s.artist + QLatin1Char('/') + s.title;
        // Sorted by artist, then by title: the empty artist comes first, and "Alpha" precedes
        // "Zulu" under "Abba".
        QCOMPARE(order, (QStringList{"/Beta", "Abba/Alpha", "Abba/Zulu"}));

        const SongRecord &f = songs[2];
        QCOMPARE(f.id, full);
        QCOMPARE(f.album, QStringLiteral("Album"));
        QCOMPARE(f.bpm, 128);
        QCOMPARE(f.duration_sec, 201);
        QCOMPARE(f.local_path, QStringLiteral("/m/full1.mp3"));
        QCOMPARE(f.file_format, QStringLiteral("mp3"));
        QVERIFY(!f.file_id.isEmpty());
        QVERIFY(!f.file_missing);
        // The three lists run in parallel: entry i of each belongs to the same dance. "First" has
        // neither level nor choreographer and contributes empty strings, because leaving them out
        // would shift the later entries.
        QCOMPARE(f.dances, (QStringList{"First", "Second", "Third"}));
        QCOMPARE(f.dance_levels, (QStringList{"", "Beginner", "Advanced"}));
        QCOMPARE(f.dance_choreographers, (QStringList{"", "Ann", "Bo"}));
        // Alternatives come by name; "Alt B" was linked first.
        QCOMPARE(f.alt_dances, (QStringList{"Alt A", "Alt B"}));

        const SongRecord &b = songs[1];
        QVERIFY(b.dances.isEmpty());
        QVERIFY(b.dance_levels.isEmpty());
        QVERIFY(b.dance_choreographers.isEmpty());
        QCOMPARE(b.alt_dances, QStringList{"Alt A"});
        QCOMPARE(b.local_path, QStringLiteral("/m/bare.mp3"));
    }

    // Works on the rows left by listing(). Songs stay in the table, but once no file is present
    // the library has nothing to show.
    void empty_library()
    {
        get_db([](DbConnection &db) {
            db.execute(QStringLiteral("UPDATE files SET file_missing = 1"));
        });
        QVERIFY(read_library().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDbLibraryRead)
#include "test_db_library_read.moc"
