// quavera-cli sync as a script runs it against the stand-in service: one push-and-pull with
// the counts on standard output, the password from the environment or the credential store
// (the test's own throw-away keyring) and never from the command line, never unencrypted to
// another machine unless allowed, and a failure said on standard error with exit 1. It
// refuses while the player runs on the same database.
#include "core/credential_store.h"
#include "core/instance_lock.h"
#include "online/sync_fixture.h"
#include "support/cli_runner.h"
#include "support/stand_in_service.h"
#include "support/throw_away_keyring.h"

#include <QtTest>

using namespace sync_fixture;

namespace {

const QString LOOPBACK = QStringLiteral("127.0.0.1");

using fixtures::CliRun;

// The service answers on this thread, so the wait must keep its event loop going.
CliRun cli(const QStringList &args, const QString &password)
{
    fixtures::CliOptions options;
    options.environment.remove(QStringLiteral("QUAVERA_PASSWORD"));
    if (!password.isNull())
        options.environment.insert(QStringLiteral("QUAVERA_PASSWORD"), password);
    return fixtures::run_cli(QStringList{QStringLiteral("sync")} + args, options);
}

}  // namespace

class TestCliSync : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!_keyring.start())
            qWarning("no throw-away keyring: %s", qPrintable(_keyring.error()));
        _have_keyring = _keyring.error().isEmpty();
    }

    void sync_data()
    {
        QTest::addColumn<QStringList>("options");  // besides --server and --db
        QTest::addColumn<QString>("password");     // null: QUAVERA_PASSWORD unset
        QTest::addColumn<bool>("keyring");         // the player saved the password
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("err");   // a part of standard error
        QTest::addColumn<QString>("host");  // where the server address points
        QTest::addColumn<bool>("player_running");
        const QStringList anna{QStringLiteral("--user"), QStringLiteral("anna")};
        // Linux connects 0.0.0.0 to this machine, but by its address it is another one.
        const QString other_machine = QStringLiteral("0.0.0.0");
        QTest::newRow("password from the environment")
            << anna << QStringLiteral("pw") << false << 0 << QString() << LOOPBACK << false;
        QTest::newRow("password from the credential store")
            << anna << QString() << true << 0 << QString() << LOOPBACK << false;
        QTest::newRow("wrong password")
            << anna << QStringLiteral("nope") << false << 1
            << QStringLiteral("Incorrect username or password") << LOOPBACK << false;
        QTest::newRow("no password anywhere")
            << anna << QString() << false << 1 << QStringLiteral("QUAVERA_PASSWORD") << LOOPBACK
            << false;
        QTest::newRow("password on the command line")
            << (anna + QStringList{QStringLiteral("--password"), QStringLiteral("pw")}) << QString()
            << false << 2 << QStringLiteral("usage") << LOOPBACK << false;
        QTest::newRow("no user") << QStringList() << QStringLiteral("pw") << false << 2
                                 << QStringLiteral("usage") << LOOPBACK << false;
        QTest::newRow("plain http to another machine")
            << anna << QStringLiteral("pw") << false << 1 << QStringLiteral("--allow-http")
            << other_machine << false;
        QTest::newRow("plain http to another machine, allowed")
            << (anna + QStringList{QStringLiteral("--allow-http")}) << QStringLiteral("pw") << false
            << 0 << QString() << other_machine << false;
        // The sync re-keys songs; the running player's next autosave would write the old ids.
        QTest::newRow("player running")
            << anna << QStringLiteral("pw") << false << 1
            << QStringLiteral("the player is running on this database (process %1)")
                   .arg(QCoreApplication::applicationPid())
            << LOOPBACK << true;
    }
    void sync()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, password);
        QFETCH(bool, keyring);
        QFETCH(int, code);
        QFETCH(QString, err);
        QFETCH(QString, host);
        QFETCH(bool, player_running);
        if (!_have_keyring && (keyring || password.isNull()))
            QSKIP("no throw-away keyring on this machine");
        StandInService service;
        service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        QTemporaryDir dir;
        const QString db = new_db(dir);
        add_song(db, QStringLiteral("s1"), QStringLiteral("One"), QStringLiteral("A"));
        add_playlist(db, QStringLiteral("P"), QStringLiteral("Fredag"));
        add_entry(db, QStringLiteral("P"), QStringLiteral("s1"), 1);
        if (keyring)
            QVERIFY(
                credential_store::write_password(QStringLiteral("anna"), QStringLiteral("pw")).ok);
        else
            credential_store::delete_password(QStringLiteral("anna"));
        // This test stands in for the player: it holds the lock the player holds.
        InstanceLock player(db);
        if (player_running)
            QVERIFY(player.try_lock());

        const CliRun run = cli(QStringList{QStringLiteral("--server"),
                                           QString(service.url()).replace(LOOPBACK, host),
                                           QStringLiteral("--db"), db} +
                                   options,
                               password);
        QVERIFY2(run.code == code, qPrintable(run.err));
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
        if (code != 0) {
            QCOMPARE(run.out, QString());
            QVERIFY(service.pushes().isEmpty());
            return;
        }
        QCOMPARE(run.out, QStringLiteral("songs_pushed 1\nplaylists_pushed 1\ndeleted_pushed 0\n"
                                         "songs_synced 1\nsongs_rekeyed 1\nserver_playlists 1\n"
                                         "lists_not_updated 0\nlists_kept_local 0\n"));
        QCOMPARE(value(db, QStringLiteral("SELECT song_id FROM playlist_songs")).toString(),
                 QStringLiteral("srv-s1"));
    }

    // An address the strict parser refuses cannot be judged encrypted or not: it is refused
    // before anything is sent, --allow-http or not.
    void unusable_address_data()
    {
        QTest::addColumn<QString>("address");  // {port}: the service's port
        QTest::addColumn<bool>("allow_http");
        QTest::newRow("bad percent-encoding") << "http://0.0.0.0:{port}/%zz" << false;
        QTest::newRow("bad percent-encoding, http allowed") << "http://0.0.0.0:{port}/%zz" << true;
        QTest::newRow("space before the scheme") << " http://0.0.0.0:{port}" << false;
        QTest::newRow("no scheme") << "0.0.0.0:{port}" << false;
        QTest::newRow("another scheme") << "ftp://127.0.0.1:{port}" << false;
        QTest::newRow("no host") << "http:///api" << true;
    }

    void unusable_address()
    {
        QFETCH(QString, address);
        QFETCH(bool, allow_http);
        StandInService service;
        service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        QTemporaryDir dir;
        const QString db = new_db(dir);
        QStringList args{QStringLiteral("--server"),
                         address.replace(QStringLiteral("{port}"), QString::number(service.port())),
                         QStringLiteral("--user"),
                         QStringLiteral("anna"),
                         QStringLiteral("--db"),
                         db};
        if (allow_http)
            args << QStringLiteral("--allow-http");
        const CliRun run = cli(args, QStringLiteral("pw"));
        QVERIFY2(run.code == 2, qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("not a usable server address")),
                 qPrintable(run.err));
        QCOMPARE(service.received().size(), 0);
    }

private:
    fixtures::ThrowAwayKeyring _keyring;
    bool _have_keyring = false;
};

QTEST_GUILESS_MAIN(TestCliSync)
#include "test_cli_sync.moc"
