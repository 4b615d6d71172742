#include "core/settings_store.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "local/db/local_db.h"
#include "local/entries_ops.h"
#include "local/lists_ops.h"
#include "local/sync_push_ops.h"
#include "support/library_db.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The dance list's persistence against a real database file: autosave, named lists, the
// event progress and the restore at start-up, each with a model and a store as the
// program makes them (a "restart" is a new pair on the same file).

namespace {

QSettings settings_file()
{
    return QSettings(QString::fromLatin1(SETTINGS_ORGANISATION),
                     QString::fromLatin1(SETTINGS_APPLICATION));
}

QString remembered_id()
{
    return settings_file().value(QLatin1String(state_keys::NAMED_PLAYLIST_ID.name)).toString();
}

void remember(const QString &id)
{
    settings_file().setValue(QLatin1String(state_keys::NAMED_PLAYLIST_ID.name), id);
}

struct Row {
    QString song_id;
    QString file_id;  // "" = NULL
    int position = 0;
    QString status;
    bool is_workshop = false;
    QString dance_override;
    QString alt_dance_override;
};

// Model and store as the program pairs them.
struct Session {
    PlaylistModel model;
    std::unique_ptr<PlaylistStore> store;
    explicit Session(const QString &db_path)
        : store(std::make_unique<PlaylistStore>(&model, db_path))
    {
    }
};

}  // namespace

class TestPlaylistStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QString _db;
    QList<SongRecord> _songs;  // five songs stored with one present file each

    QList<Row> rows_of(const QString &playlist_id)
    {
        QList<Row> rows;
        auto db = get_db(_db);
        for (const DbRow &r :
             db.query(QStringLiteral("SELECT song_id, file_id, position, status, is_workshop, "
                                     "dance_override, alt_dance_override FROM playlist_songs "
                                     "WHERE playlist_id = ? ORDER BY position"),
                      {playlist_id}))
            rows << Row{r[0].toString(),   r[1].toString(), r[2].toInt(),   r[3].toString(),
                        r[4].toInt() != 0, r[5].toString(), r[6].toString()};
        return rows;
    }

    QStringList active_ids()
    {
        QStringList ids;
        auto db = get_db(_db);
        for (const DbRow &r : db.query(QStringLiteral("SELECT id FROM playlists WHERE name = ?"),
                                       {QStringLiteral("__aktiv__")}))
            ids << r[0].toString();
        return ids;
    }

    // A named list holding the given songs (by index into _songs) with these statuses.
    QString stored_list(const QString &name, const QList<int> &which, const QStringList &statuses)
    {
        const QString id = create_playlist(name, QString(), QString(), _db);
        QList<SavedEntry> entries;
        for (qsizetype i = 0; i < which.size(); ++i) {
            const SongRecord &s = _songs.at(which.at(i));
            entries << SavedEntry{s.id, s.file_id, statuses.value(i), false, QString(), QString()};
        }
        write_playlist_entries(id, entries, _db);
        return id;
    }

    void execute(const QString &sql)
    {
        auto db = get_db(_db);
        db.execute(sql);
        db.commit();
    }

private slots:
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        _db = _dir->filePath(QStringLiteral("local.db"));
        _songs = fixtures::make_library(5);
        fixtures::store_library(_db, _songs);
        settings_file().remove(QStringLiteral("session"));
    }

    // Which changes ask for which save: the autosave (800 ms), the progress (300 ms).
    void changes_ask_for_their_saves_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("autosave");
        QTest::addColumn<bool>("progress");
        QTest::newRow("drop") << "drop" << true << false;
        QTest::newRow("load_songs") << "load" << true << false;
        QTest::newRow("mark_played") << "played" << true << true;
        QTest::newRow("reorder") << "move" << true << false;
        QTest::newRow("new list") << "new" << true << false;
        QTest::newRow("a choice for an entry") << "choice" << true << false;
        QTest::newRow("the library's news of a song") << "library" << false << false;
        QTest::newRow("set_current") << "current" << false << false;
        QTest::newRow("set_next_ready") << "next" << false << false;
        QTest::newRow("start event") << "start" << false << false;
    }

    void changes_ask_for_their_saves()
    {
        QFETCH(QString, change);
        QFETCH(bool, autosave);
        QFETCH(bool, progress);
        Session s(_db);
        s.model.replace_entries(_songs, {});
        QVERIFY(!s.store->is_autosave_pending());
        if (change == "drop")
            s.model.drop_song(_songs.at(0));
        else if (change == "load")
            s.model.load_songs(_songs);
        else if (change == "played")
            s.model.mark_played(1);
        else if (change == "move")
            s.model.move_entry(0, 3);
        else if (change == "new")
            s.store->_new_playlist();
        else if (change == "choice" || change == "library") {
            SongRecord song = *s.model.get_song(1);
            song.is_workshop = !song.is_workshop;
            if (change == "choice")
                s.model.choose_for_entry(1, song);
            else
                s.model.update_song(1, song);
        } else if (change == "current")
            s.model.set_current(2);
        else if (change == "next")
            s.model.set_next_ready(2);
        else if (change == "start")
            s.model.start_event();
        QCOMPARE(s.store->is_autosave_pending(), autosave);
        QCOMPARE(s.store->is_event_state_save_pending(), progress);
        if (autosave)
            QCOMPARE(s.store->save_state(), QStringLiteral("● ikke gemt"));
        s.store->wait_for_writes();
    }

    // The rows of a bound list and of the working copy: an entry without a song id writes
    // no row but still counts, so a list of three whose middle entry has no id gives the
    // positions 1 and 3.
    void autosave_writes_the_working_copy_and_the_bound_list()
    {
        const QString bound = stored_list(QStringLiteral("Fredag"), {0}, {});
        Session s(_db);
        SongRecord first = _songs.at(0);
        first.is_workshop = true;
        first.active_dance = QStringLiteral("Chosen");
        first.alt_dance = QStringLiteral("Alternative");
        SongRecord no_id = _songs.at(1);
        no_id.id.clear();
        SongRecord third = _songs.at(2);
        third.file_id.clear();
        s.store->bind_saved_playlist(bound, QStringLiteral("Fredag"));
        s.model.load_songs({first, no_id, third});
        s.model.mark_played(0);

        QSignalSpy changed(s.store.get(), &PlaylistStore::playlist_changed);
        QSignalSpy done(s.store.get(), &PlaylistStore::autosave_finished);
        // The progress save (300 ms) finds the list change waiting and writes it with it.
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 2000);
        QCOMPARE(done.at(0).at(0).toBool(), true);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(s.store->save_state(), QStringLiteral("✓ gemt"));

        const QList<Row> rows = rows_of(bound);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).position, 1);
        QCOMPARE(rows.at(0).song_id, first.id);
        QCOMPARE(rows.at(0).file_id, first.file_id);
        QCOMPARE(rows.at(0).status, QStringLiteral("played"));
        QVERIFY(rows.at(0).is_workshop);
        QCOMPARE(rows.at(0).dance_override, QStringLiteral("Chosen"));
        QCOMPARE(rows.at(0).alt_dance_override, QStringLiteral("Alternative"));
        QCOMPARE(rows.at(1).position, 3);
        QCOMPARE(rows.at(1).song_id, third.id);
        QCOMPARE(rows.at(1).file_id, QString());
        QCOMPARE(rows.at(1).status, QStringLiteral("pending"));

        // The working copy holds what the bound list holds (a list never saved under a name
        // comes back from it whole), and there is only one of it.
        QCOMPARE(active_ids(), QStringList{s.store->active_playlist_id()});
        const QList<Row> copy = rows_of(s.store->active_playlist_id());
        QCOMPARE(copy.size(), 2);
        QCOMPARE(copy.at(0).position, 1);
        QCOMPARE(copy.at(0).file_id, first.file_id);
        QCOMPARE(copy.at(0).status, QStringLiteral("played"));
        QVERIFY(copy.at(0).is_workshop);
        QCOMPARE(copy.at(0).dance_override, QStringLiteral("Chosen"));
        QCOMPARE(copy.at(1).position, 3);

        s.model.drop_song(_songs.at(3));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 3000);
        QCOMPARE(active_ids(), QStringList{s.store->active_playlist_id()});
        QCOMPARE(rows_of(s.store->active_playlist_id()).size(), 3);
    }

    // The working copy is replaced in one transaction: a save that fails half-way leaves
    // the previous working copy and the bound list as they were.
    void failed_autosave_keeps_the_previous_copy()
    {
        const QString bound = stored_list(QStringLiteral("Fredag"), {0}, {});
        Session s(_db);
        s.store->bind_saved_playlist(bound, QStringLiteral("Fredag"));
        s.model.load_songs({_songs.at(0), _songs.at(1)});
        s.store->flush();
        const QString copy = s.store->active_playlist_id();
        QCOMPARE(rows_of(copy).size(), 2);

        // A song whose rows the database refuses.
        execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON playlist_songs "
                               "WHEN NEW.song_id = '%1' BEGIN SELECT RAISE(ABORT, 'nej'); END")
                    .arg(_songs.at(4).id));
        QSignalSpy changed(s.store.get(), &PlaylistStore::playlist_changed);
        QSignalSpy done(s.store.get(), &PlaylistStore::autosave_finished);
        s.model.drop_song(_songs.at(4));
        QVERIFY(!s.store->flush());
        QVERIFY(!done.isEmpty());
        for (const QList<QVariant> &outcome : std::as_const(done))
            QCOMPARE(outcome.at(0).toBool(), false);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(s.store->save_state(), QStringLiteral("⚠ gemfejl"));
        QCOMPARE(active_ids(), QStringList{copy});
        QCOMPARE(rows_of(copy).size(), 2);
        QCOMPARE(rows_of(bound).size(), 2);
    }

    // A song that has left the library since it was put on the list does not stop the
    // saves: its row is left out, the others are written.
    void vanished_song_does_not_stop_the_saves()
    {
        Session s(_db);
        SongRecord gone = _songs.at(0);
        gone.id = QStringLiteral("no-such-song");
        gone.file_id = QStringLiteral("no-such-file");
        SongRecord moved = _songs.at(1);
        moved.file_id = QStringLiteral("no-such-file");
        const QString bound = stored_list(QStringLiteral("Fredag"), {}, {});
        s.store->bind_saved_playlist(bound, QStringLiteral("Fredag"));
        s.model.load_songs({gone, moved});
        QSignalSpy done(s.store.get(), &PlaylistStore::autosave_finished);
        // The entry left out is named in the log.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("række 1 \\(%1\\) er udeladt")
                                                    .arg(QRegularExpression::escape(gone.title))));
        s.store->flush();
        QTRY_COMPARE(done.size(), 1);
        QVERIFY(done.at(0).at(0).toBool());
        const QList<Row> rows = rows_of(bound);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).position, 2);
        QCOMPARE(rows.at(0).file_id, QString());
    }

    // A list never saved under a name comes back from the working copy, with the progress
    // stored for it and the same messages as a named list.
    void unnamed_list_comes_back_after_a_restart_data()
    {
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<bool>("played");
        QTest::newRow("nothing remembered, event under way") << "none" << true;
        QTest::newRow("nothing remembered, not started") << "none" << false;
        QTest::newRow("remembered list is gone") << "gone" << true;
    }

    void unnamed_list_comes_back_after_a_restart()
    {
        QFETCH(QString, remembered);
        QFETCH(bool, played);
        {
            Session s(_db);
            SongRecord workshop = _songs.at(1);
            workshop.is_workshop = true;
            workshop.active_dance = QStringLiteral("Valgt");
            for (const SongRecord &song : {_songs.at(0), workshop, _songs.at(2), _songs.at(3)})
                s.model.drop_song(song);
            if (played) {
                QVERIFY(s.model.start_event());
                s.model.set_current(0);
                s.model.mark_played(0);
                s.model.set_next_ready(1);
                s.model.set_current(1);
            }
            QVERIFY(s.store->flush());
        }
        if (remembered == "gone")
            remember(QStringLiteral("no-such-list"));

        Session s(_db);
        const StartupRestore outcome = s.store->restore_at_startup();
        QVERIFY(outcome.restored);
        QCOMPARE(s.model.count(), 4);
        QCOMPARE(s.model.get_song(1)->id, _songs.at(1).id);
        QVERIFY(s.model.get_song(1)->is_workshop);
        QCOMPARE(s.model.get_song(1)->active_dance, QStringLiteral("Valgt"));
        QCOMPARE(s.store->get_named_playlist_id(), QString());
        QCOMPARE(s.store->save_state(), QStringLiteral("✓ gendannet"));
        QCOMPARE(outcome.resumed, played);
        if (played) {
            QCOMPARE(outcome.current_idx, 1);
            QCOMPARE(s.model.get_statuses(),
                     QStringList({"played", "playing", "pending", "pending"}));
            QCOMPARE(outcome.message,
                     QStringLiteral("Event genoptaget ved: %1 — tryk ▶").arg(_songs.at(1).title));
        } else {
            QCOMPARE(outcome.current_idx, 0);
            QCOMPARE(outcome.message,
                     QStringLiteral("Klar: %1 — tryk ▶ for at starte").arg(_songs.at(0).title));
        }
        QCOMPARE(outcome.song->id, _songs.at(outcome.current_idx).id);
    }

    // A list that carries the working copy's name (made by an older version or taken from
    // the server) is saved like any other, progress included; no list can be given the name.
    void the_working_copy_name_is_reserved()
    {
        const QString named = stored_list(QStringLiteral("Fredag"), {0, 1}, {});
        execute(
            QStringLiteral("UPDATE playlists SET name = '__aktiv__' WHERE id = '%1'").arg(named));
        Session s(_db);
        QVERIFY(!s.store->_load_playlist_by_id(named, QStringLiteral("__aktiv__")));
        QSignalSpy done(s.store.get(), &PlaylistStore::autosave_finished);
        s.model.set_current(0);
        s.model.mark_played(0);
        QVERIFY(s.store->flush());
        QCOMPARE(done.last().at(0).toBool(), true);
        QCOMPARE(rows_of(named).size(), 2);
        QCOMPARE(rows_of(named).at(0).status, QStringLiteral("played"));
        QCOMPARE(load_event_progress(_db)->progress.playlist_id, named);
        // The next save replaces the working copy by its id and leaves the list alone.
        s.model.drop_song(_songs.at(2));
        QVERIFY(s.store->flush());
        QCOMPARE(active_ids().size(), 2);
        QCOMPARE(rows_of(named).size(), 3);

        for (const QString &name : {QStringLiteral("__aktiv__"), QStringLiteral(" __AKTIV__ ")}) {
            QVERIFY(is_reserved_playlist_name(name));
            QVERIFY_THROWS_EXCEPTION(std::exception, create_playlist(name, {}, {}, _db));
        }
        QVERIFY(!is_reserved_playlist_name(QStringLiteral("aktiv")));
    }

    // A save that fails is said plainly, tried again until one succeeds, and said again when
    // a change cannot be saved; quitting tries once more and reports the outcome.
    void failing_saves_are_told_and_retried()
    {
        Session s(_db);
        s.store->set_retry_ms(150);
        QStringList messages;
        connect(s.store.get(), &PlaylistStore::status_message, this,
                [&](const QString &text, int, StatusKind kind) {
                    QCOMPARE(kind, StatusKind::Notice);
                    messages << text;
                });
        QSignalSpy done(s.store.get(), &PlaylistStore::autosave_finished);
        s.model.drop_song(_songs.at(0));
        QVERIFY(s.store->flush());

        execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON playlist_songs "
                               "BEGIN SELECT RAISE(ABORT, 'disken er fuld'); END"));
        s.model.drop_song(_songs.at(1));
        QVERIFY(!s.store->flush());
        QVERIFY(s.store->is_save_failing());
        QCOMPARE(s.store->save_state(), QStringLiteral("⚠ gemfejl"));
        QCOMPARE(messages, QStringList{"Danselisten kan ikke gemmes: disken er fuld"});
        // Tried again by itself, without burying the evening's messages.
        const qsizetype tries = done.size();
        QTRY_VERIFY(done.size() >= tries + 2);
        QCOMPARE(messages.size(), 1);
        // A change that cannot be saved is said again, and the label stays.
        s.model.drop_song(_songs.at(2));
        QCOMPARE(s.store->save_state(), QStringLiteral("⚠ gemfejl"));
        QTRY_COMPARE(messages.size(), 2);

        // The space comes back: the next try saves everything.
        execute(QStringLiteral("DROP TRIGGER refuse"));
        QTRY_VERIFY(!s.store->is_save_failing());
        QCOMPARE(messages.last(), QStringLiteral("Danselisten er gemt igen"));
        QCOMPARE(s.store->save_state(), QStringLiteral("✓ gemt"));
        QVERIFY(!s.store->is_retry_pending());
        QCOMPARE(rows_of(s.store->active_playlist_id()).size(), 3);
    }

    // Loading another list or starting a new one ends the evening's progress: the next start
    // makes the new list's first entry ready.
    void another_list_ends_the_progress_data()
    {
        QTest::addColumn<bool>("load");
        QTest::newRow("load list B") << true;
        QTest::newRow("new list") << false;
    }

    void another_list_ends_the_progress()
    {
        QFETCH(bool, load);
        const QString a = stored_list(QStringLiteral("A"), {0, 1, 2}, {});
        const QString b = stored_list(QStringLiteral("B"), {3, 4}, {});
        {
            Session s(_db);
            QVERIFY(!s.store->_load_playlist_by_id(a, QStringLiteral("A")));
            s.model.set_current(0);
            s.model.mark_played(0);
            s.model.set_next_ready(1);
            s.model.set_current(1);
            QVERIFY(s.store->flush());
            QVERIFY(load_event_progress(_db));
            if (load) {
                QVERIFY(!s.store->_load_playlist_by_id(b, QStringLiteral("B")));
            } else {
                s.store->_new_playlist();
                s.model.drop_song(_songs.at(3));
                s.model.drop_song(_songs.at(4));
            }
            QVERIFY(s.store->flush());
        }
        Session s(_db);
        const StartupRestore outcome = s.store->restore_at_startup();
        QVERIFY(outcome.restored);
        QVERIFY(!outcome.resumed);
        QCOMPARE(outcome.current_idx, 0);
        QCOMPARE(outcome.song->id, _songs.at(3).id);
        QCOMPARE(outcome.message,
                 QStringLiteral("Klar: %1 — tryk ▶ for at starte").arg(_songs.at(3).title));
    }

    // "Gem som..." over a linked list the user may only view: that list's rights hold, not
    // those of the editable list shown before.
    void saving_as_a_list_takes_its_rights()
    {
        const QString editable = stored_list(QStringLiteral("Redigerbar"), {0}, {});
        const QString viewed = stored_list(QStringLiteral("Delt"), {1}, {});
        execute(QStringLiteral("UPDATE playlists SET is_linked = 1, api_project_id = 'srv-1', "
                               "server_permission = 'edit' WHERE id = '%1'")
                    .arg(editable));
        execute(QStringLiteral("UPDATE playlists SET is_linked = 1, api_project_id = 'srv-2', "
                               "server_permission = 'view' WHERE id = '%1'")
                    .arg(viewed));
        Session s(_db);
        QVERIFY(!s.store->_load_playlist_by_id(editable, QStringLiteral("Redigerbar")));
        QVERIFY(s.store->can_edit_server());
        s.store->bind_saved_playlist(viewed, QStringLiteral("Delt"));
        QVERIFY(!s.store->can_save());
        QVERIFY(!s.store->can_edit_server());
        QCOMPARE(s.store->save_tooltip(),
                 QStringLiteral("Du har kun læse-adgang til denne delte liste"));
        QCOMPARE(s.model.title(), QStringLiteral("DANSELISTE — DELT 🔗"));
        QCOMPARE(s.store->save_state(), QStringLiteral("✓ gemt som \"Delt\""));
        s.store->wait_for_writes();
    }

    // "💾  Gem" refuses a list with an entry whose song has left the library, as "Gem som..."
    // does, and names the entry; the rows stay as they were.
    void save_refuses_an_entry_whose_song_is_gone()
    {
        const QString id = stored_list(QStringLiteral("Fredag"), {0, 1}, {});
        Session s(_db);
        QVERIFY(!s.store->_load_playlist_by_id(id, QStringLiteral("Fredag")));
        QVERIFY(s.store->flush());
        SongRecord gone = _songs.at(2);
        gone.id = QStringLiteral("no-such-song");
        gone.title = QStringLiteral("Forsvundet");
        s.model.replace_entries({_songs.at(0), gone, _songs.at(1)}, {});
        QSignalSpy failed(s.store.get(), &PlaylistStore::save_failed);
        QCOMPARE(s.store->_save_current(), PlaylistStore::SaveOutcome::Started);
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(),
                 QStringLiteral("Række 2: \"Forsvundet\" findes ikke længere i biblioteket"));
        QCOMPARE(rows_of(id).size(), 2);
        QCOMPARE(rows_of(id).at(1).song_id, _songs.at(1).id);
        QVERIFY(s.store->save_state() != QStringLiteral("✓ gemt"));
    }

    // Quitting right after a change: the pending saves are carried out before the end.
    void quit_right_after_a_change_keeps_it_data()
    {
        QTest::addColumn<bool>("by_quit");
        QTest::newRow("store ends with the window") << false;
        QTest::newRow("application quits") << true;
    }

    void quit_right_after_a_change_keeps_it()
    {
        QFETCH(bool, by_quit);
        const QString bound = stored_list(QStringLiteral("Fredag"), {0, 1}, {});
        {
            Session s(_db);
            s.store->_load_playlist_by_id(bound, QStringLiteral("Fredag"));
            s.store->flush();
            s.model.set_current(0);
            s.model.mark_played(0);
            s.model.drop_song(_songs.at(2));
            QTest::qWait(50);
            QVERIFY(s.store->is_autosave_pending());
            if (by_quit) {
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
                QCoreApplication::exec();
                QVERIFY(!s.store->is_autosave_pending());
            }
        }
        const QList<Row> rows = rows_of(bound);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).status, QStringLiteral("played"));
        QCOMPARE(rows.at(2).song_id, _songs.at(2).id);
        const std::optional<StoredEventProgress> progress = load_event_progress(_db);
        QVERIFY(progress);
        QCOMPARE(progress->progress.statuses, QStringList({"played", "pending", "pending"}));
        QCOMPARE(progress->progress.playlist_id, bound);
    }

    // Progress belongs to the list it was saved with: list B with as many entries as list
    // A does not get A's evening. Progress from before the list was named (no owner row)
    // is applied as before.
    void progress_of_one_list_is_not_laid_over_another()
    {
        const QString a = stored_list(QStringLiteral("A"), {0, 1, 2}, {});
        const QString b = stored_list(QStringLiteral("B"), {2, 3, 4}, {});
        {
            Session s(_db);
            s.store->_load_playlist_by_id(a, QStringLiteral("A"));
            s.model.set_current(0);
            s.model.mark_played(0);
            s.model.set_next_ready(2);
            s.model.set_status(1, QStringLiteral("skipped"));
            s.model.mark_played(2);
            s.model.set_next_ready(1);
        }
        remember(b);
        {
            Session s(_db);
            QVERIFY(s.store->restore_active_playlist());
            QVERIFY(!s.store->restore_event_state());
            QCOMPARE(s.model.get_statuses(), QStringList(3, QStringLiteral("pending")));
        }
        remember(a);
        {
            Session s(_db);
            QVERIFY(s.store->restore_active_playlist());
            QVERIFY(s.store->restore_event_state());
            QCOMPARE(s.model.get_statuses(), QStringList({"played", "skipped", "played"}));
            QCOMPARE(s.model.current_idx(), 1);
        }
        // Stored by an older version: no owner, applied to any list of the same length.
        execute(QStringLiteral("DELETE FROM event_state WHERE key = 'playlist_id'"));
        remember(b);
        {
            Session s(_db);
            QVERIFY(s.store->restore_active_playlist());
            QVERIFY(s.store->restore_event_state());
            QCOMPARE(s.model.get_statuses(), QStringList({"played", "skipped", "played"}));
        }
    }

    void restore_event_state_needs_one_status_per_entry()
    {
        const QString a = stored_list(QStringLiteral("A"), {0, 1}, {"played", "pending"});
        save_event_progress({1, {"played", "playing", "pending"}, a}, _db);
        remember(a);
        Session s(_db);
        QVERIFY(s.store->restore_active_playlist());
        const int current = s.model.current_idx();
        QVERIFY(!s.store->restore_event_state());
        QCOMPARE(s.model.get_statuses(), QStringList({"played", "pending"}));
        QCOMPARE(s.model.current_idx(), current);

        clear_event_progress(_db);
        QVERIFY(!s.store->restore_event_state());
        // A malformed value is no progress, not a failure.
        save_event_progress({0, {"played", "pending"}, a}, _db);
        execute(QStringLiteral("UPDATE event_state SET value = 'x' WHERE key = 'current_idx'"));
        QVERIFY(!s.store->restore_event_state());
    }

    // The start-up order: the remembered list, then its progress.
    void restore_at_startup_data()
    {
        QTest::addColumn<QStringList>("stored");    // statuses of the list's rows
        QTest::addColumn<QStringList>("progress");  // stored progress statuses, or none
        QTest::addColumn<int>("progress_idx");
        QTest::addColumn<bool>("resumed");
        QTest::addColumn<int>("current");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("message_ms");

        QTest::newRow("no progress: first playable is ready")
            << QStringList{"played", "playing", "pending"} << QStringList{} << -1 << false << 1
            << QStringList{"played", "playing", "pending"} << "Klar: %1 — tryk ▶ for at starte"
            << 4000;
        QTest::newRow("progress resumes at its entry")
            << QStringList{"played", "pending", "pending"}
            << QStringList{"played", "skipped", "playing"} << 2 << true << 2
            << QStringList{"played", "skipped", "playing"} << "Event genoptaget ved: %1 — tryk ▶"
            << 6000;
        QTest::newRow("progress of another length: ready instead")
            << QStringList{"played", "pending", "pending"} << QStringList{"played", "played"} << 1
            << false << 1 << QStringList{"played", "playing", "pending"}
            << "Klar: %1 — tryk ▶ for at starte" << 4000;
        QTest::newRow("progress with no current entry: the next playable is ready")
            << QStringList{"played", "pending", "pending"}
            << QStringList{"played", "skipped", "pending"} << -1 << true << 2
            << QStringList{"played", "skipped", "playing"} << "Klar: %1 — tryk ▶ for at starte"
            << 4000;
        QTest::newRow("progress with no current entry: nothing loaded")
            << QStringList{"played", "played", "played"}
            << QStringList{"played", "played", "played"} << -1 << true << -1
            << QStringList{"played", "played", "played"} << "" << 0;
    }

    void restore_at_startup()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, progress);
        QFETCH(int, progress_idx);
        QFETCH(bool, resumed);
        QFETCH(int, current);
        QFETCH(QStringList, statuses);
        QFETCH(QString, message);
        QFETCH(int, message_ms);
        const QString id = stored_list(QStringLiteral("Fredag aften"), {0, 1, 2}, stored);
        if (!progress.isEmpty())
            save_event_progress({progress_idx, progress, id}, _db);
        remember(id);

        Session s(_db);
        const StartupRestore outcome = s.store->restore_at_startup();
        QVERIFY(outcome.restored);
        QCOMPARE(outcome.resumed, resumed);
        QCOMPARE(outcome.current_idx, current);
        QCOMPARE(s.model.current_idx(), current);
        QCOMPARE(s.model.get_statuses(), statuses);
        if (current >= 0) {
            QCOMPARE(outcome.song->id, _songs.at(current).id);
            QCOMPARE(outcome.message, message.arg(_songs.at(current).title));
        } else {
            QVERIFY(!outcome.song);
            QVERIFY(outcome.message.isEmpty());
        }
        QCOMPARE(outcome.message_ms, message_ms);
        QCOMPARE(s.model.title(), QStringLiteral("DANSELISTE — FREDAG AFTEN"));
        QCOMPARE(s.store->save_state(), QStringLiteral("✓ gendannet"));
        QVERIFY(s.store->can_save());
        QCOMPARE(s.store->save_tooltip(), QStringLiteral("Gem ændringer til 'Fredag aften'"));
        QCOMPARE(s.store->get_named_playlist_id(), id);
        // A restore asks for no save.
        QVERIFY(!s.store->is_autosave_pending());
        QVERIFY(!s.store->is_event_state_save_pending());
    }

    void restored_list_details()
    {
        // A list deleted since is still restored; "playing" turns into "pending"; the
        // alternative dance of the row comes back with the restore and with a load, and the
        // save that follows a load keeps it.
        const QString id = stored_list(QStringLiteral("Gammel"), {0, 1}, {"playing", "played"});
        execute(QStringLiteral("UPDATE playlist_songs SET alt_dance_override = 'Alt', "
                               "dance_override = 'Valgt', is_workshop = 1 WHERE position = 1"));
        delete_playlist(id, _db);
        remember(id);
        Session s(_db);
        int checked = 0;
        s.model.set_availability_check([&](const QList<SongRecord> &records) {
            checked += int(records.size());
            return records;
        });
        QVERIFY(s.store->restore_active_playlist());
        QCOMPARE(checked, 2);
        QCOMPARE(s.model.get_statuses(), QStringList({"pending", "played"}));
        QCOMPARE(s.model.current_idx(), 0);
        const SongRecord first = *s.model.get_song(0);
        QCOMPARE(first.alt_dance, QStringLiteral("Alt"));
        QCOMPARE(first.active_dance, QStringLiteral("Valgt"));
        QVERIFY(first.is_workshop);
        QCOMPARE(first.title, _songs.at(0).title);
        QCOMPARE(first.local_path, _songs.at(0).local_path);
        QCOMPARE(first.dances, _songs.at(0).dances);
        QCOMPARE(first.dance_levels, _songs.at(0).dance_levels);
        QCOMPARE(s.model.get_song(1)->active_dance, _songs.at(1).dances.value(0));

        Session loaded(_db);
        QVERIFY(!loaded.store->_load_playlist_by_id(id, QStringLiteral("Gammel")));
        QCOMPARE(loaded.model.get_statuses(), QStringList({"playing", "played"}));
        QCOMPARE(loaded.model.current_idx(), -1);
        QCOMPARE(loaded.model.get_song(0)->alt_dance, QStringLiteral("Alt"));
        loaded.store->flush();
        QCOMPARE(get_db(_db)
                     .query_value(QStringLiteral("SELECT alt_dance_override FROM playlist_songs "
                                                 "WHERE playlist_id = ? AND position = 1"),
                                  {id})
                     .toString(),
                 QStringLiteral("Alt"));
    }

    void nothing_to_restore_data()
    {
        QTest::addColumn<QString>("case_name");
        QTest::newRow("nothing remembered") << "none";
        QTest::newRow("remembered list is gone") << "gone";
        QTest::newRow("remembered list is empty") << "empty";
    }

    void nothing_to_restore()
    {
        QFETCH(QString, case_name);
        if (case_name == "gone")
            remember(QStringLiteral("no-such-list"));
        else if (case_name == "empty")
            remember(stored_list(QStringLiteral("Tom"), {}, {}));
        Session s(_db);
        s.model.replace_entries({_songs.at(0)}, {});
        const StartupRestore outcome = s.store->restore_at_startup();
        QVERIFY(!outcome.restored);
        QVERIFY(!outcome.song);
        QCOMPARE(s.model.count(), 1);
        QCOMPARE(s.store->get_named_playlist_id(), QString());
        QVERIFY(!s.store->can_save());
        QCOMPARE(s.store->save_state(), QString());
    }

    // Loading by id: statuses as stored, missing files replaced by a present file of the
    // same song (counted), and what a linked list allows.
    void load_by_id_repairs_and_counts()
    {
        const QString id = stored_list(QStringLiteral("Turné"), {0, 1, 2}, {});
        // Every file of the list is gone; songs 0 and 1 have another file that is present,
        // song 2 has none.
        execute(QStringLiteral("UPDATE files SET file_missing = 1"));
        for (int i : {0, 1}) {
            execute(QStringLiteral("INSERT INTO files (id, song_id, local_path, file_format) "
                                   "VALUES ('other-%1', '%2', '/elsewhere/%1.mp3', 'mp3')")
                        .arg(i)
                        .arg(_songs.at(i).id));
        }
        Session s(_db);
        QVERIFY(!s.store->_load_playlist_by_id(id, QStringLiteral("Turné")));
        QCOMPARE(s.store->save_state(), QStringLiteral("✓ indlæst — 2 sange fundet lokalt"));
        const SongRecord first = *s.model.get_song(0);
        QCOMPARE(first.local_path, QStringLiteral("/elsewhere/0.mp3"));
        QCOMPARE(first.file_id, _songs.at(0).file_id);
        QVERIFY(!first.file_missing);
        QVERIFY(s.model.get_song(2)->file_missing);
        QCOMPARE(s.model.title(), QStringLiteral("DANSELISTE — TURNÉ"));
        QCOMPARE(remembered_id(), id);
        QVERIFY(s.store->is_autosave_pending());
        QVERIFY(s.store->can_save());
        s.store->wait_for_writes();
    }

    void load_linked_list_data()
    {
        QTest::addColumn<QString>("permission");
        QTest::addColumn<bool>("can_save");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("view") << "view" << false << "Du har kun læse-adgang til denne delte liste";
        QTest::newRow("edit") << "edit" << true << "Gem ændringer til 'Delt'";
    }

    void load_linked_list()
    {
        QFETCH(QString, permission);
        QFETCH(bool, can_save);
        QFETCH(QString, tooltip);
        const QString id = stored_list(QStringLiteral("Delt"), {0}, {});
        // As a synchronisation brings it: the server has all of it.
        execute(QStringLiteral("UPDATE playlists SET is_linked = 1, api_project_id = 'srv-1', "
                               "server_permission = '%1', unsent_changes = 0 WHERE id = '%2'")
                    .arg(permission, id));
        Session s(_db);
        QSignalSpy pull(s.store.get(), &PlaylistStore::linked_pull_requested);
        QVERIFY(!s.store->_load_playlist_by_id(id, QStringLiteral("Delt")));
        QCOMPARE(s.model.title(), QStringLiteral("DANSELISTE — DELT 🔗"));
        QCOMPARE(s.store->save_state(), QStringLiteral("✓ indlæst  (%1)").arg(permission));
        QCOMPARE(s.store->can_save(), can_save);
        QCOMPARE(s.store->save_tooltip(), tooltip);
        QCOMPARE(s.store->can_edit_server(), can_save);
        QCOMPARE(pull.size(), 1);
        QCOMPARE(pull.at(0).at(1).toString(), QStringLiteral("srv-1"));
        s.store->wait_for_writes();
    }

    void failed_load_keeps_the_list()
    {
        const QString id = stored_list(QStringLiteral("A"), {0}, {});
        Session s(_db);
        s.model.replace_entries({_songs.at(3), _songs.at(4)}, {"played", "pending"});
        execute(QStringLiteral("ALTER TABLE playlist_songs RENAME TO gone"));
        const std::optional<QString> error = s.store->_load_playlist_by_id(id, QStringLiteral("A"));
        QVERIFY(error);
        QVERIFY(!error->isEmpty());
        QCOMPARE(s.model.count(), 2);
        QCOMPARE(s.store->get_named_playlist_id(), QString());
        QCOMPARE(remembered_id(), QString());
    }

    void new_list_and_save_as()
    {
        const QString id = stored_list(QStringLiteral("Fredag aften"), {0, 1}, {});
        Session s(_db);
        // "Gem som..." has saved the list: bound, named, remembered; no save asked for.
        s.model.replace_entries({_songs.at(0), _songs.at(1)}, {});
        s.store->bind_saved_playlist(id, QStringLiteral("Fredag aften"));
        QCOMPARE(s.store->save_state(), QStringLiteral("✓ gemt som \"Fredag aften\""));
        QCOMPARE(s.model.title(), QStringLiteral("DANSELISTE — FREDAG AFTEN"));
        QCOMPARE(s.model.playlist_name(), QStringLiteral("FREDAG AFTEN"));
        QCOMPARE(remembered_id(), id);
        QVERIFY(s.store->can_save());
        QVERIFY(!s.store->is_autosave_pending());

        s.store->_new_playlist();
        QCOMPARE(s.model.count(), 0);
        QCOMPARE(s.model.current_idx(), -1);
        QCOMPARE(s.store->get_named_playlist_id(), QString());
        QCOMPARE(remembered_id(), QString());
        QCOMPARE(s.model.title(), QStringLiteral("DANSELISTE — NY"));
        QCOMPARE(s.model.playlist_name(), QStringLiteral("NY"));
        QVERIFY(!s.store->can_save());
        QCOMPARE(s.store->save_tooltip(), QStringLiteral("Gem ændringer til den indlæste liste"));
        s.store->flush();
        QCOMPARE(rows_of(s.store->active_playlist_id()).size(), 0);
        // The named list itself is left alone.
        QCOMPARE(rows_of(id).size(), 2);
    }

    void save_current()
    {
        const QString id = stored_list(QStringLiteral("Fredag"), {0}, {});
        Session s(_db);
        QCOMPARE(s.store->_save_current(), PlaylistStore::SaveOutcome::NotBound);
        s.store->bind_saved_playlist(id, QStringLiteral("Fredag"));
        QCOMPARE(s.store->_save_current(), PlaylistStore::SaveOutcome::Empty);

        s.model.replace_entries({_songs.at(2), _songs.at(3)}, {"played", "skipped"});
        QCOMPARE(s.store->_save_current(), PlaylistStore::SaveOutcome::Started);
        s.store->wait_for_writes();
        QTRY_COMPARE(s.store->save_state(), QStringLiteral("✓ gemt"));
        const QList<Row> rows = rows_of(id);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).song_id, _songs.at(3).id);
        QCOMPARE(rows.at(1).status, QStringLiteral("skipped"));

        QSignalSpy failed(s.store.get(), &PlaylistStore::save_failed);
        execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON playlist_songs "
                               "BEGIN SELECT RAISE(ABORT, 'disken er fuld'); END"));
        QCOMPARE(s.store->_save_current(), PlaylistStore::SaveOutcome::Started);
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(failed.at(0).at(0).toString().contains(QStringLiteral("disken er fuld")));
        QCOMPARE(rows_of(id).size(), 2);  // the old rows stay
    }

    // The stored progress keeps the format older versions read, and Start event clears it
    // with the list it belongs to.
    void progress_format_and_start_event()
    {
        // An older version reads the two rows "current_idx" and "statuses" alone.
        const auto raw = [this](const char *key) {
            return get_db(_db, [&](DbConnection &db) {
                return db.query_value(QStringLiteral("SELECT value FROM event_state WHERE key = ?"),
                                      {QString::fromUtf8(key)});
            });
        };
        save_event_progress({2, {"played", "pending", "playing"}, QStringLiteral("L")}, _db);
        QVERIFY(raw("current_idx").isValid() && raw("statuses").isValid());
        QCOMPARE(event_state_text::index_from_text(raw("current_idx").toString()), 2);
        QCOMPARE(event_state_text::statuses_from_json(raw("statuses").toString()),
                 QStringList({"played", "pending", "playing"}));

        Session s(_db);
        s.model.replace_entries({_songs.at(0)}, {"played"});
        s.model.start_event();
        s.store->wait_for_writes();
        QVERIFY(!load_event_progress(_db));
        QVERIFY(!raw("current_idx").isValid());
        QVERIFY(!raw("statuses").isValid());
        auto db = get_db(_db);
        QVERIFY(!db.query_value(QStringLiteral("SELECT value FROM event_state WHERE key = ?"),
                                {QStringLiteral("playlist_id")})
                     .isValid());
    }

    void timers_run_after_the_last_change()
    {
        Session s(_db);
        s.model.replace_entries({_songs.at(0)}, {});
        QSignalSpy saved(s.store.get(), &PlaylistStore::autosave_finished);
        QSignalSpy progress(s.store.get(), &PlaylistStore::event_state_save_finished);
        QElapsedTimer clock;
        clock.start();
        s.model.drop_song(_songs.at(1));
        QTest::qWait(400);
        s.model.drop_song(_songs.at(2));  // restarts the 800 ms
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 3000);
        QVERIFY(clock.elapsed() >= 1100);  // not at 800 ms after the first change
        QCOMPARE(rows_of(s.store->active_playlist_id()).size(), 3);

        // The progress alone: 300 ms, and the list is not rewritten.
        s.model.set_status(0, QStringLiteral("played"));
        s.model.refresh();
        s.store->_trigger_event_state_save();
        QTRY_COMPARE_WITH_TIMEOUT(progress.size(), 1, 2000);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(load_event_progress(_db)->progress.statuses.at(0), QStringLiteral("played"));
    }

    // The ids a synchronisation gave the songs are saved, but they are no change of the
    // user's: only the user's own changes go on to the online service (a re-keying that did
    // would start the next push, whose answer re-keys again).
    void synchronisation_answers_are_saved_without_counting_as_edits()
    {
        const QString bound = stored_list(QStringLiteral("Fredag"), {0, 1}, {});
        Session s(_db);
        QSignalSpy edited(s.store.get(), &PlaylistStore::playlist_edited);
        QSignalSpy changed(s.store.get(), &PlaylistStore::playlist_changed);
        QVERIFY(!s.store->_load_playlist_by_id(bound, QStringLiteral("Fredag")));
        s.store->flush();
        QTRY_COMPARE(changed.size(), 1);

        const QHash<QString, QString> rekeyed = sync_push_ops::save_server_ids(
            QJsonObject{{_songs.at(0).id, QStringLiteral("srv-0")}}, {}, {}, _db);
        s.store->follow_song_ids(rekeyed);
        QCOMPARE(s.model.get_songs().at(0).id, QStringLiteral("srv-0"));
        s.store->flush();
        QTRY_COMPARE(changed.size(), 2);
        QCOMPARE(rows_of(bound).at(0).song_id, QStringLiteral("srv-0"));
        QCOMPARE(edited.size(), 0);
        QVERIFY(s.store->save_state() != QStringLiteral("● ikke gemt"));

        s.model.drop_song(_songs.at(2));
        s.store->flush();
        QTRY_COMPARE(edited.size(), 1);
    }

    // A sync from the command line re-keys the songs while this player waits for the database
    // with its list read: the list follows the new ids, when the player takes the lock or at
    // its next save at the latest, and no entry is left out, also one without its file.
    void a_sync_the_list_did_not_hear_of_loses_no_entry_data()
    {
        QTest::addColumn<bool>("at_the_lock");
        QTest::addColumn<bool>("without_file");
        QTest::newRow("followed when the lock is taken") << true << false;
        QTest::newRow("followed by the next save") << false << false;
        QTest::newRow("an entry without its file, at the lock") << true << true;
        QTest::newRow("an entry without its file, by the next save") << false << true;
    }
    void a_sync_the_list_did_not_hear_of_loses_no_entry()
    {
        QFETCH(bool, at_the_lock);
        QFETCH(bool, without_file);
        const QString bound = stored_list(QStringLiteral("Fredag"), {0, 1, 2}, {});
        Session s(_db);
        QSignalSpy changed(s.store.get(), &PlaylistStore::playlist_changed);
        QVERIFY(!s.store->_load_playlist_by_id(bound, QStringLiteral("Fredag")));
        s.store->flush();
        QTRY_COMPARE(changed.size(), 1);
        if (without_file) {
            QList<SongRecord> songs = s.model.get_songs();
            songs[1].file_id.clear();
            s.model.replace_entries(songs, s.model.get_statuses());
        }

        // The command line's sync, which this player does not hear of.
        sync_push_ops::save_server_ids(QJsonObject{{_songs.at(0).id, QStringLiteral("srv-0")},
                                                   {_songs.at(1).id, QStringLiteral("srv-1")}},
                                       {}, {}, _db);
        if (at_the_lock) {
            s.store->follow_renamed_songs();
            s.store->wait_for_writes();
            QTRY_COMPARE(s.model.get_songs().at(1).id, QStringLiteral("srv-1"));
        }
        s.model.drop_song(_songs.at(3));
        s.store->flush();
        QTRY_VERIFY(changed.size() >= 2);
        s.store->flush();
        s.store->wait_for_writes();
        QStringList ids;
        for (const Row &row : rows_of(bound))
            ids << row.song_id;
        QCOMPARE(ids, (QStringList{QStringLiteral("srv-0"), QStringLiteral("srv-1"),
                                   _songs.at(2).id, _songs.at(3).id}));
        QStringList copy;
        for (const Row &row : rows_of(s.store->active_playlist_id()))
            copy << row.song_id;
        QCOMPARE(copy, ids);
        QCOMPARE(s.model.get_songs().at(0).id, QStringLiteral("srv-0"));
        QCOMPARE(s.model.get_songs().at(1).id, QStringLiteral("srv-1"));
    }

    // A change of a list the server keeps is remembered as unsent until a push carries it,
    // and the list's label says so when it is loaded; a save that writes the same rows again
    // (as the one after loading does) is no change.
    void changes_of_a_server_list_are_remembered_as_unsent()
    {
        const QString bound = stored_list(QStringLiteral("Fredag"), {0, 1}, {});
        // As a synchronisation brings it: the server has all of it.
        execute(QStringLiteral("UPDATE playlists SET api_project_id = 'pl-1', is_linked = 1, "
                               "unsent_changes = 0 WHERE id = '%1'")
                    .arg(bound));
        const auto unsent = [&] {
            auto db = get_db(_db);
            return db
                .query_value(QStringLiteral("SELECT unsent_changes FROM playlists WHERE id = ?"),
                             {bound})
                .toInt();
        };
        Session s(_db);
        QVERIFY(!s.store->_load_playlist_by_id(bound, QStringLiteral("Fredag")));
        QCOMPARE(s.store->save_state(), QStringLiteral("✓ indlæst  (edit)"));
        s.store->flush();
        QCOMPARE(unsent(), 0);

        s.model.drop_song(_songs.at(2));
        s.store->flush();
        QCOMPARE(unsent(), 1);
        QVERIFY(!s.store->_load_playlist_by_id(bound, QStringLiteral("Fredag")));
        QCOMPARE(s.store->save_state(),
                 QStringLiteral("✓ indlæst  (edit)  ⚠ ikke sendt til serveren"));

        // A push that was not taken says so; the list stays unsent.
        s.store->server_push_finished(bound, false);
        QCOMPARE(s.store->save_state(), QStringLiteral("✓ gemt — ikke sendt til serveren"));
        s.store->flush();
        QCOMPARE(unsent(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPlaylistStore)
#include "test_playlist_store.moc"
