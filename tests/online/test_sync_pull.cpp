// The merge of a pull answer into a real database file: dances, own and shared lists with
// their entries, community alternatives and song tags, each by its matching and conflict
// rules, and a merge that fails leaves nothing behind.
#include "local/sync_pull_ops.h"
#include "local/tags/tag_reader.h"
#include "online/sync_fixture.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

using namespace sync_fixture;

namespace {

// Builds a pull answer with a single section, such as `dances`; the other sections are absent, so
// a test sees the effect of that section alone. Tests that need two sections insert the second
// into the returned object.
QJsonObject answer(const char *key, const QJsonArray &entries)
{
    return {{QLatin1String(key), entries}};
}

// The rows of a list as "song|file|position|status|workshop|dance|alt", by position.
QStringList entries_of(const QString &db, const QString &playlist_id)
{
    // A missing file is printed as '-', so a NULL `file_id` can be told from an empty one. The two
    // override columns have no such mark: an entry without overrides ends in "||".
    return row_lines(
        db,
        QStringLiteral("SELECT song_id, ifnull(file_id, '-'), position, status, is_workshop, "
                       "dance_override, alt_dance_override FROM playlist_songs "
                       "WHERE playlist_id = ? ORDER BY position"),
        {playlist_id});
}

// Gives the local id of a pulled list, which the merge makes itself and a test can't know
// beforehand. With no matching row the result is an empty string, and `entries_of` then finds no
// rows.
QString playlist_by_server_id(const QString &db, const QString &server_id)
{
    return value(db, QStringLiteral("SELECT id FROM playlists WHERE api_project_id = ?"),
                 {server_id})
        .toString();
}

// All three keys are written even when a value is left out, so `server_entry({}, "One")` sends an
// empty `song_id` rather than none. Tests that need a key to be absent build the object by hand.
QJsonObject server_entry(const QString &song_id, const QString &title, const QString &artist = {})
{
    return {{QStringLiteral("song_id"), song_id},
            {QStringLiteral("title"), title},
            {QStringLiteral("artist"), artist}};
}

}  // namespace

// Each private slot is a test run by Qt Test, and a slot ending in `_data` supplies the rows for
// the slot of the same name. Every test, and every data row, makes its own temporary database, so
// no order between tests matters.
class TestSyncPull : public QObject {
    Q_OBJECT

private slots:
    // Each row sends one server dance against the two local ones that `dances()` creates, Cha Cha
    // and æble, both by Anna. A count of 2 afterwards therefore means matched or skipped, and 3
    // means a new dance was inserted.
    void dances_data()
    {
        QTest::addColumn<QJsonObject>("server");
        QTest::addColumn<int>("dances_after");
        QTest::addColumn<QString>("local_after");  // video|stepsheet|notes of the local dance
        // The server offers all three texts, while the local dance lacks just the video address. A
        // match must then fill that one field and leave the other two, which shows that filling is
        // decided field by field.
        const QJsonObject base{{"name", "CHA CHA"},
                               {"choreographer", "Anna"},
                               {"video_url", "https://v/server"},
                               {"stepsheet_url", "https://s/server"},
                               {"notes", "server notes"}};
        QTest::newRow("ASCII case, same choreographer: fills the empty address")
            << base << 2 << QStringLiteral("https://v/server|https://s/local|local notes");
        QJsonObject other = base;
        other[QLatin1String("choreographer")] = QStringLiteral("Bo");
        QTest::newRow("other choreographer: a new dance")
            << other << 3 << QStringLiteral("|https://s/local|local notes");
        // Local "æble" and server "ÆBLE" differ only in the case of a letter outside ASCII. The
        // match folds ASCII letters alone, as SQLite's own NOCASE does, so this counts as a
        // different name although "CHA CHA" matches "Cha Cha".
        QJsonObject non_ascii = base;
        non_ascii[QLatin1String("name")] = QStringLiteral("ÆBLE");
        QTest::newRow("non-ASCII case differs: a new dance")
            << non_ascii << 3 << QStringLiteral("|https://s/local|local notes");
        // Without a name there is nothing to match by or to show, so the choreographer alone must
        // neither create a dance nor touch Anna's existing ones.
        QTest::newRow("no name: skipped") << QJsonObject{{"choreographer", "Anna"}} << 2
                                          << QStringLiteral("|https://s/local|local notes");
    }
    void dances()
    {
        QFETCH(QJsonObject, server);
        QFETCH(int, dances_after);
        QFETCH(QString, local_after);
        QTemporaryDir dir;
        const QString db = new_db(dir);
        // This is the one dance given a level here; the count of dances without a level at the end
        // of the test relies on that.
        const qint64 local = dance(db, QStringLiteral("Cha Cha"), QStringLiteral("Anna"),
                                   QStringLiteral("Beginner"));
        dance(db, QStringLiteral("æble"), QStringLiteral("Anna"));
        // `video_url` is left out on purpose: it is the empty address that the matching row
        // expects to be filled.
        execute(db,
                QStringLiteral("UPDATE dances SET stepsheet_url = 'https://s/local', "
                               "notes = 'local notes' WHERE id = ?"),
                {local});
        sync_pull_ops::apply_pull(answer("dances", {server}), db);
        QCOMPARE(value(db, QStringLiteral("SELECT count(*) FROM dances")).toInt(), dances_after);
        QCOMPARE(value(db,
                       QStringLiteral("SELECT video_url || '|' || stepsheet_url || '|' || notes "
                                      "FROM dances WHERE id = ?"),
                       {local})
                     .toString(),
                 local_after);
        // Name and level stay; a new dance arrives without a level.
        QCOMPARE(
            value(db, QStringLiteral("SELECT name FROM dances WHERE id = ?"), {local}).toString(),
            QStringLiteral("Cha Cha"));
        // Every dance but the local Cha Cha lacks a level. With 3 dances, æble and the new one
        // make 2; with 2 dances, æble alone makes 1. A merge that cleared the level of Cha Cha, or
        // gave the new dance one, would break the sum.
        QCOMPARE(
            value(db, QStringLiteral("SELECT count(*) FROM dances WHERE level_id IS NULL")).toInt(),
            dances_after - 1);
    }

    // The counterpart of filling an empty address: when both sides have one, the local "mine"
    // stays and "theirs" is dropped.
    void local_addresses_win()
    {
        QTemporaryDir dir;
        const QString db = new_db(dir);
        const qint64 id = dance(db, QStringLiteral("Waltz"));
        execute(db, QStringLiteral("UPDATE dances SET video_url = 'mine' WHERE id = ?"), {id});
        sync_pull_ops::apply_pull(
            answer("dances", {QJsonObject{{"name", "Waltz"}, {"video_url", "theirs"}}}), db);
        QCOMPARE(value(db, QStringLiteral("SELECT video_url FROM dances")).toString(),
                 QStringLiteral("mine"));
    }

    // A server's 10 MB texts are cut as the tag reader cuts a tag, not stored whole: every
    // list that shows them would stall on them.
    void long_texts_are_cut_as_tags_are()
    {
        QTemporaryDir dir;
        const QString db = new_db(dir);
        // Three times the limit, so that an uncut text can't pass by chance. The letter x also
        // serves the query below, which finds the pulled dance by a name starting with it.
        const QString huge(MAX_SHOWN_TAG_CHARS * 3, QLatin1Char('x'));
        // A character of two UTF-16 units right at the cut stays whole or goes whole.
        const QString split = QString(MAX_SHOWN_TAG_CHARS - 1, QLatin1Char('y')) +
                              QStringLiteral("\U0001F483") + huge;
        // The song id is unknown here, so the merge has to make the song and store its title and
        // artist itself; a song that is found would keep its local texts and show nothing about
        // the cut.
        const QJsonArray songs{QJsonObject{
            {"song_id", "srv-1"}, {"title", huge}, {"artist", split}, {"dance_override", huge}}};
        QJsonObject pull = answer(
            "my_playlists",
            {QJsonObject{
                {"server_id", "pl-1"}, {"name", huge}, {"description", huge}, {"songs", songs}}});
        // The dance goes into the same pull, so that one query can check list, entry, song and
        // dance texts together.
        pull.insert(QStringLiteral("dances"),
                    QJsonArray{QJsonObject{{"name", huge}, {"choreographer", huge}}});
        sync_pull_ops::apply_pull(pull, db);

        // The dances are joined without a condition of their own, so the filter on `d.name` is
        // what keeps the result to one row: one list, one entry and one pulled dance.
        const QStringList lengths = row_lines(
            db, QStringLiteral("SELECT length(p.name), length(p.description), length(s.title), "
                               "length(s.artist), length(e.dance_override), length(d.name), "
                               "length(d.choreographer) FROM playlists p "
                               "JOIN playlist_songs e ON e.playlist_id = p.id "
                               "JOIN songs s ON s.id = e.song_id, dances d "
                               "WHERE p.api_project_id = 'pl-1' AND d.name LIKE 'x%'"));
        // The artist is the odd one out: its limit minus one y's are followed by a character whose
        // two units lie on either side of the cut. Dropping it whole leaves the limit minus one
        // characters, while the plain x texts keep the full limit.
        const QString cap = QString::number(MAX_SHOWN_TAG_CHARS);
        // SQLite counts characters: the cut before the two-unit character leaves one fewer.
        const QString expected =
            QStringList{cap, cap, cap, QString::number(MAX_SHOWN_TAG_CHARS - 1), cap, cap, cap}
                .join(QLatin1Char('|'));
        // Comparing with a list of one line also checks that the pull made exactly one such row,
        // not just that the lengths are right.
        QCOMPARE(lengths, QStringList{expected});
    }

    // Sends five lists at once: one known here, one deleted here, one new, one with an empty id
    // and one without a name. The last two carry readable songs, so that nothing but the missing
    // id or name can be why they are skipped.
    void own_lists()
    {
        QTemporaryDir dir;
        const QString db = new_db(dir);
        add_song(db, QStringLiteral("srv-1"), QStringLiteral("One"), QStringLiteral("A"));
        add_playlist(db, QStringLiteral("R"), QStringLiteral("Old name"), QStringLiteral("pl-r"),
                     false, false, QStringLiteral("edit"), QStringLiteral("local description"));
        // The list is marked deleted but still has its server id, so the merge does recognise it
        // and has to leave it alone by choice. If it were not matched, a second copy of it would
        // appear and raise the final count.
        add_playlist(db, QStringLiteral("D"), QStringLiteral("Deleted"), QStringLiteral("pl-d"),
                     true);
        add_entry(db, QStringLiteral("D"), QStringLiteral("srv-1"), 1);
        const QJsonArray songs{server_entry(QStringLiteral("srv-1"), QStringLiteral("One"))};
        sync_pull_ops::apply_pull(
            answer("my_playlists",
                   {QJsonObject{{"server_id", "pl-r"},
                                {"name", "New name"},
                                {"description", "server description"},
                                {"songs", songs}},
                    QJsonObject{{"server_id", "pl-d"}, {"name", "Deleted"}, {"songs", {}}},
                    QJsonObject{{"server_id", "pl-n"},
                                {"name", "Brand new"},
                                {"description", "from the server"},
                                {"songs", songs}},
                    QJsonObject{{"server_id", ""}, {"name", "No id"}, {"songs", songs}},
                    QJsonObject{{"server_id", "pl-x"}, {"songs", songs}}}),
            db);

        // Renamed: the server's name, the local description.
        QCOMPARE(value(db, QStringLiteral("SELECT name || '|' || description FROM playlists "
                                          "WHERE id = 'R'"))
                     .toString(),
                 QStringLiteral("New name|local description"));
        // The list had no entries before the pull, so this one row comes from the answer: the
        // rename and the rewriting of rows go together.
        QCOMPARE(entries_of(db, QStringLiteral("R")).size(), 1);
        // Deleted here: untouched until the push has told the server.
        QCOMPARE(
            value(db, QStringLiteral("SELECT is_deleted FROM playlists WHERE id = 'D'")).toInt(),
            1);
        QCOMPARE(entries_of(db, QStringLiteral("D")).size(), 1);
        // New: linked, editable, with the server's description.
        const QString fresh = playlist_by_server_id(db, QStringLiteral("pl-n"));
        // This also shows that the server's description is used when a list is made, while the
        // known list above kept its local one.
        QCOMPARE(value(db,
                       QStringLiteral("SELECT name || '|' || description || '|' || is_linked || "
                                      "'|' || server_permission FROM playlists WHERE id = ?"),
                       {fresh})
                     .toString(),
                 QStringLiteral("Brand new|from the server|1|edit"));
        // The local id is made here and is not the server's "pl-n": lowercase, without braces, and
        // with the 4 that marks a random UUID at the start of its third group.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-"))
                    .match(fresh)
                    .hasMatch());
        // The three are R, D and the new list; the entries with an empty id and without a name
        // have added nothing.
        QCOMPARE(value(db, QStringLiteral("SELECT count(*) FROM playlists")).toInt(), 3);
    }

    // Shared lists get their owner added to the name, "Fredag" by "bo" becoming "Fredag (bo)",
    // with "?" when the server names no owner. New ones arrive linked and with the permission
    // "view", where own lists get "edit".
    void shared_lists()
    {
        QTemporaryDir dir;
        const QString db = new_db(dir);
        // Known from before, but deleted on this machine, and without entries. Its stored name
        // already has the owner in the form the merge gives new shared lists.
        add_playlist(db, QStringLiteral("K"), QStringLiteral("Kept (bo)"), QStringLiteral("pl-k"),
                     true, true, QStringLiteral("view"));
        sync_pull_ops::apply_pull(
            answer("shared",
                   {QJsonObject{{"server_id", "pl-1"},
                                {"name", "Fredag"},
                                {"owner", "bo"},
                                {"songs", QJsonArray()}},
                    QJsonObject{{"server_id", "pl-2"}, {"name", "Lørdag"}, {"songs", QJsonArray()}},
                    QJsonObject{{"server_id", "pl-k"},
                                {"name", "Renamed"},
                                {"owner", "bo"},
                                {"songs", QJsonArray{server_entry({}, QStringLiteral("One"))}}}}),
            db);
        // Sorting by server id makes the order of the rows independent of the order in which the
        // lists were written.
        const QList<DbRow> lists =
            rows(db, QStringLiteral(
                         "SELECT api_project_id, name, description, is_linked, "
                         "server_permission, is_deleted FROM playlists ORDER BY api_project_id"));
        QStringList seen;
        for (const DbRow &row : lists) {
            QStringList fields;
            for (int i = 0; i < row.size(); ++i)
                fields << row[i].toString();
            seen << fields.join(QLatin1Char('|'));
        }
        // The deleted list keeps both its old name and its deleted mark: "Renamed" from the server
        // does not reach it, and the pull does not bring it back.
        QCOMPARE(seen, (QStringList{"pl-1|Fredag (bo)||1|view|0", "pl-2|Lørdag (?)||1|view|0",
                                    "pl-k|Kept (bo)||1|view|1"}));
        // Unlike a deleted own list, whose rows stay untouched, a deleted shared list still takes
        // the server's rows: it had none, and now has the one that was sent.
        QCOMPARE(entries_of(db, QStringLiteral("K")).size(), 1);
    }

    // Entries are numbered in the answer's order; one with neither title nor song id takes
    // no place. Songs are found by id, else by exact title and artist (then with one of their
    // present files), else made without a file.
    void entries_of_own_and_shared_lists_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("new_song");  // bpm|duration of the song made from the list
        // The same entry is sent for both kinds, with a bpm of 128 and 190 seconds. A song made
        // from an own list takes both numbers, while one made from a shared list is stored with 0
        // for each.
        QTest::newRow("own list") << QStringLiteral("my_playlists") << QStringLiteral("128|190");
        QTest::newRow("shared list") << QStringLiteral("shared") << QStringLiteral("0|0");
    }
    void entries_of_own_and_shared_lists()
    {
        QFETCH(QString, kind);
        QFETCH(QString, new_song);
        QTemporaryDir dir;
        const QString db = new_db(dir);
        // The last two numbers are the song's present and missing files, with ids counted on from
        // f-local-1-0. The present one comes first, and it is the one the entry is expected to
        // get.
        add_song(db, QStringLiteral("local-1"), QStringLiteral("Linked"), QStringLiteral("Artist"),
                 1, 1);
        // Its one file is missing, so the entry must come out with no file rather than with one
        // that can't be played.
        add_song(db, QStringLiteral("srv-2"), QStringLiteral("Known"), QStringLiteral("B"), 0, 1);
        QJsonObject made = server_entry(QStringLiteral("srv-9"), QStringLiteral("Made"));
        made[QLatin1String("bpm")] = 128;
        made[QLatin1String("duration_sec")] = 190;
        made[QLatin1String("status")] = QStringLiteral("played");
        made[QLatin1String("is_workshop")] = true;
        made[QLatin1String("dance_override")] = QStringLiteral("Waltz");
        // The first and third entries have neither title nor song id, even though one has an
        // artist and a status. They must be dropped before numbering: the other three get
        // positions 1, 2 and 3, not 2, 4 and 5.
        const QJsonArray songs{
            QJsonObject{{"artist", "nobody"}, {"status", "played"}},
            server_entry(QStringLiteral("srv-unknown"), QStringLiteral("Linked"),
                         QStringLiteral("Artist")),
            QJsonObject{{"title", ""}, {"song_id", ""}},
            server_entry(QStringLiteral("srv-2"), QStringLiteral("Other title")),
            made,
        };
        sync_pull_ops::apply_pull(
            answer(kind.toUtf8().constData(),
                   {QJsonObject{{"server_id", "pl-1"}, {"name", "L"}, {"songs", songs}}}),
            db);
        // "srv-unknown" is found by title and artist as local-1; "srv-2" is found by its id in
        // spite of the other title; "srv-9" matches nothing and is made under the server's id. An
        // entry that names no status becomes "pending".
        QCOMPARE(entries_of(db, playlist_by_server_id(db, QStringLiteral("pl-1"))),
                 (QStringList{"local-1|f-local-1-0|1|pending|0||", "srv-2|-|2|pending|0||",
                              "srv-9|-|3|played|1|Waltz|"}));
        // The made song is marked as known to the server, and its `mbid` must be NULL, not an
        // empty text: `ifnull` would let an empty one through as a blank and fail the comparison.
        QCOMPARE(value(db, QStringLiteral("SELECT bpm || '|' || duration_sec || '|' || "
                                          "server_synced || '|' || ifnull(mbid, 'NULL') "
                                          "FROM songs WHERE id = 'srv-9'"))
                     .toString(),
                 new_song + QStringLiteral("|1|NULL"));
        // Found songs are left as they were.
        QCOMPARE(value(db, QStringLiteral("SELECT title FROM songs WHERE id = 'srv-2'")).toString(),
                 QStringLiteral("Known"));
    }

    // The rows follow the order of the matching: server id, then mbid, then acoustid, then title
    // and artist. In the first and third rows a weaker key points to the other song, so a change
    // in the order shows up as the wrong id.
    void find_or_create_song_data()
    {
        QTest::addColumn<QString>("server_id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("mbid");
        QTest::addColumn<QString>("acoustid");
        QTest::addColumn<QString>("found");  // "" = a new song
        // The mbid, title and artist all belong to song a, yet the id names b, and the id wins.
        QTest::newRow("server id") << "b"
                                   << "Title A"
                                   << "Artist A"
                                   << "mbid-a"
                                   << "ac-a"
                                   << "b";
        // Id, title, artist and acoustid match no song here, so the mbid alone has to find a.
        QTest::newRow("mbid") << "x"
                              << "Title B"
                              << "Artist B"
                              << "mbid-a"
                              << "ac-b"
                              << "a";
        // Both songs have "ac-shared". Song b was added first and is chosen, although a sorts
        // before it by id and also fits the title and artist.
        QTest::newRow("acoustid, first such song") << "x"
                                                   << "Title A"
                                                   << "Artist A"
                                                   << ""
                                                   << "ac-shared"
                                                   << "b";
        QTest::newRow("title and artist") << ""
                                          << "Title A"
                                          << "Artist A"
                                          << ""
                                          << ""
                                          << "a";
        // Titles are compared exactly, unlike dance names, for which ASCII case is ignored.
        QTest::newRow("title in other case") << ""
                                             << "title a"
                                             << "Artist A"
                                             << ""
                                             << ""
                                             << "";
        // An empty artist is not a wildcard: "Title A" by nobody is another song than "Title A" by
        // "Artist A".
        QTest::newRow("title with other artist") << "x"
                                                 << "Title A"
                                                 << ""
                                                 << ""
                                                 << ""
                                                 << "";
        // Empty keys must not match songs whose own fields are empty, nor end the merge; a song
        // with an empty title and artist is made.
        QTest::newRow("nothing to match by") << ""
                                             << ""
                                             << ""
                                             << ""
                                             << ""
                                             << "";
    }
    void find_or_create_song()
    {
        QFETCH(QString, server_id);
        QFETCH(QString, title);
        QFETCH(QString, artist);
        QFETCH(QString, mbid);
        QFETCH(QString, acoustid);
        QFETCH(QString, found);
        QTemporaryDir dir;
        const QString db = new_db(dir);
        // Song b goes in before a on purpose, as the row with the shared acoustid depends on which
        // of them comes first.
        add_song(db, QStringLiteral("b"), QStringLiteral("Other"), QStringLiteral("B"), 1, 0,
                 QStringLiteral("mbid-b"), QStringLiteral("ac-shared"));
        add_song(db, QStringLiteral("a"), QStringLiteral("Title A"), QStringLiteral("Artist A"), 1,
                 0, QStringLiteral("mbid-a"), QStringLiteral("ac-shared"));
        // Here the function is called directly on a connection, not through `apply_pull`. The
        // checks below read through the same connection, so they see its writes whether or not
        // they have been committed.
        DbConnection connection(db, 10000, true, false);
        const QString id = sync_pull_ops::find_or_create_song_local(
            connection, server_id, title, artist, mbid, acoustid, 99, 180);
        // For a match the unchanged count matters as much as the id: returning the right id after
        // also inserting a song would be an error.
        if (!found.isEmpty()) {
            QCOMPARE(id, found);
            QCOMPARE(connection.query_value(QStringLiteral("SELECT count(*) FROM songs")).toInt(),
                     2);
            return;
        }
        // A new song takes the server's id when there is one, so "x" becomes its local id and
        // later pulls find it at once. Without one an id is generated, 36 characters long as a
        // UUID written with hyphens.
        if (!server_id.isEmpty())
            QCOMPARE(id, server_id);
        else
            QCOMPARE(id.size(), 36);
        const DbRow row = *connection.query_one(
            QStringLiteral("SELECT title, artist, bpm, duration_sec, server_synced FROM songs "
                           "WHERE id = ?"),
            {id});
        QCOMPARE(row[0].toString(), title);
        QCOMPARE(row[1].toString(), artist);
        QCOMPARE(row[2].toInt(), 99);
        QCOMPARE(row[3].toInt(), 180);
        // The mark is set for every new song, including those whose id was generated here.
        QCOMPARE(row[4].toInt(), 1);
    }

    // The tags in a pull are an addition to those here: an existing tag keeps its local order, and
    // the song the answer doesn't mention stays as it was.
    void song_tags_are_only_added()
    {
        QTemporaryDir dir;
        const QString db = new_db(dir);
        add_song(db, QStringLiteral("srv-1"), QStringLiteral("One"), QStringLiteral("A"));
        add_song(db, QStringLiteral("local-2"), QStringLiteral("Two"), QStringLiteral("B"));
        const qint64 cha = dance(db, QStringLiteral("Cha Cha"), QStringLiteral("Anna"));
        // Order 3 differs both from the 1 in the answer and from the 1 used when the order is
        // missing, so an overwrite of either kind would be seen.
        tag(db, QStringLiteral("srv-1"), cha, 3);
        sync_pull_ops::apply_pull(
            answer("song_tags",
                   {// Existing tag: stays with its order.
                    QJsonObject{{"song_id", "srv-1"},
                                {"dance_name", "cha cha"},
                                {"choreographer", "Anna"},
                                {"dance_order", 1}},
                    // New dance with its choreographer; order 1 when missing.
                    QJsonObject{
                        {"song_id", "srv-1"}, {"dance_name", "Waltz"}, {"choreographer", "Bo"}},
                    // Not yet re-keyed here: ignored.
                    QJsonObject{{"song_id", "srv-2"}, {"dance_name", "Polka"}},
                    QJsonObject{{"song_id", "srv-1"}, {"dance_name", ""}}}),
            db);
        const QStringList tags = row_lines(
            db, QStringLiteral("SELECT sd.song_id, d.name, d.choreographer, sd.dance_order "
                               "FROM song_dances sd JOIN dances d ON d.id = sd.dance_id "
                               "ORDER BY d.name"));
        // "cha cha" by Anna has found the local dance, so there is no second Cha Cha and the order
        // is still 3. Waltz came with no order and got 1, and the tag with an empty dance name
        // left no row.
        QCOMPARE(tags, (QStringList{"srv-1|Cha Cha|Anna|3", "srv-1|Waltz|Bo|1"}));
        // The song has to be looked up before the dance is made: a tag that is skipped for its
        // unknown song must not leave behind a dance that nothing uses.
        QVERIFY(!value(db, QStringLiteral("SELECT 1 FROM dances WHERE name = 'Polka'")).isValid());
    }

    // Community rows are matched by song and dance. The averages and counts are the server's to
    // replace, but the user's own rating is replaced only when the server has one.
    void community_alternatives()
    {
        QTemporaryDir dir;
        const QString db = new_db(dir);
        add_song(db, QStringLiteral("s1"), QStringLiteral("One"), QStringLiteral("A"), 1, 0,
                 QStringLiteral("mbid-1"));
        add_song(db, QStringLiteral("s2"), QStringLiteral("Two"), QStringLiteral("B"));
        // The answer names no choreographer for Waltz, so this dance by Somebody has to be found
        // by name alone, and in any ASCII case. A second Waltz would otherwise show up among the
        // rows as "WALTZ".
        const qint64 waltz = dance(db, QStringLiteral("Waltz"), QStringLiteral("Somebody"),
                                   QStringLiteral("Improver"));
        {
            // The table is not part of a new database and must exist before the rows below can go
            // in. The block closes the connection before the file is written to through other
            // calls.
            DbConnection connection(db, 10000, true, false);
            ensure_community_alt_dances(connection);
        }
        // The two local ratings, 5 and 2, differ from each other and from the server's 4, so the
        // result tells a kept rating from a replaced one.
        execute(db,
                QStringLiteral("INSERT INTO community_alt_dances (id, song_id, dance_id, "
                               "avg_rating, rating_count, my_rating) VALUES "
                               "('c1', 's1', ?, 1, 1, 5), ('c2', 's2', ?, 1, 1, 2)"),
                {waltz, waltz});
        sync_pull_ops::apply_pull(
            answer("community_alts",
                   {// By mbid, whatever the title; null rating keeps the local one.
                    QJsonObject{{"dance_name", "WALTZ"},
                                {"song_mbid", "mbid-1"},
                                {"song_title", "Renamed"},
                                {"avg_rating", 3.5},
                                {"rating_count", 4},
                                {"my_rating", QJsonValue::Null}},
                    // By title and artist; a server rating replaces the local one.
                    QJsonObject{{"dance_name", "Waltz"},
                                {"song_title", "Two"},
                                {"song_artist", "B"},
                                {"avg_rating", 4.0},
                                {"rating_count", 2},
                                {"my_rating", 4}},
                    // New row with a new dance, no rating from the server.
                    QJsonObject{{"dance_name", "Polka"},
                                {"song_title", "Two"},
                                {"song_artist", "B"},
                                {"avg_rating", 2.0},
                                {"rating_count", 1}},
                    // Unknown song: skipped.
                    QJsonObject{{"dance_name", "Tango"},
                                {"song_title", "Unknown"},
                                {"avg_rating", 5.0},
                                {"rating_count", 9}}}),
            db);
        const QStringList seen =
            row_lines(db, QStringLiteral("SELECT c.song_id, d.name, c.avg_rating, c.rating_count, "
                                         "ifnull(c.my_rating, 'NULL') FROM community_alt_dances c "
                                         "JOIN dances d ON d.id = c.dance_id ORDER BY 1, 2"));
        // For s1 the average goes from 1 to 3.5 and the count from 1 to 4 while the local 5 stays;
        // for s2 the 2 becomes the server's 4. The new Polka row has no rating from either side,
        // so it is stored as NULL and not as 0.
        QCOMPARE(seen, (QStringList{"s1|Waltz|3.5|4|5", "s2|Polka|2|1|NULL", "s2|Waltz|4|2|4"}));
        // As with the tags, an alternative skipped for its unknown song must not create its dance.
        QVERIFY(!value(db, QStringLiteral("SELECT 1 FROM dances WHERE name = 'Tango'")).isValid());
    }

    // A pull that brings nothing leaves the database as it was but for the (empty) community
    // table; one whose last step fails (a trigger refuses the tag) rolls back the dances, lists
    // and community rows written before it too.
    void pulls_that_change_nothing_data()
    {
        // One column holds the whole pull, as these rows need all five sections, and `refuse_tags`
        // decides whether the merge is made to fail.
        QTest::addColumn<QJsonObject>("pull");
        QTest::addColumn<bool>("refuse_tags");
        QTest::addColumn<QString>("added");  // what the dump gains before the old rows
        // The empty table sorts first among the tables.
        QTest::newRow("all empty answer") << QJsonObject{{"dances", QJsonArray()},
                                                         {"my_playlists", QJsonArray()},
                                                         {"shared", QJsonArray()},
                                                         {"community_alts", QJsonArray()},
                                                         {"song_tags", QJsonArray()}}
                                          << false << QStringLiteral("# community_alt_dances\n");
        // The tag names a song that exists, so the merge does reach the insert that the trigger
        // refuses. Nothing is expected to be added, not even the empty community table: SQLite can
        // roll back the creation of a table along with the rows.
        QTest::newRow("merge failing halfway")
            << QJsonObject{{"dances", QJsonArray{QJsonObject{{"name", "New dance"}}}},
                           {"my_playlists",
                            QJsonArray{QJsonObject{
                                {"server_id", "pl-1"},
                                {"name", "Renamed"},
                                {"songs", QJsonArray{server_entry({}, QStringLiteral("Fresh"))}}}}},
                           {"shared",
                            QJsonArray{QJsonObject{{"server_id", "pl-2"}, {"name", "Shared"}}}},
                           {"community_alts", QJsonArray{QJsonObject{{"dance_name", "Polka"},
                                                                     {"song_title", "One"},
                                                                     {"song_artist", "A"}}}},
                           {"song_tags",
                            QJsonArray{QJsonObject{{"song_id", "s1"}, {"dance_name", "Polka"}}}}}
            << true << QString();
    }
    void pulls_that_change_nothing()
    {
        QFETCH(QJsonObject, pull);
        QFETCH(bool, refuse_tags);
        QFETCH(QString, added);
        QTemporaryDir dir;
        const QString db = new_db(dir);
        add_song(db, QStringLiteral("s1"), QStringLiteral("One"), QStringLiteral("A"));
        add_playlist(db, QStringLiteral("P"), QStringLiteral("Fredag"), QStringLiteral("pl-1"));
        add_entry(db, QStringLiteral("P"), QStringLiteral("s1"), 1);
        // RAISE(ABORT) undoes just the statement that failed and leaves the transaction open. The
        // rows written earlier in the merge disappear only if the merge itself rolls back.
        if (refuse_tags)
            execute(db, QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON song_dances BEGIN "
                                       "SELECT RAISE(ABORT, 'refused'); END"));
        // Taken after the trigger is in place, so that whatever the dump shows of it is on both
        // sides of the comparison.
        const QString before = dump(db);
        // The failure has to reach the caller as an exception; a merge that rolled back in silence
        // would look like a successful pull.
        if (refuse_tags) {
            QVERIFY_THROWS_EXCEPTION(std::exception, sync_pull_ops::apply_pull(pull, db));
        } else {
            sync_pull_ops::apply_pull(pull, db);
        }
        // The whole database is compared, not chosen tables, so a change that no one thought of is
        // found too.
        QCOMPARE(dump(db), added + before);
    }

    // A pull rewrites the list's rows; the alternative dance chosen here and a file matched by
    // hand are not known to the server, so they stay with the same song at the same place.
    void pull_keeps_what_only_this_machine_knows_of_an_entry()
    {
        QTemporaryDir dir;
        const QString db = new_db(dir);
        // Two present files, f-s1-0 and f-s1-1. The merge would take the first by itself, so
        // choosing the second by hand leaves a visible trace.
        add_song(db, QStringLiteral("s1"), QStringLiteral("One"), QStringLiteral("A"), 2);
        add_song(db, QStringLiteral("s2"), QStringLiteral("Two"), QStringLiteral("B"), 1, 1);
        add_song(db, QStringLiteral("s3"), QStringLiteral("Three"), QStringLiteral("C"));
        add_playlist(db, QStringLiteral("P"), QStringLiteral("Fredag"), QStringLiteral("pl-1"));
        // s1 with its second file chosen by hand; s2 with a file that has gone since.
        add_entry(db, QStringLiteral("P"), QStringLiteral("s1"), 1, QStringLiteral("pending"),
                  QStringLiteral("f-s1-1"), QStringLiteral("Waltz"));
        // f-s2-1 is the missing file of s2. It can't be kept, so the entry must change to the
        // present f-s2-0 and still hold on to its Polka.
        add_entry(db, QStringLiteral("P"), QStringLiteral("s2"), 2, QStringLiteral("pending"),
                  QStringLiteral("f-s2-1"), QStringLiteral("Polka"));
        // The answer puts another song in this place, so the Tango must go with s3 and not pass to
        // the newcomer.
        add_entry(db, QStringLiteral("P"), QStringLiteral("s3"), 3, QStringLiteral("pending"),
                  QStringLiteral("f-s3-0"), QStringLiteral("Tango"));
        const QJsonObject list{{"server_id", "pl-1"},
                               {"name", "Fredag"},
                               {"songs", QJsonArray{server_entry(QStringLiteral("s1"), "One"),
                                                    server_entry(QStringLiteral("s2"), "Two"),
                                                    // Another song where s3 was.
                                                    server_entry(QStringLiteral("s1"), "One")}}};
        // Both kinds run on the same database, so the second pull starts from what the first one
        // left. That the same rows are expected twice shows that repeating a pull loses nothing.
        for (const char *kind : {"my_playlists", "shared"}) {
            sync_pull_ops::apply_pull(answer(kind, {list}), db);
            // Song s1 comes twice. At place 1 it matches the old entry and keeps f-s1-1 and Waltz;
            // at place 3 the old entry was s3, so it gets the first present file, f-s1-0, and no
            // alternative. Matching by song alone would give both rows the same choices.
            QCOMPARE(entries_of(db, QStringLiteral("P")),
                     (QStringList{"s1|f-s1-1|1|pending|0||Waltz", "s2|f-s2-0|2|pending|0||Polka",
                                  "s1|f-s1-0|3|pending|0||"}));
        }
    }

    // Only an explicit empty array empties a list: a list whose `songs` says nothing readable
    // keeps its rows (and its name), is logged and is reported as not updated.
    void list_without_readable_songs_keeps_its_rows_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QJsonObject>("list");
        QTest::addColumn<int>("rows_after");
        QTest::addColumn<bool>("reported");
        // The name differs from the local "Fredag", so a list that is renamed though its songs
        // could not be read is caught. It is also the name expected in the report.
        const QJsonObject base{{"server_id", "pl-1"}, {"name", "Renamed"}};
        for (const char *kind : {"my_playlists", "shared"}) {
            // Returns a copy of the base list with the given `songs`, and leaves the base as it is
            // for the row where the key is missing.
            const auto with = [&](const QJsonValue &songs) {
                QJsonObject list = base;
                list.insert(QStringLiteral("songs"), songs);
                return list;
            };
            const QString k = QString::fromLatin1(kind);
            QTest::addRow("%s: missing", kind) << k << base << 2 << true;
            QTest::addRow("%s: null", kind) << k << with(QJsonValue::Null) << 2 << true;
            QTest::addRow("%s: an object", kind) << k << with(QJsonObject{{"0", "x"}}) << 2 << true;
            QTest::addRow("%s: a text", kind) << k << with(QStringLiteral("none")) << 2 << true;
            // The one row that empties the list, and the one that is not reported: the server has
            // said clearly that there are no songs.
            QTest::addRow("%s: an empty array", kind) << k << with(QJsonArray()) << 0 << false;
        }
    }
    void list_without_readable_songs_keeps_its_rows()
    {
        QFETCH(QString, kind);
        QFETCH(QJsonObject, list);
        QFETCH(int, rows_after);
        QFETCH(bool, reported);
        QTemporaryDir dir;
        const QString db = new_db(dir);
        add_song(db, QStringLiteral("s1"), QStringLiteral("One"), QStringLiteral("A"));
        add_playlist(db, QStringLiteral("P"), QStringLiteral("Fredag"), QStringLiteral("pl-1"),
                     false, true);
        // A status other than the default, a chosen file and an alternative dance make the row one
        // that can't be rebuilt from the answer, so a rewrite would show in the comparison.
        add_entry(db, QStringLiteral("P"), QStringLiteral("s1"), 1, QStringLiteral("played"),
                  QStringLiteral("f-s1-0"), QStringLiteral("Waltz"));
        add_entry(db, QStringLiteral("P"), QStringLiteral("s1"), 2);
        const QStringList before = entries_of(db, QStringLiteral("P"));

        const sync_pull_ops::PullSummary summary =
            sync_pull_ops::apply_pull(answer(kind.toUtf8().constData(), {list}), db);
        QCOMPARE(entries_of(db, QStringLiteral("P")).size(), rows_after);
        if (reported) {
            QCOMPARE(entries_of(db, QStringLiteral("P")), before);
            QCOMPARE(
                value(db, QStringLiteral("SELECT name FROM playlists WHERE id = 'P'")).toString(),
                QStringLiteral("Fredag"));
            // The report uses the name the server sent, not the local "Fredag" that the list still
            // has.
            QCOMPARE(summary.unreadable, QStringList{QStringLiteral("Renamed")});
        } else {
            // An emptied list is a normal update, so it must not be reported as unreadable.
            QVERIFY(summary.unreadable.isEmpty());
        }
    }

    // A list the server knows by a number is the same list as by its digits, and so are its
    // songs and their tags.
    void numeric_server_ids_are_read_as_their_digits()
    {
        QTemporaryDir dir;
        const QString db = new_db(dir);
        add_song(db, QStringLiteral("42"), QStringLiteral("One"), QStringLiteral("A"));
        add_playlist(db, QStringLiteral("P"), QStringLiteral("Fredag"), QStringLiteral("7"));
        // The title and artist fit no local song, so the entry can be tied to song "42" by nothing
        // but the number read as text.
        const QJsonObject entry{{"song_id", 42}, {"title", "Other title"}, {"artist", "B"}};
        // 7 must be read as "7", the id of the local list. 7.5 is no whole number and so no id:
        // its list must be skipped, neither made as a new one nor cut down to 7.
        QJsonObject pull = answer(
            "my_playlists",
            {QJsonObject{{"server_id", 7}, {"name", "Fredag"}, {"songs", QJsonArray{entry}}},
             QJsonObject{{"server_id", 7.5}, {"name", "Half"}, {"songs", QJsonArray{entry}}}});
        pull.insert(QStringLiteral("song_tags"),
                    QJsonArray{QJsonObject{{"song_id", 42}, {"dance_name", "Polka"}}});
        sync_pull_ops::apply_pull(pull, db);
        QCOMPARE(entries_of(db, QStringLiteral("P")), QStringList{"42|f-42-0|1|pending|0||"});
        // One list left means that 7 found the local one and 7.5 made none; the count of songs
        // below shows in the same way that 42 found its song.
        QCOMPARE(value(db, QStringLiteral("SELECT count(*) FROM playlists")).toInt(), 1);
        QCOMPARE(value(db, QStringLiteral("SELECT count(*) FROM songs")).toInt(), 1);
        QCOMPARE(value(db, QStringLiteral("SELECT count(*) FROM song_dances WHERE song_id = '42'"))
                     .toInt(),
                 1);
    }

    // A server list named like the autosaved working copy would be replaced (with its rows)
    // by the next autosave; it is kept under a visible name instead, new or known.
    void list_never_takes_the_working_copys_name()
    {
        QTemporaryDir dir;
        const QString db = new_db(dir);
        add_song(db, QStringLiteral("s1"), QStringLiteral("One"), QStringLiteral("A"));
        // The working copy has no server id, which sets it apart from the pulled lists in the
        // result.
        add_playlist(db, QStringLiteral("W"), QStringLiteral("__aktiv__"));
        add_playlist(db, QStringLiteral("K"), QStringLiteral("Known"), QStringLiteral("pl-k"));
        const QJsonArray songs{server_entry(QStringLiteral("s1"), QStringLiteral("One"))};
        // The reserved name comes in by both ways a pull can set a name: as a rename of a known
        // list and as the name of a new one.
        sync_pull_ops::apply_pull(
            answer("my_playlists",
                   {QJsonObject{{"server_id", "pl-k"}, {"name", "__aktiv__"}, {"songs", songs}},
                    QJsonObject{{"server_id", "pl-n"}, {"name", "__aktiv__"}, {"songs", songs}}}),
            db);
        // SQLite sorts NULL first, so the working copy without a server id leads, its name
        // unchanged. The other two share one replacement name, so names are not made unique; the
        // server id tells the lists apart.
        QCOMPARE(row_lines(db, QStringLiteral("SELECT ifnull(api_project_id, '-'), name FROM "
                                              "playlists ORDER BY api_project_id")),
                 (QStringList{"-|__aktiv__", "pl-k|__aktiv__ (fra serveren)",
                              "pl-n|__aktiv__ (fra serveren)"}));
    }

    // A list changed here that the server has not had yet keeps its rows and name; the next
    // push sends it.
    void list_with_unsent_changes_keeps_its_rows_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("own list") << QStringLiteral("my_playlists");
        QTest::newRow("shared list") << QStringLiteral("shared");
    }
    void list_with_unsent_changes_keeps_its_rows()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString db = new_db(dir);
        add_song(db, QStringLiteral("s1"), QStringLiteral("One"), QStringLiteral("A"));
        add_song(db, QStringLiteral("s2"), QStringLiteral("Two"), QStringLiteral("B"));
        // The list is known by its server id, so without the mark for unsent changes the pull
        // would replace its name and rows.
        add_playlist(db, QStringLiteral("P"), QStringLiteral("Mine"), QStringLiteral("pl-1"), false,
                     true);
        add_entry(db, QStringLiteral("P"), QStringLiteral("s1"), 1);
        // The mark is written straight into the row after the entry has been added, so the test
        // doesn't depend on how an edit in the program sets it.
        execute(db, QStringLiteral("UPDATE playlists SET unsent_changes = 2 WHERE id = 'P'"));
        const QStringList before = entries_of(db, QStringLiteral("P"));
        // Name and song both differ from the local ones, so overwriting either would be noticed.
        const sync_pull_ops::PullSummary summary = sync_pull_ops::apply_pull(
            answer(kind.toUtf8().constData(),
                   {QJsonObject{{"server_id", "pl-1"},
                                {"name", "Server name"},
                                {"songs", QJsonArray{server_entry(QStringLiteral("s2"),
                                                                  QStringLiteral("Two"))}}}}),
            db);
        QCOMPARE(entries_of(db, QStringLiteral("P")), before);
        QCOMPARE(value(db, QStringLiteral("SELECT name FROM playlists WHERE id = 'P'")).toString(),
                 QStringLiteral("Mine"));
        // The caller is told which lists were held back, by the name the server gave and not by
        // the local "Mine".
        QCOMPARE(summary.kept_local, QStringList{QStringLiteral("Server name")});
    }

    // A lenient server writes the workshop mark as 0/1.
    void workshop_mark_as_flag_or_number_data()
    {
        // The column holds a raw JSON value, because the point is its type: a boolean and a number
        // must end up as the same stored 0 or 1.
        QTest::addColumn<QJsonValue>("mark");
        QTest::addColumn<int>("stored");
        QTest::newRow("true") << QJsonValue(true) << 1;
        QTest::newRow("1") << QJsonValue(1) << 1;
        QTest::newRow("false") << QJsonValue(false) << 0;
        QTest::newRow("0") << QJsonValue(0) << 0;
        // An undefined value can't be sent in JSON; in this table it stands for an entry without
        // the key, which counts as no workshop.
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 0;
    }
    void workshop_mark_as_flag_or_number()
    {
        QFETCH(QJsonValue, mark);
        QFETCH(int, stored);
        QTemporaryDir dir;
        const QString db = new_db(dir);
        add_song(db, QStringLiteral("s1"), QStringLiteral("One"), QStringLiteral("A"));
        QJsonObject entry = server_entry(QStringLiteral("s1"), QStringLiteral("One"));
        if (!mark.isUndefined())
            entry.insert(QStringLiteral("is_workshop"), mark);
        // The kind doubles as the server id, which gives two separate lists. With a shared id the
        // second pull would rewrite the rows of the first, and one row would be left instead of
        // two.
        for (const char *kind : {"my_playlists", "shared"}) {
            sync_pull_ops::apply_pull(
                answer(kind, {QJsonObject{{"server_id", QString::fromLatin1(kind)},
                                          {"name", "L"},
                                          {"songs", QJsonArray{entry}}}}),
                db);
        }
        // Both rows are expected to hold the same value, so the query needs no order.
        QCOMPARE(row_lines(db, QStringLiteral("SELECT is_workshop FROM playlist_songs")),
                 (QStringList{QString::number(stored), QString::number(stored)}));
    }
};

// Runs the tests with an application object but no GUI, as nothing here needs a display. The
// include below is needed because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestSyncPull)
#include "test_sync_pull.moc"
