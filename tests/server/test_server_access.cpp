// Who may do what with a list on the real service: every list route for the owner, a sharee
// with each right, another user, no token and an expired token. A list that is none of the
// caller's business answers 404, as if it did not exist.
#include "local/db/local_db.h"
#include "support/real_service.h"

#include <QtTest>

using fixtures::RawAnswer;
using fixtures::RealService;

namespace {

// Calls a running service as the owner of one list, three sharees, a stranger, an expired user and
// a caller without a token, and compares the answer statuses with what each may do. initTestCase
// creates the accounts, pushes the list and shares it; the ids and tokens it keeps are used by all
// later functions. These work on the same list in the order of their declaration, so what one
// changes is what the next one finds. In particular, the songs put in place by route_by_role are
// those the last test looks for.
QJsonObject push_body(const QString &list_name)
{
    const QJsonArray songs{QJsonObject{{QStringLiteral("local_id"), QStringLiteral("s1")},
                                       {QStringLiteral("title"), QStringLiteral("Tush Push")},
                                       {QStringLiteral("artist"), QStringLiteral("Band")}}};
    // The entry points to its song through song_local_id, which has to match the local_id "s1"
    // above. The list's own local_id "p1" is the key under which the answer to the push gives the
    // service's id.
    const QJsonArray entries{
        QJsonObject{{QStringLiteral("song_local_id"), QStringLiteral("s1")},
                    {QStringLiteral("song_title"), QStringLiteral("Tush Push")},
                    {QStringLiteral("song_artist"), QStringLiteral("Band")},
                    {QStringLiteral("position"), 1},
                    {QStringLiteral("status"), QStringLiteral("pending")},
                    {QStringLiteral("is_workshop"), false},
                    {QStringLiteral("dance_override"), QString()}}};
    return QJsonObject{
        {QStringLiteral("songs"), songs},
        {QStringLiteral("playlists"),
         QJsonArray{QJsonObject{{QStringLiteral("local_id"), QStringLiteral("p1")},
                                {QStringLiteral("name"), list_name},
                                {QStringLiteral("visibility"), QStringLiteral("private")},
                                {QStringLiteral("songs"), entries}}}}};
}

// The title differs from the "Tush Push" of push_body, so a later read shows whether the list
// holds these songs or pushed ones.
const QByteArray SONGS = R"({"songs":[{"title":"Waltz Across Texas","artist":"E. Tubb",)"
                         R"("position":1,"status":"played","is_workshop":false,)"
                         R"("dance_override":""}]})";
const QByteArray LIVE = R"({"songs":[{"title":"A","artist":"B","status":"playing",)"
                        R"("position":1,"dance":"Cha Cha","duration":180,"is_workshop":false}]})";

}  // namespace

class TestServerAccess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        _service = std::make_unique<RealService>(fixtures::server_program());
        QVERIFY2(_service->started(), qPrintable(_service->error()));
        const QStringList roles{"owner", "edit", "copy", "view", "stranger", "expired"};
        for (const QString &role : roles) {
            const QString token = _service->add_account(role + QStringLiteral("_user"),
                                                        QStringLiteral("password-") + role,
                                                        role + QStringLiteral("@example.org"));
            QVERIFY2(!token.isEmpty(), qPrintable(role));
            _tokens.insert(role, token);
        }
        // The push answers with a map from local to service ids; the "p1" entry is the id that
        // every later path is built with.
        const RawAnswer pushed = _service->call_json("POST", QStringLiteral("/sync/push"),
                                                     _tokens.value("owner"), push_body("Fredag"));
        QCOMPARE(pushed.status, 200);
        _list = pushed.object()
                    .value(QLatin1String("playlist_id_map"))
                    .toObject()
                    .value(QLatin1String("p1"))
                    .toString();
        QVERIFY(!_list.isEmpty());
        for (const QString &right :
             {QStringLiteral("edit"), QStringLiteral("copy"), QStringLiteral("view")})
            QVERIFY(!_service
                         ->share(_tokens.value("owner"), _list,
                                 right + QStringLiteral("@example.org"), right)
                         .isEmpty());
        // A share for an address without an account here. The "remove a share" row can use it up
        // without taking the right from any of the sharees tested.
        _spare_share = _service->share(_tokens.value("owner"), _list,
                                       QStringLiteral("nobody-yet@example.org"));
        QVERIFY(!_spare_share.isEmpty());
        // The expired user's token was last used 31 days ago.
        DbConnection db(_service->database(), 10000, true, false);
        // Moves the time back by 31 * 86400000 = 2678400000 ms, as waiting is no option. The
        // commit is needed before the service, which reads through its own connection, can see the
        // change.
        db.execute(QStringLiteral("UPDATE tokens SET last_used_ms = last_used_ms - 31 * "
                                  "86400000 WHERE user_id = (SELECT id FROM users WHERE "
                                  "username = 'expired_user')"));
        db.commit();
    }

    void route_by_role_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");  // {list} and {share} filled in
        QTest::addColumn<QByteArray>("body");
        // One status for each caller, by position: in {200, 200, 403, 403, 404, 401, 401} the view
        // sharee is at index 3 and gets 403. A sharee without the right gets 403 because it may
        // know the list; the stranger gets 404.
        QTest::addColumn<QList<int>>("statuses");  // owner edit copy view stranger none expired

        const QString list = QStringLiteral("/sharing/playlists/{list}");
        // The list was pushed as private and no row has set its visibility yet, so the 200 for the
        // sharees also expects that sharing opened the list to them.
        QTest::newRow("read the list") << QByteArray("GET") << list << QByteArray()
                                       << QList<int>{200, 200, 200, 200, 404, 401, 401};
        QTest::newRow("replace the songs") << QByteArray("PUT") << list + "/songs" << SONGS
                                           << QList<int>{200, 200, 403, 403, 404, 401, 401};
        QTest::newRow("post the live status")
            << QByteArray("POST") << QStringLiteral("/live/{list}/status") << LIVE
            << QList<int>{200, 200, 403, 403, 404, 401, 401};
        QTest::newRow("list the shares") << QByteArray("GET") << list + "/shares" << QByteArray()
                                         << QList<int>{200, 403, 403, 403, 404, 401, 401};
        QTest::newRow("share") << QByteArray("POST") << list + "/share"
                               << QByteArray(R"({"email":"someone@example.org"})")
                               << QList<int>{201, 403, 403, 403, 404, 401, 401};
        QTest::newRow("set the visibility")
            << QByteArray("PATCH") << list + "/visibility?visibility=shared" << QByteArray()
            << QList<int>{200, 403, 403, 403, 404, 401, 401};
        // The owner's call comes last in the row: it removes the share.
        QTest::newRow("remove a share")
            << QByteArray("DELETE") << list + "/share/{share}" << QByteArray()
            << QList<int>{204, 403, 403, 403, 404, 401, 401};
        // This route and the pull name no list, so the stranger has nothing to be refused and gets
        // 200 like the others.
        QTest::newRow("lists shared with me")
            << QByteArray("GET") << QStringLiteral("/sharing/playlists/shared-with-me")
            << QByteArray() << QList<int>{200, 200, 200, 200, 200, 401, 401};
        QTest::newRow("pull") << QByteArray("GET") << QStringLiteral("/sync/pull") << QByteArray()
                              << QList<int>{200, 200, 200, 200, 200, 401, 401};
        // Even the owner gets 404 here, the same status the stranger gets for the real list, so
        // the two cases cannot be told apart by it. Without a valid token the answer is 401
        // whether the list exists or not.
        QTest::newRow("a list that does not exist")
            << QByteArray("GET") << QStringLiteral("/sharing/playlists/no-such-list")
            << QByteArray() << QList<int>{404, 404, 404, 404, 404, 401, 401};
    }
    void route_by_role()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QList<int>, statuses);
        path.replace(QStringLiteral("{list}"), _list)
            .replace(QStringLiteral("{share}"), _spare_share);
        // Callers in the column order, the owner moved last so that what it changes does not
        // change the others' answers.
        const QStringList callers{"edit", "copy", "view", "stranger", "none", "expired", "owner"};
        // Maps the calling order back to the columns of the table: i = 0 is "edit" and reads
        // statuses[1], i = 6 is "owner" and reads statuses[0]. It has to be changed together with
        // callers.
        const QList<int> order{1, 2, 3, 4, 5, 6, 0};
        for (int i = 0; i < callers.size(); ++i) {
            const QString &who = callers.at(i);
            const RawAnswer answer = _service->call(
                method, path, who == QLatin1String("none") ? QString() : _tokens.value(who), body);
            // A mismatch returns from the function, so the callers after it are not tried. The
            // owner's change is then not made, and later rows and tests start from another state.
            QVERIFY2(answer.status == statuses.at(order.at(i)),
                     qPrintable(QStringLiteral("%1: %2 %3")
                                    .arg(who)
                                    .arg(answer.status)
                                    .arg(QString::fromUtf8(answer.body))));
            // A refused call tells nothing about the list.
            if (answer.status == 404 || answer.status == 401)
                QVERIFY(!answer.body.contains("Fredag"));
        }
    }

    // Takes the list through private, public and back to shared with the shares left in place, and
    // checks after each step who still gets in. Each step relies on the visibility set by the one
    // before.
    void private_list_keeps_its_shares_asleep()
    {
        const QString owner = _tokens.value("owner");
        const QString path = QStringLiteral("/sharing/playlists/%1").arg(_list);
        QCOMPARE(_service->call("PATCH", path + "/visibility?visibility=private", owner).status,
                 200);
        QCOMPARE(_service->call("GET", path, _tokens.value("view")).status, 404);
        QCOMPARE(_service->call("GET", path, _tokens.value("edit")).status, 404);
        // The editor gets 404 and not 403: while the list is private, a refused write must not
        // reveal that it exists.
        QCOMPARE(_service->call("PUT", path + "/songs", _tokens.value("edit"), SONGS).status, 404);
        // Public: any signed-in user reads it, nobody but the owner and editors changes it.
        QCOMPARE(_service->call("PATCH", path + "/visibility?visibility=public", owner).status,
                 200);
        QCOMPARE(_service->call("GET", path, _tokens.value("stranger")).status, 200);
        // Here 403 is right for the stranger, who can read the public list and so knows of it
        // already.
        QCOMPARE(_service->call("PUT", path + "/songs", _tokens.value("stranger"), SONGS).status,
                 403);
        // Public still means signed in: without a token the answer is 401.
        QCOMPARE(_service->call("GET", path).status, 401);
        // Sent with the owner's token, so it is the unknown value that is refused and not the
        // caller.
        QCOMPARE(_service->call("PATCH", path + "/visibility?visibility=secret", owner).status,
                 422);
        QCOMPARE(_service->call("PATCH", path + "/visibility?visibility=shared", owner).status,
                 200);
        // The stranger's reading right came from the public visibility alone and ends with it.
        QCOMPARE(_service->call("GET", path, _tokens.value("stranger")).status, 404);
    }

    // A push answers 200 even when it leaves a list out, so the status proves nothing here. The
    // refusal shows in the id map and in what the owner reads afterwards.
    void push_cannot_take_over_another_users_list()
    {
        // The stranger pushes a list under the owner's list id: the owner's list stays as it
        // was and the stranger gets no copy of it.
        QJsonObject body = push_body("Stolen");
        QJsonArray lists = body.value(QLatin1String("playlists")).toArray();
        // toArray and toObject return copies, so the changed list has to be put back at each
        // level, into lists and then into body. Without that the push would still carry "p1" and
        // create an ordinary new list.
        QJsonObject list = lists.at(0).toObject();
        list.insert(QStringLiteral("local_id"), _list);
        lists.replace(0, list);
        body.insert(QStringLiteral("playlists"), lists);
        const RawAnswer pushed = _service->call_json("POST", QStringLiteral("/sync/push"),
                                                     _tokens.value("stranger"), body);
        QCOMPARE(pushed.status, 200);
        QVERIFY(
            !pushed.object().value(QLatin1String("playlist_id_map")).toObject().contains(_list));
        const RawAnswer owner_view = _service->call(
            "GET", QStringLiteral("/sharing/playlists/%1").arg(_list), _tokens.value("owner"));
        QCOMPARE(owner_view.object().value(QLatin1String("name")).toString(),
                 QStringLiteral("Fredag"));
        // A view sharee's push of the list changes nothing either.
        list.insert(QStringLiteral("name"), QStringLiteral("Renamed by a viewer"));
        // The list still carries the owner's id and the "Tush Push" entry; only the name is new.
        lists.replace(0, list);
        body.insert(QStringLiteral("playlists"), lists);
        QCOMPARE(
            _service->call_json("POST", QStringLiteral("/sync/push"), _tokens.value("view"), body)
                .status,
            200);
        // Had the viewer's push been applied, the first title would be "Tush Push". The expected
        // title comes from SONGS, put there by the "replace the songs" row, so route_by_role has
        // to run before this test.
        QCOMPARE(_service
                     ->call("GET", QStringLiteral("/sharing/playlists/%1").arg(_list),
                            _tokens.value("owner"))
                     .object()
                     .value(QLatin1String("songs"))
                     .toArray()
                     .first()[QLatin1String("title")]
                     .toString(),
                 QStringLiteral("Waltz Across Texas"));
    }

private:
    std::unique_ptr<RealService> _service;
    // Role to token. "none" has no entry, and route_by_role sends an empty token for it.
    QMap<QString, QString> _tokens;
    QString _list;
    // Id of the share that the owner's call in the "remove a share" row deletes; it is of no use
    // after that row.
    QString _spare_share;
};

QTEST_GUILESS_MAIN(TestServerAccess)
#include "test_server_access.moc"
