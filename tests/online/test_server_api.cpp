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
#include <QUrl>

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
    // The callbacks run after this function has returned, so they share ownership of the outcome
    // and the clock instead of pointing at locals. The operation likewise holds its own copy of
    // the api, which lets callers pass a temporary ServerApi.
    auto outcome = std::make_shared<Outcome>();
    auto clock = std::make_shared<QElapsedTimer>();
    // Started before the call is handed over, so the measured time includes starting the worker
    // and delivering the result, not just the network wait.
    clock->start();
    ServerApi::call(
        context, "test call", [api, operation] { return operation(api); },
        [outcome, clock](QJsonValue value) {
            // Only one of the two callbacks fills the outcome: success leaves error empty, failure
            // leaves value at its default null. Tests therefore judge success by error, because
            // several operations have no value to give.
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
    // The context must outlive the wait, since the callbacks are tied to it; it is destroyed only
    // after the outcome has been copied out.
    QObject context;
    const auto outcome = start(&context, api, std::move(operation));
    // qWaitFor processes events while it waits. A call that does not end within 40 seconds stops
    // the whole program through qFatal, because the tests after it could not be relied on with a
    // worker still hanging.
    if (!QTest::qWaitFor([&] { return outcome->ended; }, 40000))
        qFatal("a server call did not end");
    return *outcome;
}

// Serves as both the body that is sent and the value expected back from the service, so the
// comparison covers each member and its type. The Danish letters show that the text survives the
// trip as UTF-8.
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
    // Also works as a key: the request test looks for the name "remove share" to know which row
    // has to fail, so renaming that row changes what is expected.
    const char *name;
    Operation operation;
    const char *method;
    QString path;
    QString query;
    QByteArray content_type;  // empty: the request has no Content-Type
    // Whether the request must carry an Authorization header. It is false for login and
    // registration, which have to leave the token out even when the api object holds one.
    bool bearer;
    // Used by the test in which the service stays silent, as the basis for both the earliest and
    // the latest moment the call may end.
    int timeout_ms;
};

// One row per operation of the service, with the playlist "pl" owned by the signed-in user.
std::vector<Case> operations(const QString &pl)
{
    const QString lists = QStringLiteral("/sharing/playlists/");
    const QByteArray json = "application/json";
    // Rows run from top to bottom against one service, and the checks after the loop depend on
    // their combined effect: one push, one song, visibility "shared", one remaining share and one
    // live post. A new row that changes any of these needs those numbers adjusted.
    return {
        {"login",
         [](const ServerApi &a) {
             // The password holds characters with a meaning in a form body: a raw "&" would end
             // the field and a raw "+" would be read as a space.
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
        {"playlist for the share dialog",
         [pl](const ServerApi &a) { return QJsonValue(a.shared_playlist(pl)); },
         "GET",
         lists + pl,
         {},
         json,
         true,
         ServerApi::SHARING_TIMEOUT_MS},
        {"playlist for the browser",
         [pl](const ServerApi &a) {
             // The same GET as the plain playlist row, but with the time-out passed by the caller,
             // so the difference shows only when the service does not answer.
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
             // The operation returns nothing, so a null value stands in for the result; success is
             // the absence of an exception.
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
             // The new visibility travels in the query string, "visibility=shared", and the row
             // checks it there.
             a.set_visibility(pl, QStringLiteral("shared"));
             return QJsonValue();
         },
         "PATCH", lists + pl + QStringLiteral("/visibility"), QStringLiteral("visibility=shared"),
         json, true, ServerApi::SHARING_TIMEOUT_MS},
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
         json,
         true,
         ServerApi::SHARING_TIMEOUT_MS},
        {"remove share",
         [pl](const ServerApi &a) {
             // A fixed id lets the table state the full path in advance; ids of real shares are
             // known only once the service has handed them out.
             a.remove_share(pl, QStringLiteral("sh-none"));
             return QJsonValue();
         },
         "DELETE",
         lists + pl + QStringLiteral("/share/sh-none"),
         {},
         json,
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

// Each test builds its own StandInService, so accounts, redirects and canned answers do not leak
// from one test into the next.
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
            // Emptying the list first makes the count of 1 below belong to this operation alone,
            // which also shows that it sends no extra or repeated request.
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
            // Rows with an empty content type expect the header to read as empty. The next check
            // uses has_header instead, because there the header must be absent and not merely
            // blank.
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
        // The row that shares the list added this one, and the later removal of "sh-none" must not
        // have touched it.
        QCOMPARE(service.playlist(pl)->shares.size(), 1);
        QCOMPARE(service.playlist(pl)->songs.size(), 1);
        // A token exists for this account only because the register row created it.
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
        // Login and registration take place before the user has a token, so they are run here
        // through an api that has none.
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
        // The order is checked on the raw bytes because parsing would lose it: QJsonObject keeps
        // its keys sorted, so a body built from one would begin with "email" instead of
        // "username".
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
        // The answer maps local ids to the service's own, here s1 to srv-s1. The playlist's new id
        // is taken from the matching map below and then looked up in the service, so a map entry
        // with a wrong id fails the test.
        QCOMPARE(pushed[QLatin1String("song_id_map")][QLatin1String("s1")].toString(),
                 QStringLiteral("srv-s1"));
        const QString server_list =
            pushed[QLatin1String("playlist_id_map")][QLatin1String("L1")].toString();
        QVERIFY(service.playlist(server_list));

        const QJsonObject pulled =
            run(api, [](const ServerApi &a) { return QJsonValue(a.pull()); }).value.toObject();
        // Two lists: "Fredag", added directly to the service at the start, and "Lør", created by
        // the push just above.
        QCOMPARE(pulled[QLatin1String("my_playlists")].toArray().size(), 2);

        // Indexing a QJsonValue with a missing member or position gives an undefined value, so an
        // answer of the wrong shape ends as an empty string and a failed comparison, not a crash.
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
        // A second client with the other user's token, needed because the shared list has to be
        // seen from the receiving side.
        const ServerApi carl(service.url(), service.token_of(QStringLiteral("carl")));
        const QJsonArray theirs = run(carl, [](const ServerApi &a) {
                                      return QJsonValue(a.shared_with_me());
                                  }).value.toArray();
        QCOMPARE(theirs.size(), 1);
        QCOMPARE(theirs[0][QLatin1String("project_id")].toString(), pl);
        QCOMPARE(theirs[0][QLatin1String("owner")].toString(), QStringLiteral("anna"));
        // The id comes from the service's own listing, so the removal also proves that the listed
        // id is the one the delete call accepts.
        const QString share_id = shares[0][QLatin1String("id")].toString();
        QVERIFY(!run(api, [pl, share_id](const ServerApi &a) {
                     a.remove_share(pl, share_id);
                     return QJsonValue();
                 }).error);
        QVERIFY(service.playlist(pl)->shares.isEmpty());
    }

    void failures_become_one_error_data()
    {
        // A small language read by the test below: "status" followed by a code and an optional
        // detail, "broken", "closed", or "normal" for no change to the service.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("operation");
        // The enum is stored as int, so the table needs no meta-type registered for it.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        // Empty where the wording is left open; the test then asks only that there is some
        // message.
        QTest::addColumn<QString>("message");

        QTest::newRow("status with detail")
            << "status 400 Username already registered"
            << "register" << int(ApiError::Status) << 400 << "Username already registered"
            << "Username already registered";
        // Without a detail from the service, the message falls back to the status code and its
        // standard phrase.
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
        // The status is 0 here although the service did answer: error.status() is filled only when
        // the status itself is the failure. The row without a server has 0 as well.
        QTest::newRow("broken JSON where the answer is read")
            << "broken"
            << "pull" << int(ApiError::BadAnswer) << 0 << ""
            << "";
        QTest::newRow("broken JSON from the login")
            << "broken"
            << "login" << int(ApiError::BadAnswer) << 0 << ""
            << "";
        // The answer is a 200 and the operation expects a list, so the error is about the content
        // and not about the status.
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
            // "status 400 Username already registered" splits into five words: the second gives
            // 400 and the rest are joined again into the detail. "status 500" has nothing after
            // the code, so its detail is empty.
            const QStringList words = setup.split(QLatin1Char(' '));
            service.answer_with_status(words[1].toInt(), words.mid(2).join(QLatin1Char(' ')));
        } else if (setup == QLatin1String("broken")) {
            service.answer_with_broken_json();
        } else if (setup == QLatin1String("closed")) {
            // A port that was free a moment ago: nothing listens there now.
            QTcpServer probe;
            // Listening without a port number lets the system pick a free one, which is then read
            // back before the probe closes.
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            url = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
            probe.close();
        }

        const ServerApi api(url,
                            operation == QLatin1String("pull without token") ? QString() : token);
        // Keyed by the names used in the operation column. A name missing here would yield an
        // empty std::function, which throws when called, so a new row needs its entry. This local
        // hash hides the table function of the same name.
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
        // Code that catches only std::exception must see the same text, so what() has to hold the
        // message as UTF-8.
        QCOMPARE(QString::fromUtf8(error.what()), error.message());
    }

    // Every call carries a password, a token or a key, so none follows a redirect to another
    // origin: the call fails naming the target, and the other server hears nothing.
    void no_call_follows_a_redirect_to_another_origin_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("target");  // "port", "host" or "scheme"
        QTest::newRow("307 to another port") << 307 << "port";
        QTest::newRow("302 to another port") << 302 << "port";
        QTest::newRow("308 to another host") << 308 << "host";
        QTest::newRow("301 to https") << 301 << "scheme";
    }
    void no_call_follows_a_redirect_to_another_origin()
    {
        QFETCH(int, status);
        QFETCH(QString, target);
        StandInService service;
        StandInService elsewhere;
        const QString token =
            service.add_account(QStringLiteral("anna"), QStringLiteral("s3cret & +more"),
                                QStringLiteral("anna@example.org"));
        const QString pl = service.add_playlist(QStringLiteral("anna"), QStringLiteral("Fredag"));
        // Each target differs from the service in one part of the origin: another port, another
        // host on the same port, or https with host and port unchanged. A check that compared only
        // the host would let the first and the last through.
        QString origin = elsewhere.url();
        if (target == QLatin1String("host"))
            origin = QStringLiteral("http://127.0.0.2:%1/").arg(service.port());
        else if (target == QLatin1String("scheme"))
            origin = QStringLiteral("https://127.0.0.1:%1/").arg(service.port());
        const ServerApi api(service.url(), token);
        for (const Case &c : operations(pl)) {
            const QString location = origin + c.path.mid(1);
            service.redirect_path(c.path, status, location);
            const Outcome outcome = run(api, c.operation);
            QVERIFY2(outcome.error && outcome.error->kind() == ApiError::Redirect,
                     qPrintable(QStringLiteral("%1: %2").arg(
                         QLatin1String(c.name),
                         outcome.error ? outcome.error->message() : QStringLiteral("ok"))));
            QVERIFY2(outcome.error->message().contains(location), qPrintable(location));
        }
        QCOMPARE(elsewhere.received().size(), 0);
        // The redirected push must not have taken effect at its own server either; the call ends
        // with the redirect.
        QCOMPARE(service.pushes().size(), 0);
    }

    void a_redirect_within_the_server_is_followed_but_not_forever()
    {
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        const QString pl = service.add_playlist(QStringLiteral("anna"), QStringLiteral("Fredag"));
        const ServerApi api(service.url(), token);

        // A list that moved: the token goes along to the same server.
        service.redirect_path(QStringLiteral("/sharing/playlists/old"), 308,
                              QStringLiteral("/sharing/playlists/") + pl);
        const Outcome moved = run(
            api, [](const ServerApi &a) { return QJsonValue(a.playlist(QStringLiteral("old"))); });
        QVERIFY2(!moved.error, moved.error ? qPrintable(moved.error->message()) : "");
        QCOMPARE(moved.value[QLatin1String("id")].toString(), pl);
        // The last request is the one made after the redirect. Its location was a bare path, which
        // resolves to the same origin, so the token has to be on it.
        QCOMPARE(service.received().constLast().header("authorization"),
                 "Bearer " + token.toUtf8());

        service.clear_received();
        service.redirect_path(QStringLiteral("/sync/pull"), 307, QStringLiteral("/sync/pull"));
        const Outcome loop = run(api, [](const ServerApi &a) { return QJsonValue(a.pull()); });
        QVERIFY(loop.error);
        QCOMPARE(loop.error->kind(), ApiError::Redirect);
        // The path redirects to itself, so the client goes round until its limit: the first
        // request plus one for each redirect followed. With a limit of 3, for example, the service
        // would see 4 requests.
        QCOMPARE(service.received().size(), http_client::MAX_REDIRECTS + 1);
    }

    // A pull of spaces is a valid (empty) object: only the size makes it unreadable.
    void an_oversized_answer_is_unreadable_data()
    {
        // Both rows are needed: a limit that looked only at the announced length would miss an
        // answer sent without one, which has to be measured as it arrives.
        QTest::addColumn<bool>("announced");
        QTest::newRow("announced by its length") << true;
        QTest::newRow("without a length") << false;
    }
    void an_oversized_answer_is_unreadable()
    {
        QFETCH(bool, announced);
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        // One byte over the limit is the smallest answer that must be refused, so this pins the
        // boundary itself.
        service.oversize_path(QStringLiteral("/sync/pull"), http_client::MAX_ANSWER_BYTES + 1,
                              announced);
        const Outcome outcome = run(ServerApi(service.url(), token),
                                    [](const ServerApi &a) { return QJsonValue(a.pull()); });
        QVERIFY2(outcome.error, "a 64 MB answer was read");
        QCOMPARE(outcome.error->kind(), ApiError::BadAnswer);
        QVERIFY2(outcome.error->message().contains(QLatin1String("64 MB")),
                 qPrintable(outcome.error->message()));

        // Just below the limit it is an answer like any other.
        service.oversize_path(QStringLiteral("/sync/pull"), 1024 * 1024, announced);
        const Outcome small = run(ServerApi(service.url(), token),
                                  [](const ServerApi &a) { return QJsonValue(a.pull()); });
        QVERIFY2(!small.error, small.error ? qPrintable(small.error->message()) : "");
    }

    // A CR or LF in a token or a server id would end a header line and start one the server
    // chose: such a value is refused before anything is sent.
    void control_characters_never_reach_a_request()
    {
        StandInService service;
        const QString evil = QStringLiteral("evil\r\nX-Injected: yes");
        service.add_account(evil, QStringLiteral("pw"));
        const Outcome login = run(ServerApi(service.url()), [evil](const ServerApi &a) {
            return QJsonValue(a.login(evil, QStringLiteral("pw")));
        });
        // The expected kind is BadAnswer and not Status: the service knows this account, and it is
        // the client that refuses what the login gives it.
        QVERIFY2(login.error && login.error->kind() == ApiError::BadAnswer,
                 login.error ? qPrintable(login.error->message()) : "the token was taken");

        // The login above did reach the service, so its request is removed here; the final count
        // of 0 then speaks for the three calls below alone.
        service.clear_received();
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        // Each entry pairs a token with an operation, so the bad value can sit in either: the
        // first has a bad token and a harmless call, the other two a good token and a bad list id.
        // The hash's order does not matter, as the calls are independent.
        const QHash<QString, std::pair<QString, Operation>> calls{
            {QStringLiteral("pull with a token holding CR LF"),
             {QStringLiteral("abc\r\nX-Injected: yes"),
              [](const ServerApi &a) { return QJsonValue(a.pull()); }}},
            {QStringLiteral("a list whose server id holds CR LF"),
             {token,
              [](const ServerApi &a) {
                  return QJsonValue(a.playlist(QStringLiteral("pl\r\nX-Injected: yes")));
              }}},
            {QStringLiteral("live status of a list whose id holds a tab"),
             {token,
              [](const ServerApi &a) {
                  // A tab does not end a header line, yet it is refused too: the rule covers
                  // control characters beyond CR and LF.
                  a.post_live_status(QStringLiteral("pl\t1"), LIVE_PAYLOAD);
                  return QJsonValue();
              }}},
        };
        for (auto call = calls.cbegin(); call != calls.cend(); ++call) {
            const Outcome outcome = run(ServerApi(service.url(), call->first), call->second);
            QVERIFY2(outcome.error && outcome.error->kind() == ApiError::BadAnswer,
                     qPrintable(call.key()));
        }
        QCOMPARE(service.received().size(), 0);
    }

    // A server that echoes the request into its error answer, and an address that carries a
    // key: the error texts callers log and show hold neither the password, the token nor the key.
    void error_texts_never_repeat_a_credential()
    {
        const QString password = QStringLiteral("s3cret & +more");
        const QString key = QStringLiteral("Kx9Qw2Lm7Z");
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), password);
        // Compares five texts of the error with four secrets, twenty checks for a full pass. A
        // failing QVERIFY2 returns only from this lambda, so the test is marked as failed but goes
        // on to its next case.
        const auto clean = [&](const ApiError &error, const QString &what) {
            const QStringList texts{error.message(), error.description(), error.detail(),
                                    QString::fromUtf8(error.body()),
                                    QString::fromUtf8(error.what())};
            // The password is looked for in two forms, because the login sends it percent-encoded:
            // "s3cret & +more" becomes "s3cret%20%26%20%2Bmore", and an echo would repeat that
            // form.
            for (const QString &secret :
                 {password, QString::fromLatin1(QUrl::toPercentEncoding(password)), token, key}) {
                for (const QString &text : texts)
                    QVERIFY2(!text.contains(secret),
                             qPrintable(what + QStringLiteral(": ") + text));
            }
        };

        service.echo_path(QStringLiteral("/auth/login"), 500);
        Outcome outcome = run(ServerApi(service.url()), [password](const ServerApi &a) {
            return QJsonValue(a.login(QStringLiteral("anna"), password));
        });
        QVERIFY(outcome.error);
        clean(*outcome.error, QStringLiteral("login"));

        service.echo_path(QStringLiteral("/sync/pull"), 502);
        outcome = run(ServerApi(service.url(), token),
                      [](const ServerApi &a) { return QJsonValue(a.pull()); });
        QVERIFY(outcome.error);
        // Proves that the echoed headers did arrive in the error body. Without this, the missing
        // token below could simply mean that nothing had been echoed.
        QVERIFY(outcome.error->body().contains("authorization"));
        clean(*outcome.error, QStringLiteral("pull"));

        // A detail the size of a file: callers show and log only its start.
        service.echo_path({}, 0);
        // The token stands after 6 MB of filler, at the far end of the detail, so this case covers
        // both the cut and the hiding.
        service.answer_with_status(500, QString(6 * 1024 * 1024, QLatin1Char('x')) + token);
        outcome = run(ServerApi(service.url(), token),
                      [](const ServerApi &a) { return QJsonValue(a.pull()); });
        QVERIFY(outcome.error);
        QVERIFY2(outcome.error->message().size() <= 301,
                 qPrintable(QString::number(outcome.error->message().size())));
        clean(*outcome.error, QStringLiteral("huge detail"));
        service.answer_normally();

        // A look-up that carries its key in the query, answered with an echo or not at all.
        const auto lookup = [key](const ServerApi &a) {
            // This look-up is not one of the ServerApi operations used here, so the request is put
            // together by hand and sent through http_client directly, still on the worker thread.
            ApiRequest request;
            request.method = "GET";
            request.path = QStringLiteral("/v2/lookup?client=") + key +
                           QStringLiteral("&fingerprint=AQAA&duration=180");
            // Kept short because one of the two uses below waits for it to run out.
            request.timeout_ms = 500;
            // Names the string to be hidden. The key is part of the path given above, so it has to
            // be listed separately for the error texts to leave it out.
            request.secrets = {key};
            return QJsonValue(
                QString::fromUtf8(http_client::send(a.base_address(), {}, request).body));
        };
        service.echo_path(QStringLiteral("/v2/lookup"), 400);
        outcome = run(ServerApi(service.url()), lookup);
        QVERIFY(outcome.error && outcome.error->kind() == ApiError::Status);
        clean(*outcome.error, QStringLiteral("look-up answered with an echo"));
        service.echo_path({}, 0);
        service.answer_never();
        outcome = run(ServerApi(service.url()), lookup);
        QVERIFY(outcome.error && outcome.error->kind() == ApiError::Timeout);
        // The address must stay recognisable in the log text; only the key may be missing from it.
        QVERIFY2(outcome.error->description().contains(QLatin1String("/v2/lookup")),
                 qPrintable(outcome.error->description()));
        clean(*outcome.error, QStringLiteral("look-up without an answer"));
    }

    void an_answer_that_is_not_read_may_be_anything()
    {
        // The live push and the sharing changes do not read their answers: a success status
        // is enough, whatever the body.
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        // The same setting makes a pull fail with BadAnswer in the failure table, so success here
        // depends on the body not being parsed.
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
        // Two seconds is half of the live push's four-second time-out, so the answer is clearly
        // late but still valid.
        service.answer_slowly(2000);
        const Outcome outcome = run(ServerApi(service.url(), token), [](const ServerApi &a) {
            a.post_live_status(QStringLiteral("pl-1"), LIVE_PAYLOAD);
            return QJsonValue();
        });
        QVERIFY2(!outcome.error, outcome.error ? qPrintable(outcome.error->message()) : "");
        // One post and not two: a slow answer must not make the client send again.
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
        // The playlist does not exist, which is harmless because the service gives no answer to
        // these calls.
        const std::vector<Case> cases = operations(QStringLiteral("pl-1"));
        std::vector<std::shared_ptr<Outcome>> outcomes;
        for (const Case &c : cases)
            outcomes.push_back(start(&context, api, c.operation));
        // The limit relies on SYNC_TIMEOUT_MS being the longest time-out in the table; a row with
        // a longer one would need it raised. The wait ends as soon as the slowest call has ended.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const auto &outcome : outcomes) {
                    if (!outcome->ended)
                        return false;
                }
                return true;
            },
            ServerApi::SYNC_TIMEOUT_MS + 15000));
        // Outcomes were added in the order of the cases, so the same index pairs a call with its
        // expected time-out.
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Outcome &outcome = *outcomes[i];
            const QString what = QStringLiteral("%1 ended after %2 ms")
                                     .arg(QLatin1String(cases[i].name))
                                     .arg(outcome.elapsed_ms);
            QVERIFY2(outcome.error && outcome.error->kind() == ApiError::Timeout, qPrintable(what));
            // Not before the operation's time-out, and not long after it.
            QVERIFY2(outcome.elapsed_ms >= cases[i].timeout_ms - 50, qPrintable(what));
            // For a time-out of 4000 ms, an end from 3950 ms up to just under 9000 ms is accepted.
            // The 50 ms below allow for timer inaccuracy, the 5 seconds above for a loaded machine
            // running these calls side by side.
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
        // The timer lives on this thread, so it can tick only while the event loop is free to run;
        // that makes the count a measure of how responsive the thread stayed.
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start(100);
        QObject context;
        const auto outcome = start(&context, api, [](const ServerApi &a) {
            a.post_live_status(QStringLiteral("pl-1"), LIVE_PAYLOAD);
            return QJsonValue();
        });
        // Holds however quickly the worker fails: the result is delivered through this thread's
        // event loop, which has not run since the call was started.
        QVERIFY(!outcome->ended);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, ServerApi::LIVE_TIMEOUT_MS + 5000);
        QCOMPARE(outcome->error->kind(), ApiError::Timeout);
        QCOMPARE(service.received().size(), 1);
        // About forty ticks in four seconds; a thread that waited on the push would see none.
        QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    }
};

// Starts a QCoreApplication without any GUI, so the thread the last test calls the GUI thread is
// the main thread here.
QTEST_GUILESS_MAIN(TestServerApi)
#include "test_server_api.moc"
