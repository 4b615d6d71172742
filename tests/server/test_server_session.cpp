// The player's online session against the real service when the service stops taking its
// token (the account's devices were signed out): the session signs in again once and the
// synchronisation goes on; when that sign-in fails too, the failure is told once.
#include "local/db/local_db.h"
#include "online/online_session.h"
#include "online/sync_fixture.h"
#include "support/real_service.h"

#include <QSignalSpy>
#include <QtTest>

using fixtures::RealService;

namespace {

int admin(const RealService &service, const QStringList &args, const QByteArray &input = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUAVERA_SERVER_CONFIG", "/dev/null");
    process.setProcessEnvironment(environment);
    process.start(fixtures::server_program(),
                  QStringList{"admin"} + args + QStringList{"--data", service.data_dir()});
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    return process.exitCode();
}

}  // namespace

class TestServerSession : public QObject {
    Q_OBJECT

private slots:
    void signs_in_again_once_after_a_refused_token()
    {
        RealService service(fixtures::server_program());
        QVERIFY(service.started());
        QVERIFY(!service.add_account("anna", "password-anna", "anna@example.org").isEmpty());
        QTemporaryDir dir;
        const QString db = sync_fixture::new_db(dir);
        sync_fixture::add_song(db, "s1", "Song", "Artist");
        SettingsValues settings;
        settings.server_url = service.url();
        settings.username = "anna";
        settings.password = "password-anna";
        OnlineSession session(settings, db);
        QSignalSpy synced(&session, &OnlineSession::sync_finished);
        session.go_online();
        QTRY_COMPARE_WITH_TIMEOUT(synced.size(), 1, 30000);
        QVERIFY(synced.last().at(0).toBool());
        const QString first_token = session.credentials().token;

        // Every device of the account is signed out on the service.
        QCOMPARE(admin(service, {"revoke-tokens", "anna"}), 0);
        session.manual_sync();
        QTRY_COMPARE_WITH_TIMEOUT(synced.size(), 2, 30000);
        QVERIFY(synced.last().at(0).toBool());
        QVERIFY(session.is_online());
        QVERIFY(session.credentials().token != first_token);

        // Signed out and the password changed: the one new sign-in fails, and the sync's
        // failure is told once.
        QCOMPARE(admin(service, {"reset-password", "anna"}, "a new password\n"), 0);
        session.manual_sync();
        QTRY_COMPARE_WITH_TIMEOUT(synced.size(), 3, 30000);
        QVERIFY(!synced.last().at(0).toBool());
        QTest::qWait(1000);
        QCOMPARE(synced.size(), 3);
        // The test's own sign-in, the session's, and one more after each refusal.
        QCOMPARE(service.log().count("POST /auth/login"), 4);
    }
};

QTEST_GUILESS_MAIN(TestServerSession)
#include "test_server_session.moc"
