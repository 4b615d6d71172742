// The player's own online code against the real service: two machines synchronise and share
// lists, the same recording pushed by two users is one song, a push repeated changes nothing,
// a large catalogue passes, quavera-cli sync works, the share dialog's calls, a linked list's
// edit and the live view of an evening.
#include "online/server_api.h"
#include "online/sync_fixture.h"
#include "support/cli_runner.h"
#include "support/real_service.h"

#include <QtTest>

#include <thread>

using namespace sync_fixture;
using fixtures::RawAnswer;
using fixtures::RealService;

namespace {

QStringList list_rows(const QString &db, const QString &name)
{
    return row_lines(db,
                     QStringLiteral("SELECT s.title, ifnull(f.local_path, '-'), ps.position, "
                                    "ps.status, ps.is_workshop FROM playlist_songs ps JOIN "
                                    "playlists p ON p.id = ps.playlist_id JOIN songs s ON s.id = "
                                    "ps.song_id LEFT JOIN files f ON f.id = ps.file_id WHERE "
                                    "p.name = ? ORDER BY ps.position"),
                     {name});
}

// The service's catalogue and lists, to see that a step changed nothing there.
QString server_dump(const RealService &service)
{
    QString text;
    for (const char *table :
         {"songs", "song_aliases", "user_songs", "dances", "song_dances", "song_alts", "playlists",
          "playlist_aliases", "playlist_entries", "playlist_versions", "shares"}) {
        text += QLatin1String(table) + QLatin1Char('\n');
        text +=
            row_lines(service.database(),
                      QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2, 3").arg(QLatin1String(table)))
                .join(QLatin1Char('\n'));
        text += QLatin1Char('\n');
    }
    return text;
}

// The lines of one text that the other lacks, both ways, to say what changed.
QString changed_lines(const QString &before, const QString &after)
{
    const QStringList a = before.split(QLatin1Char('\n'));
    const QStringList b = after.split(QLatin1Char('\n'));
    QStringList changes;
    for (const QString &line : a)
        if (!b.contains(line))
            changes << QStringLiteral("- ") + line;
    for (const QString &line : b)
        if (!a.contains(line))
            changes << QStringLiteral("+ ") + line;
    return changes.join(QLatin1Char('\n'));
}

QJsonObject song(const QString &local_id, const QString &title, const QString &artist,
                 const QString &mbid = {}, const QString &acoustid = {})
{
    return QJsonObject{
        {QStringLiteral("local_id"), local_id}, {QStringLiteral("title"), title},
        {QStringLiteral("artist"), artist},     {QStringLiteral("album"), QString()},
        {QStringLiteral("bpm"), 100},           {QStringLiteral("duration_sec"), 180},
        {QStringLiteral("mbid"), mbid},         {QStringLiteral("acoustid"), acoustid}};
}

// ServerApi blocks, which the player never does on its main thread: each call runs on a
// thread of its own here, the test waiting for it (the service is another process).
template <typename Work> auto off_main(Work work) -> decltype(work())
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<decltype(work())>) {
        std::thread([&] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
        }).join();
        if (error)
            std::rethrow_exception(error);
    } else {
        decltype(work()) result;
        std::thread([&] {
            try {
                result = work();
            } catch (...) {
                error = std::current_exception();
            }
        }).join();
        if (error)
            std::rethrow_exception(error);
        return result;
    }
}

// The calls of the share dialog, the playlist browser, a linked list and the live view.
struct Api {
    ServerApi api;
    QJsonObject playlist(const QString &id) const
    {
        return off_main([&] { return api.playlist(id); });
    }
    QJsonObject shared_playlist(const QString &id) const
    {
        return off_main([&] { return api.shared_playlist(id); });
    }
    void share(const QString &id, const QString &email) const
    {
        off_main([&] { api.share(id, email); });
    }
    QJsonArray shares(const QString &id) const
    {
        return off_main([&] { return api.shares(id); });
    }
    void remove_share(const QString &id, const QString &share) const
    {
        off_main([&] { api.remove_share(id, share); });
    }
    void set_visibility(const QString &id, const QString &visibility) const
    {
        off_main([&] { api.set_visibility(id, visibility); });
    }
    QJsonArray shared_with_me() const
    {
        return off_main([&] { return api.shared_with_me(); });
    }
    void put_playlist_songs(const QString &id, const QJsonArray &songs) const
    {
        off_main([&] { api.put_playlist_songs(id, songs); });
    }
    void post_live_status(const QString &id, const QJsonObject &payload) const
    {
        off_main([&] { api.post_live_status(id, payload); });
    }
};

QJsonObject song_map(const RawAnswer &answer)
{
    return answer.object().value(QLatin1String("song_id_map")).toObject();
}

}  // namespace

class TestServerWithPlayer : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        _service = std::make_unique<RealService>(fixtures::server_program());
        QVERIFY2(_service->started(), qPrintable(_service->error()));
        _anna = _service->add_account("anna", "password-anna", "anna@example.org");
        _bo = _service->add_account("bodil", "password-bodil", "bo@example.org");
        QVERIFY(!_anna.isEmpty() && !_bo.isEmpty());
    }

    void lists_travel_both_ways()
    {
        QTemporaryDir dir_a;
        QTemporaryDir dir_b;
        const QString a = new_db(dir_a);
        const QString b = new_db(dir_b);

        add_song(a, "a1", "Æblerock", "Bånd");
        add_song(a, "a2", "Tush Push", "Band");
        add_song(a, "a3", "Only on A", "Solo");
        const qint64 cha = dance(a, "Cha Cha", "Anna");
        tag(a, "a1", cha);
        alt(a, "a1", dance(a, "Waltz"), 4);
        add_playlist(a, "A-fri", "Fredag");
        add_entry(a, "A-fri", "a1", 1);
        add_entry(a, "A-fri", "a2", 2, "played", {}, {}, true);
        add_entry(a, "A-fri", "a3", 3);
        SyncManager manager_a(_service->url(), _anna, a);
        const Outcome first = run(manager_a, true);
        QVERIFY2(first.result, qPrintable(first.error));
        const QString fredag = _service->own_list(_anna, "Fredag");
        QVERIFY(!fredag.isEmpty());
        QCOMPARE(value(a, "SELECT api_project_id FROM playlists WHERE id = 'A-fri'").toString(),
                 fredag);
        const QString a1 = value(a, "SELECT id FROM songs WHERE title = 'Æblerock'").toString();
        const QString a2 = value(a, "SELECT id FROM songs WHERE title = 'Tush Push'").toString();
        QVERIFY(a1 != "a1");  // re-keyed to the server's id
        QVERIFY(!_service->share(_anna, fredag, "bo@example.org").isEmpty());

        // Machine B: the same two recordings under its own ids, in other letter case.
        add_song(b, "b1", "ÆBLEROCK", "bånd ");
        add_song(b, "b2", "Tush Push", "Band");
        add_playlist(b, "B-sat", "Lørdag");
        add_entry(b, "B-sat", "b2", 1);
        add_entry(b, "B-sat", "b1", 2);
        SyncManager manager_b(_service->url(), _bo, b);
        const Outcome second = run(manager_b, true);
        QVERIFY2(second.result, qPrintable(second.error));
        QCOMPARE(second.result->song_id_map, (QHash<QString, QString>{{"b1", a1}, {"b2", a2}}));
        QCOMPARE(list_rows(b, "Fredag (anna)"),
                 (QStringList{"ÆBLEROCK|/music/b1-0.mp3|1|pending|0",
                              "Tush Push|/music/b2-0.mp3|2|played|1", "Only on A|-|3|pending|0"}));
        QCOMPARE(value(b, "SELECT server_permission || is_linked FROM playlists WHERE name = "
                          "'Fredag (anna)'")
                     .toString(),
                 "view1");
        // A's rating of an alternative reaches B as the community's.
        QCOMPARE(value(b,
                       QStringLiteral("SELECT c.avg_rating || '|' || c.rating_count || '|' || "
                                      "ifnull(c.my_rating, 'NULL') FROM community_alt_dances c "
                                      "WHERE c.song_id = ?"),
                       {a1})
                     .toString(),
                 QStringLiteral("4.0|1|NULL"));

        // The right the owner gives reaches B's copy with the next sync.
        QVERIFY(!_service->share(_anna, fredag, "bo@example.org", "edit").isEmpty());
        QVERIFY(run(manager_b, true).result);
        QCOMPARE(value(b, "SELECT server_permission FROM playlists WHERE name = 'Fredag (anna)'")
                     .toString(),
                 "edit");

        // B shares its list with A; A's next sync brings it, matched to A's songs and files.
        QVERIFY(
            !_service->share(_bo, _service->own_list(_bo, "Lørdag"), "anna@example.org").isEmpty());
        const Outcome third = run(manager_a, true);
        QVERIFY2(third.result, qPrintable(third.error));
        QCOMPARE(list_rows(a, "Lørdag (bodil)"),
                 (QStringList{"Tush Push|/music/a2-0.mp3|1|pending|0",
                              "Æblerock|/music/a1-0.mp3|2|pending|0"}));
        QCOMPARE(list_rows(a, "Fredag"), (QStringList{"Æblerock|/music/a1-0.mp3|1|pending|0",
                                                      "Tush Push|/music/a2-0.mp3|2|played|1",
                                                      "Only on A|/music/a3-0.mp3|3|pending|0"}));
        QCOMPARE(value(a, "SELECT count(*) FROM songs").toInt(), 3);
        QCOMPARE(value(a, "SELECT count(*) FROM song_dances").toInt(), 1);

        // Once more from both (B's pull made the community's dance a dance of B's, which its
        // next push sends), and then again: nothing changes, here or on the service.
        QVERIFY(run(manager_b, true).result);
        QVERIFY(run(manager_a, true).result);
        const QString server_before = server_dump(*_service);
        const QStringList a_before = list_rows(a, "Fredag");
        const QStringList b_before = list_rows(b, "Fredag (anna)");
        QVERIFY(run(manager_a, true).result);
        QVERIFY(run(manager_b, true).result);
        QCOMPARE(changed_lines(server_before, server_dump(*_service)), QString());
        QCOMPARE(list_rows(a, "Fredag"), a_before);
        QCOMPARE(list_rows(b, "Fredag (anna)"), b_before);
    }

    void one_recording_one_song()
    {
        const RawAnswer first = _service->call_json(
            "POST", "/sync/push", _anna,
            QJsonObject{{"songs", QJsonArray{song("x1", "Song One", "Artist", "mbid-1"),
                                             song("x2", "Song Two", "Artist", {}, "ac-2"),
                                             song("x3", "Song  Three", "Ärtist"),
                                             song("x4", "Only Anna", "Artist")}}});
        QCOMPARE(first.status, 200);
        const QJsonObject anna = song_map(first);
        const RawAnswer second = _service->call_json(
            "POST", "/sync/push", _bo,
            QJsonObject{{"songs", QJsonArray{song("y1", "Other title", "Other", "mbid-1"),
                                             song("y2", "Retitled", "Artist", {}, "ac-2"),
                                             song("y3", "song three", "ärtist "),
                                             song("y4", "Only Bo", "Artist"),
                                             // the mbid wins over the title of another recording
                                             song("y5", "Song Two", "Artist", "mbid-5")}}});
        QCOMPARE(second.status, 200);
        const QJsonObject bo = song_map(second);
        QCOMPARE(bo.value("y1"), anna.value("x1"));
        QCOMPARE(bo.value("y2"), anna.value("x2"));
        QCOMPARE(bo.value("y3"), anna.value("x3"));
        QVERIFY(bo.value("y4") != anna.value("x4"));
        QVERIFY(bo.value("y5") != anna.value("x1"));
        // Each user keeps their own details of the shared recording.
        QCOMPARE(value(_service->database(),
                       "SELECT group_concat(title, '|') FROM (SELECT title FROM user_songs WHERE "
                       "song_id = ? ORDER BY title)",
                       {anna.value("x1").toString()})
                     .toString(),
                 QStringLiteral("Other title|Song One"));
        // A retry after a lost answer (the same local ids) gives the same ids and adds nothing.
        const QString before = server_dump(*_service);
        const RawAnswer again = _service->call_json(
            "POST", "/sync/push", _anna,
            QJsonObject{{"songs", QJsonArray{song("x1", "Song One", "Artist", "mbid-1"),
                                             song("x2", "Song Two", "Artist", {}, "ac-2"),
                                             song("x3", "Song  Three", "Ärtist"),
                                             song("x4", "Only Anna", "Artist")}}});
        QCOMPARE(song_map(again), anna);
        QCOMPARE(changed_lines(before, server_dump(*_service)), QString());
    }

    void bad_items_skipped_bad_shape_refused()
    {
        const RawAnswer mixed = _service->call_json(
            "POST", "/sync/push", _anna,
            QJsonObject{{"songs", QJsonArray{song("ok", "Fine", "A"), QJsonValue(42),
                                             QJsonObject{{"title", "no id"}}}}});
        QCOMPARE(mixed.status, 200);
        QCOMPARE(mixed.object().value("songs_synced").toInt(), 1);
        QCOMPARE(mixed.object().value("skipped").toInt(), 2);
        QCOMPARE(
            _service->call_json("POST", "/sync/push", _anna, QJsonObject{{"songs", "x"}}).status,
            422);
        QCOMPARE(_service->call("POST", "/sync/push", _anna, "[1, 2]").status, 422);
    }

    void large_catalogue_passes()
    {
        QJsonArray songs;
        for (int i = 0; i < 50000; ++i)
            songs.append(song(QStringLiteral("local-%1").arg(i), QStringLiteral("Title %1").arg(i),
                              QStringLiteral("Artist %1").arg(i % 700)));
        const RawAnswer answer =
            _service->call_json("POST", "/sync/push", _anna, QJsonObject{{"songs", songs}}, 120000);
        // No time is asserted here (the machine may be busy); bench/server_load measures it.
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.object().value("songs_synced").toInt(), 50000);
        QCOMPARE(song_map(answer).size(), 50000);
    }

    void cli_sync()
    {
        QTemporaryDir dir;
        const QString db = new_db(dir);
        add_song(db, "s1", "One", "A");
        add_playlist(db, "P", "Fredag");
        add_entry(db, "P", "s1", 1);
        fixtures::CliOptions options;
        options.environment.insert("QUAVERA_PASSWORD", "password-anna");
        const fixtures::CliRun run = fixtures::run_cli(
            {"sync", "--server", _service->url(), "--db", db, "--user", "anna"}, options);
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("songs_pushed 1\nplaylists_pushed 1\ndeleted_pushed 0\n"
                                         "songs_synced 1\nsongs_rekeyed 1\nserver_playlists 1\n"
                                         "lists_not_updated 0\nlists_kept_local 0\n"));
        const QString server_song =
            value(_service->database(), "SELECT song_id FROM user_songs").toString();
        QCOMPARE(value(db, "SELECT song_id FROM playlist_songs").toString(), server_song);
        const fixtures::CliRun wrong = [&] {
            fixtures::CliOptions bad = options;
            bad.environment.insert("QUAVERA_PASSWORD", "not-the-password");
            return fixtures::run_cli(
                {"sync", "--server", _service->url(), "--db", db, "--user", "anna"}, bad);
        }();
        QCOMPARE(wrong.code, 1);
        QVERIFY2(wrong.err.contains("Forkert brugernavn eller kodeord."), qPrintable(wrong.err));
    }

    void share_dialog_calls()
    {
        try {
            share_dialog_steps();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

public:
    // The dialog's calls in the order a user makes them; any failure is an ApiError.
    void share_dialog_steps()
    {
        const RawAnswer pushed = _service->call_json(
            "POST", "/sync/push", _anna,
            QJsonObject{{"playlists",
                         QJsonArray{QJsonObject{
                             {"local_id", "p"}, {"name", "Fredag"}, {"songs", QJsonArray()}}}}});
        const QString list =
            pushed.object().value("playlist_id_map").toObject().value("p").toString();
        const Api anna{ServerApi(_service->url(), _anna)};
        const Api bo{ServerApi(_service->url(), _bo)};
        QCOMPARE(anna.shared_playlist(list).value("visibility").toString(), "private");
        anna.share(list, "Bo@Example.org");
        anna.share(list, "bo@example.org");  // the same address again: still one share
        const QJsonArray shares = anna.shares(list);
        QCOMPARE(shares.size(), 1);
        QCOMPARE(shares.first()["email"].toString(), "Bo@Example.org");
        // Sharing made the private list shared, so bo sees it.
        QCOMPARE(anna.shared_playlist(list).value("visibility").toString(), "shared");
        const QJsonArray with_bo = bo.shared_with_me();
        QCOMPARE(with_bo.size(), 1);
        QCOMPARE(with_bo.first()["owner"].toString(), "anna");
        QCOMPARE(with_bo.first()["permission"].toString(), "view");
        QCOMPARE(with_bo.first()["project_id"].toString(), list);
        // Bo may read it, not change who sees it.
        QCOMPARE(bo.playlist(list).value("name").toString(), "Fredag");
        QVERIFY_THROWS_EXCEPTION(ApiError, bo.set_visibility(list, "public"));
        anna.set_visibility(list, "public");
        anna.remove_share(list, shares.first()["id"].toString());
        QCOMPARE(anna.shares(list).size(), 0);
        QCOMPARE(bo.shared_with_me().size(), 0);
        // A public list: any signed-in user reads it.
        QCOMPARE(bo.playlist(list).value("visibility").toString(), "public");
        QVERIFY_THROWS_EXCEPTION(ApiError, anna.remove_share(list, "no-such-share"));
    }

private slots:
    void linked_list_edit_reaches_the_owner()
    {
        QTemporaryDir dir;
        const QString a = new_db(dir);
        add_song(a, "a1", "One", "A");
        add_song(a, "a2", "Two", "B");
        add_playlist(a, "L", "Weekend");
        add_entry(a, "L", "a1", 1);
        SyncManager manager(_service->url(), _anna, a);
        QVERIFY(run(manager, true).result);
        const QString list = _service->own_list(_anna, "Weekend");
        QVERIFY(!_service->share(_anna, list, "bo@example.org", "edit").isEmpty());
        QCOMPARE(
            Api{ServerApi(_service->url(), _bo)}.shared_with_me().first()["permission"].toString(),
            "edit");

        // Bo's linked copy sends its entries, as the player does after an edit.
        Api{ServerApi(_service->url(), _bo)}.put_playlist_songs(
            list, QJsonArray{QJsonObject{{"title", "Two"},
                                         {"artist", "B"},
                                         {"position", 1},
                                         {"status", "played"},
                                         {"is_workshop", true},
                                         {"dance_override", "Cha Cha"}},
                             QJsonObject{{"title", "One"},
                                         {"artist", "A"},
                                         {"position", 2},
                                         {"status", "pending"},
                                         {"is_workshop", false},
                                         {"dance_override", ""}}});
        // The owner's player reads the list as a linked list's load does: Bo's order and
        // states, each entry on the owner's own song.
        const QJsonArray songs =
            Api{ServerApi(_service->url(), _anna)}.playlist(list).value("songs").toArray();
        QCOMPARE(songs.size(), 2);
        QCOMPARE(songs.at(0)["song_id"].toString(),
                 value(a, "SELECT id FROM songs WHERE title = 'Two'").toString());
        QCOMPARE(songs.at(0)["status"].toString(), "played");
        QVERIFY(songs.at(0)["is_workshop"].toBool());
        QCOMPARE(songs.at(0)["dance_override"].toString(), "Cha Cha");
        QCOMPARE(songs.at(1)["song_id"].toString(),
                 value(a, "SELECT id FROM songs WHERE title = 'One'").toString());
        // A view sharee may not.
        _service->share(_anna, list, "bo@example.org", "view");
        QVERIFY_THROWS_EXCEPTION(
            ApiError, Api{ServerApi(_service->url(), _bo)}.put_playlist_songs(list, QJsonArray()));
    }

    void live_view_follows_the_evening()
    {
        const RawAnswer pushed = _service->call_json(
            "POST", "/sync/push", _anna,
            QJsonObject{{"playlists", QJsonArray{QJsonObject{{"local_id", "p"},
                                                             {"name", "Lørdagsdans"},
                                                             {"songs", QJsonArray()}}}}});
        const QString list =
            pushed.object().value("playlist_id_map").toObject().value("p").toString();
        const auto payload = [](const QString &first, const QString &second) {
            return QJsonObject{{"songs", QJsonArray{QJsonObject{{"title", "One"},
                                                                {"artist", "A"},
                                                                {"status", first},
                                                                {"position", 1},
                                                                {"dance", "Cha Cha"},
                                                                {"duration", 180},
                                                                {"is_workshop", false}},
                                                    QJsonObject{{"title", "Two"},
                                                                {"artist", "B"},
                                                                {"status", second},
                                                                {"position", 2},
                                                                {"dance", "Waltz"},
                                                                {"duration", 200},
                                                                {"is_workshop", true}}}}};
        };
        // The player's own call first: its answer is not read, but it must succeed.
        Api{ServerApi(_service->url(), _anna)}.post_live_status(list,
                                                                payload("playing", "pending"));
        const RawAnswer posted =
            _service->call_json("POST", QStringLiteral("/live/%1/status").arg(list), _anna,
                                payload("playing", "pending"));
        QCOMPARE(posted.status, 200);
        const QString live_url = posted.object().value("live_url").toString();
        QVERIFY2(live_url.startsWith(_service->url() + "e/"), qPrintable(live_url));
        const QString path = QUrl(live_url).path();
        QVERIFY(!path.contains(list));

        const RawAnswer page = _service->call("GET", path);
        QCOMPARE(page.status, 200);
        QVERIFY(page.headers.value("content-type").startsWith("text/html"));
        const RawAnswer state = _service->call("GET", path + "/state");
        QCOMPARE(state.status, 200);
        const QJsonObject now = state.object();
        QCOMPARE(now.value("name").toString(), "Lørdagsdans");
        QCOMPARE(now.value("current").toObject().value("dance").toString(), "Cha Cha");
        QCOMPARE(now.value("next").toObject().value("dance").toString(), "Waltz");
        QVERIFY(now.value("next").toObject().value("is_workshop").toBool());
        // Nobody's name, address or id on it.
        for (const QByteArray &secret :
             {QByteArray("anna"), QByteArray("example.org"), list.toUtf8()})
            QVERIFY(!state.body.contains(secret) && !page.body.contains(secret));
        QCOMPARE(_service->call("GET", "/e/not-a-live-address/state").status, 404);

        // The event stream: the state at once, then the next post.
        QTcpSocket stream;
        stream.connectToHost(QStringLiteral("127.0.0.1"), _service->port());
        QVERIFY(stream.waitForConnected(5000));
        stream.write("GET " + path.toUtf8() + "/events HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray received;
        QVERIFY(QTest::qWaitFor(
            [&] {
                stream.waitForReadyRead(100);
                received += stream.readAll();
                return received.contains("Cha Cha");
            },
            10000));
        QVERIFY(received.contains("text/event-stream"));
        QCOMPARE(_service
                     ->call_json("POST", QStringLiteral("/live/%1/status").arg(list), _anna,
                                 payload("played", "playing"))
                     .status,
                 200);
        QVERIFY(QTest::qWaitFor(
            [&] {
                stream.waitForReadyRead(100);
                received += stream.readAll();
                return received.contains(R"("current":{"artist":"B")");
            },
            10000));
        // A sharee who may only view cannot post.
        _service->share(_anna, list, "bo@example.org", "view");
        QCOMPARE(_service
                     ->call_json("POST", QStringLiteral("/live/%1/status").arg(list), _bo,
                                 payload("played", "played"))
                     .status,
                 403);
    }

private:
    std::unique_ptr<RealService> _service;
    QString _anna;
    QString _bo;
};

QTEST_GUILESS_MAIN(TestServerWithPlayer)
#include "test_server_with_player.moc"
