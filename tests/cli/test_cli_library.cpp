/*
 * Runs the library command as a process and checks its messages, its exit codes and what it leaves
 * in the database. One test works on a database named with --db, the other on the default one. The
 * helper cli joins standard output and standard error, so the checks do not tell which stream a
 * message came on.
 */
#include "support/audio_fixtures.h"

#include "local/db/local_db.h"
#include "support/cli_runner.h"

#include <QTemporaryDir>
#include <QtTest>

class TestCliLibrary : public QObject {
    Q_OBJECT

    static int cli(const QStringList &args, QString *output)
    {
        const fixtures::CliRun run = fixtures::run_cli(args);
        *output = run.out + run.err;
        return run.code;
    }

private slots:
    void add_list_remove_on_another_database()
    {
        QTemporaryDir dir;
        // The folder sub does not exist yet, so the first add has to create it.
        const QString db = dir.filePath(QStringLiteral("sub/other.db"));
        QString out;
        QCOMPARE(cli({"library", "add", "/music", "--db", db}, &out), 0);
        QVERIFY2(out.contains("Added: /music"), qPrintable(out));
        QCOMPARE(cli({"library", "add", "/music", "--db", db}, &out), 0);
        QVERIFY2(out.contains("Already registered: /music"), qPrintable(out));
        QCOMPARE(cli({"library", "add", "/music2", "--db", db}, &out), 0);
        // Gives each library one file. The names share the prefix /music, so the count of 1 on
        // removal shows that /music2/b.mp3 is left alone.
        get_db(db, [](DbConnection &c) {
            const QString song = find_or_create_song(c, "T", "A", "", 0, 0, "", "");
            upsert_file(c, song, "/music/a.mp3", "mp3", "", "{}");
            upsert_file(c, song, "/music2/b.mp3", "mp3", "", "{}");
        });

        QCOMPARE(cli({"library", "list", "--db", db}, &out), 0);
        QVERIFY2(out.contains("1\t/music\n") && out.contains("2\t/music2\n"), qPrintable(out));

        QCOMPARE(cli({"library", "remove", "/music", "--db", db}, &out), 0);
        QVERIFY2(out.contains("Removed: /music (1 files marked missing)"), qPrintable(out));
        // Adding twice succeeds, but removing what is no longer registered exits with 1.
        QCOMPARE(cli({"library", "remove", "/music", "--db", db}, &out), 1);
        QVERIFY2(out.contains("Not registered"), qPrintable(out));
        QCOMPARE(get_libraries(db).size(), 1);

        // The default database stays untouched.
        QVERIFY(!QFile::exists(DB_PATH()));
    }

    // Must stay after the test above, which requires that DB_PATH() does not exist: merely listing
    // creates it here, and Qt Test runs the slots in order of declaration.
    void default_database_and_usage()
    {
        QString out;
        QCOMPARE(cli({"library", "list"}, &out), 0);
        QVERIFY2(out.contains("No library folders"), qPrintable(out));
        QVERIFY(QFile::exists(DB_PATH()));
        QCOMPARE(cli({"library", "add"}, &out), 2);
        QCOMPARE(cli({"library", "frob", "x"}, &out), 2);
    }
};

QTEST_GUILESS_MAIN(TestCliLibrary)
#include "test_cli_library.moc"
