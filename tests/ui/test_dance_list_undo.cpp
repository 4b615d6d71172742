#include "core/song_drag.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "local/db/local_db.h"
#include "local/entries_ops.h"
#include "local/library_read.h"
#include "local/lists_ops.h"
#include "support/library_db.h"
#include "support/ui/modal_answerer.h"
#include "ui/playlist/dance_list_undo.h"
#include "ui/playlist/playlist_context_menu.h"
#include "ui/playlist/playlist_panel.h"

#include <QAction>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Every edit a user makes of the dance list, through the panel and the row menu as the
// window makes them, undone to the start and redone to the end: after each step the rows the
// autosave wrote (working copy and bound list) are those of the same moment going forward.
// And the event's own doings are left alone by an undo.

class TestDanceListUndo : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QString _db;
    QList<SongRecord> _library;
    QString _list_a;
    std::unique_ptr<PlaylistModel> _model;
    std::unique_ptr<PlaylistStore> _store;
    std::unique_ptr<PlaylistPanel> _panel;

    // The rows the last autosave left: the working copy's and the bound list's, with the
    // title the list shows.
    QStringList stored_rows()
    {
        // An entry's choices reach the working copy with the next autosave; ask for it now.
        _store->_trigger_autosave();
        _store->flush();
        QStringList rows;
        const auto read = [&](const QString &tag, const QString &id) {
            auto db = get_db(_db);
            for (const DbRow &r :
                 db.query(QStringLiteral(
                              "SELECT position, song_id, COALESCE(file_id, '') AS file_id, status, "
                              "is_workshop, dance_override, alt_dance_override FROM "
                              "playlist_songs WHERE playlist_id = ? ORDER BY position"),
                          {id}))
                rows << tag +
                            QStringList{
                                r["position"].toString(),          r["song_id"].toString(),
                                r["file_id"].toString(),           r["status"].toString(),
                                r["is_workshop"].toString(),       r["dance_override"].toString(),
                                r["alt_dance_override"].toString()}
                                .join(QLatin1Char('|'));
        };
        read(QStringLiteral("work "), working_copy_id(_db));
        if (!_store->get_named_playlist_id().isEmpty())
            read(QStringLiteral("bound "), _store->get_named_playlist_id());
        rows << QStringLiteral("title ") + _model->title();
        return rows;
    }

    void run_step(const QString &step)
    {
        const QStringList w = step.split(QLatin1Char(':'));
        const auto at = [&](int i) { return w.value(i).toInt(); };
        PlaylistContextMenu *menu = _panel->context_menu();
        if (w[0] == QLatin1String("add")) {
            _panel->_append_song(_library[at(1)]);
        } else if (w[0] == QLatin1String("drop")) {
            std::unique_ptr<QMimeData> mime(song_mime_data(_library[at(1)]));
            QVERIFY(_panel->accept_drop(mime.get()));
        } else if (w[0] == QLatin1String("move")) {
            // What the list's view does with a row dropped elsewhere in the list.
            _panel->undo()->record(DanceListUndo::entry_text("undo.move", *_model->get_song(at(1))),
                                   [&] { _model->move_entry(at(1), at(2)); });
        } else if (w[0] == QLatin1String("remove")) {
            menu->remove(at(1));
        } else if (w[0] == QLatin1String("status")) {
            menu->set_status(at(1), w[2]);
        } else if (w[0] == QLatin1String("dance")) {
            menu->apply_dance(at(1), w[2]);
        } else if (w[0] == QLatin1String("alt")) {
            menu->apply_alt_dance(at(1), w[2]);
        } else if (w[0] == QLatin1String("workshop")) {
            menu->toggle_workshop(at(1));
        } else if (w[0] == QLatin1String("match")) {
            const SongRecord &other = _library[at(2)];
            menu->apply_match(at(1),
                              MatchCandidate{other.file_id, other.local_path, other.file_format,
                                             other.id, other.title, other.artist});
        } else if (w[0] == QLatin1String("new")) {
            fixtures::ModalAnswerer answer;
            answer.boxes(QMessageBox::Yes);
            _panel->_new_playlist();
        } else if (w[0] == QLatin1String("load")) {
            _panel->_load_playlist_by_id(_list_a, QStringLiteral("Lørdag"));
        } else {
            QFAIL(qPrintable(step));
        }
    }

private slots:
    void initTestCase()
    {
        _dir = std::make_unique<QTemporaryDir>();
        _db = _dir->filePath(QStringLiteral("q.db"));
        _library = fixtures::make_library(8);
        fixtures::store_library(_db, _library);
        QList<SavedEntry> entries;
        for (int i : {5, 6, 7})
            entries << SavedEntry{_library[i].id, _library[i].file_id, QString(),
                                  i == 6,         QString(),           QString()};
        _list_a = save_new_playlist(QStringLiteral("Lørdag"), QString(), entries, _db);
    }

    void init()
    {
        _model = std::make_unique<PlaylistModel>();
        _store = std::make_unique<PlaylistStore>(_model.get(), _db);
        _store->_new_playlist();
        _panel = std::make_unique<PlaylistPanel>(_model.get(), _store.get());
        _store->flush();
    }

    void cleanup()
    {
        _panel.reset();
        _store.reset();
        _model.reset();
    }

    void undone_to_the_start_and_redone_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("adds and moves")
            << QStringList{"add:0", "add:1", "add:2", "move:0:3", "move:2:0"};
        QTest::newRow("removes and statuses") << QStringList{
            "add:0",           "add:1",           "add:2", "remove:1", "status:0:skipped",
            "status:1:played", "status:0:pending"};
        QTest::newRow("choices of an entry")
            << QStringList{"add:0",      "add:3",     "dance:0:Tush Push", "alt:1:Electric Slide",
                           "workshop:0", "match:1:4", "workshop:0",        "dance:0:"};
        QTest::newRow("new and loaded lists")
            << QStringList{"add:0", "add:1", "new", "add:2", "load", "move:0:2", "status:1:skipped",
                           "new",   "add:4"};
        QTest::newRow("drops, twice the same song")
            << QStringList{"drop:3", "drop:3", "add:4", "remove:0", "move:1:0"};
    }

    void undone_to_the_start_and_redone()
    {
        QFETCH(QStringList, steps);
        QList<QStringList> states{stored_rows()};
        for (const QString &step : steps) {
            run_step(step);
            states << stored_rows();
            QVERIFY2(states.last() != states[states.size() - 2], qPrintable(step));
        }
        QUndoStack *stack = _panel->undo()->stack();
        QCOMPARE(stack->count(), steps.size());
        for (qsizetype i = steps.size() - 1; i >= 0; --i) {
            QVERIFY(stack->canUndo());
            stack->undo();
            QCOMPARE(stored_rows(), states[i]);
        }
        QVERIFY(!stack->canUndo());
        for (qsizetype i = 1; i <= steps.size(); ++i) {
            stack->redo();
            QCOMPARE(stored_rows(), states[i]);
        }
        QVERIFY(!stack->canRedo());
    }

    void menu_entries_name_the_step()
    {
        _panel->_append_song(_library[2]);
        SongRecord song = _library[2];
        _panel->undo()->record(DanceListUndo::entry_text("undo.move", song),
                               [&] { _model->move_entry(0, 1); });  // no change: no step
        _panel->_append_song(_library[0]);
        _panel->undo()->record(DanceListUndo::entry_text("undo.move", song),
                               [&] { _model->move_entry(0, 2); });
        QCOMPARE(_panel->undo()->undo_action()->text(),
                 QStringLiteral("Fortryd: Flyt '%1'").arg(song.title));
        QCOMPARE(_panel->undo()->redo_action()->text(), QStringLiteral("Gentag"));
        QVERIFY(!_panel->undo()->redo_action()->isEnabled());
        _panel->undo()->undo_action()->trigger();
        QCOMPARE(_panel->undo()->redo_action()->text(),
                 QStringLiteral("Gentag: Flyt '%1'").arg(song.title));
        QCOMPARE(_panel->undo()->undo_action()->text(),
                 QStringLiteral("Fortryd: Tilføj '%1'").arg(_library[0].title));
    }

    // Run by killed_after_an_undo in a process of its own: edits, undoes one, waits for the
    // save, says so, and waits to be killed.
    void child_undo_then_wait()
    {
        const QString db = qEnvironmentVariable("QUAVERA_UNDO_CHILD_DB");
        if (db.isEmpty())
            QSKIP("run by killed_after_an_undo");
        PlaylistModel model;
        PlaylistStore store(&model, db);
        store._new_playlist();
        PlaylistPanel panel(&model, &store);
        // The songs as the copied database knows them (this process made its own library).
        const QList<SongRecord> stored = read_library(db);
        for (int i : {0, 1, 2})
            for (const SongRecord &song : stored)
                if (song.title == _library[i].title)
                    panel._append_song(song);
        QCOMPARE(model.count(), 3);
        panel.context_menu()->remove(0);
        panel.context_menu()->toggle_workshop(1);
        panel.undo()->stack()->undo();  // the workshop mark
        panel.undo()->stack()->undo();  // the removal
        panel.undo()->stack()->redo();  // the removal again
        QTRY_VERIFY(!store.is_autosave_pending());
        store.wait_for_writes();
        std::fputs("SAVED\n", stdout);
        std::fflush(stdout);
        QTest::qWait(60000);
    }

    void killed_after_an_undo()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("crash.db"));
        QFile::copy(_db, db);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUAVERA_UNDO_CHILD_DB"), db);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("child_undo_then_wait")});
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("SAVED") ||
                                     child.state() == QProcess::NotRunning,
                                 30000);
        QCOMPARE(child.state(), QProcess::Running);
        child.kill();  // SIGKILL: nothing more is written
        child.waitForFinished();

        PlaylistModel model;
        PlaylistStore store(&model, db);
        store.restore_at_startup();
        QStringList titles;
        for (const SongRecord &song : model.get_songs())
            titles << song.title + (song.is_workshop ? QStringLiteral(" (ws)") : QString());
        QCOMPARE(titles, (QStringList{_library[1].title, _library[2].title}));
    }

    // A list laid in by a synchronisation is not thrown away by going back over it.
    void steps_forgotten_when_the_list_is_replaced_from_outside()
    {
        _panel->_append_song(_library[0]);
        _panel->_append_song(_library[1]);
        _model->replace_entries({_library[5], _library[6]}, {});
        _panel->undo()->stack()->undo();
        QCOMPARE(_model->get_songs(), (QList<SongRecord>{_library[5], _library[6]}));
        QTRY_COMPARE(_panel->undo()->stack()->count(), 0);
        QVERIFY(!_panel->undo()->undo_action()->isEnabled());
    }

    // A record changed by no step (here: new ids after a synchronisation) keeps the change
    // when a step is undone around it.
    void changes_outside_the_steps_stay()
    {
        _panel->_append_song(_library[0]);
        _panel->_append_song(_library[1]);
        _panel->context_menu()->apply_dance(1, QStringLiteral("Tush Push"));
        _model->replace_song_ids({{_library[0].id, QStringLiteral("new-id")}});
        _panel->undo()->stack()->undo();  // the dance choice
        QCOMPARE(_model->get_song(0)->id, QStringLiteral("new-id"));
        QCOMPARE(_model->get_song(1)->active_dance, QString());
        _panel->undo()->stack()->undo();  // the second add
        QCOMPARE(_model->count(), 1);
        QCOMPARE(_model->get_song(0)->id, QStringLiteral("new-id"));
    }

    void the_event_is_not_undone()
    {
        for (int i : {0, 1, 2})
            _panel->_append_song(_library[i]);
        _model->set_current(0);
        // The user moves the playing entry's neighbours and removes one.
        _panel->undo()->record(QStringLiteral("move"), [&] { _model->move_entry(2, 1); });
        _panel->context_menu()->remove(1);
        // The song ends: the event marks it played; the next one is current.
        _model->mark_played(0);
        _model->set_current(1);
        _panel->undo()->stack()->undo();  // the removal
        QCOMPARE(_model->count(), 3);
        QCOMPARE(_model->get_statuses().value(0), QStringLiteral("played"));
        QCOMPARE(_model->get_song(_model->current_idx())->id, _library[1].id);
        // Undoing the add of the entry that plays keeps it in the list, and current.
        _panel->undo()->stack()->setIndex(0);
        QCOMPARE(_model->count(), 1);
        QCOMPARE(_model->current_idx(), 0);
        QCOMPARE(_model->get_song(0)->id, _library[1].id);
        QCOMPARE(_model->get_statuses(), QStringList{QStringLiteral("playing")});
    }
};

QTEST_MAIN(TestDanceListUndo)
#include "test_dance_list_undo.moc"
