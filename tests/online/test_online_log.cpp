// The log after the online flows fail the ways a hostile or careless server makes them fail
// (redirects elsewhere, error pages that echo the request, huge error bodies, look-ups whose
// address carries the key): no password, token or key in app.log, no line beyond the cap, and
// the older log still there after a huge error.
#include "core/app_logger.h"
#include "online/acoustid.h"
#include "online/server_api.h"
#include "online/sync_fixture.h"
#include "support/stand_in_service.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtTest>

#include <memory>

using namespace sync_fixture;

namespace {

const QString PASSWORD = QStringLiteral("s3cret & +more");
const QString KEY = QStringLiteral("Kx9Qw2Lm7Z");

// A blocking call on a worker thread while this thread keeps serving the stand-ins.
template <typename Work> void on_worker(Work work)
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(work)));
    thread->start();
    if (!QTest::qWaitFor([&] { return thread->isFinished(); }, 60000))
        qFatal("a call on the worker thread did not end");
}

}  // namespace

class TestOnlineLog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QVERIFY(setup_logging(_dir.path()));
        qputenv("QUAVERA_ACOUSTID_NO_PAUSE", "1");
    }

    void failing_flows_leave_no_credential_in_the_log()
    {
        StandInService service;
        StandInService elsewhere;
        const QString token = service.add_account(QStringLiteral("anna"), PASSWORD);
        QTemporaryDir dir;
        const QString db = new_db(dir);
        add_song(db, QStringLiteral("s1"), QStringLiteral("One"), QStringLiteral("A"));
        SyncManager manager(service.url(), token, db);

        // An error page that repeats the request, bearer header included.
        service.echo_path(QStringLiteral("/sync/push"), 500);
        QVERIFY(!run(manager, false).error.isEmpty());
        // A pull sent to another server.
        service.echo_path({}, 0);
        service.redirect_path(QStringLiteral("/sync/pull"), 302,
                              elsewhere.url() + QStringLiteral("sync/pull"));
        QVERIFY(!run(manager, true).error.isEmpty());
        QCOMPARE(elsewhere.received().size(), 0);
        // A 6 MB error body.
        service.redirect_path({}, 0, {});
        service.answer_with_status(500, QString(6 * 1024 * 1024, QLatin1Char('x')) + token);
        const Outcome huge = run(manager, false);
        QVERIFY(huge.error.size() < 1000);
        service.answer_normally();

        // The look-up's address carries the key; an echoing error page repeats it.
        qputenv("QUAVERA_ACOUSTID_URL", service.url().toUtf8());
        service.echo_path(QStringLiteral("/v2/lookup"), 400);
        on_worker([] { QVERIFY(!lookup_acoustid(QStringLiteral("AQAA"), 180, KEY)); });
        // The login's form body, echoed.
        service.echo_path(QStringLiteral("/auth/login"), 500);
        on_worker([&service] {
            try {
                ServerApi(service.url()).login(QStringLiteral("anna"), PASSWORD);
            } catch (const ApiError &error) {
                qCWarning(lcServerApi, "Login fejlede: %s %s", qUtf8Printable(error.message()),
                          error.body().constData());
            }
        });

        QFile log(log_file_path());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QVERIFY2(text.contains(QLatin1String("AcoustID API fejl 400")), qPrintable(text));
        for (const QString &secret :
             {PASSWORD, QString::fromLatin1(QUrl::toPercentEncoding(PASSWORD)), token, KEY})
            QVERIFY2(!text.contains(secret), qPrintable(secret + QStringLiteral(" in:\n") + text));
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString &line : lines)
            QVERIFY2(line.size() < MAX_LOG_MESSAGE_CHARS + 200, qPrintable(line.left(200)));
    }

    // A message that would slip past the callers is still hidden and cut by the log itself.
    void the_log_hides_credentials_in_any_record_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("secret");
        QTest::newRow("query parameter")
            << QStringLiteral("GET /v2/lookup?client=Kx9Qw2Lm7Z&meta=recordings: timed out") << KEY;
        QTest::newRow("form body") << QStringLiteral("body username=anna&password=hemmelig%21")
                                   << QStringLiteral("hemmelig");
        QTest::newRow("bearer header")
            << QStringLiteral("authorization: Bearer token-anna-17\nx: y")
            << QStringLiteral("token-anna-17");
        QTest::newRow("JSON member") << QStringLiteral("{\"access_token\": \"abc.def\", \"a\": 1}")
                                     << QStringLiteral("abc.def");
        QTest::newRow("settings key")
            << QStringLiteral("playback/acoustid_api_key=Kx9Qw2Lm7Z") << KEY;
    }
    void the_log_hides_credentials_in_any_record()
    {
        QFETCH(QString, message);
        QFETCH(QString, secret);
        const QString logged = log_safe_message(message);
        QVERIFY2(!logged.contains(secret), qPrintable(logged));
        QVERIFY2(logged.contains(QLatin1String("***")), qPrintable(logged));
    }

    void a_huge_record_is_cut()
    {
        const QString logged = log_safe_message(QString(6 * 1024 * 1024, QLatin1Char('x')));
        QCOMPARE(logged.size(), MAX_LOG_MESSAGE_CHARS + 1);
        QVERIFY(logged.endsWith(QChar(0x2026)));
    }

private:
    QTemporaryDir _dir;
};

QTEST_GUILESS_MAIN(TestOnlineLog)
#include "test_online_log.moc"
