// Sign-up, log-in and the service's refusals on the real service: what a sign-up accepts,
// how a log-in answers, the limits on attempts, the HTTP framing it refuses and the bodies
// it will not read, and that no password or token is stored or logged in clear.
#include "local/db/local_db.h"
#include "support/real_service.h"

#include <QtTest>

using fixtures::RawAnswer;
using fixtures::RealService;

namespace {

QJsonObject signup(const QString &username, const QString &email, const QString &password)
{
    return QJsonObject{{QStringLiteral("username"), username},
                       {QStringLiteral("email"), email},
                       {QStringLiteral("full_name"), QStringLiteral("Anna Dancer")},
                       {QStringLiteral("password"), password}};
}

QByteArray form(const QString &username, const QString &password)
{
    return "username=" + QUrl::toPercentEncoding(username) +
           "&password=" + QUrl::toPercentEncoding(password);
}

const QByteArray FORM = "application/x-www-form-urlencoded";

}  // namespace

class TestServerAccounts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        _service =
            std::make_unique<RealService>(fixtures::server_program(), QMap<QString, QString>{},
                                          _data.path() + QStringLiteral("/data"));
        QVERIFY2(_service->started(), qPrintable(_service->error()));
        QCOMPARE(_service
                     ->call_json("POST", QStringLiteral("/auth/register"), {},
                                 signup("anna", "Anna@Example.org", "pass+word&1"))
                     .status,
                 201);
    }

    void signup_checks_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::newRow("fine") << "bo.b-2_"
                              << "bo@example.org"
                              << "longenough" << 201;
        QTest::newRow("name taken, other case") << "ANNA"
                                                << "a2@example.org"
                                                << "longenough" << 409;
        QTest::newRow("address taken, other case") << "anna2"
                                                   << "anna@EXAMPLE.org"
                                                   << "longenough" << 409;
        QTest::newRow("name too short") << "ab"
                                        << "ab@example.org"
                                        << "longenough" << 422;
        QTest::newRow("name with a space") << "a b c"
                                           << "abc@example.org"
                                           << "longenough" << 422;
        QTest::newRow("name too long") << QString(33, QLatin1Char('x')) << "x@example.org"
                                       << "longenough" << 422;
        QTest::newRow("no @") << "carl"
                              << "carl.example.org"
                              << "longenough" << 422;
        QTest::newRow("password too short") << "carl"
                                            << "carl@example.org"
                                            << "1234567" << 422;
        QTest::newRow("password is the name") << "carlcarl"
                                              << "carl@example.org"
                                              << "CarlCarl" << 422;
        QTest::newRow("non-ASCII password of 8 characters") << "dora"
                                                            << "dora@example.org"
                                                            << "æøåæøåæø" << 201;
    }
    void signup_checks()
    {
        QFETCH(QString, username);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, status);
        const RawAnswer answer = _service->call_json("POST", QStringLiteral("/auth/register"), {},
                                                     signup(username, email, password));
        QCOMPARE(answer.status, status);
        // The player shows `detail` for every refusal.
        if (status != 201)
            QVERIFY(!answer.object().value(QLatin1String("detail")).toString().isEmpty());
    }

    void login_answers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::newRow("user name") << "anna"
                                   << "pass+word&1" << 200;
        QTest::newRow("user name in other case") << "Anna"
                                                 << "pass+word&1" << 200;
        QTest::newRow("e-mail address") << "anna@example.org"
                                        << "pass+word&1" << 200;
        QTest::newRow("wrong password") << "anna"
                                        << "pass word&1" << 401;
        QTest::newRow("unknown user") << "nobody"
                                      << "pass+word&1" << 401;
        QTest::newRow("empty") << ""
                               << "" << 401;
    }
    void login_answers()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(int, status);
        const RawAnswer answer =
            _service->call("POST", QStringLiteral("/auth/login"), {}, form(name, password), FORM);
        QCOMPARE(answer.status, status);
        if (status == 401) {
            // The player shows the status line's reason phrase.
            QCOMPARE(answer.reason, QByteArray("Unauthorized"));
            return;
        }
        const QString token = answer.object().value(QLatin1String("access_token")).toString();
        QVERIFY(token.size() >= 40);
        QCOMPARE(_service->call("GET", QStringLiteral("/sync/pull"), token).status, 200);
    }

    void nothing_secret_in_clear()
    {
        const QString token =
            _service->login(QStringLiteral("anna"), QStringLiteral("pass+word&1"));
        QVERIFY(!token.isEmpty());
        QFile database(_service->database());
        QVERIFY(database.open(QIODevice::ReadOnly));
        QByteArray stored = database.readAll();
        QFile wal(_service->database() + QStringLiteral("-wal"));
        if (wal.open(QIODevice::ReadOnly))
            stored += wal.readAll();
        QVERIFY(!stored.contains("pass+word&1"));
        QVERIFY(!stored.contains(token.toLatin1()));
        QVERIFY(stored.contains("$argon2id$"));
        _service->stop();
        const QByteArray log = _service->log();
        QVERIFY(log.contains("POST /auth/login 200"));
        QVERIFY(!log.contains("pass+word"));
        QVERIFY(!log.contains(token.toLatin1()));
        QVERIFY(!log.contains("anna@example.org"));
        _service = std::make_unique<RealService>(fixtures::server_program(),
                                                 QMap<QString, QString>{}, _service->data_dir());
        QVERIFY(_service->started());
        // A restart keeps the accounts and the tokens.
        QCOMPARE(_service->call("GET", QStringLiteral("/sync/pull"), token).status, 200);
    }

    void attempts_are_limited()
    {
        RealService service(fixtures::server_program(),
                            {{QStringLiteral("LOGIN_PER_MINUTE"), QStringLiteral("10")},
                             {QStringLiteral("SIGNUP_PER_HOUR"), QStringLiteral("5")}});
        QVERIFY2(service.started(), qPrintable(service.error()));
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(service
                         .call_json("POST", QStringLiteral("/auth/register"), {},
                                    signup(QStringLiteral("user%1").arg(i),
                                           QStringLiteral("u%1@example.org").arg(i),
                                           QStringLiteral("longenough")))
                         .status,
                     201);
        }
        const RawAnswer sixth = service.call_json("POST", QStringLiteral("/auth/register"), {},
                                                  signup("user9", "u9@example.org", "longenough"));
        QCOMPARE(sixth.status, 429);
        QVERIFY(sixth.headers.contains("retry-after"));
        for (int i = 0; i < 10; ++i)
            QCOMPARE(service
                         .call("POST", QStringLiteral("/auth/login"), {},
                               form("user0", "wrong-password"), FORM)
                         .status,
                     401);
        // The eleventh attempt within the minute is refused before the password is looked at.
        const RawAnswer limited = service.call("POST", QStringLiteral("/auth/login"), {},
                                               form("user0", "longenough"), FORM);
        QCOMPARE(limited.status, 429);
        QVERIFY(limited.headers.contains("retry-after"));
    }

    void failures_lock_the_account()
    {
        RealService service(fixtures::server_program());
        QVERIFY(!service.add_account("carl", "right-password", "carl@example.org").isEmpty());
        QVERIFY(!service.add_account("dora", "right-password", "dora@example.org").isEmpty());
        for (int i = 0; i < 10; ++i)
            QCOMPARE(service
                         .call("POST", QStringLiteral("/auth/login"), {},
                               form("carl", "wrong-password"), FORM)
                         .status,
                     401);
        QCOMPARE(service
                     .call("POST", QStringLiteral("/auth/login"), {},
                           form("carl", "right-password"), FORM)
                     .status,
                 429);
        // Another account is not touched by it.
        QVERIFY(!service.login("dora", "right-password").isEmpty());
    }

    void registration_closed()
    {
        RealService service(fixtures::server_program(),
                            {{QStringLiteral("REGISTRATION"), QStringLiteral("closed")}});
        QVERIFY(service.started());
        const RawAnswer answer =
            service.call_json("POST", QStringLiteral("/auth/register"), {},
                              signup("erik", "erik@example.org", "longenough"));
        QCOMPARE(answer.status, 403);
        QVERIFY(!answer.object().value(QLatin1String("detail")).toString().isEmpty());
    }

    void admin_commands()
    {
        QTemporaryDir dir;
        const QString data = dir.path() + QStringLiteral("/data");
        const auto admin = [&](const QStringList &args, const QByteArray &input = {}) {
            QProcess process;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("QUAVERA_SERVER_CONFIG"),
                               QStringLiteral("/dev/null"));
            process.setProcessEnvironment(environment);
            process.start(fixtures::server_program(),
                          QStringList{QStringLiteral("admin")} + args +
                              QStringList{QStringLiteral("--data"), data});
            process.write(input);
            process.closeWriteChannel();
            process.waitForFinished(30000);
            return QPair<int, QString>(process.exitCode(),
                                       QString::fromUtf8(process.readAllStandardOutput()));
        };
        QCOMPARE(
            admin({"create-user", "frida", "--email", "frida@example.org"}, "a long password\n")
                .first,
            0);
        QCOMPARE(
            admin({"create-user", "frida", "--email", "f2@example.org"}, "a long password\n").first,
            1);
        QVERIFY(admin({"list-users"}).second.contains("frida\tfrida@example.org\tactive"));
        QCOMPARE(admin({"check"}).first, 0);
        const QString backup = dir.path() + QStringLiteral("/backup.db");
        QCOMPARE(admin({"backup", "--out", backup}).first, 0);
        QVERIFY(QFileInfo(backup).size() > 0);

        RealService service(fixtures::server_program(), {}, data);
        QVERIFY(service.started());
        const QString token = service.login("frida", "a long password");
        QVERIFY(!token.isEmpty());
        QCOMPARE(admin({"reset-password", "frida"}, "another password\n").first, 0);
        // A new password signs every device out.
        QCOMPARE(service.call("GET", QStringLiteral("/sync/pull"), token).status, 401);
        QVERIFY(service.login("frida", "a long password").isEmpty());
        const QString second = service.login("frida", "another password");
        QVERIFY(!second.isEmpty());
        QCOMPARE(admin({"disable", "frida"}).first, 0);
        QCOMPARE(service.call("GET", QStringLiteral("/sync/pull"), second).status, 401);
        QVERIFY(service.login("frida", "another password").isEmpty());
    }

    void http_framing_refused_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("Content-Length with Transfer-Encoding")
            << QByteArray("POST /auth/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                          "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "0\r\n\r\n")
            << 400;
        QTest::newRow("encoded NUL in the path")
            << QByteArray("GET /sharing/playlists/a%00b HTTP/1.1\r\nHost: x\r\n"
                          "Connection: close\r\n\r\n")
            << 400;
        QTest::newRow("unknown path")
            << QByteArray("GET /admin HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n") << 404;
        QTest::newRow("wrong method")
            << QByteArray("DELETE /sync/pull HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            << 405;
        QTest::newRow("a body over the route's limit")
            << QByteArray("POST /auth/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                          "Content-Length: 100000\r\n\r\n")
            << 413;
    }
    void http_framing_refused()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QCOMPARE(fixtures::raw_exchange(_service->port(), request).status, status);
    }

    void huge_body_not_read()
    {
        // 200 MB announced, none sent: the answer comes at once, before any of it is read.
        const RawAnswer answer = fixtures::raw_exchange(
            _service->port(),
            "POST /sync/push HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAuthorization: Bearer "
            "x\r\nContent-Type: application/json\r\nContent-Length: 209715200\r\n\r\n{",
            10000);
        QCOMPARE(answer.status, 413);
    }

private:
    QTemporaryDir _data;
    std::unique_ptr<RealService> _service;
};

QTEST_GUILESS_MAIN(TestServerAccounts)
#include "test_server_accounts.moc"
