// The background start-up without a window: the database is made ready, the library read,
// the scan, fingerprinting and automatic login started when their time has come.
#include "core/credential_store.h"
#include "event/startup_sequence.h"
#include "local/db/local_db.h"
#include "support/library_db.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Short delays, so a test does not wait for the real seconds.
StartupSequence::Delays quick()
{
    // The fixed waits in the tests below are set against these values: 60, 80 and 100 ms all
    // outlast the longest delay, 40 ms. Raising a delay here means raising those waits too, or the
    // checks that nothing happened would pass before the step was due.
    StartupSequence::Delays delays;
    delays.db_init_ms = 0;
    delays.auto_login_ms = 20;
    delays.scan_ms = 30;
    delays.fingerprint_ms = 40;
    return delays;
}

}  // namespace

class TestStartupSequence : public QObject {
    Q_OBJECT
private slots:
    // Default settings with a filled database: the library is read, the scan runs and
    // fingerprinting stays quiet.
    void database_library_and_scan()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("local.db"));
        QList<SongRecord> songs = fixtures::make_library(3);
        fixtures::store_library(db, songs);
        // The folder stays empty, so the scan counts 0 files although three songs are already
        // stored in the database.
        QDir(dir.path()).mkdir(QStringLiteral("music"));
        add_library(dir.filePath(QStringLiteral("music")), db);

        StartupSequence startup(SettingsValues(), db, quick());
        // The spies are connected before start(), because a signal sent before its spy exists is
        // not counted.
        QSignalSpy ready(&startup, &StartupSequence::db_ready);
        QSignalSpy library(&startup, &StartupSequence::library_loaded);
        QSignalSpy status(&startup, &StartupSequence::status_message);
        QSignalSpy scanned(&startup, &StartupSequence::scan_finished);
        QSignalSpy fingerprinting(&startup, &StartupSequence::fingerprinting_due);
        startup.start();

        QTRY_COMPARE(ready.size(), 1);
        QVERIFY(startup.is_db_ready());
        QTRY_COMPARE(library.size(), 1);
        QCOMPARE(library.at(0).at(0).value<QList<SongRecord>>().size(), 3);
        QTRY_COMPARE(scanned.size(), 1);
        // Both messages are read without waiting, so they must have been sent by the time
        // scan_finished is counted.
        QCOMPARE(status.at(0).at(0).toString(),
                 QStringLiteral("Scanner biblioteker i baggrunden..."));
        QCOMPARE(status.at(1).at(0).toString(), QStringLiteral("Scanning færdig — 0 filer"));
        // Waiting for a count of 0 would succeed at once, so the test lets the 40 ms fingerprint
        // delay run out first.
        QTest::qWait(60);
        QCOMPARE(fingerprinting.size(), 0);  // switched off in the settings
    }

    // A scan that stored or marked something reads the library again; one that found
    // everything as it was leaves it alone.
    void scan_that_changed_the_library_reloads_it()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("local.db"));
        const QString music = dir.filePath(QStringLiteral("music"));
        QDir(dir.path()).mkdir(QStringLiteral("music"));
        // The tables have to exist before add_library can store the folder.
        init_db(db);
        add_library(music, db);
        StartupSequence::Delays delays = quick();
        // A timed scan would add to the counts of scanned and library that the steps below rely
        // on.
        delays.scan_ms = 60 * 60 * 1000;  // each scan below is started by hand
        StartupSequence startup(SettingsValues(), db, delays);
        QSignalSpy library(&startup, &StartupSequence::library_loaded);
        QSignalSpy scanned(&startup, &StartupSequence::scan_finished);
        startup.start();
        QTRY_COMPARE(library.size(), 1);

        // Runs one scan to its end. The lambda has to return void, since the QTRY macro leaves it
        // with a bare return when the check fails.
        const auto scan = [&] {
            // Taken before the scan starts, so the wait is for exactly one more signal: from 0 to
            // 1 the first time, from 1 to 2 the next.
            const qsizetype before = scanned.size();
            startup.start_background_scan();
            QTRY_COMPARE_WITH_TIMEOUT(scanned.size(), before + 1, 10000);
            // A read it asked for would have been started before scan_finished arrived.
            QTest::qWait(200);
        };
        // The songs from the newest read. At least one library_loaded must have arrived, which the
        // wait for the first read above makes sure of.
        const auto last_library = [&] {
            return library.constLast().at(0).value<QList<SongRecord>>();
        };

        QFile song(music + QStringLiteral("/Nyt nummer.mp3"));
        QVERIFY(song.open(QIODevice::WriteOnly));
        song.write("not audio, still listed under its name");
        // Closing writes the buffered text to disk before the scan looks at the folder.
        song.close();
        scan();
        // The count of reads goes 1 after the start, 2 after the new file, still 2 after a scan
        // without changes, and 3 after the removal.
        QTRY_COMPARE(library.size(), 2);
        QCOMPARE(last_library().size(), 1);
        QCOMPARE(last_library().at(0).title, QStringLiteral("Nyt nummer"));

        scan();
        // No further wait is needed, since scan() has already left 200 ms for a read to arrive.
        QCOMPARE(library.size(), 2);

        QVERIFY(song.remove());
        scan();
        QTRY_COMPARE(library.size(), 3);
        // Either outcome is accepted: the song is gone from the list, or it is still there and
        // marked missing. The empty case is tested first, so at(0) is never reached on an empty
        // list.
        QVERIFY(last_library().isEmpty() || last_library().at(0).file_missing);
    }

    void failed_database_starts_nothing()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // A folder cannot be made where a file stands.
        StartupSequence startup(SettingsValues(), dir.filePath(QStringLiteral("file/local.db")),
                                quick());
        QSignalSpy ready(&startup, &StartupSequence::db_ready);
        QSignalSpy failed(&startup, &StartupSequence::db_failed);
        QSignalSpy library(&startup, &StartupSequence::library_loaded);
        startup.start();
        QTRY_COMPARE(failed.size(), 1);
        // Time enough for the later delays of 20, 30 and 40 ms to run out, so a step that went on
        // despite the failure would show.
        QTest::qWait(60);
        QCOMPARE(ready.size(), 0);
        QCOMPARE(library.size(), 0);
    }

    // A database that is not one says why, and a try once the cause is gone succeeds.
    void failed_database_gives_the_reason_and_can_be_retried()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("local.db"));
        QFile damaged(db);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // The file must have wrong content rather than none: SQLite takes an empty file for a new
        // database, but refuses one whose header does not match.
        damaged.write(QByteArray(8192, '\x42'));
        damaged.close();
        StartupSequence startup(SettingsValues(), db, quick());
        QSignalSpy ready(&startup, &StartupSequence::db_ready);
        QSignalSpy failed(&startup, &StartupSequence::db_failed);
        startup.start();
        QTRY_COMPARE(failed.size(), 1);
        const QString reason = failed.at(0).at(0).toString();
        QVERIFY2(reason.contains(QStringLiteral("not a database")), qPrintable(reason));

        QVERIFY(QFile::remove(db));
        // The same object tries again on the same path, where no file stands now, so a new
        // database can be made.
        startup.retry_db_init();
        QTRY_COMPARE(ready.size(), 1);
        // Still the one failure from the first try; the retry added none.
        QCOMPARE(failed.size(), 1);
    }

    void fingerprinting_when_switched_on()
    {
        QTemporaryDir dir;
        SettingsValues settings;
        settings.acoustid_enabled = true;
        // No database is made beforehand here, so the start-up has to create it in the empty
        // folder.
        StartupSequence startup(settings, dir.filePath(QStringLiteral("local.db")), quick());
        QSignalSpy fingerprinting(&startup, &StartupSequence::fingerprinting_due);
        startup.start();
        QTRY_COMPARE(fingerprinting.size(), 1);
    }

    void password_comes_from_the_keyring()
    {
        // The settings below name the user but hold no password, so "pw" can only have come from
        // the credential store.
        QVERIFY(credential_store::write_password(QStringLiteral("dj"), QStringLiteral("pw")).ok);
        QTemporaryDir dir;
        SettingsValues settings;
        settings.username = QStringLiteral("dj");
        settings.auto_login = true;
        StartupSequence startup(settings, dir.filePath(QStringLiteral("local.db")), quick());
        QSignalSpy loaded(&startup, &StartupSequence::password_loaded);
        QSignalSpy due(&startup, &StartupSequence::auto_login_due);
        startup.start();
        QTRY_COMPARE(due.size(), 1);
        // Read without a wait once the login is due, so the password must be announced before
        // auto_login_due.
        QCOMPARE(loaded.at(0).at(0).toString(), QStringLiteral("pw"));
        QCOMPARE(startup.settings().password, QStringLiteral("pw"));
        // The stored password does not go away with the temporary folder, so it is deleted here.
        QVERIFY(credential_store::delete_password(QStringLiteral("dj")).ok);
    }

    void auto_login_data()
    {
        QTest::addColumn<bool>("auto_login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("password_after_ms");  // -1: known from the start
        QTest::addColumn<int>("logins");
        QTest::newRow("on, password stored") << true << "secret" << -1 << 1;
        // 80 ms is well past the 20 ms login delay, so the login has to wait for the password and
        // follow when it comes.
        QTest::newRow("on, password arrives late") << true << "secret" << 80 << 1;
        QTest::newRow("on, no password") << true << "" << -1 << 0;
        QTest::newRow("off") << false << "secret" << -1 << 0;
    }

    void auto_login()
    {
        QFETCH(bool, auto_login);
        QFETCH(QString, password);
        QFETCH(int, password_after_ms);
        QFETCH(int, logins);
        QTemporaryDir dir;
        SettingsValues settings;
        settings.auto_login = auto_login;
        // In the late row the settings start without the password; set_password delivers it
        // further down.
        if (password_after_ms < 0)
            settings.password = password;
        StartupSequence startup(settings, dir.filePath(QStringLiteral("local.db")), quick());
        QSignalSpy due(&startup, &StartupSequence::auto_login_due);
        startup.start();
        if (password_after_ms >= 0) {
            QTest::qWait(password_after_ms);
            // The login delay has run out by now, but without a password nothing may be due.
            QCOMPARE(due.size(), 0);
            startup.set_password(password);
        }
        QTest::qWait(100);
        // In the row with login switched off, this also shows that a password arriving later does
        // not start one.
        startup.set_password(password);  // a second answer never logs in twice
        QCOMPARE(due.size(), logins);
    }
};

// The start-up needs an event loop for its delays and signals but no window, so the tests run
// without a display.
QTEST_GUILESS_MAIN(TestStartupSequence)
#include "test_startup_sequence.moc"
