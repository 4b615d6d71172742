// The push side of the synchronisation against real database files and the stand-in service
// on loopback: what the body carries and leaves out, how the server's identifiers are written
// back, which deleted lists are removed afterwards, how runs of one manager follow each other,
// and what a failing server leaves behind.
#include "local/sync_push_ops.h"
#include "online/sync_fixture.h"
#include "support/stand_in_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

#include <stdexcept>

using namespace sync_fixture;

namespace {

// Reads the same key from each object, in array order. The detour through QVariant turns numbers
// into text too, and an object without the key gives an empty string, so the result is as long as
// the array.
QStringList field(const QJsonArray &objects, const char *key)
{
    QStringList values;
    for (const QJsonValue &object : objects)
        values << object[QLatin1String(key)].toVariant().toString();
    return values;
}

// Returns the first object whose key holds exactly this text, or an empty object when none does.
// Unlike field(), it reads the value with toString(), so a number never matches, not even one with
// the same digits.
QJsonObject by(const QJsonArray &objects, const char *key, const QString &value)
{
    for (const QJsonValue &object : objects) {
        if (object[QLatin1String(key)].toString() == value)
            return object.toObject();
    }
    return {};
}

// Takes its own copy, so the caller's list keeps its order. Used where a test fixes which values
// are sent but not their order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// A catalogue with every case the body has rules for.
void fill_catalogue(const QString &db)
{
    // The three songs differ in their files: s1 has the fixture's default, s2 has several and must
    // still go out once, and s3 has no present file and must be left out of "songs" while its
    // tags, alternatives and playlist entries still count.
    add_song(db, QStringLiteral("s1"), QStringLiteral("Æblerock"), QStringLiteral("Bånd"));
    add_song(db, QStringLiteral("s2"), QStringLiteral("Two Files"), QStringLiteral("Duo"), 2, 1,
             QStringLiteral("mbid-2"), QStringLiteral("acoustid-2"));
    add_song(db, QStringLiteral("s3"), QStringLiteral("Gone"), QStringLiteral("Away"), 0, 1);
    // Cha Cha has a level and a choreographer, Waltz has neither, so the body's filled and empty
    // dance fields are both covered.
    const qint64 cha =
        dance(db, QStringLiteral("Cha Cha"), QStringLiteral("Anna"), QStringLiteral("Beginner"));
    const qint64 waltz = dance(db, QStringLiteral("Waltz"));
    tag(db, QStringLiteral("s1"), cha, 1);
    tag(db, QStringLiteral("s3"), waltz, 2);
    alt(db, QStringLiteral("s1"), waltz, 4);
    // No rating is given here, unlike the 4 above, so that the body has to tell an unrated
    // alternative from a rated one.
    alt(db, QStringLiteral("s3"), cha);

    add_playlist(db, QStringLiteral("P1"), QStringLiteral("Fredag"));
    // The entries are added out of order, at positions 2, 0 and 3, so a body that merely followed
    // insertion order would be noticed. The last one names a song that has no row in songs.
    add_entry(db, QStringLiteral("P1"), QStringLiteral("s3"), 2, QStringLiteral("played"), {}, {},
              true, QStringLiteral("Waltz"));
    add_entry(db, QStringLiteral("P1"), QStringLiteral("s1"), 0, QString());
    add_entry(db, QStringLiteral("P1"), QStringLiteral("no-such-song"), 3);
    // P1 has no server id yet while P2 is already known to the server as srv-L2. The two cover
    // both ways a list is named in the body.
    add_playlist(db, QStringLiteral("P2"), QStringLiteral("Lørdag"), QStringLiteral("srv-L2"));
    // The working copy is recognised by its name. It gets an entry so that it isn't left out
    // merely for being empty.
    add_playlist(db, QStringLiteral("A"), QStringLiteral("__aktiv__"));
    add_entry(db, QStringLiteral("A"), QStringLiteral("s1"), 1);
    add_playlist(db, QStringLiteral("D1"), QStringLiteral("Slettet"), QStringLiteral("srv-del"),
                 true);
    // Deleted before it ever got a server id, so there is nothing to ask the server to delete. D1
    // above is the opposite case.
    add_playlist(db, QStringLiteral("D2"), QStringLiteral("Aldrig sendt"), {}, true);
}

}  // namespace

// Qt Test runs each private slot as a test and calls it once per row of the slot of the same name
// ending in _data, if there is one. Each test builds its own temporary folder and database, so
// none depends on another's result or on the order. Some call sync_push_ops directly to check the
// body and the write-back; the others drive a SyncManager against a StandInService and check
// requests, results and rows.
class TestSyncPush : public QObject {
    Q_OBJECT

private slots:
    void empty_database_gives_seven_empty_arrays()
    {
        QTemporaryDir dir;
        const QJsonObject body = sync_push_ops::build_push_payload(new_db(dir));
        // QJsonObject::keys() returns the keys sorted, so this list has to be alphabetical; a new
        // key of the body belongs in its sorted place. The comparison also fails on any extra key.
        const QStringList keys = {QStringLiteral("dances"),
                                  QStringLiteral("deleted_playlists"),
                                  QStringLiteral("playlists"),
                                  QStringLiteral("song_alts"),
                                  QStringLiteral("song_dances"),
                                  QStringLiteral("songs"),
                                  QStringLiteral("songs_with_dances_synced")};
        QCOMPARE(body.keys(), keys);
        // An empty section has to be present as an empty array, not missing or null. The key is
        // passed as the message so that a failure tells which one is wrong.
        for (const QString &key : keys)
            QVERIFY2(body[key].isArray() && body[key].toArray().isEmpty(), qPrintable(key));
    }

    void body_carries_the_catalogue_by_its_rules()
    {
        QTemporaryDir dir;
        const QString db = new_db(dir);
        fill_catalogue(db);
        const QJsonObject body = sync_push_ops::build_push_payload(db);

        // Songs with a present file, each once; the synced list follows them in order.
        const QJsonArray songs = body[QLatin1String("songs")].toArray();
        // s2 has more than one file but appears once; s3 is absent because its file is not
        // present.
        QCOMPARE(sorted(field(songs, "local_id")), (QStringList{"s1", "s2"}));
        QStringList synced;
        for (const QJsonValue &id : body[QLatin1String("songs_with_dances_synced")].toArray())
            synced << id.toString();
        QCOMPARE(synced, field(songs, "local_id"));
        // The whole object is compared, so an added or dropped field fails as well as a wrong
        // value. Album, bpm and duration are not set in fill_catalogue but come from add_song.
        // Missing identifiers go out as empty strings.
        QCOMPARE(by(songs, "local_id", QStringLiteral("s1")), (QJsonObject{{"local_id", "s1"},
                                                                           {"title", "Æblerock"},
                                                                           {"artist", "Bånd"},
                                                                           {"album", "Album"},
                                                                           {"bpm", 120},
                                                                           {"duration_sec", 200},
                                                                           {"mbid", ""},
                                                                           {"acoustid", ""}}));
        QCOMPARE(by(songs, "local_id", QStringLiteral("s2"))[QLatin1String("mbid")].toString(),
                 QStringLiteral("mbid-2"));

        // Texts that were never set, here the two addresses and the notes, are sent as empty
        // strings and not left out.
        QCOMPARE(by(body[QLatin1String("dances")].toArray(), "name", QStringLiteral("Cha Cha")),
                 (QJsonObject{{"name", "Cha Cha"},
                              {"level_name", "Beginner"},
                              {"choreographer", "Anna"},
                              {"video_url", ""},
                              {"stepsheet_url", ""},
                              {"notes", ""}}));

        // The song without a file still has its tags and alternatives sent.
        const QJsonArray tags = body[QLatin1String("song_dances")].toArray();
        // The dance is sent by name and level, not by its local row number. Waltz was made without
        // a level, which gives "", and the order 2 is the one passed to tag().
        QCOMPARE(by(tags, "song_local_id", QStringLiteral("s3")),
                 (QJsonObject{{"song_local_id", "s3"},
                              {"dance_name", "Waltz"},
                              {"level_name", ""},
                              {"dance_order", 2}}));
        const QJsonArray alts = body[QLatin1String("song_alts")].toArray();
        // An alternative nobody has rated goes out as null, which keeps it apart from a real
        // rating such as the 4 of s1.
        QCOMPARE(by(alts, "song_local_id", QStringLiteral("s3"))[QLatin1String("user_rating")],
                 QJsonValue(QJsonValue::Null));
        QCOMPARE(by(alts, "song_local_id", QStringLiteral("s1"))[QLatin1String("user_rating")],
                 QJsonValue(4));
        QCOMPARE(by(alts, "song_local_id", QStringLiteral("s3"))[QLatin1String("level_name")],
                 QJsonValue(QStringLiteral("Beginner")));

        // Neither the working copy nor deleted lists; a known list under its server id.
        const QJsonArray lists = body[QLatin1String("playlists")].toArray();
        // Of the five lists only two remain: P1 under its local id, because the server has not
        // named it yet, and P2 as srv-L2. The key is called local_id in both cases, so the
        // answer's map can come back with either kind of id.
        QCOMPARE(sorted(field(lists, "local_id")), (QStringList{"P1", "srv-L2"}));
        QCOMPARE(by(lists, "local_id", QStringLiteral("P1"))[QLatin1String("visibility")],
                 QJsonValue(QStringLiteral("private")));
        // D2 is deleted too but has no server id, so only D1 is named here.
        QCOMPARE(body[QLatin1String("deleted_playlists")].toArray(),
                 QJsonArray{QStringLiteral("srv-del")});

        // Entries by position, of existing songs only: 0 goes out as 1, empty status as
        // "pending".
        const QJsonArray entries =
            by(lists, "local_id", QStringLiteral("P1"))[QLatin1String("songs")].toArray();
        // Three entries are stored in P1; the one for no-such-song is dropped, which leaves two.
        QCOMPARE(entries.size(), 2);
        // Stored second and at position 0, yet first in the array and sent as position 1, with the
        // empty status turned into "pending".
        QCOMPARE(entries[0].toObject(), (QJsonObject{{"song_local_id", "s1"},
                                                     {"song_title", "Æblerock"},
                                                     {"song_artist", "Bånd"},
                                                     {"position", 1},
                                                     {"status", "pending"},
                                                     {"is_workshop", false},
                                                     {"dance_override", ""}}));
        // Position 2 stays 2: only the 0 is raised, the others are not shifted along. The title
        // and artist travel with the entry even though s3 itself is not in "songs".
        QCOMPARE(entries[1].toObject(), (QJsonObject{{"song_local_id", "s3"},
                                                     {"song_title", "Gone"},
                                                     {"song_artist", "Away"},
                                                     {"position", 2},
                                                     {"status", "played"},
                                                     {"is_workshop", true},
                                                     {"dance_override", "Waltz"}}));
    }

    // A list someone shared with the user for viewing or copying belongs to its owner: sent
    // as the user's own it would overwrite the owner's list, and deleting it here would ask
    // the server to delete the owner's list.
    void linked_lists_go_out_only_with_the_right_to_edit_data()
    {
        QTest::addColumn<bool>("is_linked");
        QTest::addColumn<QString>("permission");
        QTest::addColumn<bool>("sent");
        // A list that is not linked is sent because it is the user's own. For the linked ones
        // below the permission decides, and a missing permission counts as no right to edit.
        QTest::newRow("own list") << false << QStringLiteral("edit") << true;
        QTest::newRow("linked, edit") << true << QStringLiteral("edit") << true;
        QTest::newRow("linked, view") << true << QStringLiteral("view") << false;
        QTest::newRow("linked, copy") << true << QStringLiteral("copy") << false;
        QTest::newRow("linked, no permission") << true << QString() << false;
    }
    void linked_lists_go_out_only_with_the_right_to_edit()
    {
        QFETCH(bool, is_linked);
        QFETCH(QString, permission);
        QFETCH(bool, sent);
        QTemporaryDir dir;
        const QString db = new_db(dir);
        // Each row checks both halves of the rule in one body: L is a live list that may appear in
        // "playlists", G a deleted one that may appear in "deleted_playlists". Both get the same
        // link and permission.
        add_playlist(db, QStringLiteral("L"), QStringLiteral("Delt (bo)"),
                     QStringLiteral("pl-owner"), false, is_linked, permission);
        add_playlist(db, QStringLiteral("G"), QStringLiteral("Delt og slettet (bo)"),
                     QStringLiteral("pl-gone"), true, is_linked, permission);
        const QJsonObject body = sync_push_ops::build_push_payload(db);
        // Exactly one id or none is expected, so G turning up among the live lists would fail here
        // as well.
        QCOMPARE(field(body[QLatin1String("playlists")].toArray(), "local_id"),
                 sent ? QStringList{QStringLiteral("pl-owner")} : QStringList());
        QCOMPARE(body[QLatin1String("deleted_playlists")].toArray(),
                 sent ? QJsonArray{QStringLiteral("pl-gone")} : QJsonArray());
    }

    // A server list named like the working copy is kept here under a visible name; the push
    // gives the server back its own name, in whichever language the list was stored.
    void lists_keep_the_servers_name_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("server_id");
        QTest::addColumn<QString>("sent");
        // The added text is taken off only when two things hold: what remains is the working
        // copy's name, in any case, and the list has a server id. "__AKTIV__" therefore keeps its
        // capitals, "Fredag (fra serveren)" is left alone as an ordinary name, and a list without
        // a server id keeps its full name because the server never gave it one.
        QTest::newRow("stored in Danish") << "__aktiv__ (fra serveren)"
                                          << "pl-1"
                                          << "__aktiv__";
        QTest::newRow("stored in English") << "__aktiv__ (from the server)"
                                           << "pl-1"
                                           << "__aktiv__";
        QTest::newRow("the server's spelling") << "__AKTIV__ (fra serveren)"
                                               << "pl-1"
                                               << "__AKTIV__";
        QTest::newRow("another list") << "Fredag (fra serveren)"
                                      << "pl-1"
                                      << "Fredag (fra serveren)";
        QTest::newRow("a list of this machine") << "__aktiv__ (fra serveren)"
                                                << ""
                                                << "__aktiv__ (fra serveren)";
    }
    void lists_keep_the_servers_name()
    {
        QFETCH(QString, stored);
        QFETCH(QString, server_id);
        QFETCH(QString, sent);
        QTemporaryDir dir;
        const QString db = new_db(dir);
        // The stored name carries the addition and so is not taken for the working copy, which
        // would not be sent at all.
        add_playlist(db, QStringLiteral("L"), stored, server_id);
        const QJsonObject body = sync_push_ops::build_push_payload(db);
        // Comparing with a list of one also checks that the list is sent in every row, whatever
        // becomes of its name.
        QCOMPARE(field(body[QLatin1String("playlists")].toArray(), "name"), QStringList{sent});
    }

    void song_map_cases_data()
    {
        QTest::addColumn<QString>("server_id");
        QTest::addColumn<QStringList>("songs_after");
        QTest::addColumn<int>("s1_synced");  // -1: s1 is gone, the server id's row is synced
        QTest::addColumn<QString>("owner_of_refs");  // the song id files, entries, tags point to
        QTest::addColumn<bool>("reported");
        // The expected ids are in the order of the query: "s2" sorts before "srv-1" because the
        // digit 2 comes before the letter r.
        QTest::newRow("new server id: re-keyed")
            << QStringLiteral("srv-1") << QStringList{"s2", "srv-1"} << -1
            << QStringLiteral("srv-1") << true;
        // Here s2 already exists as a different song, so giving s1 that id would make two songs
        // share one. s1 keeps its id and its references, is marked as synced, and is not reported,
        // since callers are told only of ids that really changed.
        QTest::newRow("server id of another song: only marked synced")
            << QStringLiteral("s2") << QStringList{"s1", "s2"} << 1 << QStringLiteral("s1")
            << false;
        // The synced flag stays 0 in this case: an answer that merely repeats the song's own id
        // writes nothing to its row.
        QTest::newRow("own id: nothing changes") << QStringLiteral("s1") << QStringList{"s1", "s2"}
                                                 << 0 << QStringLiteral("s1") << false;
    }
    void song_map_cases()
    {
        QFETCH(QString, server_id);
        QFETCH(QStringList, songs_after);
        QFETCH(int, s1_synced);
        QFETCH(QString, owner_of_refs);
        QFETCH(bool, reported);
        QTemporaryDir dir;
        const QString db = new_db(dir);
        add_song(db, QStringLiteral("s1"), QStringLiteral("One"), QStringLiteral("A"));
        add_song(db, QStringLiteral("s2"), QStringLiteral("Two"), QStringLiteral("B"));
        const qint64 cha = dance(db, QStringLiteral("Cha Cha"));
        // s1 gets one tag, one alternative and one playlist entry, and add_song gives it a file.
        // Each of the four tables checked below thus holds one reference to it.
        tag(db, QStringLiteral("s1"), cha);
        alt(db, QStringLiteral("s1"), cha, 3);
        add_playlist(db, QStringLiteral("P"), QStringLiteral("Fredag"));
        add_entry(db, QStringLiteral("P"), QStringLiteral("s1"), 1);

        // Only the song map is filled; the empty arguments are the playlist map and the counts of
        // unsent changes. The return value holds the id changes actually carried out, from old id
        // to new.
        const QHash<QString, QString> applied = sync_push_ops::save_server_ids(
            QJsonObject{{QStringLiteral("s1"), server_id}}, {}, {}, db);

        QStringList ids;
        for (const DbRow &row : rows(db, QStringLiteral("SELECT id FROM songs ORDER BY id")))
            ids << row[0].toString();
        QCOMPARE(ids, songs_after);
        // With -1 there is no row s1 left to ask, so the flag is read from the row that took over
        // the server's id.
        if (s1_synced >= 0) {
            QCOMPARE(value(db, QStringLiteral("SELECT server_synced FROM songs WHERE id = 's1'"))
                         .toInt(),
                     s1_synced);
        } else {
            QCOMPARE(value(db, QStringLiteral("SELECT server_synced FROM songs WHERE id = ?"),
                           {server_id})
                         .toInt(),
                     1);
        }
        // s2 is excluded because it has a file of its own. What remains has to be the one expected
        // id: a reference left behind shows up as s1, while one wrongly moved to s2 disappears
        // from the result and leaves it empty. Both fail the comparison.
        for (const char *table : {"files", "playlist_songs", "song_dances", "song_alt_dances"}) {
            QCOMPARE(value(db, QStringLiteral("SELECT group_concat(song_id) FROM %1 WHERE song_id "
                                              "NOT IN ('s2')")
                                   .arg(QLatin1String(table)))
                         .toString(),
                     owner_of_refs);
        }
        // The map is keyed by the old id, so a caller still holding s1 can look up what it is
        // called now.
        const QHash<QString, QString> expected =
            reported ? QHash<QString, QString>{{QStringLiteral("s1"), server_id}}
                     : QHash<QString, QString>();
        QCOMPARE(applied, expected);
    }

    // The community's alternatives of a song belong to it under its new id as well.
    void rekeying_moves_community_alternatives()
    {
        QTemporaryDir dir;
        const QString db = new_db(dir);
        add_song(db, QStringLiteral("s1"), QStringLiteral("One"), QStringLiteral("A"));
        {
            // The table for the community's alternatives is not part of a new database and has to
            // be made first. The inner block ends this connection's life before the insert below
            // works on the same file.
            DbConnection connection(db, 10000, true, false);
            ensure_community_alt_dances(connection);
        }
        execute(db,
                QStringLiteral("INSERT INTO community_alt_dances (id, song_id, dance_id, "
                               "avg_rating, rating_count) VALUES ('c1', 's1', ?, 4.5, 2)"),
                {dance(db, QStringLiteral("Waltz"))});
        // No pull has run, so the row can only follow the song through the re-keying itself.
        sync_push_ops::save_server_ids(QJsonObject{{QStringLiteral("s1"), "srv-1"}}, {}, {}, db);
        QCOMPARE(value(db, QStringLiteral("SELECT song_id FROM community_alt_dances")).toString(),
                 QStringLiteral("srv-1"));
    }

    void playlist_map_sets_the_server_id_by_local_or_server_id()
    {
        QTemporaryDir dir;
        const QString db = new_db(dir);
        add_playlist(db, QStringLiteral("P1"), QStringLiteral("Ny"));
        add_playlist(db, QStringLiteral("P2"), QStringLiteral("Kendt"), QStringLiteral("old"));
        // The answer names each list by the id it was sent under. P1 had no server id and is found
        // by its local id; P2 went out as "old" and is found by that server id, which is then
        // replaced by pl-2.
        sync_push_ops::save_server_ids(
            {}, QJsonObject{{QStringLiteral("P1"), "pl-1"}, {QStringLiteral("old"), "pl-2"}}, {},
            db);
        // The inner query puts the rows in order before they are joined, so the text reads P1's id
        // first and then P2's.
        QCOMPARE(value(db, QStringLiteral("SELECT group_concat(api_project_id, ',') FROM "
                                          "(SELECT api_project_id FROM playlists ORDER BY id)"))
                     .toString(),
                 QStringLiteral("pl-1,pl-2"));
    }

    // Without maps the database is not even opened: a path that cannot be opened is no
    // failure, and an existing file stays exactly as it was.
    void no_maps_leave_the_database_untouched()
    {
        QTemporaryDir dir;
        const QString db = new_db(dir);
        fill_catalogue(db);
        const QString before = dump(db);
        sync_push_ops::save_server_ids({}, {}, {}, db);
        QCOMPARE(dump(db), before);
        // The folder does not exist, so opening the database would fail. Returning without an
        // exception is the whole check here.
        sync_push_ops::save_server_ids({}, {}, {},
                                       dir.filePath(QStringLiteral("no/such/folder/x.db")));
    }

    // A push run writes back the server's ids and tells the caller which songs changed id.
    void push_run_reports_the_applied_song_map()
    {
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        QTemporaryDir dir;
        const QString db = new_db(dir);
        fill_catalogue(db);
        SyncManager manager(service.url(), token, db);

        // The second argument says whether to pull as well; false gives a push alone.
        const Outcome first = run(manager, false);
        // A run ends with either a result or an error text, so the result is tested before it is
        // used and the text is shown if it is missing.
        QVERIFY2(first.result, qPrintable(first.error));
        // The service answers with "srv-" put before the id. s3 is not in the map because it was
        // never sent.
        QCOMPARE(first.result->song_id_map,
                 (QHash<QString, QString>{{"s1", "srv-s1"}, {"s2", "srv-s2"}}));
        QCOMPARE(first.result->songs_synced, 2);
        QCOMPARE(first.result->answer()[QLatin1String("songs_synced")].toInt(), 2);
        // The flag is looked up under the new ids: re-keying a song also marks it as synced. s3
        // has no present file, was not sent and stays unmarked.
        QCOMPARE(value(db, QStringLiteral("SELECT group_concat(id) FROM (SELECT id FROM songs "
                                          "WHERE server_synced = 1 ORDER BY id)"))
                     .toString(),
                 QStringLiteral("srv-s1,srv-s2"));
        // The list's server id is made up by the service, so it is read back from the database and
        // then looked up in the service, which proves that both sides mean the same list.
        const QString fredag =
            value(db, QStringLiteral("SELECT api_project_id FROM playlists WHERE id = 'P1'"))
                .toString();
        QVERIFY(service.playlist(fredag));
        // A push never removes a deleted list.
        QVERIFY(value(db, QStringLiteral("SELECT 1 FROM playlists WHERE id = 'D1'")).isValid());

        // The second push sends the new ids and the list under its server id; nothing moves.
        const Outcome second = run(manager, false);
        QVERIFY2(second.result, qPrintable(second.error));
        QCOMPARE(second.result->song_id_map, (QHash<QString, QString>()));
        // Earlier pushes are kept as well, so the last one is taken to look at the body of the
        // second run.
        const QJsonObject body = service.pushes().constLast();
        QCOMPARE(sorted(field(body[QLatin1String("songs")].toArray(), "local_id")),
                 (QStringList{"srv-s1", "srv-s2"}));
        // Had the id not been written back, the list would go out as P1 again and the service
        // could not tell it from a new one.
        QVERIFY(field(body[QLatin1String("playlists")].toArray(), "local_id").contains(fredag));
        QCOMPARE(value(db, QStringLiteral("SELECT api_project_id FROM playlists WHERE id = 'P1'"))
                     .toString(),
                 fredag);
    }

    void push_and_pull_removes_only_reported_deleted_lists_data()
    {
        QTest::addColumn<bool>("with_reported");
        QTest::newRow("a deleted list was reported") << true;
        QTest::newRow("no deleted list was reported") << false;
    }
    void push_and_pull_removes_only_reported_deleted_lists()
    {
        QFETCH(bool, with_reported);
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        QTemporaryDir dir;
        const QString db = new_db(dir);
        if (with_reported) {
            // The list is made in the service first, so D1 carries an id the service really knows
            // and the push can delete it there. The run then removes the local row.
            add_playlist(db, QStringLiteral("D1"), QStringLiteral("Slettet"),
                         service.add_playlist(QStringLiteral("anna"), QStringLiteral("X")), true);
        }
        // Never reported (an empty server id): never removed.
        add_playlist(db, QStringLiteral("D2"), QStringLiteral("Lokal"), {}, true);
        // Sets the id to an empty text explicitly, so that the test covers that form of having no
        // server id whatever add_playlist stores for an absent one.
        execute(db, QStringLiteral("UPDATE playlists SET api_project_id = '' WHERE id = 'D2'"));
        SyncManager manager(service.url(), token, db);
        const Outcome outcome = run(manager, true);
        QVERIFY2(outcome.result, qPrintable(outcome.error));
        // The same result is expected in both rows: D1 is removed when it was there, and D2 stays
        // either way. Nor does the pull bring D1's list back.
        QCOMPARE(value(db, QStringLiteral("SELECT group_concat(id) FROM playlists")).toString(),
                 QStringLiteral("D2"));
    }

    // A list deleted while the run was under way was not in the body: the server still has
    // it, so removing it here would bring it back with the next pull.
    void list_deleted_during_a_run_waits_for_the_next_push()
    {
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        QTemporaryDir dir;
        const QString db = new_db(dir);
        const QString gone = service.add_playlist(QStringLiteral("anna"), QStringLiteral("Gammel"));
        const QString late = service.add_playlist(QStringLiteral("anna"), QStringLiteral("Sen"));
        add_playlist(db, QStringLiteral("D1"), QStringLiteral("Gammel"), gone, true);
        add_playlist(db, QStringLiteral("D2"), QStringLiteral("Sen"), late);
        // The delay opens a gap between the service receiving the push and the manager getting its
        // answer, and the second list is deleted in that gap.
        service.answer_slowly(300);
        SyncManager manager(service.url(), token, db);
        const auto outcome = start(manager, true);
        // Once the service holds the push, the body can no longer change. Deleting D2 before this
        // point could still get it into the body, and the test would no longer check what it is
        // meant to.
        QVERIFY(QTest::qWaitFor([&] { return !service.pushes().isEmpty(); }, 20000));
        execute(db, QStringLiteral("UPDATE playlists SET is_deleted = 1 WHERE id = 'D2'"));
        const Outcome ended = wait(outcome);
        QVERIFY2(ended.result, qPrintable(ended.error));
        // The run carries along the server ids it sent as deleted, and removal goes by that list.
        // Asking the database for deleted lists at the end would find D2 as well.
        QCOMPARE(ended.result->deleted_pushed, QStringList{gone});
        QCOMPARE(value(db, QStringLiteral("SELECT group_concat(id) FROM playlists")).toString(),
                 QStringLiteral("D2"));
        QVERIFY(service.playlist(late));

        service.answer_normally();
        // D2 is now in the body from the start, so the service deletes its list and the local row
        // goes too. With both lists gone on both sides, the pull adds nothing and the table ends
        // up empty.
        QVERIFY(run(manager, true).result);
        QVERIFY(!service.playlist(late));
        QCOMPARE(value(db, QStringLiteral("SELECT count(*) FROM playlists")).toInt(), 0);
    }

    // Requests made while a run is going become one follow-up run, a push-and-pull when any
    // of them asked for the pull, and every caller hears of it.
    void runs_of_one_manager_follow_each_other()
    {
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        QTemporaryDir dir;
        const QString db = new_db(dir);
        add_song(db, QStringLiteral("s1"), QStringLiteral("One"), QStringLiteral("A"));
        // Keeps the first run busy long enough for the other three requests to arrive while it is
        // still going.
        service.answer_slowly(200);
        SyncManager manager(service.url(), token, db);
        // start() does not wait for the run, so all four requests are made before any of them
        // ends. The first gets a run of its own; the other three share the next one, which
        // includes a pull because the third asked for it.
        const auto first = start(manager, false);
        const auto second = start(manager, false);
        const auto third = start(manager, true);
        const auto fourth = start(manager, false);
        QVERIFY(manager.is_running());
        for (const auto &outcome : {first, second, third, fourth}) {
            const Outcome ended = wait(outcome);
            QVERIFY2(ended.result, qPrintable(ended.error));
        }
        // Waits until the manager is idle, so that the list of requests read next can no longer
        // grow.
        QVERIFY(QTest::qWaitFor([&] { return !manager.is_running(); }, 20000));
        QStringList requests;
        for (const StandInService::Received &received : service.received())
            requests << QString::fromLatin1(received.method) + QLatin1Char(' ') + received.path;
        // Four separate runs would show four pushes. Two pushes and one pull mean that three
        // requests were merged into one run.
        QCOMPARE(requests, (QStringList{"POST /sync/push", "POST /sync/push", "GET /sync/pull"}));
        // The run already under way is not widened by later requests: the first caller asked for a
        // push and got only that.
        QVERIFY(!first->result->pulled);
        // The second and fourth callers asked for a push alone but share the third caller's run,
        // so their result says that it pulled.
        QVERIFY(second->result->pulled && fourth->result->pulled);
        // Re-keyed once, by the first run; the follow-up sends the new id.
        QCOMPARE(first->result->song_id_map, (QHash<QString, QString>{{"s1", "srv-s1"}}));
        QVERIFY(second->result->song_id_map.isEmpty());
    }

    void failures_reach_on_error_and_leave_the_database_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("error");  // a regular expression
        // The error is the status followed by the body as received, with the braces escaped for
        // the regular expression. The row without a body still expects the colon and the space,
        // with nothing after them.
        QTest::newRow("500 with a body") << QStringLiteral("500 detail")
                                         << QStringLiteral("^HTTP 500: \\{\"detail\":\"boom\"\\}$");
        QTest::newRow("500 without a body")
            << QStringLiteral("500") << QStringLiteral("^HTTP 500: $");
        QTest::newRow("broken JSON") << QStringLiteral("broken") << QStringLiteral("unreadable");
        QTest::newRow("empty answer") << QStringLiteral("empty") << QStringLiteral("unreadable");
        // The wording of a failed connection comes from the network layer and the system, so only
        // some text is required.
        QTest::newRow("no server") << QStringLiteral("closed") << QStringLiteral(".+");
    }
    void failures_reach_on_error_and_leave_the_database()
    {
        QFETCH(QString, how);
        QFETCH(QString, error);
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        QString url = service.url();
        if (how == QLatin1String("500 detail")) {
            service.answer_with_status(500, QStringLiteral("boom"));
        } else if (how == QLatin1String("500")) {
            service.answer_with_status(500);
        } else if (how == QLatin1String("broken")) {
            service.answer_with_broken_json();
        } else if (how == QLatin1String("empty")) {
            // Status 200 with no body: a good status is not enough, the answer must also be
            // readable.
            service.answer_with_status(200);
        } else {
            // A port that nobody listens on any more.
            QTcpServer probe;
            // Listening without naming a port lets the system pick a free one. The number has to
            // be read before close(), and after that a connection to it finds nobody there.
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            url = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
            probe.close();
        }
        QTemporaryDir dir;
        const QString db = new_db(dir);
        fill_catalogue(db);
        // The catalogue holds songs, lists and deleted lists that a good answer would change, so
        // the dump would show even a partial write.
        const QString before = dump(db);
        // Both kinds of run are tried on the same database. The second pass is compared with the
        // original dump too, so a write in either pass is noticed.
        for (const bool with_pull : {false, true}) {
            SyncManager manager(url, token, db);
            const Outcome outcome = run(manager, with_pull);
            QVERIFY(!outcome.result);
            QVERIFY2(QRegularExpression(error).match(outcome.error).hasMatch(),
                     qPrintable(outcome.error));
            QCOMPARE(dump(db), before);
        }
    }

    // A pull that fails after a good push keeps what the push wrote back, merges nothing and
    // removes no deleted list.
    void failed_pull_keeps_the_write_back_only()
    {
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        QTemporaryDir dir;
        const QString db = new_db(dir);
        fill_catalogue(db);
        // Only the pull fails; the push before it is answered normally and its ids are written
        // back.
        service.fail_path(QStringLiteral("/sync/pull"), 503);
        SyncManager manager(service.url(), token, db);
        const Outcome outcome = run(manager, true);
        QCOMPARE(outcome.error, QStringLiteral("HTTP 503: "));
        QVERIFY(value(db, QStringLiteral("SELECT 1 FROM songs WHERE id = 'srv-s1'")).isValid());
        // The server was already told to delete D1, but the local row goes only after a run whose
        // pull succeeded as well. It stays marked as deleted and is named again in the next push.
        QVERIFY(value(db, QStringLiteral("SELECT 1 FROM playlists WHERE id = 'D1'")).isValid());
        // The table is absent from a new database, so its absence shows that the merge never got
        // as far as creating it.
        QVERIFY(!value(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = "
                                          "'community_alt_dances'"))
                     .isValid());
    }

    // A caller whose result handling fails hears of it through its error callback.
    void failure_in_on_done_reaches_on_error()
    {
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        QTemporaryDir dir;
        SyncManager manager(service.url(), token, new_db(dir));
        QString error;
        // The exception is thrown inside the manager's call of the first callback, after a good
        // push. It must not escape into the event loop; its text is handed to the second callback
        // instead.
        manager.push([](const SyncResult &) { throw std::runtime_error("no room"); },
                     [&](const QString &text) { error = text; });
        QVERIFY(QTest::qWaitFor([&] { return !error.isEmpty(); }, 20000));
        QCOMPARE(error, QStringLiteral("no room"));
    }

    // An answer that is JSON but not an object (or a push answer whose map is not one) is
    // unreadable: a bad push answer writes nothing and purges nothing; a bad pull answer
    // merges nothing and purges nothing.
    void non_object_answers_are_unreadable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        // Each of these is valid JSON, so parsing succeeds and it is the check for an object that
        // has to refuse them. Both the push and the pull are tried with each.
        for (const char *body : {"[]", "42", "\"ok\"", "null"}) {
            QTest::addRow("push %s", body) << QStringLiteral("/sync/push") << QByteArray(body);
            QTest::addRow("pull %s", body) << QStringLiteral("/sync/pull") << QByteArray(body);
        }
        // In these two rows the answer is an object and only the map inside has the wrong type.
        // Taken as an empty map, it would pass for a push with nothing to write back.
        QTest::newRow("push: song map is a list")
            << QStringLiteral("/sync/push") << QByteArray(R"({"song_id_map": [["s1", "x"]]})");
        QTest::newRow("push: list map is a text")
            << QStringLiteral("/sync/push") << QByteArray(R"({"playlist_id_map": "P1"})");
    }
    void non_object_answers_are_unreadable()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        QTemporaryDir dir;
        const QString db = new_db(dir);
        fill_catalogue(db);
        const QString before = dump(db);
        // Only the chosen path gets the bad answer; the other one works normally, so the failure
        // can be put down to that step.
        service.answer_path_with(path, body);
        SyncManager manager(service.url(), token, db);
        const Outcome outcome = run(manager, true);
        QVERIFY(!outcome.result);
        QVERIFY2(outcome.error.contains(QLatin1String("unreadable")), qPrintable(outcome.error));
        // In the pull rows the push has already succeeded and written its ids, so the database
        // rightly differs from the dump. Only a bad push answer must leave it exactly as it was.
        if (path == QLatin1String("/sync/push"))
            QCOMPARE(dump(db), before);
        // The list deleted here stays until a run has merged the server's answer.
        QVERIFY(value(db, QStringLiteral("SELECT 1 FROM playlists WHERE id = 'D1'")).isValid());
        QVERIFY(!value(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = "
                                          "'community_alt_dances'"))
                     .isValid());
    }

    // A service that keys its rows by integers: songs and lists still get their server ids,
    // so the next run neither re-keys again nor makes a second copy of a list.
    void numeric_ids_of_the_service_are_written_back()
    {
        StandInService service;
        // The ids then arrive in the answer as JSON numbers, while the database keeps them as
        // text. Reading them as strings only would lose them.
        service.use_numeric_ids(true);
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        QTemporaryDir dir;
        const QString db = new_db(dir);
        fill_catalogue(db);
        SyncManager manager(service.url(), token, db);
        const Outcome first = run(manager, true);
        QVERIFY2(first.result, qPrintable(first.error));
        // s1 and s2, the two songs that were sent, both changed id.
        QCOMPARE(first.result->song_id_map.size(), 2);
        const Outcome second = run(manager, true);
        QVERIFY2(second.result, qPrintable(second.error));
        QVERIFY(second.result->song_id_map.isEmpty());
        // A list whose server id was not kept would be sent as new and come back from the pull as
        // a second copy, so a name would show up twice here.
        QCOMPARE(row_lines(db, QStringLiteral("SELECT name FROM playlists WHERE is_deleted = 0 "
                                              "ORDER BY name")),
                 (QStringList{"Fredag", "Lørdag", "__aktiv__"}));
        // The pattern matches ids that begin with a digit. Two are expected, for P1 and P2: the
        // working copy is never sent, D1 has been removed and D2 never had a server id.
        QCOMPARE(value(db, QStringLiteral("SELECT count(*) FROM playlists WHERE "
                                          "api_project_id GLOB '[0-9]*'"))
                     .toInt(),
                 2);
        QCOMPARE(
            value(db, QStringLiteral("SELECT count(*) FROM songs WHERE id GLOB '[0-9]*'")).toInt(),
            2);
    }

    // A list map that gives one server id to two local lists would make every later run fail
    // on the unique server id: the answer is refused, naming the lists, and nothing of it
    // (not even the song map) is written.
    void list_map_giving_two_lists_one_id_is_refused_data()
    {
        QTest::addColumn<QJsonObject>("playlist_map");
        // The keys follow the body: P1 by its local id and the other list by the server id it
        // already had.
        QTest::newRow("two lists mapped to one id")
            << QJsonObject{{QStringLiteral("P1"), "pl-9"}, {QStringLiteral("srv-L2"), "pl-9"}};
        // Only one list is in the map, so the clash is with an id already stored for P2. Looking
        // for duplicates within the map alone would not find it.
        QTest::newRow("one mapped to the id another has")
            << QJsonObject{{QStringLiteral("P1"), "srv-L2"}};
        // The number 9 and the text "9" become the same stored id, so they have to be compared
        // after conversion to text.
        QTest::newRow("numeric and text id alike")
            << QJsonObject{{QStringLiteral("P1"), 9}, {QStringLiteral("srv-L2"), "9"}};
    }
    void list_map_giving_two_lists_one_id_is_refused()
    {
        QFETCH(QJsonObject, playlist_map);
        QTemporaryDir dir;
        const QString db = new_db(dir);
        fill_catalogue(db);
        const QString before = dump(db);
        try {
            // The song map is valid by itself and would be written if it came alone. Sending it
            // along shows that the answer is taken as a whole or not at all.
            sync_push_ops::save_server_ids(QJsonObject{{QStringLiteral("s1"), "srv-s1"}},
                                           playlist_map, {}, db);
            // Reached only when no exception was thrown, which means the clashing map was
            // accepted.
            QFAIL("the answer was taken");
        } catch (const std::runtime_error &error) {
            // The message is read as UTF-8 because it contains the ø of "Lørdag". Both lists are
            // named so that the user can see which two are involved.
            const QString text = QString::fromUtf8(error.what());
            QVERIFY2(text.contains(QStringLiteral("'Fredag'")) &&
                         text.contains(QStringLiteral("'Lørdag'")),
                     qPrintable(text));
        }
        QCOMPARE(dump(db), before);
    }

    // A push forgets a list's unsent changes only as far as it carried them: a change made
    // while the push was on its way stays unsent.
    void push_clears_only_the_unsent_changes_it_carried_data()
    {
        QTest::addColumn<int>("count_now");
        QTest::addColumn<int>("count_after");
        // The body is built while the count is 2. If it is still 2 at the write-back, everything
        // was carried and it becomes 0. If it has risen to 3, it stays at 3 and is not lowered to
        // 1, so the list still counts as changed and goes out again.
        QTest::newRow("unchanged since the body was built") << 2 << 0;
        QTest::newRow("changed again meanwhile") << 3 << 3;
    }
    void push_clears_only_the_unsent_changes_it_carried()
    {
        QFETCH(int, count_now);
        QFETCH(int, count_after);
        QTemporaryDir dir;
        const QString db = new_db(dir);
        fill_catalogue(db);
        execute(db, QStringLiteral("UPDATE playlists SET unsent_changes = 2 WHERE id = 'P1'"));
        const sync_push_ops::PushBody push = sync_push_ops::build_push(db);
        // The counts are taken together with the body and keyed by the local id. Lists without
        // unsent changes are left out, so P1 is the only one here.
        QCOMPARE(push.unsent, (QHash<QString, qint64>{{QStringLiteral("P1"), 2}}));
        // Stands in for the user changing the list between the building of the body and the
        // server's answer.
        execute(db, QStringLiteral("UPDATE playlists SET unsent_changes = ? WHERE id = 'P1'"),
                {count_now});
        // Both id maps are empty, yet the counts alone are reason enough to open the database and
        // write.
        sync_push_ops::save_server_ids({}, {}, push.unsent, db);
        QCOMPARE(value(db, QStringLiteral("SELECT unsent_changes FROM playlists WHERE id = 'P1'"))
                     .toInt(),
                 count_after);
    }
};

// Gives the test an application object with an event loop, which the network requests and qWaitFor
// need, but without a GUI. The .moc file is included below because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSyncPush)
#include "test_sync_push.moc"
