/*
 * Checks what the two kinds of database connection promise: their settings, when writes become
 * permanent, and how errors and values pass through. get_db opens a unit of work with foreign keys
 * enforced, while open_db gives a plain connection without them. Both lose whatever was not
 * committed. For that reason most tests write in an inner scope or lambda and then read through a
 * newly opened connection, which sees committed data only. init() supplies a fresh database for
 * every test and data row.
 */
#include "local/db/local_db.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>
#include <stdexcept>

namespace {

// A table name cannot be bound as a parameter, so it is joined into the SQL. Pass only fixed
// names, as the calls here do.
int count(DbConnection &db, const QString &table)
{
    return db.query_value(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
}

// Does not commit; that is left to the caller's unit or connection. The default QVariant is bound
// as NULL, so a song has no mbid unless one is given.
void add_song(DbConnection &db, const QString &id, const QVariant &mbid = QVariant())
{
    db.execute(QStringLiteral("INSERT INTO songs (id, title, mbid) VALUES (?, ?, ?)"),
               {id, QStringLiteral("T ") + id, mbid});
}

}  // namespace

class TestDbConnection : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString _path;

private slots:
    void init()
    {
        _path = _dir.filePath(QString::number(QRandomGenerator::global()->generate()) + ".db");
        init_db(_path);
    }

    void connection_settings_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("busy_ms");
        QTest::addColumn<int>("foreign_keys");
        // A unit sets its own timeout, so here 10000 is only the expected value. In the other two
        // rows busy_ms is also handed to open_db.
        QTest::newRow("get_db") << "unit" << 10000 << 1;
        QTest::newRow("worker") << "worker" << 10000 << 0;
        QTest::newRow("reader") << "reader" << 5000 << 0;
    }
    void connection_settings()
    {
        QFETCH(QString, kind);
        QFETCH(int, busy_ms);
        QFETCH(int, foreign_keys);
        const auto check = [&](DbConnection &db) {
            QCOMPARE(db.query_value(QStringLiteral("PRAGMA busy_timeout")).toInt(), busy_ms);
            QCOMPARE(db.query_value(QStringLiteral("PRAGMA foreign_keys")).toInt(), foreign_keys);
            QCOMPARE(db.query_value(QStringLiteral("PRAGMA journal_mode")).toString(),
                     QStringLiteral("wal"));
        };
        if (kind == QLatin1String("unit")) {
            auto db = get_db(_path);
            check(db);
        } else {
            DbConnection db = open_db(_path, busy_ms, kind == QLatin1String("worker"));
            check(db);
        }
    }

    // Only commit() makes a unit's work permanent: a block left early without it (a plain
    // return, no exception) writes nothing; the call form commits when the callable returns.
    void unit_commits_only_when_told()
    {
        // The inner query sorts the ids before they are joined. With no songs group_concat gives
        // NULL, which becomes the empty string expected below.
        const auto song_ids = [&] {
            DbConnection db = open_db(_path, 5000, false);
            return db
                .query_value(QStringLiteral("SELECT group_concat(id) FROM "
                                            "(SELECT id FROM songs ORDER BY id)"))
                .toString();
        };
        const auto add_two = [&](bool leave_early) {
            auto db = get_db(_path);
            add_song(db, QStringLiteral("a"));
            if (leave_early)
                return;
            add_song(db, QStringLiteral("b"));
            db.commit();
        };
        add_two(true);
        QCOMPARE(song_ids(), QString());
        // Inserting "a" again works only because the first attempt left nothing behind; the id
        // would otherwise clash.
        add_two(false);
        QCOMPARE(song_ids(), QStringLiteral("a,b"));

        // The count runs before the commit and already includes "c", giving 3 with "a" and "b".
        // The callable's result is passed out, and a callable without a result works as well.
        const int n = get_db(_path, [](DbConnection &db) {
            add_song(db, QStringLiteral("c"));
            return count(db, QStringLiteral("songs"));
        });
        QCOMPARE(n, 3);
        get_db(_path, [](DbConnection &db) { add_song(db, QStringLiteral("d")); });
        QCOMPARE(song_ids(), QStringLiteral("a,b,c,d"));
    }

    void failing_unit_rolls_back_both_writes_and_passes_the_failure_on()
    {
        bool caught = false;
        try {
            auto db = get_db(_path);
            add_song(db, QStringLiteral("a"));
            db.execute(QStringLiteral("INSERT INTO libraries (path) VALUES (?)"),
                       {QStringLiteral("/music")});
            // Not a database error, to show that any exception undoes the unit. Unwinding destroys
            // db before the catch block runs.
            throw std::logic_error("stop");
        } catch (const std::logic_error &error) {
            caught = QByteArray(error.what()) == "stop";
        }
        QVERIFY(caught);

        // A database error inside the callable form: the first write is undone too.
        try {
            get_db(_path, [](DbConnection &db) {
                add_song(db, QStringLiteral("b"), QStringLiteral("mbid-1"));
                // The repeated mbid breaks the unique rule, and the failure must take the valid
                // song "b" with it.
                add_song(db, QStringLiteral("c"), QStringLiteral("mbid-1"));
            });
            QFAIL("a duplicate mbid was accepted");
        } catch (const DbError &error) {
            // This is SQLite's extended code, which tells a duplicate apart from other broken
            // constraints.
            QCOMPARE(error.code(), SQLITE_CONSTRAINT_UNIQUE);
        }
        // One look covers both failed units: a surviving row from either would make a count
        // nonzero.
        DbConnection db = open_db(_path, 5000, false);
        QCOMPARE(count(db, QStringLiteral("songs")), 0);
        QCOMPARE(count(db, QStringLiteral("libraries")), 0);
    }

    void songs_without_mbid_coexist()
    {
        auto db = get_db(_path);
        add_song(db, QStringLiteral("a"));
        add_song(db, QStringLiteral("b"));
        // SQLite treats NULLs in a unique column as different from each other, so two songs
        // without an mbid do not collide.
        QCOMPARE(count(db, QStringLiteral("songs")), 2);
    }

    void cascade_through_unit_but_not_on_plain_connection()
    {
        const QString song = QStringLiteral("s1");
        const auto make_list = [&](const QString &id) {
            auto db = get_db(_path);
            // The playlist must be inserted before its entry, because a unit checks foreign keys
            // and would refuse an entry without its parent.
            db.execute(QStringLiteral("INSERT INTO playlists (id, name) VALUES (?, 'x')"), {id});
            db.execute(QStringLiteral("INSERT INTO playlist_songs (id, playlist_id, song_id, "
                                      "position) VALUES (?, ?, ?, 1)"),
                       {id + QStringLiteral("-e"), id, song});
            db.commit();
        };
        get_db(_path, [&](DbConnection &db) { add_song(db, song); });
        make_list(QStringLiteral("p1"));
        make_list(QStringLiteral("p2"));
        {
            auto db = get_db(_path);
            // With foreign keys on, this also deletes the entry p1-e through the cascade.
            db.execute(QStringLiteral("DELETE FROM playlists WHERE id = 'p1'"));
            db.commit();
        }
        {
            DbConnection db = open_db(_path, 10000, true);
            // The same statement with foreign keys off removes the playlist only and leaves p2-e
            // without a parent. Code that deletes playlists therefore needs a unit.
            db.execute(QStringLiteral("DELETE FROM playlists WHERE id = 'p2'"));
            db.commit();
        }
        DbConnection db = open_db(_path, 5000, false);
        const QList<DbRow> left =
            db.query(QStringLiteral("SELECT playlist_id FROM playlist_songs"));
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0]["playlist_id"].toString(), QStringLiteral("p2"));
    }

    void unit_refuses_entries_without_parent()
    {
        auto db = get_db(_path);
        try {
            // The refusal comes from the insert itself and not from a later commit, so the error
            // surfaces at the statement that caused it.
            db.execute(QStringLiteral("INSERT INTO playlist_songs (id, playlist_id, song_id, "
                                      "position) VALUES ('e', 'nope', 'nope', 1)"));
            QFAIL("an entry without playlist was accepted");
        } catch (const DbError &error) {
            QCOMPARE(error.code(), SQLITE_CONSTRAINT_FOREIGNKEY);
        }
    }

    void plain_connection_discards_what_it_did_not_commit()
    {
        {
            DbConnection db = open_db(_path, 10000, true);
            add_song(db, QStringLiteral("kept"));
            db.commit();
            // The first write after a commit starts a new transaction by itself. It is still open
            // when the scope ends and the connection is destroyed, so this song is lost.
            add_song(db, QStringLiteral("dropped"));
            QVERIFY(db.in_transaction());
        }
        DbConnection db = open_db(_path, 5000, false);
        QCOMPARE(db.query_value(QStringLiteral("SELECT group_concat(id) FROM songs")).toString(),
                 QStringLiteral("kept"));
    }

    void values_are_bound_never_spliced()
    {
        auto db = get_db(_path);
        // Pasted into the SQL, the quote would end the string and the rest would run as a
        // statement. Bound as a value, it must come back character for character.
        const QString hostile = QStringLiteral("x'); DROP TABLE songs; --");
        db.execute(QStringLiteral("INSERT INTO songs (id, title, artist) VALUES (?, ?, ?)"),
                   {QStringLiteral("h"), hostile, QString()});
        const std::optional<DbRow> row =
            db.query_one(QStringLiteral("SELECT title, artist, mbid, bpm FROM songs WHERE id = ?"),
                         {QStringLiteral("h")});
        QVERIFY(row);
        QCOMPARE((*row)["title"].toString(), hostile);
        // Columns can be read by position in the SELECT or by name, with the same result.
        QCOMPARE((*row)[0], (*row)["title"]);
        // A null QString is text, only an invalid QVariant is NULL.
        QCOMPARE((*row)["artist"].toString(), QString());
        QVERIFY((*row)["artist"].isValid());
        QVERIFY(row->is_null(QStringLiteral("mbid")));
        // The insert left bpm out, so this is the column's default.
        QCOMPARE((*row)["bpm"].toInt(), 0);
        // A misspelt column name must throw instead of looking like an empty value.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, (*row)["nope"]);
    }
};

QTEST_GUILESS_MAIN(TestDbConnection)
#include "test_db_connection.moc"
