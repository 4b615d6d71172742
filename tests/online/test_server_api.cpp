// The client layer of the online service against the stand-in: every operation sends the
// method, path, body and headers the service expects, reads what it answers, and every way a
// call can fail (error status with or without detail, broken JSON, no server, no answer)
// ends as one ApiError, within the operation's time-out and without the GUI thread waiting.
#include "online/server_api.h"

#include "support/stand_in_service.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Operation = std::function<QJsonValue(const ServerApi &)>;

struct Outcome {
    bool ended = false;
    QJsonValue value;
    std::optional<ApiError> error;
    qint64 elapsed_ms = 0;
};

// Starts one operation on a worker thread; the outcome fills in on this thread when it ends,
// while this thread keeps serving the stand-in.
std::shared_ptr<Outcome> start(QObject *context, const ServerApi &api, Operation operation)
{
    auto outcome = std::make_shared<Outcome>();
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    ServerApi::call(
        context, "test call", [api, operation] { return operation(api); },
        [outcome, clock](QJsonValue value) {
            outcome->value = value;
            outcome->elapsed_ms = clock->elapsed();
            outcome->ended = true;
        },
        [outcome, clock](const ApiError &error) {
            outcome->error = error;
            outcome->elapsed_ms = clock->elapsed();
            outcome->ended = true;
        });
    return outcome;
}

Outcome run(const ServerApi &api, Operation operation)
{
    QObject context;
    const auto outcome = start(&context, api, std::move(operation));
    if (!QTest::qWaitFor([&] { return outcome->ended; }, 40000))
        qFatal("a server call did not end");
    return *outcome;
}

const QJsonObject LIVE_PAYLOAD{
    {QStringLiteral("songs"),
     QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("Æblerock")},
                            {QStringLiteral("artist"), QStringLiteral("Bånd")},
                            {QStringLiteral("status"), QStringLiteral("playing")},
                            {QStringLiteral("position"), 1},
                            {QStringLiteral("dance"), QStringLiteral("Cha Cha Slide")},
                            {QStringLiteral("duration"), 184},
                            {QStringLiteral("is_workshop"), false}}}}};

struct Case {
    const char *name;
    Operation operation;
    const char *method;
    QString path;
    QString query;
    QByteArray content_type;  // empty: the request has no Content-Type
    bool bearer;
    int timeout_ms;
};

// One row per operation of the service, with the playlist "pl" owned by the signed-in user.
std::vector<Case> operations(const QString &pl)
{
    const QString lists = QStringLiteral("/sharing/playlists/");
    const QByteArray json = "application/json";
    return {
        {"login",
         [](const ServerApi &a) {
             return QJsonValue(a.login(QStringLiteral("anna"), QStringLiteral("s3cret & +more")));
         },
         "POST",
         QStringLiteral("/auth/login"),
         {},
         "application/x-www-form-urlencoded",
         false,
         ServerApi::LOGIN_TIMEOUT_MS},
        {"register",
         [](const ServerApi &a) {
             return QJsonValue(
                 a.register_account(QStringLiteral("bo"), QStringLiteral("bo@example.org"),
                                    QStringLiteral("Bo Ørsted"), QStringLiteral("pw")));
         },
         "POST",
         QStringLiteral("/auth/register"),
         {},
         json,
         false,
         ServerApi::REGISTER_TIMEOUT_MS},
        {"push",
         [](const ServerApi &a) {
             return QJsonValue(a.push(QJsonObject{
                 {QStringLiteral("songs"),
                  QJsonArray{QJsonObject{{QStringLiteral("local_id"), QStringLiteral("s1")}}}}}));
         },
         "POST",
         QStringLiteral("/sync/push"),
         {},
         json,
         true,
         ServerApi::SYNC_TIMEOUT_MS},
        {"pull",
         [](const ServerApi &a) { return QJsonValue(a.pull()); },
         "GET",
         QStringLiteral("/sync/pull"),
         {},
         {},
         true,
         ServerApi::SYNC_TIMEOUT_MS},
        {"playlist",
         [pl](const ServerApi &a) { return QJsonValue(a.playlist(pl)); },
         "GET",
         lists + pl,
         {},
         {},
         true,
         ServerApi::SHARING_TIMEOUT_MS},
        {"playlist for the browser",
         [pl](const ServerApi &a) {
             return QJsonValue(a.playlist(pl, ServerApi::BROWSER_TIMEOUT_MS));
         },
         "GET",
         lists + pl,
         {},
         {},
         true,
         ServerApi::BROWSER_TIMEOUT_MS},
        {"put songs",
         [pl](const ServerApi &a) {
             a.put_playlist_songs(
                 pl, QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("Ny")}}});
             return QJsonValue();
         },
         "PUT",
         lists + pl + QStringLiteral("/songs"),
         {},
         json,
         true,
         ServerApi::SHARING_TIMEOUT_MS},
        {"visibility",
         [pl](const ServerApi &a) {
             a.set_visibility(pl, QStringLiteral("shared"));
             return QJsonValue();
         },
         "PATCH",
         lists + pl + QStringLiteral("/visibility"),
         QStringLiteral("visibility=shared"),
         {},
         true,
         ServerApi::SHARING_TIMEOUT_MS},
        {"share",
         [pl](const ServerApi &a) {
             a.share(pl, QStringLiteral("carl@example.org"));
             return QJsonValue();
         },
         "POST",
         lists + pl + QStringLiteral("/share"),
         {},
         json,
         true,
         ServerApi::SHARING_TIMEOUT_MS},
        {"shares",
         [pl](const ServerApi &a) { return QJsonValue(a.shares(pl)); },
         "GET",
         lists + pl + QStringLiteral("/shares"),
         {},
         {},
         true,
         ServerApi::SHARING_TIMEOUT_MS},
        {"remove share",
         [pl](const ServerApi &a) {
             a.remove_share(pl, QStringLiteral("sh-none"));
             return QJsonValue();
         },
         "DELETE",
         lists + pl + QStringLiteral("/share/sh-none"),
         {},
         {},
         true,
         ServerApi::SHARING_TIMEOUT_MS},
        {"shared with me",
         [](const ServerApi &a) { return QJsonValue(a.shared_with_me()); },
         "GET",
         QStringLiteral("/sharing/playlists/shared-with-me"),
         {},
         {},
         true,
         ServerApi::BROWSER_TIMEOUT_MS},
        {"live status",
         [pl](const ServerApi &a) {
             a.post_live_status(pl, LIVE_PAYLOAD);
             return QJsonValue();
         },
         "POST",
         QStringLiteral("/live/") + pl + QStringLiteral("/status"),
         {},
         json,
         true,
         ServerApi::LIVE_TIMEOUT_MS},
    };
}

}  // namespace

class TestServerApi : public QObject {
    Q_OBJECT
private slots:
    void every_operation_sends_what_the_service_expects()
    {
        StandInService service;
        const QString token =
            service.add_account(QStringLiteral("anna"), QStringLiteral("s3cret & +more"),
                                QStringLiteral("anna@example.org"));
        const QString pl = service.add_playlist(QStringLiteral("anna"), QStringLiteral("Fredag"));
        // The address as typed, with a trailing "/": no request may begin with "//".
        const ServerApi api(service.url(), token);
        QCOMPARE(api.base_address() + QLatin1Char('/'), service.url());

        for (const Case &c : operations(pl)) {
            service.clear_received();
            const Outcome outcome = run(api, c.operation);
            // "remove share" names a share that does not exist; every other call succeeds.
            const bool expect_failure = QByteArray(c.name) == "remove share";
            QVERIFY2(outcome.error.has_value() == expect_failure,
                     qPrintable(QStringLiteral("%1: %2").arg(
                         QLatin1String(c.name),
                         outcome.error ? outcome.error->message() : QStringLiteral("ok"))));
            QCOMPARE(service.received().size(), 1);
            const StandInService::Received &r = service.received().constFirst();
            QVERIFY2(r.method == c.method, c.name);
            QVERIFY2(r.path == c.path, qPrintable(r.path));
            QVERIFY2(r.query == c.query, qPrintable(r.query));
            QVERIFY2(r.header("content-type") == c.content_type, c.name);
            QVERIFY2(r.has_header("authorization") == c.bearer, c.name);
            if (c.bearer)
                QVERIFY2(r.header("authorization") == "Bearer " + token.toUtf8(), c.name);
        }

        // What the service understood from the bodies.
        QCOMPARE(service.live_posts().size(), 1);
        QCOMPARE(service.live_posts().constFirst().playlist_id, pl);
        QCOMPARE(service.live_posts().constFirst().payload, LIVE_PAYLOAD);
        QCOMPARE(service.pushes().size(), 1);
        QCOMPARE(service.playlist(pl)->visibility, QStringLiteral("shared"));
        QCOMPARE(service.playlist(pl)->shares.size(), 1);
        QCOMPARE(service.playlist(pl)->songs.size(), 1);
        QCOMPARE(service.token_of(QStringLiteral("bo")).isEmpty(), false);
    }

    void answers_are_read()
    {
        StandInService service;
        const QString token =
            service.add_account(QStringLiteral("anna"), QStringLiteral("s3cret & +more"),
                                QStringLiteral("anna@example.org"));
        service.add_account(QStringLiteral("carl"), QStringLiteral("pw"),
                            QStringLiteral("carl@example.org"));
        const QString pl = service.add_playlist(
            QStringLiteral("anna"), QStringLiteral("Fredag"),
            QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("Æblerock")}}});
        const ServerApi anonymous(service.url());
        const ServerApi api(service.url(), token);

        // The password's "&" and "+" arrive as themselves, so the login finds the account.
        QCOMPARE(run(anonymous,
                     [](const ServerApi &a) {
                         return QJsonValue(
                             a.login(QStringLiteral("anna"), QStringLiteral("s3cret & +more")));
                     })
                     .value.toString(),
                 token);

        // The registration's members go out in the order the service documents.
        service.clear_received();
        run(anonymous, [](const ServerApi &a) {
            return QJsonValue(a.register_account(QStringLiteral("dora"),
                                                 QStringLiteral("dora@example.org"), {},
                                                 QStringLiteral("Kode æøå")));
        });
        const QByteArray body = service.received().constFirst().body;
        QVERIFY(body.indexOf("\"username\"") < body.indexOf("\"email\""));
        QVERIFY(body.indexOf("\"email\"") < body.indexOf("\"full_name\""));
        QVERIFY(body.indexOf("\"full_name\"") < body.indexOf("\"password\""));
        QCOMPARE(QJsonDocument::fromJson(body)[QLatin1String("password")].toString(),
                 QStringLiteral("Kode æøå"));

        const QJsonObject pushed =
            run(api, [](const ServerApi &a) {
                return QJsonValue(a.push(QJsonObject{
                    {QStringLiteral("songs"),
                     QJsonArray{QJsonObject{{QStringLiteral("local_id"), QStringLiteral("s1")}}}},
                    {QStringLiteral("playlists"),
                     QJsonArray{QJsonObject{{QStringLiteral("local_id"), QStringLiteral("L1")},
                                            {QStringLiteral("name"), QStringLiteral("Lør")}}}}}));
            }).value.toObject();
        QCOMPARE(pushed[QLatin1String("songs_synced")].toInt(), 1);
        QCOMPARE(pushed[QLatin1String("song_id_map")][QLatin1String("s1")].toString(),
                 QStringLiteral("srv-s1"));
        const QString server_list =
            pushed[QLatin1String("playlist_id_map")][QLatin1String("L1")].toString();
        QVERIFY(service.playlist(server_list));

        const QJsonObject pulled =
            run(api, [](const ServerApi &a) { return QJsonValue(a.pull()); }).value.toObject();
        QCOMPARE(pulled[QLatin1String("my_playlists")].toArray().size(), 2);

        QCOMPARE(run(api, [pl](const ServerApi &a) { return QJsonValue(a.playlist(pl)); })
                     .value[QLatin1String("songs")][0][QLatin1String("title")]
                     .toString(),
                 QStringLiteral("Æblerock"));

        // Sharing: share, list, and the other user sees it; then withdraw it.
        run(api, [pl](const ServerApi &a) {
            a.share(pl, QStringLiteral("carl@example.org"));
            return QJsonValue();
        });
        const QJsonArray shares =
            run(api, [pl](const ServerApi &a) { return QJsonValue(a.shares(pl)); }).value.toArray();
        QCOMPARE(shares.size(), 1);
        QCOMPARE(shares[0][QLatin1String("email")].toString(), QStringLiteral("carl@example.org"));
        const ServerApi carl(service.url(), service.token_of(QStringLiteral("carl")));
        const QJsonArray theirs = run(carl, [](const ServerApi &a) {
                                      return QJsonValue(a.shared_with_me());
                                  }).value.toArray();
        QCOMPARE(theirs.size(), 1);
        QCOMPARE(theirs[0][QLatin1String("project_id")].toString(), pl);
        QCOMPARE(theirs[0][QLatin1String("owner")].toString(), QStringLiteral("anna"));
        const QString share_id = shares[0][QLatin1String("id")].toString();
        QVERIFY(!run(api, [pl, share_id](const ServerApi &a) {
                     a.remove_share(pl, share_id);
                     return QJsonValue();
                 }).error);
        QVERIFY(service.playlist(pl)->shares.isEmpty());
    }

    void failures_become_one_error_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("message");

        QTest::newRow("status with detail")
            << "status 400 Username already registered"
            << "register" << int(ApiError::Status) << 400 << "Username already registered"
            << "Username already registered";
        QTest::newRow("status without detail") << "status 500"
                                               << "register" << int(ApiError::Status) << 500 << ""
                                               << "500 Internal Server Error";
        QTest::newRow("login refused by the service")
            << "normal"
            << "bad login" << int(ApiError::Status) << 401 << "Incorrect username or password"
            << "Incorrect username or password";
        QTest::newRow("no token") << "normal"
                                  << "pull without token" << int(ApiError::Status) << 401
                                  << "Not authenticated"
                                  << "Not authenticated";
        QTest::newRow("broken JSON where the answer is read")
            << "broken"
            << "pull" << int(ApiError::BadAnswer) << 0 << ""
            << "";
        QTest::newRow("broken JSON from the login")
            << "broken"
            << "login" << int(ApiError::BadAnswer) << 0 << ""
            << "";
        QTest::newRow("an object where a list belongs")
            << "status 200 not a list"
            << "shared with me" << int(ApiError::BadAnswer) << 0 << ""
            << "";
        QTest::newRow("no server") << "closed"
                                   << "pull" << int(ApiError::Connection) << 0 << ""
                                   << "";
    }

    void failures_become_one_error()
    {
        QFETCH(QString, setup);
        QFETCH(QString, operation);
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, detail);
        QFETCH(QString, message);

        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        service.add_account(QStringLiteral("bo"), QStringLiteral("pw"));
        QString url = service.url();
        if (setup.startsWith(QLatin1String("status "))) {
            const QStringList words = setup.split(QLatin1Char(' '));
            service.answer_with_status(words[1].toInt(), words.mid(2).join(QLatin1Char(' ')));
        } else if (setup == QLatin1String("broken")) {
            service.answer_with_broken_json();
        } else if (setup == QLatin1String("closed")) {
            // A port that was free a moment ago: nothing listens there now.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            url = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
            probe.close();
        }

        const ServerApi api(url,
                            operation == QLatin1String("pull without token") ? QString() : token);
        const QHash<QString, Operation> operations{
            {QStringLiteral("register"),
             [](const ServerApi &a) {
                 return QJsonValue(a.register_account(
                     QStringLiteral("bo"), QStringLiteral("b@x.dk"), {}, QStringLiteral("pw")));
             }},
            {QStringLiteral("bad login"),
             [](const ServerApi &a) {
                 return QJsonValue(a.login(QStringLiteral("anna"), QStringLiteral("wrong")));
             }},
            {QStringLiteral("login"),
             [](const ServerApi &a) {
                 return QJsonValue(a.login(QStringLiteral("anna"), QStringLiteral("pw")));
             }},
            {QStringLiteral("pull"), [](const ServerApi &a) { return QJsonValue(a.pull()); }},
            {QStringLiteral("shared with me"),
             [](const ServerApi &a) { return QJsonValue(a.shared_with_me()); }},
            {QStringLiteral("pull without token"),
             [](const ServerApi &a) { return QJsonValue(a.pull()); }},
        };
        const Outcome outcome = run(api, operations.value(operation));
        QVERIFY(outcome.error);
        const ApiError &error = *outcome.error;
        QCOMPARE(int(error.kind()), kind);
        QCOMPARE(error.status(), status);
        QCOMPARE(error.detail(), detail);
        if (!message.isEmpty())
            QCOMPARE(error.message(), message);
        QVERIFY(!error.message().isEmpty());
        QCOMPARE(QString::fromUtf8(error.what()), error.message());
    }

    void an_answer_that_is_not_read_may_be_anything()
    {
        // The live push and the sharing changes do not read their answers: a success status
        // is enough, whatever the body.
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        service.answer_with_broken_json();
        const Outcome outcome = run(ServerApi(service.url(), token), [](const ServerApi &a) {
            a.post_live_status(QStringLiteral("pl-1"), LIVE_PAYLOAD);
            return QJsonValue();
        });
        QVERIFY(!outcome.error);
    }

    void a_slow_answer_within_the_time_out_arrives()
    {
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        service.answer_slowly(2000);
        const Outcome outcome = run(ServerApi(service.url(), token), [](const ServerApi &a) {
            a.post_live_status(QStringLiteral("pl-1"), LIVE_PAYLOAD);
            return QJsonValue();
        });
        QVERIFY2(!outcome.error, outcome.error ? qPrintable(outcome.error->message()) : "");
        QCOMPARE(service.live_posts().size(), 1);
    }

    void a_server_that_never_answers_ends_each_call_at_its_time_out()
    {
        // All operations wait together, so the run takes the longest time-out, not their sum.
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        service.answer_never();
        const ServerApi api(service.url(), token);
        QObject context;
        const std::vector<Case> cases = operations(QStringLiteral("pl-1"));
        std::vector<std::shared_ptr<Outcome>> outcomes;
        for (const Case &c : cases)
            outcomes.push_back(start(&context, api, c.operation));
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const auto &outcome : outcomes) {
                    if (!outcome->ended)
                        return false;
                }
                return true;
            },
            ServerApi::SYNC_TIMEOUT_MS + 15000));
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Outcome &outcome = *outcomes[i];
            const QString what = QStringLiteral("%1 ended after %2 ms")
                                     .arg(QLatin1String(cases[i].name))
                                     .arg(outcome.elapsed_ms);
            QVERIFY2(outcome.error && outcome.error->kind() == ApiError::Timeout, qPrintable(what));
            // Not before the operation's time-out, and not long after it.
            QVERIFY2(outcome.elapsed_ms >= cases[i].timeout_ms - 50, qPrintable(what));
            QVERIFY2(outcome.elapsed_ms < cases[i].timeout_ms + 5000, qPrintable(what));
        }
    }

    void the_gui_thread_never_waits_on_the_live_push()
    {
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        service.answer_never();
        const ServerApi api(service.url(), token);

        // The blocking form refuses this thread outright, before anything is sent.
        QVERIFY_THROWS_EXCEPTION(std::logic_error,
                                 api.post_live_status(QStringLiteral("pl-1"), LIVE_PAYLOAD));
        QVERIFY(service.received().isEmpty());

        // Through ServerApi::call the push waits on its own thread while this one keeps
        // running its timers, and the failure arrives here when the time-out has passed.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(100);
        QObject context;
        const auto outcome = start(&context, api, [](const ServerApi &a) {
            a.post_live_status(QStringLiteral("pl-1"), LIVE_PAYLOAD);
            return QJsonValue();
        });
        QVERIFY(!outcome->ended);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, ServerApi::LIVE_TIMEOUT_MS + 5000);
        QCOMPARE(outcome->error->kind(), ApiError::Timeout);
        QCOMPARE(service.received().size(), 1);
        // About forty ticks in four seconds; a thread that waited on the push would see none.
        QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    }
};

QTEST_GUILESS_MAIN(TestServerApi)
#include "test_server_api.moc"
