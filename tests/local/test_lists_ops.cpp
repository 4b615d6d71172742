/*
 * Saves, overwrites and imports whole playlists, then compares the stored rows with expected ones.
 * init() builds a database with three songs and a file for each, and the tests refer to them by
 * index through _songs and _files. rows_of() and tags_of() read the committed state through their
 * own connections. For the failure cases a list is saved first where one is needed, then
 * refuse_position() plants a trigger, and the write that follows has to throw and leave the
 * earlier rows in place.
 */
#include "local/db/local_db.h"
#include "local/lists_ops.h"
#include "local/songs_ops.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// What the playlist browser writes, on a real database file: a save and an overwrite carry
// the whole rows, and an overwrite or an import that fails halfway leaves the user's list as
// it was. The failure is injected by a trigger that refuses one row.

namespace {

// One stored playlist row in comparable form. file_id stays a QVariant because a row without a
// file holds NULL, which the tests expect as QVariant(); turned into a QString it would look like
// an empty text. A field added here must also be added to the SELECT and to the initializer in
// rows_of(), in the same order.
struct Row {
    QString song_id;
    QVariant file_id;
    int position = 0;
    QString status;
    int is_workshop = 0;
    QString dance_override;
    QString alt_dance_override;

    // Compares all fields in turn, which lets QCOMPARE check two whole lists of rows at once.
    bool operator==(const Row &) const = default;
};

}  // namespace

class TestListsOps : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QString _db;
    // Runs parallel to _files: _files[i] is the file of _songs[i], whose title is "Title i". Both
    // are refilled by init(), as ids from an earlier database would be useless.
    QStringList _songs;
    QStringList _files;

    // Rows come sorted by position, so two calls on an unchanged list give equal results and a
    // snapshot can be compared directly.
    QList<Row> rows_of(const QString &playlist_id)
    {
        auto db = get_db(_db);
        QList<Row> rows;
        for (const DbRow &r :
             db.query(QStringLiteral("SELECT song_id, file_id, position, status, is_workshop, "
                                     "dance_override, alt_dance_override FROM playlist_songs "
                                     "WHERE playlist_id = ? ORDER BY position"),
                      {playlist_id}))
            rows << Row{r["song_id"].toString(),
                        r["file_id"],
                        r["position"].toInt(),
                        r["status"].toString(),
                        r["is_workshop"].toInt(),
                        r["dance_override"].toString(),
                        r["alt_dance_override"].toString()};
        return rows;
    }

    QString tags_of(const QString &playlist_id)
    {
        auto db = get_db(_db);
        return db
            .query_value(QStringLiteral("SELECT tags FROM playlists WHERE id = ?"), {playlist_id})
            .toString();
    }

    // Refuses the insert of any row at this position, as a full disk or a broken row would
    // refuse it halfway through the rows.
    void refuse_position(int position)
    {
        // The trigger is stored in the database file, so it also acts on connections opened later,
        // including the one the function under test uses. From here on it refuses inserts at this
        // position in any list, so lists with a row there must be saved beforehand. SQLite allows
        // no bound parameters inside a trigger, hence the number in the text.
        auto db = get_db(_db);
        db.execute_script(
            QStringLiteral("CREATE TRIGGER refuse_row BEFORE INSERT ON playlist_songs "
                           "WHEN NEW.position = %1 BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                .arg(position));
        db.commit();
    }

    // Three entries that between them cover the optional parts: a file with a dance, no file but a
    // workshop mark and an alternative dance, and a file with no status or dances. As the first
    // argument to a save they get positions 1, 2 and 3.
    QList<SavedEntry> full_entries()
    {
        return {
            SavedEntry{_songs[0], _files[0], QStringLiteral("played"), false,
                       QStringLiteral("Tush Push"), QString()},
            SavedEntry{_songs[1], QString(), QStringLiteral("playing"), true, QString(),
                       QStringLiteral("Electric Slide")},
            SavedEntry{_songs[2], _files[2], QString(), false, QString(), QString()},
        };
    }

private slots:
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        _db = _dir->filePath(QStringLiteral("local.db"));
        init_db(_db);
        _songs.clear();
        _files.clear();
        // find_or_create_song and upsert_file take an open connection instead of a path, so all
        // six rows are written through this one and committed together after the loop. Without
        // that commit the tests, which open the path anew, would find no songs.
        auto db = get_db(_db);
        for (int i = 0; i < 3; ++i) {
            const QString song =
                find_or_create_song(db, QStringLiteral("Title %1").arg(i), QStringLiteral("Artist"),
                                    QString(), 0, 0, QString(), QString());
            _songs << song;
            _files << upsert_file(db, song, QStringLiteral("/music/%1.mp3").arg(i),
                                  QStringLiteral("mp3"), QString(), QStringLiteral("{}"));
        }
        db.commit();
    }

    void a_new_list_holds_the_whole_rows_at_once()
    {
        QList<SavedEntry> entries = full_entries();
        // The empty entry takes position 2 but is given no row. The entries after it move on, so
        // the stored positions are 1, 3 and 4.
        entries.insert(1, SavedEntry{});  // an entry without a song keeps its place
        const QString id =
            save_new_playlist(QStringLiteral("Fredag"), QStringLiteral("jul"), entries, _db);
        // Two values change on the way in: the empty file id of the second song is stored as NULL,
        // and the empty status of the third becomes "pending".
        const QList<Row> expected = {
            {_songs[0], _files[0], 1, QStringLiteral("played"), 0, QStringLiteral("Tush Push"),
             QString()},
            {_songs[1], QVariant(), 3, QStringLiteral("playing"), 1, QString(),
             QStringLiteral("Electric Slide")},
            {_songs[2], _files[2], 4, QStringLiteral("pending"), 0, QString(), QString()},
        };
        QCOMPARE(rows_of(id), expected);
        QCOMPARE(tags_of(id), QStringLiteral("jul"));
    }

    void overwrite_replaces_rows_and_keeps_name_and_old_tags_when_none_given()
    {
        const QString id =
            save_new_playlist(QStringLiteral("Fredag"), QStringLiteral("jul"), full_entries(), _db);
        // Null tags mean keep the old ones, so "jul" survives while the three rows give way to
        // one.
        overwrite_playlist(id, QString(), {SavedEntry{_songs[2], {}, {}, false, {}, {}}}, _db);
        QCOMPARE(rows_of(id).size(), 1);
        QCOMPARE(rows_of(id).constFirst().song_id, _songs[2]);
        QCOMPARE(tags_of(id), QStringLiteral("jul"));
        // Tags that are given replace the old ones, here together with an empty list of entries.
        // The name is no argument of the overwrite, so it must still be "Fredag".
        overwrite_playlist(id, QStringLiteral("fest"), {}, _db);
        QCOMPARE(tags_of(id), QStringLiteral("fest"));
        QCOMPARE(get_playlists(_db).constFirst().name, QStringLiteral("Fredag"));
    }

    void a_failed_overwrite_leaves_the_old_list_unchanged()
    {
        const QString id =
            save_new_playlist(QStringLiteral("Fredag"), QStringLiteral("jul"), full_entries(), _db);
        // Snapshot and trigger come after the first save, which itself needs to insert a row at
        // position 2.
        const QList<Row> before = rows_of(id);
        refuse_position(2);
        // The failure comes at the second of three rows, when the old rows would already have been
        // replaced in part. The new tags "fest" differ from "jul", so a tag change that was kept
        // would show as well.
        QVERIFY_THROWS_EXCEPTION(
            std::exception, overwrite_playlist(id, QStringLiteral("fest"), full_entries(), _db));
        QCOMPARE(rows_of(id), before);
        QCOMPARE(tags_of(id), QStringLiteral("jul"));
    }

    void a_save_that_fails_leaves_no_list()
    {
        // Position 3 is the last entry, so the list itself and two rows have been written when the
        // insert is refused. All of it has to go, not just the rows.
        refuse_position(3);
        QVERIFY_THROWS_EXCEPTION(std::exception, save_new_playlist(QStringLiteral("Fredag"),
                                                                   QString(), full_entries(), _db));
        QVERIFY(get_playlists(_db).isEmpty());
    }

    void import_matches_by_title_and_artist_and_links_the_list()
    {
        // Of four songs, the first and last match in both title and artist. The second has an
        // unknown title, and the third a known title with another artist, which must not count.
        // The workshop mark comes once as true and once as the number 0, and both forms must be
        // read.
        const QJsonArray songs = {
            QJsonObject{{"title", "Title 1"},
                        {"artist", "Artist"},
                        {"position", 1},
                        {"status", "played"},
                        {"is_workshop", true},
                        {"dance_override", "Tush Push"}},
            QJsonObject{{"title", "Unknown"}, {"artist", "Artist"}, {"position", 2}},
            QJsonObject{{"title", "Title 0"}, {"artist", "Other"}, {"position", 3}},
            QJsonObject{
                {"title", "Title 2"}, {"artist", "Artist"}, {"position", 4}, {"is_workshop", 0}},
        };
        const SharedImport imported =
            import_shared_playlist(QJsonObject{{"id", "srv-7"}, {"name", "Delt"}, {"songs", songs}},
                                   QStringLiteral("copy"), _db);
        QCOMPARE(imported.name, QStringLiteral("Delt"));
        QCOMPARE(imported.matched, 2);
        QCOMPARE(imported.total, 4);
        // Matched songs keep the server's positions, so 1 and 4 remain with a gap between them.
        // The import links the song but sets no file, although one exists for each, and a song
        // sent without a status becomes "pending".
        const QList<Row> expected = {
            {_songs[1], QVariant(), 1, QStringLiteral("played"), 1, QStringLiteral("Tush Push"),
             QString()},
            {_songs[2], QVariant(), 4, QStringLiteral("pending"), 0, QString(), QString()},
        };
        QCOMPARE(rows_of(imported.playlist_id), expected);
        const PlaylistInfo list = get_playlists(_db).constFirst();
        QCOMPARE(list.api_project_id, QStringLiteral("srv-7"));
        QVERIFY(list.is_linked);
        QCOMPARE(list.server_permission, QStringLiteral("copy"));

        // A second import of the same server list reuses it: same id, name and permission.
        const SharedImport again = import_shared_playlist(
            QJsonObject{{"id", "srv-7"}, {"name", "Omdøbt"}, {"songs", QJsonArray{}}},
            QStringLiteral("edit"), _db);
        QCOMPARE(again.playlist_id, imported.playlist_id);
        QCOMPARE(get_playlists(_db).size(), 1);
        QCOMPARE(get_playlists(_db).constFirst().name, QStringLiteral("Delt"));
        QCOMPARE(get_playlists(_db).constFirst().server_permission, QStringLiteral("copy"));
        // The rows do follow the server, unlike the name and the permission: an empty song list
        // empties the local one.
        QVERIFY(rows_of(imported.playlist_id).isEmpty());
    }

    // A song the server describes badly, or a row the database refuses, must not cost an
    // existing linked list its rows.
    void a_failed_import_keeps_the_rows_of_the_existing_list_data()
    {
        QTest::addColumn<QJsonArray>("songs");
        QTest::addColumn<int>("refused_position");
        // A valid song goes first in each case, so the import has something it could already have
        // written when the second one fails.
        const QJsonObject good{{"title", "Title 0"}, {"artist", "Artist"}, {"position", 1}};
        // A refused position of 0 plants no trigger; the missing field alone has to make the
        // import throw.
        QTest::newRow("song without position")
            << QJsonArray{good, QJsonObject{{"title", "Title 1"}, {"artist", "Artist"}}} << 0;
        QTest::newRow("song without artist")
            << QJsonArray{good, QJsonObject{{"title", "Title 1"}, {"position", 2}}} << 0;
        // Both songs are complete and known here, so the failure can come only from the database,
        // at the second insert.
        QTest::newRow("row refused")
            << QJsonArray{good,
                          QJsonObject{{"title", "Title 1"}, {"artist", "Artist"}, {"position", 2}}}
            << 2;
    }
    void a_failed_import_keeps_the_rows_of_the_existing_list()
    {
        QFETCH(QJsonArray, songs);
        QFETCH(int, refused_position);
        // The songs run from Title 2 down to Title 0, while the failing import starts with Title 0
        // at position 1. Rows left over from a half-done import would therefore differ from the
        // snapshot.
        const QJsonArray first = {
            QJsonObject{{"title", "Title 2"}, {"artist", "Artist"}, {"position", 1}},
            QJsonObject{{"title", "Title 1"}, {"artist", "Artist"}, {"position", 2}},
            QJsonObject{{"title", "Title 0"}, {"artist", "Artist"}, {"position", 3}}};
        const SharedImport imported =
            import_shared_playlist(QJsonObject{{"id", "srv-1"}, {"name", "Delt"}, {"songs", first}},
                                   QStringLiteral("edit"), _db);
        const QList<Row> before = rows_of(imported.playlist_id);
        QCOMPARE(before.size(), 3);
        // Planted after the first import, which needs position 2 for its own second row.
        if (refused_position > 0)
            refuse_position(refused_position);
        QVERIFY_THROWS_EXCEPTION(
            std::exception,
            import_shared_playlist(QJsonObject{{"id", "srv-1"}, {"name", "Delt"}, {"songs", songs}},
                                   QStringLiteral("edit"), _db));
        QCOMPARE(rows_of(imported.playlist_id), before);
    }

    void a_failed_import_of_a_new_list_leaves_it_empty()
    {
        const QJsonArray songs = {QJsonObject{{"title", "Title 0"}, {"position", 1}}};
        QVERIFY_THROWS_EXCEPTION(
            std::exception,
            import_shared_playlist(QJsonObject{{"id", "srv-2"}, {"name", "Ny"}, {"songs", songs}},
                                   QStringLiteral("view"), _db));
        // The list row itself outlives the failed import, with its permission but no songs. This
        // differs from save_new_playlist, where a failure leaves no list at all.
        const QList<PlaylistInfo> lists = get_playlists(_db);
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists.constFirst().song_count, 0);
        QCOMPARE(lists.constFirst().server_permission, QStringLiteral("view"));
    }
};

QTEST_GUILESS_MAIN(TestListsOps)
#include "test_lists_ops.moc"
