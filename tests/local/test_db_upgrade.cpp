// A database from an older layout is brought up to date at start (a copy kept beside it);
// one from a newer layout is refused and left untouched.
#include "local/db/db_schema_upgrade.h"
#include "local/db/local_db.h"

#include "local/db/db_error.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/resource.h>

namespace {

QByteArray bytes_of(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestDbUpgrade : public QObject {
    Q_OBJECT
private slots:
    void older_layout_gets_its_missing_columns()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("local.db"));
        init_db(db);
        // The layout before the columns below existed, with a row in each table.
        get_db(db, [](DbConnection &c) {
            const QString song = find_or_create_song(c, QStringLiteral("T"), QStringLiteral("A"),
                                                     QString(), 0, 0, QString(), QString());
            upsert_file(c, song, QStringLiteral("/m/a.mp3"), QStringLiteral("mp3"), QString(),
                        QStringLiteral("{}"));
        });
        {
            DbConnection c(db, 1000, false, false);
            c.execute_script(QStringLiteral("ALTER TABLE files DROP COLUMN extra_tags;"
                                            "ALTER TABLE files DROP COLUMN created_at;"
                                            "PRAGMA user_version = 0;"));
        }

        init_db(db);

        DbConnection c(db, 1000, false, false);
        QCOMPARE(c.query_value(QStringLiteral("PRAGMA user_version")).toInt(),
                 db_schema_upgrade::SCHEMA_VERSION);
        QCOMPARE(c.query_value(QStringLiteral("SELECT extra_tags FROM files")).toString(),
                 QStringLiteral("{}"));
        QVERIFY(
            !c.query_value(QStringLiteral("SELECT created_at FROM files")).toString().isEmpty());
        // The copy holds the layout as it was.
        DbConnection copy(db + QStringLiteral(".v0.bak"), 1000, false, false);
        QCOMPARE(db_schema_upgrade::missing_columns(copy, QStringLiteral("CREATE TABLE files "
                                                                         "(extra_tags TEXT)")),
                 QStringList{QStringLiteral("files.extra_tags")});
        // A scan now stores its files.
        QVERIFY(c.execute(QStringLiteral("UPDATE files SET extra_tags = '{\"a\": \"b\"}'")) == 1);
    }

    // A database from before per-song adjustments and per-entry tempo: its entries keep
    // playing at their songs' own tempo, and both can be stored at once.
    void layout_before_adjustments_gets_them()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("local.db"));
        init_db(db);
        {
            DbConnection c(db, 1000, false, false);
            c.execute_script(
                QStringLiteral("DROP TABLE song_adjustments;"
                               "ALTER TABLE playlist_songs DROP COLUMN entry_tempo;"
                               "INSERT INTO songs (id, title) VALUES ('s1', 'T');"
                               "INSERT INTO playlists (id, name) VALUES ('p1', 'P');"
                               "INSERT INTO playlist_songs (id, playlist_id, song_id, position) "
                               "VALUES ('e1', 'p1', 's1', 1);"
                               "PRAGMA user_version = 2;"));
        }

        init_db(db);

        DbConnection c(db, 1000, false, false);
        QCOMPARE(c.query_value(QStringLiteral("PRAGMA user_version")).toInt(),
                 db_schema_upgrade::SCHEMA_VERSION);
        QVERIFY(QFile::exists(db + QStringLiteral(".v2.bak")));
        QVERIFY(c.query_value(QStringLiteral("SELECT entry_tempo IS NULL FROM playlist_songs"))
                    .toBool());
        c.execute(QStringLiteral("UPDATE playlist_songs SET entry_tempo = 0.85"));
        c.execute(
            QStringLiteral("INSERT INTO song_adjustments (song_id, tempo) VALUES ('s1', 0.9)"));
        QCOMPARE(c.query_value(QStringLiteral("SELECT tempo FROM song_adjustments")).toDouble(),
                 0.9);
    }

    // A copy cut off half-way (here: the file size limit, as a full disk or a kill would)
    // never lies under the copy's name, where it would open as an empty or broken library;
    // the next upgrade writes it whole.
    void a_copy_cut_off_is_not_left_under_the_copy_name()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("local.db"));
        init_db(db);
        {
            DbConnection c(db, 1000, false, false);
            QString script;
            for (int i = 0; i < 400; ++i) {
                script += QStringLiteral("INSERT INTO songs (id, title) VALUES ('s%1', '%2');")
                              .arg(i)
                              .arg(QString(1000, QLatin1Char('a')));
            }
            c.execute_script(script);
        }
        const QString copy = db + QStringLiteral(".v0.bak");
        {
            DbConnection c(db, 1000, false, false);
            rlimit old_limit{};
            QVERIFY(::getrlimit(RLIMIT_FSIZE, &old_limit) == 0);
            rlimit low = old_limit;
            low.rlim_cur = 64 * 1024;
            const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
            QVERIFY(::setrlimit(RLIMIT_FSIZE, &low) == 0);
            bool failed = false;
            try {
                db_schema_upgrade::keep_copy(c, db, 0);
            } catch (const DbError &) {
                failed = true;
            }
            QVERIFY(::setrlimit(RLIMIT_FSIZE, &old_limit) == 0);
            std::signal(SIGXFSZ, old_handler);
            QVERIFY(failed);
        }
        QVERIFY(!QFile::exists(copy));
        // What the next start does: a piece left by a killed attempt is no obstacle either.
        QFile piece(copy + QStringLiteral(".part"));
        QVERIFY(piece.open(QIODevice::WriteOnly));
        piece.write("SQLite format 3");
        piece.close();
        {
            DbConnection c(db, 1000, false, false);
            QCOMPARE(db_schema_upgrade::keep_copy(c, db, 0), copy);
        }
        QVERIFY(!QFile::exists(copy + QStringLiteral(".part")));
        DbConnection kept(copy, 1000, false, false);
        QCOMPARE(kept.query_value(QStringLiteral("SELECT count(*) FROM songs")).toInt(), 400);
    }

    // A database of the layout before the loudness table gets it, and the rows it refers to
    // stay.
    void layout_before_loudness_gets_it()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("local.db"));
        init_db(db);
        {
            DbConnection c(db, 1000, false, false);
            c.execute_script(QStringLiteral("DROP TABLE song_loudness;"
                                            "INSERT INTO songs (id, title) VALUES ('s1', 'T');"
                                            "PRAGMA user_version = 3;"));
        }

        init_db(db);

        DbConnection c(db, 1000, false, false);
        QCOMPARE(c.query_value(QStringLiteral("PRAGMA user_version")).toInt(),
                 db_schema_upgrade::SCHEMA_VERSION);
        QCOMPARE(c.execute(QStringLiteral("INSERT INTO song_loudness (song_id, lufs, peak) "
                                          "VALUES ('s1', -9.5, 0.8)")),
                 1);
        QCOMPARE(c.query_value(QStringLiteral("SELECT title FROM songs")).toString(),
                 QStringLiteral("T"));
    }

    // Dances stored before the search key existed are found by it after the next start.
    void older_dances_get_their_search_key()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("local.db"));
        init_db(db);
        {
            DbConnection c(db, 1000, false, false);
            c.execute_script(QStringLiteral("DROP INDEX idx_dances_name_key;"
                                            "ALTER TABLE dances DROP COLUMN name_key;"
                                            "INSERT INTO dances (name) VALUES ('Åben Vals');"
                                            "PRAGMA user_version = 0;"));
        }

        init_db(db);

        QCOMPARE(get_dance_suggestions(QStringLiteral("å"), 5, db).size(), 1);
        QCOMPARE(get_dance_suggestions(QStringLiteral("ÅBEN"), 5, db).size(), 1);
    }

    void newer_layout_is_refused_and_untouched()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("local.db"));
        init_db(db);
        {
            DbConnection c(db, 1000, false, false);
            c.execute_script(
                QStringLiteral("PRAGMA user_version = 99; PRAGMA journal_mode=DELETE"));
        }
        const QByteArray before = bytes_of(db);
        try {
            init_db(db);
            QFAIL("a newer layout was accepted");
        } catch (const DbError &error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains(QStringLiteral("nyere version")),
                     error.what());
        }
        QCOMPARE(bytes_of(db), before);
    }
};

QTEST_GUILESS_MAIN(TestDbUpgrade)
#include "test_db_upgrade.moc"
