/*
 * Runs the playlist model, its store and its panel together against files and a database in a
 * temporary folder that each test gets anew. Loading songs into the model triggers the
 * availability check, which looks on disk and then for a match in the database, and sets each
 * entry's status without writing. The panel's offline check goes further: it stores what it finds
 * and reports the counts in the title label. The delegate tests feed statuses and dots directly
 * and compare colours. Helpers prepare rows and read marks straight from the database, so what the
 * tests see there is what was really stored.
 */
#include "core/settings_store.h"
#include "event/availability_check.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "local/availability_ops.h"
#include "local/db/local_db.h"
#include "local/entries_ops.h"
#include "local/songs_ops.h"
#include "ui/playlist/availability_delegate.h"
#include "ui/playlist/playlist_panel.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Which entries of the dance list can be played here: the check at loading time, the
// offline check with what it repairs in the database, and the message that takes the
// title's place for a while. Real files in a temporary folder, a real database file.

class TestAvailability : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    // Path of the database file inside the temporary folder, shared by the helpers, the store and
    // the installed check.
    QString _db;
    // The store keeps a pointer to the model, and the panel keeps pointers to both. Declared in
    // this order, they are also destroyed users first, as cleanup does explicitly.
    std::unique_ptr<PlaylistModel> _model;
    std::unique_ptr<PlaylistStore> _store;
    std::unique_ptr<PlaylistPanel> _panel;

    // Builds a name and creates nothing, so a test can also use it for a file that is not on disk.
    QString path(const QString &name) const { return _dir->filePath(name); }

    // The content is no real audio. These tests need a file that exists, not one that can be
    // decoded. The file is closed when the local QFile goes out of scope.
    QString make_file(const QString &name) const
    {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        file.write("audio");
        return file.fileName();
    }

    // The ids of both rows of a stored song. Tests with two songs of equal title and artist need
    // them to tell which song and which file an entry ended up with.
    struct Stored {
        QString song_id;
        QString file_id;
    };

    // Stores a song with one file row. Nothing is checked on disk, so the path may point nowhere
    // and the mark may contradict the disk, as some tests require.
    Stored store_song(const QString &title, const QString &artist, const QString &file_path,
                      bool missing)
    {
        auto db = get_db(_db);
        // A plain insert: the title and artist pair need not be unique.
        const QString song = new_uuid();
        db.execute(QStringLiteral("INSERT INTO songs (id, title, artist) VALUES (?, ?, ?)"),
                   {song, title, artist});
        const QString file = upsert_file(db, song, file_path, QStringLiteral("mp3"), QString(),
                                         QStringLiteral("{}"));
        // The mark is a separate update because upsert_file is given no value for it here.
        if (missing)
            db.execute(QStringLiteral("UPDATE files SET file_missing = 1 WHERE id = ?"), {file});
        // Committed before the ids are handed out, so that the code under test finds the rows
        // through its own connections.
        db.commit();
        return {song, file};
    }

    // Reads the database and not the model, which is how a test tells a check that only looked
    // from one that stored its finding.
    int missing_mark(const QString &file_path)
    {
        auto db = get_db(_db);
        return db
            .query_value(QStringLiteral("SELECT file_missing FROM files WHERE local_path = ?"),
                         {file_path})
            .toInt();
    }

    // Leaves file_id and availability at their defaults, so a value found there after loading was
    // put there by the check.
    static SongRecord record(const QString &id, const QString &title, const QString &artist,
                             const QString &local_path)
    {
        SongRecord song;
        song.id = id;
        song.title = title;
        song.artist = artist;
        song.local_path = local_path;
        return song;
    }

private slots:
    // Runs before each test. The order matters: the tables must exist before anything uses the
    // database, and the store and the panel take pointers to the objects made before them.
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        // The settings lie outside the temporary folder and outlive a run, so a session saved
        // earlier could otherwise reach this test.
        QSettings(QString::fromLatin1(SETTINGS_ORGANISATION),
                  QString::fromLatin1(SETTINGS_APPLICATION))
            .remove(QStringLiteral("session"));
        _db = path(QStringLiteral("local.db"));
        init_db(_db);
        _model = std::make_unique<PlaylistModel>();
        _store = std::make_unique<PlaylistStore>(_model.get(), _db);
        _panel = std::make_unique<PlaylistPanel>(_model.get(), _store.get());
        // Ties the check at loading time to this model and database. It must be in place before a
        // test calls load_songs.
        availability::install(*_model, _db);
    }

    void cleanup()
    {
        // Pending writes are finished while the database is still there; the next init replaces
        // the folder and thereby deletes it. The objects then go in the reverse order of their
        // pointers: panel, store, model.
        _store->flush();
        _panel.reset();
        _store.reset();
        _model.reset();
    }

    // The model names a row's status and dot; the delegate gives them their colours.
    void row_colours_by_role_data()
    {
        // The dot travels as an int, the form in which it is set on the row. An invalid QColor as
        // the expected colour means that no dot is drawn.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("dot");
        QTest::addColumn<QColor>("dot_colour");
        QTest::newRow("pending") << "pending"
                                 << "#9aa0b0" << int(EntryDot::Green)
                                 << QColor(QStringLiteral("#27ae60"));
        QTest::newRow("playing") << "playing"
                                 << "#e8a020" << int(EntryDot::Red)
                                 << QColor(QStringLiteral("#e74c3c"));
        QTest::newRow("next") << "next"
                              << "#3b8fd4" << int(EntryDot::None) << QColor();
        QTest::newRow("played") << "played"
                                << "#2ecc71" << int(EntryDot::None) << QColor();
        QTest::newRow("skipped") << "skipped"
                                 << "#e74c3c" << int(EntryDot::None) << QColor();
        // A file that is there but cannot be played: neither green nor red.
        QTest::newRow("cannot be played")
            << "pending"
            << "#9aa0b0" << int(EntryDot::Unplayable) << QColor(QStringLiteral("#9b59b6"));
        // A status the delegate does not know gets the same text colour as "pending".
        QTest::newRow("other") << "bogus"
                               << "#9aa0b0" << int(EntryDot::None) << QColor();
    }

    void row_colours_by_role()
    {
        QFETCH(QString, status);
        QFETCH(QString, text);
        QFETCH(int, dot);
        QFETCH(QColor, dot_colour);
        // A plain item model stands in for the playlist, so any pair of status and dot can be set
        // directly. It also shows that the delegate needs nothing but the two roles.
        QStandardItemModel rows(1, 1);
        rows.setData(rows.index(0, 0), status, PlaylistModel::DRAWN_STATUS_ROLE);
        rows.setData(rows.index(0, 0), dot, PlaylistModel::DOT_ROLE);
        QCOMPARE(AvailabilityDelegate::text_colour(rows.index(0, 0)), QColor(text));
        QCOMPARE(AvailabilityDelegate::dot_colour(rows.index(0, 0)), dot_colour);
    }

    void a_present_file_marked_missing_is_green_and_the_check_clears_the_mark()
    {
        // The disk outranks the mark: the file exists, so the entry is green at once although its
        // row says missing. The stale mark stays until the offline check, started by the click,
        // sets it to 0.
        const QString file = make_file(QStringLiteral("here.mp3"));
        const Stored s = store_song(QStringLiteral("Here"), QStringLiteral("A"), file, true);
        _model->load_songs({record(s.song_id, QStringLiteral("Here"), QStringLiteral("A"), file)});
        QCOMPARE(_model->get_song(0)->availability, QStringLiteral("green"));
        QCOMPARE(missing_mark(file), 1);  // loading only reads

        _panel->offline_button()->click();
        QCOMPARE(_model->get_song(0)->availability, QStringLiteral("green"));
        QCOMPARE(missing_mark(file), 0);
        QCOMPARE(_panel->title_label()->text(),
                 QStringLiteral("✓ Alle 1 sange er tilgængelige lokalt"));
    }

    void an_entry_without_path_or_match_is_yellow_then_red_data()
    {
        QTest::addColumn<QString>("local_path");
        QTest::addColumn<QString>("at_loading");
        QTest::newRow("no path") << QString() << QStringLiteral("yellow");
        QTest::newRow("path not on disk")
            << QStringLiteral("/nowhere/x.mp3") << QStringLiteral("red");
    }
    void an_entry_without_path_or_match_is_yellow_then_red()
    {
        // No song is stored, so a search by title and artist finds nothing either. Without a path
        // the entry stays undecided at loading, yellow; with a path that is not on disk it is red
        // at once. The offline check settles both as red.
        QFETCH(QString, local_path);
        QFETCH(QString, at_loading);
        _model->load_songs({record(QStringLiteral("s1"), QStringLiteral("Gone"),
                                   QStringLiteral("A"), local_path)});
        QCOMPARE(_model->get_song(0)->availability, at_loading);
        // Yellow has no dot, hence the invalid colour for that row.
        QCOMPARE(AvailabilityDelegate::dot_colour(_model->index(0)),
                 at_loading == QLatin1String("red") ? QColor(QStringLiteral("#e74c3c")) : QColor());

        _panel->_check_offline();
        QCOMPARE(_model->get_song(0)->availability, QStringLiteral("red"));
        QCOMPARE(AvailabilityDelegate::dot_colour(_model->index(0)),
                 QColor(QStringLiteral("#e74c3c")));
        QCOMPARE(_panel->title_label()->text(),
                 QStringLiteral("⚠ 0/1 tilgængelige — 1 ikke fundet (rød markering)"));
    }

    void a_moved_file_is_found_by_title_and_artist_at_loading()
    {
        const Stored old =
            store_song(QStringLiteral("Moved"), QStringLiteral("A"), path("old.mp3"), true);
        const QString file = make_file(QStringLiteral("new.mp3"));
        // A second song with the same title and artist, with ids of its own. Comparing with these
        // ids shows that the entry was matched to this song and not just given a new path.
        const Stored other = store_song(QStringLiteral("Moved"), QStringLiteral("A"), file, false);
        // The same title by another artist is not a match.
        store_song(QStringLiteral("Moved"), QStringLiteral("B"), make_file("b.mp3"), false);

        _model->load_songs(
            {record(old.song_id, QStringLiteral("Moved"), QStringLiteral("A"), path("old.mp3"))});
        const SongRecord song = *_model->get_song(0);
        QCOMPARE(song.availability, QStringLiteral("green"));
        QCOMPARE(song.local_path, file);
        QCOMPARE(song.file_id, other.file_id);
        // At loading the entry takes over the matched song as a whole, song id included. The
        // offline check on a saved list behaves differently and keeps the id.
        QCOMPARE(song.id, other.song_id);
        QVERIFY(!song.file_missing);
        // The old row keeps its mark, as loading changes nothing in the database.
        QCOMPARE(missing_mark(path("old.mp3")), 1);
    }

    void the_offline_check_repairs_the_bound_list_and_keeps_the_song()
    {
        const Stored old =
            store_song(QStringLiteral("Moved"), QStringLiteral("A"), path("old.mp3"), true);
        const QString file = make_file(QStringLiteral("new.mp3"));
        const Stored other = store_song(QStringLiteral("Moved"), QStringLiteral("A"), file, false);
        const QString here = make_file(QStringLiteral("here.mp3"));
        const Stored present = store_song(QStringLiteral("Here"), QStringLiteral("A"), here, false);

        const QString list = create_playlist(QStringLiteral("Fredag"), {}, {}, _db);
        // The list is saved with the file id of the vanished file, which is the reference the
        // check has to replace.
        write_playlist_entries(list,
                               {SavedEntry{old.song_id, old.file_id, {}, false, {}, {}},
                                SavedEntry{present.song_id, present.file_id, {}, false, {}, {}}},
                               _db);
        // As a list loaded by id: no availability yet.
        QVERIFY(!_store->_load_playlist_by_id(list, QStringLiteral("Fredag")));
        // Lets the store's own writes finish before the check works on the same database.
        _store->wait_for_writes();
        QCOMPARE(_model->get_song(0)->availability, QString());

        const std::optional<std::pair<int, int>> counts = _panel->check_offline_availability();
        // Both entries count as available: "Here" through its own path, "Moved" through the file
        // of the other song.
        QCOMPARE(counts, std::make_optional(std::make_pair(2, 2)));
        const SongRecord song = *_model->get_song(0);
        QCOMPARE(song.availability, QStringLiteral("green"));
        QCOMPARE(song.local_path, file);
        QCOMPARE(song.file_id, other.file_id);
        // The saved entry belongs to the old song, so only its file changes. Had the id followed
        // the match, the entry would no longer agree with its row in the list.
        QCOMPARE(song.id, old.song_id);

        auto db = get_db(_db);
        // The query looks for the old song id, so finding the new file id proves both halves: the
        // row still names the same song and now points to the file that exists.
        QCOMPARE(db.query_value(QStringLiteral("SELECT file_id FROM playlist_songs WHERE "
                                               "playlist_id = ? AND song_id = ?"),
                                {list, old.song_id})
                     .toString(),
                 other.file_id);
    }

    void an_empty_list_reports_all_zero_available()
    {
        // None out of none counts as all available: the success text appears with 0 and not the
        // warning.
        _panel->offline_button()->click();
        QCOMPARE(_panel->title_label()->text(),
                 QStringLiteral("✓ Alle 0 sange er tilgængelige lokalt"));
    }

    void without_a_database_loading_leaves_unchecked_entries_yellow()
    {
        // A folder where the database file should be: it cannot be opened.
        const QString broken = path(QStringLiteral("folder.db"));
        // Creating a subfolder makes folder.db itself a folder, so opening it as a database fails.
        QDir().mkpath(broken + QStringLiteral("/x"));
        const QString file = make_file(QStringLiteral("here.mp3"));
        // Has the same absent path as "Gone" but brings a status along. Red must survive, because
        // a check without a database has learnt nothing that could replace it.
        SongRecord known = record({}, QStringLiteral("Known"), {}, QStringLiteral("/nowhere.mp3"));
        known.availability = QStringLiteral("red");
        const QList<SongRecord> checked = check_availability(
            {record({}, QStringLiteral("Here"), {}, file),
             record({}, QStringLiteral("Gone"), {}, QStringLiteral("/nowhere.mp3")), known},
            broken);
        // The disk can still be consulted, so the present file is green. "Gone" might have a match
        // that cannot be looked up now, so it is yellow and not red.
        QCOMPARE(checked.at(0).availability, QStringLiteral("green"));
        QCOMPARE(checked.at(1).availability, QStringLiteral("yellow"));
        QCOMPARE(checked.at(2).availability, QStringLiteral("red"));
    }

    // The most recent message keeps its full time, and when it is over the title of that
    // moment comes back, not an earlier message nor an earlier title.
    void a_second_message_keeps_its_time_and_then_the_current_title_returns()
    {
        _model->set_playlist_name(QStringLiteral("Fredag"));
        // The first message would end after 20 ms and the second after an hour. If the first timer
        // still ran, the title would be back before the 100 ms wait is over and "second" would be
        // gone.
        _panel->_set_status_msg(QStringLiteral("first"), 20);
        _panel->_set_status_msg(QStringLiteral("second"), 60 * 60 * 1000);
        QTest::qWait(100);  // well past the first message's time
        QCOMPARE(_panel->title_label()->text(), QStringLiteral("second"));

        // A list loaded meanwhile does not push the message away.
        _model->set_playlist_name(QStringLiteral("Lørdag"));
        QCOMPARE(_panel->title_label()->text(), QStringLiteral("second"));

        // A short message replaces the one that had an hour left, so its own 20 ms must count from
        // here. The title that returns is built from the name set last, "Lørdag", and not from
        // "Fredag", which was current when the messages began.
        _panel->_set_status_msg(QStringLiteral("third"), 20);
        QTRY_COMPARE(_panel->title_label()->text(), QStringLiteral("DANSELISTE — LØRDAG"));
        QVERIFY(!_panel->is_status_msg_showing());
    }
};

QTEST_MAIN(TestAvailability)
#include "test_availability.moc"
