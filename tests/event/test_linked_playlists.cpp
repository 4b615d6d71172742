// A dance list linked to a list on the online service: the server's version written into
// the local list when it is loaded (and shown, whichever of the load's own save and the
// server's answer comes first), the list sent back after "💾  Gem" when the user may edit
// it, and the rules of the panel for each right. Against a real database file and the
// stand-in service.
#include "event/linked_playlists.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "local/sync_pull_ops.h"
#include "local/sync_push_ops.h"
#include "online/sync_fixture.h"
#include "support/stand_in_service.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace sync_fixture;

namespace {

// The list's rows as "title|file|position|status|workshop|dance|alt".
QStringList list_rows(const QString &db, const QString &playlist_id)
{
    // An entry without a file comes out as "-", so "Beta|-|2|pending|0||" is a row with no file,
    // no workshop mark and two empty dances. The join drops an entry whose song is not in songs,
    // and the sort makes the result follow the positions, not the order of insertion.
    return row_lines(db,
                     QStringLiteral("SELECT s.title, ifnull(ps.file_id, '-'), ps.position, "
                                    "ps.status, ps.is_workshop, ps.dance_override, "
                                    "ps.alt_dance_override FROM playlist_songs ps JOIN songs s "
                                    "ON s.id = ps.song_id WHERE ps.playlist_id = ? "
                                    "ORDER BY ps.position"),
                     {playlist_id});
}

// Reads the list in memory, where list_rows reads the database. The tests check both, because a
// version can be on screen before it is stored.
QStringList titles(const PlaylistModel &model)
{
    QStringList all;
    for (const SongRecord &song : model.get_songs())
        all << song.title;
    return all;
}

// Writes three keys and no more. A test that needs is_workshop, dance_override or a missing status
// inserts or builds that itself, and the entries made here also show what the absent keys become
// locally: "0" and an empty dance.
QJsonObject server_entry(const QString &title, const QString &artist,
                         const QString &status = QStringLiteral("pending"))
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("artist"), artist},
            {QStringLiteral("status"), status}};
}

// The dance list of one program: model, store and the transfers, with a session that is
// online when a token is given.
struct Panel {
    // The order of the members matters: the store is given the model's address and the transfers
    // the store's, and members are destroyed in reverse, so each goes before the one it points to.
    PlaylistModel model;
    std::unique_ptr<PlaylistStore> store;
    std::unique_ptr<LinkedPlaylists> linked;
    OnlineCredentials session;

    Panel(const QString &db_path, const QString &server_url, const QString &token)
        : store(std::make_unique<PlaylistStore>(&model, db_path)), session{server_url, token,
                                                                           QStringLiteral("bo")}
    {
        // Created in the body, when the session is already filled. The callback reads the session
        // of this very object and hands out a copy on each call, so a Panel has to stay where it
        // was made.
        linked = std::make_unique<LinkedPlaylists>(store.get(), [this] { return session; });
    }
    // Runs before the members are destroyed, so a save that is still pending can read the model
    // and reach the file.
    ~Panel() { store->flush(); }
};

}  // namespace

// QtTest calls init and cleanup around every test function and every data row, so each starts with
// the same small library, a new service and no lists. The directory alone is shared by the whole
// run.
class TestLinkedPlaylists : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString _db;
    std::unique_ptr<StandInService> _service;
    QString _token;
    // Set by _linked_list, so it is empty in a test that did not call it.
    QString _server_list;

    // The local library: Alpha twice (the first copy's only file is missing), Beta whose
    // only file is missing, Gamma with a present file.
    void _library()
    {
        // The two numbers are the present and the missing files: 0 and 1 here. This copy comes
        // first and has the same title and artist as the next, so a match that took the first hit
        // would pick a song that cannot be played.
        add_song(_db, QStringLiteral("alpha-old"), QStringLiteral("Alpha"), QStringLiteral("A"), 0,
                 1);
        add_song(_db, QStringLiteral("alpha"), QStringLiteral("Alpha"), QStringLiteral("A"));
        // In the library without a present file: a server entry for Beta must find this song and
        // not create a second one, and its row then has no file.
        add_song(_db, QStringLiteral("beta"), QStringLiteral("Beta"), QStringLiteral("B"), 0, 1);
        add_song(_db, QStringLiteral("gamma"), QStringLiteral("Gamma"), QStringLiteral("G"));
    }

    // A linked list "L" with Gamma and Alpha, tied to the server's list of anna shared with
    // bo with the given right; the server's list holds Alpha, Beta and Gamma.
    QString _linked_list(const QString &permission)
    {
        // Three songs in another order than the two local ones, so the titles alone tell which
        // version is shown: "Gamma, Alpha" is the local one, "Alpha, Beta, Gamma" the server's.
        _server_list = _service->add_playlist(
            QStringLiteral("anna"), QStringLiteral("Fredag"),
            QJsonArray{server_entry(QStringLiteral("Alpha"), QStringLiteral("A")),
                       server_entry(QStringLiteral("Beta"), QStringLiteral("B")),
                       server_entry(QStringLiteral("Gamma"), QStringLiteral("G"))});
        // The share goes by the e-mail address that init gives bo's account. The right is stored
        // here and in the local list below; a panel without a token has only the local one to go
        // by.
        _service->share_playlist(_server_list, QStringLiteral("bo@example.org"), permission);
        add_playlist(_db, QStringLiteral("L"), QStringLiteral("Fredag (anna)"), _server_list, false,
                     true, permission);
        // Positions in the database start at 1, rows in the model at 0: change_status(0, ...) on
        // the freshly loaded list changes Gamma, at position 1.
        add_entry(_db, QStringLiteral("L"), QStringLiteral("gamma"), 1, QStringLiteral("pending"),
                  QStringLiteral("f-gamma-0"));
        add_entry(_db, QStringLiteral("L"), QStringLiteral("alpha"), 2, QStringLiteral("pending"),
                  QStringLiteral("f-alpha-0"));
        return QStringLiteral("L");
    }

private slots:
    void init()
    {
        QVERIFY(_dir.isValid());
        // The directory outlives the single test, so the time in the name keeps one test from
        // opening the database of the one before.
        _db =
            _dir.filePath(QStringLiteral("linked-%1.db").arg(QDateTime::currentMSecsSinceEpoch()));
        init_db(_db);
        _library();
        _service = std::make_unique<StandInService>();
        _service->add_account(QStringLiteral("anna"), QStringLiteral("pw"),
                              QStringLiteral("anna@example.org"));
        // Only bo's token is kept: the panels log in as bo, and anna is just the owner of the
        // list.
        _token = _service->add_account(QStringLiteral("bo"), QStringLiteral("pw"),
                                       QStringLiteral("bo@example.org"));
    }

    // Takes the delays and error answers a test has set with it. The Panel is a local of the test
    // function and is already gone by now.
    void cleanup() { _service.reset(); }

    // --- The rows the server's version gives ----------------------------------------------

    void server_version_as_local_rows()
    {
        // The entries are handed straight to apply_linked_playlist, so "srv" need not exist on the
        // service.
        add_playlist(_db, QStringLiteral("L"), QStringLiteral("L"), QStringLiteral("srv"), false,
                     true, QStringLiteral("view"));
        // Alpha at position 1 had an alternative dance and a file matched by hand.
        add_entry(_db, QStringLiteral("L"), QStringLiteral("alpha"), 1, QStringLiteral("pending"),
                  QStringLiteral("f-alpha-0"), QStringLiteral("Vals"));
        // Position 2 goes to Beta below, with an empty alternative dance: "Rumba" belongs to
        // Gamma's entry and must not pass to whichever song takes its place.
        add_entry(_db, QStringLiteral("L"), QStringLiteral("gamma"), 2, QStringLiteral("pending"),
                  QStringLiteral("f-gamma-0"), QStringLiteral("Rumba"));
        QJsonObject first =
            server_entry(QStringLiteral("Alpha"), QStringLiteral("A"), QStringLiteral("played"));
        first.insert(QStringLiteral("is_workshop"), true);
        first.insert(QStringLiteral("dance_override"), QStringLiteral("Cha Cha"));
        // Without a status the entry is stored as "pending".
        QJsonObject no_status{{QStringLiteral("title"), QStringLiteral("Beta")},
                              {QStringLiteral("artist"), QStringLiteral("B")}};
        // Five elements give three rows. The one without a title and the number are passed over
        // and leave no gap, so Unknown, fourth in the array, gets position 3.
        const QJsonArray songs{
            first,
            QJsonObject{{QStringLiteral("artist"), QStringLiteral("Nobody")}},  // no title
            no_status,
            server_entry(QStringLiteral("Unknown"), QStringLiteral("U")),
            QJsonValue(42),  // not an entry at all
        };
        sync_pull_ops::apply_linked_playlist(QStringLiteral("L"), songs, _db);

        // Alpha: the copy with a present file, keeping the hand-matched file and the
        // alternative dance; Beta: its only song, no present file; Unknown: a new song.
        // Gamma left the list; the entry without a title took no position.
        QCOMPARE(list_rows(_db, QStringLiteral("L")),
                 QStringList({"Alpha|f-alpha-0|1|played|1|Cha Cha|Vals", "Beta|-|2|pending|0||",
                              "Unknown|-|3|pending|0||"}));
        // A song known only from the server gets a row in songs but no file, which is why its
        // entry shows "-".
        QCOMPARE(value(_db, QStringLiteral("SELECT count(*) FROM songs s JOIN files f ON "
                                           "f.song_id = s.id WHERE s.title = 'Unknown'"))
                     .toInt(),
                 0);
        // The entry points at the library's own Beta. The title in the row would look the same if
        // a second Beta had been created.
        QCOMPARE(value(_db, QStringLiteral("SELECT song_id FROM playlist_songs WHERE "
                                           "playlist_id = 'L' AND position = 2"))
                     .toString(),
                 QStringLiteral("beta"));

        // Another song at a kept position takes nothing of the old row.
        sync_pull_ops::apply_linked_playlist(
            QStringLiteral("L"), {server_entry(QStringLiteral("Gamma"), QStringLiteral("G"))}, _db);
        // Alpha's "played", workshop mark, "Cha Cha" and "Vals" at position 1 are gone, and so are
        // rows 2 and 3, since the server's list now has one entry.
        QCOMPARE(list_rows(_db, QStringLiteral("L")),
                 QStringList({"Gamma|f-gamma-0|1|pending|0||"}));
    }

    // The replacement is all or nothing: an error part of the way through reaches the caller as an
    // exception and leaves the earlier rows in place.
    void failed_write_leaves_the_list()
    {
        add_playlist(_db, QStringLiteral("L"), QStringLiteral("L"));
        add_entry(_db, QStringLiteral("L"), QStringLiteral("gamma"), 1);
        // Taken before the trigger exists and compared after it is dropped, so the trigger itself
        // cannot make the two dumps differ.
        const QString before = dump(_db);
        execute(_db, QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON playlist_songs "
                                    "WHEN NEW.position = 2 BEGIN SELECT RAISE(ABORT, 'nej'); END"));
        // Position 1 is let through and position 2 refused, so without a rollback Alpha would
        // stand where Gamma was.
        const QJsonArray songs{server_entry(QStringLiteral("Alpha"), QStringLiteral("A")),
                               server_entry(QStringLiteral("New"), QStringLiteral("N"))};
        QVERIFY_THROWS_EXCEPTION(
            std::exception, sync_pull_ops::apply_linked_playlist(QStringLiteral("L"), songs, _db));
        execute(_db, QStringLiteral("DROP TRIGGER refuse"));
        QCOMPARE(dump(_db), before);
    }

    void sent_entries()
    {
        add_playlist(_db, QStringLiteral("L"), QStringLiteral("L"), QStringLiteral("srv-9"), false,
                     true);
        // Gamma is added first but at position 2, and with no status: it has to be sent second and
        // as "pending".
        add_entry(_db, QStringLiteral("L"), QStringLiteral("gamma"), 2, QString(), {}, {}, true,
                  QStringLiteral("Polka"));
        add_entry(_db, QStringLiteral("L"), QStringLiteral("alpha"), 1, QStringLiteral("played"));
        const sync_push_ops::LinkedPlaylistSongs sent =
            sync_push_ops::linked_playlist_songs(QStringLiteral("L"), _db);
        QCOMPARE(sent.server_id, QStringLiteral("srv-9"));
        // The arrays are compared whole, so a further key would fail the test too. The local file
        // and the alternative dance are not among the keys sent.
        const QJsonArray expected{
            QJsonObject{{"title", "Alpha"},
                        {"artist", "A"},
                        {"position", 1},
                        {"status", "played"},
                        {"is_workshop", false},
                        {"dance_override", ""}},
            QJsonObject{{"title", "Gamma"},
                        {"artist", "G"},
                        {"position", 2},
                        {"status", "pending"},
                        {"is_workshop", true},
                        {"dance_override", "Polka"}},
        };
        QCOMPARE(sent.songs, expected);
    }

    // --- Loading a linked list ------------------------------------------------------------

    void loading_shows_the_server_version_data()
    {
        QTest::addColumn<int>("answer_delay_ms");
        // The answer comes before the save that loading asks for (800 ms), or after it.
        QTest::newRow("answer first") << 0;
        // Well past the save at 800 ms, yet well within the 5 seconds the test waits for the
        // answer.
        QTest::newRow("save first") << 1500;
    }

    void loading_shows_the_server_version()
    {
        QFETCH(int, answer_delay_ms);
        const QString id = _linked_list(QStringLiteral("edit"));
        Panel panel(_db, _service->url(), _token);
        // The spies are set up before loading, as they record only what is emitted after they are
        // made.
        QSignalSpy finished(panel.store.get(), &PlaylistStore::linked_pull_finished);
        QSignalSpy saved(panel.store.get(), &PlaylistStore::autosave_finished);
        if (answer_delay_ms > 0)
            _service->answer_slowly(answer_delay_ms);

        // A false result here goes with a list that was loaded. The local rows are shown at once,
        // in both data rows, and the server's version replaces them later.
        QVERIFY(!panel.store->_load_playlist_by_id(id, QStringLiteral("Fredag (anna)")));
        QCOMPARE(titles(panel.model), QStringList({"Gamma", "Alpha"}));
        QCOMPARE(panel.model.title(), QStringLiteral("DANSELISTE — FREDAG (ANNA) 🔗"));
        QCOMPARE(panel.store->save_state(), QStringLiteral("✓ indlæst  (edit)"));
        QVERIFY(panel.store->can_save());
        QVERIFY(panel.store->can_edit_server());

        QVERIFY(finished.wait(5000));
        // The second argument tells whether the server's version was taken over: true here, false
        // when the local list was kept.
        QCOMPARE(finished.at(0).at(1).toBool(), true);
        QCOMPARE(titles(panel.model), QStringList({"Alpha", "Beta", "Gamma"}));
        // Beta has no present file here: its entry shows it missing.
        QVERIFY(panel.model.get_song(1)->file_missing);
        QCOMPARE(panel.store->save_state(), QStringLiteral("✓ indlæst  (edit)"));
        // The working copy and the list's rows end as the server's version.
        QTRY_VERIFY(!panel.store->is_autosave_pending() && !saved.isEmpty());
        // The rows are read over another path than the store's, so its writes have to be finished
        // first.
        panel.store->wait_for_writes();
        QCOMPARE(list_rows(_db, id),
                 QStringList({"Alpha|f-alpha-0|1|pending|0||", "Beta|-|2|pending|0||",
                              "Gamma|f-gamma-0|3|pending|0||"}));
        // One request in all: showing the pulled version and saving it locally sends nothing back,
        // even though bo may edit the list.
        const QList<StandInService::Received> &requests = _service->received();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).path, QStringLiteral("/sharing/playlists/") + _server_list);
        QCOMPARE(requests.at(0).header("authorization"), "Bearer " + _token.toUtf8());
    }

    void a_change_before_the_answer_is_kept()
    {
        const QString id = _linked_list(QStringLiteral("edit"));
        Panel panel(_db, _service->url(), _token);
        QSignalSpy finished(panel.store.get(), &PlaylistStore::linked_pull_finished);
        // Holds the answer back long enough for the change below to be made first.
        _service->answer_slowly(600);
        QVERIFY(!panel.store->_load_playlist_by_id(id, QStringLiteral("Fredag (anna)")));
        panel.model.change_status(0, QStringLiteral("played"));

        QVERIFY(finished.wait(5000));
        // The answer did arrive, but the list had been changed since it was loaded, so the version
        // from the server was dropped.
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        QCOMPARE(titles(panel.model), QStringList({"Gamma", "Alpha"}));
        // Writes the change now instead of waiting for the delayed save.
        panel.store->flush();
        QCOMPARE(list_rows(_db, id),
                 QStringList({"Gamma|f-gamma-0|1|played|0||", "Alpha|f-alpha-0|2|pending|0||"}));
    }

    void offline_or_failing_server_changes_nothing_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("logged out") << "offline";
        QTest::newRow("server error") << "error";
        QTest::newRow("server never answers") << "silent";
    }

    void offline_or_failing_server_changes_nothing()
    {
        QFETCH(QString, server);
        const QString id = _linked_list(QStringLiteral("view"));
        const bool online = server != QLatin1String("offline");
        Panel panel(_db, _service->url(), online ? _token : QString());
        QSignalSpy failed(panel.linked.get(), &LinkedPlaylists::pull_failed);
        if (server == QLatin1String("error"))
            _service->answer_with_status(500);
        else if (server == QLatin1String("silent"))
            _service->answer_never();
        // Loading never waits for the server: with one that never answers it returns with
        // the local version shown.
        QVERIFY(!panel.store->_load_playlist_by_id(id, QStringLiteral("Fredag (anna)")));
        // Checked right after the call, before anything has been waited for.
        QCOMPARE(panel.model.count(), 2);
        // Only the error gives a signal to wait for. Logged out, nothing is sent, and a silent
        // server gives neither answer nor failure in this time, so those two get a fixed wait in
        // which nothing may change.
        if (server == QLatin1String("error"))
            QVERIFY(failed.wait(5000));
        else
            QTest::qWait(300);
        panel.store->flush();
        // One attempt when online, with no second try after the error, and none at all without a
        // token.
        QCOMPARE(_service->received().size(), online ? 1 : 0);
        QCOMPARE(titles(panel.model), QStringList({"Gamma", "Alpha"}));
        QCOMPARE(list_rows(_db, id),
                 QStringList({"Gamma|f-gamma-0|1|pending|0||", "Alpha|f-alpha-0|2|pending|0||"}));
    }

    // --- Rights and "💾  Gem" ---------------------------------------------------------------

    void rights_of_the_panel_data()
    {
        QTest::addColumn<QString>("permission");
        QTest::addColumn<bool>("can_save");
        QTest::newRow("view") << "view" << false;
        QTest::newRow("copy") << "copy" << false;
        QTest::newRow("none counts as view") << "" << false;
        QTest::newRow("edit") << "edit" << true;
    }

    void rights_of_the_panel()
    {
        QFETCH(QString, permission);
        QFETCH(bool, can_save);
        const QString id = _linked_list(permission);
        // No token: the right has to come from the local list, so Gem is blocked or allowed
        // correctly while offline as well.
        Panel panel(_db, _service->url(), QString());
        QVERIFY(!panel.store->_load_playlist_by_id(id, QStringLiteral("Fredag (anna)")));
        QCOMPARE(panel.store->can_save(), can_save);
        QCOMPARE(panel.store->can_edit_server(), can_save);
        QCOMPARE(panel.store->save_tooltip(),
                 can_save ? QStringLiteral("Gem ændringer til 'Fredag (anna)'")
                          : QStringLiteral("Du har kun læse-adgang til denne delte liste"));
        // An empty right is shown as "view", in line with how it is treated.
        QCOMPARE(panel.store->save_state(),
                 QStringLiteral("✓ indlæst  (%1)")
                     .arg(permission.isEmpty() ? QStringLiteral("view") : permission));
    }

    void a_restored_linked_list_keeps_its_rights()
    {
        const QString id = _linked_list(QStringLiteral("view"));
        Panel panel(_db, _service->url(), _token);
        QSignalSpy pull(panel.store.get(), &PlaylistStore::linked_pull_requested);
        // Marks the list as the active one, which is what restore_active_playlist looks up.
        panel.store->_save_named_playlist_id(id);
        QVERIFY(panel.store->restore_active_playlist());
        QCOMPARE(panel.model.title(), QStringLiteral("DANSELISTE — FREDAG (ANNA) 🔗"));
        QVERIFY(!panel.store->can_save());
        QCOMPARE(panel.store->save_tooltip(),
                 QStringLiteral("Du har kun læse-adgang til denne delte liste"));
        // Unlike loading, restoring asks for no pull, although this panel has a valid token.
        QCOMPARE(pull.size(), 0);
    }

    void saving_an_editable_list_sends_it()
    {
        const QString id = _linked_list(QStringLiteral("edit"));
        Panel panel(_db, _service->url(), _token);
        QSignalSpy pulled(panel.store.get(), &PlaylistStore::linked_pull_finished);
        QSignalSpy pushed(panel.linked.get(), &LinkedPlaylists::push_finished);
        QVERIFY(!panel.store->_load_playlist_by_id(id, QStringLiteral("Fredag (anna)")));
        // The server's version has to be in first. A change made before it would make the store
        // keep the local Gamma and Alpha, and the indices below would mean other songs.
        QVERIFY(pulled.wait(5000));
        // Row 2 is Gamma while Alpha is still there; after the removal below it is row 1. Swapping
        // the two lines would address a row that no longer exists.
        panel.model.change_status(2, QStringLiteral("played"));
        panel.model.remove_entry(0);

        // Started means the save goes on after the call returns, so the result is read only once
        // the push has reported back.
        QCOMPARE(panel.store->_save_current(), PlaylistStore::SaveOutcome::Started);
        QVERIFY(pushed.wait(5000));
        QCOMPARE(pushed.at(0).at(1).toBool(), true);
        QCOMPARE(panel.store->save_state(), QStringLiteral("✓ gemt og synkroniseret"));
        const QJsonArray on_server = _service->playlist(_server_list)->songs;
        QCOMPARE(on_server.size(), 2);
        QCOMPARE(on_server.at(0)[QLatin1String("title")].toString(), QStringLiteral("Beta"));
        QCOMPARE(on_server.at(1)[QLatin1String("status")].toString(), QStringLiteral("played"));
        // Gamma was at position 3 and is sent as 2: the positions are closed up after the removal.
        QCOMPARE(on_server.at(1)[QLatin1String("position")].toInt(), 2);
        const StandInService::Received &put = _service->received().constLast();
        QCOMPARE(put.method, QByteArray("PUT"));
        QCOMPARE(put.path, QStringLiteral("/sharing/playlists/%1/songs").arg(_server_list));

        // Refused by the server: saved here, and the label says it did not reach the server.
        _service->answer_with_status(403, QStringLiteral("No permission to edit this playlist"));
        panel.model.change_status(0, QStringLiteral("skipped"));
        QCOMPARE(panel.store->_save_current(), PlaylistStore::SaveOutcome::Started);
        // The spy keeps the first push, and wait returns on a new signal, so the refused one is at
        // index 1.
        QVERIFY(pushed.wait(5000));
        QCOMPARE(pushed.at(1).at(1).toBool(), false);
        QCOMPARE(panel.store->save_state(), QStringLiteral("✓ gemt — ikke sendt til serveren"));
        QCOMPARE(list_rows(_db, id).value(0), QStringLiteral("Beta|-|1|skipped|0||"));

        // Loaded again while the change has not reached the server: the server's older
        // version is not laid over it.
        _service->answer_normally();
        // Forgets the pull from the first load, so that index 0 below is the new one.
        pulled.clear();
        QVERIFY(!panel.store->_load_playlist_by_id(id, QStringLiteral("Fredag (anna)")));
        QCOMPARE(panel.store->save_state(),
                 QStringLiteral("✓ indlæst  (edit)  ⚠ ikke sendt til serveren"));
        QVERIFY(pulled.wait(5000));
        // The server answers normally this time; it is the unsent change that makes the store turn
        // its version down.
        QCOMPARE(pulled.at(0).at(1).toBool(), false);
        panel.store->flush();
        QCOMPARE(list_rows(_db, id).value(0), QStringLiteral("Beta|-|1|skipped|0||"));

        // The next push that is taken clears the mark.
        QCOMPARE(panel.store->_save_current(), PlaylistStore::SaveOutcome::Started);
        QVERIFY(pushed.wait(5000));
        QCOMPARE(pushed.constLast().at(1).toBool(), true);
        // The mark is a column of the list's own row, so it lasts beyond the panel that set it.
        // Zero means the server has everything.
        QCOMPARE(
            value(_db, QStringLiteral("SELECT unsent_changes FROM playlists WHERE id = ?"), {id})
                .toInt(),
            0);
        QCOMPARE(_service->playlist(_server_list)->songs.at(0)[QLatin1String("status")].toString(),
                 QStringLiteral("skipped"));
    }

    // --- After a synchronisation ----------------------------------------------------------

    void a_synchronisation_shows_in_an_unused_list()
    {
        const QString id = _linked_list(QStringLiteral("view"));
        // Logged out, so no pull can change the list; what appears comes from the rows in the
        // database.
        Panel panel(_db, _service->url(), QString());
        QVERIFY(!panel.store->_load_playlist_by_id(id, QStringLiteral("Fredag (anna)")));
        // A save still pending from loading could otherwise write the two-song list over the row
        // added next.
        panel.store->flush();
        // What a synchronisation writes: the owner added Beta.
        add_entry(_db, id, QStringLiteral("beta"), 3);
        panel.store->reload_after_sync();
        QCOMPARE(titles(panel.model), QStringList({"Gamma", "Alpha", "Beta"}));

        // Once an entry has been made current, the list stays as the user has it.
        panel.model.set_current(0);
        // Beta is now gone from the database but stays in the model, which shows that the reload
        // left the started list alone.
        execute(_db, QStringLiteral("DELETE FROM playlist_songs WHERE position = 3"));
        panel.store->reload_after_sync();
        QCOMPARE(titles(panel.model), QStringList({"Gamma", "Alpha", "Beta"}));
    }
};

// Provides the application object whose event loop the waits, timers and network answers run on.
QTEST_MAIN(TestLinkedPlaylists)
#include "test_linked_playlists.moc"
