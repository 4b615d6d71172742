/*
 * Runs each menu command against the model, the store and the playlist_songs rows, and checks in
 * which of them a choice lands. The usual path is to load the model, bind a named list holding the
 * same entries, flush the store so that a later pending save can only come from the command, and
 * then trigger the action. Dialogs open inside the trigger, so their answers are registered
 * beforehand. Rows are written by a background call owned by the menu, and a test waits for it to
 * end before it reads the database.
 */
#include "core/settings_store.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "local/db/local_db.h"
#include "local/entries_ops.h"
#include "local/lists_ops.h"
#include "support/ui/modal_answerer.h"
#include "ui/dialogs/alt_dance_picker_dialog.h"
#include "ui/dialogs/dance_info_dialog.h"
#include "ui/dialogs/dance_picker_dialog.h"
#include "ui/dialogs/manual_match_dialog.h"
#include "ui/main_window.h"
#include "ui/playlist/availability_delegate.h"
#include "ui/playlist/playlist_context_menu.h"
#include "ui/playlist/playlist_list_view.h"
#include "ui/playlist/playlist_panel.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

// The dance list's right-click menu on a panel over a real database file: its entries and
// when they apply, the status commands, removal, the dance, alternative-dance and workshop
// choices with the rows they write, and matching a missing file by hand.

namespace {

// A separator becomes "---", so one comparison of string lists checks the texts, their order and
// the grouping together.
QStringList menu_texts(QMenu *menu)
{
    QStringList out;
    for (QAction *action : menu->actions())
        out << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return out;
}

// Matches the whole text, icon and double space included, and gives null when nothing matches.
// Callers use the result without a check, so a label reworded in the menu has to be reworded here
// too. The action belongs to the menu: in action_of(menu()->build(2).get(), text)->trigger() the
// temporary menu lives to the end of the full expression, just long enough for the trigger.
QAction *action_of(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// An item view takes its mouse events on the viewport, and visualItemRect answers in viewport
// coordinates, so the click is sent there and not to the list itself.
void click_row(QListWidget *list, int row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
}

}  // namespace

// Every test, and every row of a _data function, gets its own directory, database, model, store
// and panel from init, so tests can drop tables or rebind lists without harming one another.
class TestPlaylistContextMenu : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QString _db;
    // The store and the panel are given raw pointers to the model, and the panel one to the store,
    // so the three are created in this order and taken down in the reverse.
    std::unique_ptr<PlaylistModel> _model;
    std::unique_ptr<PlaylistStore> _store;
    std::unique_ptr<PlaylistPanel> _panel;

    PlaylistContextMenu *menu() const { return _panel->context_menu(); }

    // Commits at once, so that the change is in the file before the code under test opens its own
    // access to it.
    void sql(const QString &statement, const QVariantList &params = {})
    {
        auto db = get_db(_db);
        db.execute(statement, params);
        db.commit();
    }

    // Reads the database and not the model, so a check sees what was really written and not what
    // an entry holds in memory.
    QVariant value(const QString &statement, const QVariantList &params = {})
    {
        auto db = get_db(_db);
        return db.query_value(statement, params);
    }

    // Songs s0 to s3 titled "Title i" by "Artist", each tagged "First i" then "Second i",
    // with a present file on disk.
    QList<SongRecord> songs(const QStringList &availability = {})
    {
        QList<SongRecord> list;
        for (int i = 0; i < 4; ++i) {
            SongRecord s;
            s.id = QStringLiteral("s%1").arg(i);
            s.title = QStringLiteral("Title %1").arg(i);
            s.artist = QStringLiteral("Artist");
            // Two tags let a test tell the tagged default from a choice: with no active dance the
            // row shows "First i", so "Second i" appears only when it was picked.
            s.dances = {QStringLiteral("First %1").arg(i), QStringLiteral("Second %1").arg(i)};
            // value() gives an empty string past the end of the list, so songs({"red"}) makes s0
            // red and leaves s1 to s3 unchecked.
            s.availability = availability.value(i);
            list << s;
        }
        return list;
    }

    // A named list in the database holding the entries, bound to the panel's list.
    QString bind_list(const QList<SongRecord> &entries)
    {
        // Leaves the model alone: a test loads its entries there itself, and may give the named
        // list other entries than the panel shows. The returned id is what column_at needs to read
        // the rows.
        const QString id = create_playlist(QStringLiteral("Fredag"), {}, {}, _db);
        QList<SavedEntry> saved;
        for (const SongRecord &song : entries)
            saved << SavedEntry{song.id,          song.file_id,      QString(),
                                song.is_workshop, song.active_dance, song.alt_dance};
        write_playlist_entries(id, saved, _db);
        _store->bind_saved_playlist(id, QStringLiteral("Fredag"));
        return id;
    }

    // Positions in the table count from 1 and model rows from 0, so the entry at row 2 is read at
    // position 3. The column name is pasted in with arg because a bound parameter can only stand
    // for a value.
    QVariant column_at(const QString &playlist_id, int position, const QString &column)
    {
        return value(QStringLiteral("SELECT %1 FROM playlist_songs WHERE playlist_id = ? AND "
                                    "position = ?")
                         .arg(column),
                     {playlist_id, position});
    }

private slots:
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        // The session group lies in the application's settings and not in the temporary directory,
        // so what one test leaves there would otherwise reach the next.
        QSettings(QString::fromLatin1(SETTINGS_ORGANISATION),
                  QString::fromLatin1(SETTINGS_APPLICATION))
            .remove(QStringLiteral("session"));
        _db = _dir->filePath(QStringLiteral("local.db"));
        init_db(_db);
        for (int i = 0; i < 4; ++i) {
            const QString path = _dir->filePath(QStringLiteral("song%1.mp3").arg(i));
            // Opening for writing creates an empty file, closed again at the end of the pass. The
            // manual match depends on these files being on disk; the rest of the setup ties song
            // si to file fi and to song<i>.mp3.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            sql(QStringLiteral("INSERT INTO songs (id, title, artist) VALUES (?, ?, 'Artist')"),
                {QStringLiteral("s%1").arg(i), QStringLiteral("Title %1").arg(i)});
            sql(QStringLiteral("INSERT INTO files (id, song_id, local_path, file_format) "
                               "VALUES (?, ?, ?, 'mp3')"),
                {QStringLiteral("f%1").arg(i), QStringLiteral("s%1").arg(i), path});
        }
        _model = std::make_unique<PlaylistModel>();
        _store = std::make_unique<PlaylistStore>(_model.get(), _db);
        _panel = std::make_unique<PlaylistPanel>(_model.get(), _store.get());
        _panel->resize(600, 500);
    }

    void cleanup()
    {
        // The panel goes first because it uses the store and the model, and the store goes before
        // the model it watches. The directory stays until the next init replaces it, so the
        // database file is still there while these close.
        _panel.reset();
        _store.reset();
        _model.reset();
    }

    void the_entries_in_order_data()
    {
        QTest::addColumn<bool>("workshop");
        QTest::addColumn<QString>("workshop_text");
        QTest::newRow("an ordinary entry") << false << QStringLiteral("🎓  Markér som workshop");
        QTest::newRow("a workshop") << true << QStringLiteral("🎓  Fjern workshop");
    }

    void the_entries_in_order()
    {
        QFETCH(bool, workshop);
        QFETCH(QString, workshop_text);
        QList<SongRecord> list = songs();
        // Only the workshop text depends on the entry here; the other texts and their order must
        // be the same in both cases.
        list[1].is_workshop = workshop;
        _model->load_songs(list);
        std::unique_ptr<QMenu> built = menu()->build(1);
        // The parentheses around the list keep the preprocessor from taking its commas as
        // separators between the macro's arguments.
        QCOMPARE(menu_texts(built.get()),
                 (QStringList{"▶  Afspil denne", "⏭  Spil som næste", "---", "—  Spring over",
                              "↺  Sæt til ikke afspillet", "✓  Sæt til afspillet", "---",
                              "💃  Vælg dans...", "💃  Vælg alternativ dans...", workshop_text, "---",
                              "ℹ  Dans-info...", "⏱  Tempo og klip...", "---",
                              "🔍  Kontrollér offline afvikling", "📂  Manuel match af fil...", "---",
                              "✕  Fjern fra liste"}));
        // Row 4 is one past the last of the four entries, and build answers with null instead of a
        // menu.
        QVERIFY(!menu()->build(4));
    }

    void what_applies_by_availability_data()
    {
        // The two checks have different scopes. The offline check looks at the whole list, the
        // manual match only at the entry clicked: with a red entry at row 1, the menu of the green
        // row 0 offers the first and not the second.
        QTest::addColumn<QStringList>("availability");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("offline_check");
        QTest::addColumn<bool>("manual_match");
        const QStringList green = {"green", "green", "green", "green"};
        QTest::newRow("all green") << green << 0 << false << false;
        QTest::newRow("a green entry, a red one elsewhere")
            << QStringList{"green", "red", "green", "green"} << 0 << true << false;
        QTest::newRow("the red entry")
            << QStringList{"green", "red", "green", "green"} << 1 << true << true;
        // Row 3 has an empty availability, which is treated as not known to be playable, so both
        // checks apply although the other three entries are green.
        QTest::newRow("an unchecked entry counts as yellow")
            << QStringList{"green", "green", "green", ""} << 3 << true << true;
        QTest::newRow("a yellow entry")
            << QStringList{"yellow", "green", "green", "green"} << 0 << true << true;
    }

    void what_applies_by_availability()
    {
        QFETCH(QStringList, availability);
        QFETCH(int, row);
        QFETCH(bool, offline_check);
        QFETCH(bool, manual_match);
        _model->load_songs(songs(availability));
        std::unique_ptr<QMenu> built = menu()->build(row);
        QCOMPARE(action_of(built.get(), "🔍  Kontrollér offline afvikling")->isEnabled(),
                 offline_check);
        QCOMPARE(action_of(built.get(), "📂  Manuel match af fil...")->isEnabled(), manual_match);
        // Everything but the two checks stays enabled whatever the availability; separators pass
        // through the loop with an empty text. The test makes no entry current, which would switch
        // off "Spil som næste" for that row.
        for (QAction *action : built->actions()) {
            if (!action->text().startsWith(QStringLiteral("🔍")) &&
                !action->text().startsWith(QStringLiteral("📂")))
                QVERIFY2(action->isEnabled(), qPrintable(action->text()));
        }
    }

    void a_list_just_loaded_by_id_offers_both_checks()
    {
        // Every entry was green; loading a list by id leaves the entries unchecked.
        _model->load_songs(songs({"green", "green", "green", "green"}));
        const QString id = bind_list(songs());
        // The load replaces the green entries in the model with those read from the database,
        // where bind_list has just written them.
        QVERIFY(!_store->_load_playlist_by_id(id, QStringLiteral("Fredag")));
        QCOMPARE(_model->count(), 4);
        std::unique_ptr<QMenu> built = menu()->build(0);
        QVERIFY(action_of(built.get(), "🔍  Kontrollér offline afvikling")->isEnabled());
        QVERIFY(action_of(built.get(), "📂  Manuel match af fil...")->isEnabled());
    }

    void a_right_click_opens_the_menu_of_its_row_only()
    {
        // Two entries leave empty space under the last row, which the click beside the rows needs.
        _model->load_songs(songs().mid(0, 2));
        // The panel must be on screen before the row rectangles are read, since they depend on a
        // finished layout.
        _panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(_panel.get()));
        PlaylistListView *list = _panel->list();
        QList<QStringList> opened;
        // The close is left to a zero timer, which fires from the event loop, so the menu can
        // finish opening before it goes away. With the menu as the timer's context, the call is
        // dropped if the menu is deleted first.
        connect(menu(), &PlaylistContextMenu::menu_opened, this, [&opened](QMenu *shown) {
            opened << menu_texts(shown);
            QTimer::singleShot(0, shown, &QMenu::close);
        });

        const QRect last = list->visualRect(_model->index(1));
        // Twenty pixels under the last row and five in from its left edge. The next check makes
        // sure the point is still inside the viewport, or the test would say nothing about the
        // empty part of the list.
        const QPoint below = last.bottomLeft() + QPoint(5, 20);
        QVERIFY(below.y() < list->viewport()->height());
        // The signal is emitted directly in place of a right click; it carries viewport
        // coordinates, the same that visualRect gives.
        emit list->customContextMenuRequested(below);
        QCOMPARE(opened.size(), 0);

        emit list->customContextMenuRequested(last.center());
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first(), QStringLiteral("▶  Afspil denne"));
    }

    void status_commands_are_told_and_saved_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("status");
        QTest::newRow("skip") << "—  Spring over"
                              << "skipped";
        QTest::newRow("not played") << "↺  Sæt til ikke afspillet"
                                    << "pending";
        QTest::newRow("played") << "✓  Sæt til afspillet"
                                << "played";
    }

    void status_commands_are_told_and_saved()
    {
        QFETCH(QString, text);
        QFETCH(QString, status);
        _model->load_songs(songs());
        // Row 2 starts as played so that skipping it or setting it to not played is a real change.
        // The "played" case repeats the status it already has, and must still be told and saved.
        _model->mark_played(2);
        // Marking the entry has itself asked for a save; the flush clears that, so the pending
        // flags further down come from the menu command.
        _store->flush();
        QSignalSpy changed(_panel.get(), &PlaylistPanel::status_changed);
        action_of(menu()->build(2).get(), text)->trigger();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toInt(), 2);
        QCOMPARE(changed.first().at(1).toString(), status);
        QCOMPARE(_model->get_statuses().at(2), status);
        QVERIFY(_store->is_autosave_pending());
        QVERIFY(_store->is_event_state_save_pending());
        // The count starts at one because of row 2: skipping or resetting it gives "0 / 4",
        // marking it played again keeps "1 / 4".
        QCOMPARE(_panel->progress_label()->text(),
                 QStringLiteral("%1 / 4 afspillet").arg(status == QLatin1String("played") ? 1 : 0));
    }

    void removal_by_the_menu_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("expected");
        // Removing the current entry leaves no current one, given as -1, and the mark does not
        // slide on to the entry that takes its place. Removing row 2 while row 1 is current leaves
        // the index at 1.
        QTest::newRow("the current first entry") << 0 << 0 << -1;
        QTest::newRow("an entry after the current") << 1 << 2 << 1;
    }

    void removal_by_the_menu()
    {
        QFETCH(int, current);
        QFETCH(int, removed);
        QFETCH(int, expected);
        _model->load_songs(songs());
        _model->set_current(current);
        // Settles the saves asked for by loading and by set_current, so the autosave checked below
        // belongs to the removal.
        _store->flush();
        action_of(menu()->build(removed).get(), "✕  Fjern fra liste")->trigger();
        QCOMPARE(_model->count(), 3);
        QCOMPARE(_model->current_idx(), expected);
        QVERIFY(_store->is_autosave_pending());
        QCOMPARE(_panel->progress_label()->text(), QStringLiteral("0 / 3 afspillet"));
    }

    // "Spil som næste" puts the entry after the one loaded; the current entry cannot be chosen.
    void play_next_marks_the_entry_next()
    {
        _model->load_songs(songs());
        _model->set_current(0);
        QVERIFY(!action_of(menu()->build(0).get(), "⏭  Spil som næste")->isEnabled());
        // With row 0 current, row 1 is drawn as next from the order alone. The choice must move
        // the mark to row 3 and give row 1 back its pending look, so that no two rows are drawn as
        // next.
        QCOMPARE(_model->drawn_status(1), QStringLiteral("next"));
        action_of(menu()->build(3).get(), "⏭  Spil som næste")->trigger();
        QCOMPARE(_model->drawn_status(3), QStringLiteral("next"));
        QCOMPARE(_model->drawn_status(1), QStringLiteral("pending"));
        // The choice must steer playback and not just the drawing, so the index the model would
        // play from is checked as well.
        QCOMPARE(_model->next_playable_idx(), 3);
    }

    void play_info_and_offline_check_go_to_the_window()
    {
        _model->load_songs(songs());
        QSignalSpy selected(_panel.get(), &PlaylistPanel::song_selected);
        QSignalSpy info(_panel.get(), &PlaylistPanel::dance_info_requested);
        QSignalSpy offline(_panel.get(), &PlaylistPanel::offline_check_requested);
        // Each command is triggered on a different row, 2, 3 and 0, so a signal carrying the wrong
        // entry shows up. The songs have no availability, which is what makes the offline check
        // apply.
        action_of(menu()->build(2).get(), "▶  Afspil denne")->trigger();
        action_of(menu()->build(3).get(), "ℹ  Dans-info...")->trigger();
        action_of(menu()->build(0).get(), "🔍  Kontrollér offline afvikling")->trigger();
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.first().at(0).toInt(), 2);
        QCOMPARE(info.count(), 1);
        QCOMPARE(info.first().at(0).value<SongRecord>().id, QStringLiteral("s3"));
        QCOMPARE(offline.count(), 1);
    }

    void no_dance_writes_an_empty_override_and_shows_the_first_tagged_dance()
    {
        QList<SongRecord> list = songs();
        list[1].active_dance = QStringLiteral("Second 1");
        _model->load_songs(list);
        const QString id = bind_list(list);
        _store->flush();
        // The row must hold the old dance before the choice, or finding it empty afterwards would
        // prove nothing.
        QCOMPARE(column_at(id, 2, "dance_override").toString(), QStringLiteral("Second 1"));

        QString offered;
        // Has to be set up before the trigger: the picker opens and is answered inside it, which
        // is why first_seen can be checked straight afterwards without waiting.
        fixtures::ModalAnswerer pick;
        pick.first<DancePickerDialog>([&](DancePickerDialog *picker) {
            offered = picker->field()->text();
            // Row 0 of the picker is the choice of no dance; the entry's active dance is empty
            // once it is taken.
            click_row(picker->list(), 0);
            picker->choose_button()->click();
        });
        // Must be registered before the write. QtTest also fails the test if the message never
        // comes, so this line checks that exactly one row was written and that the value was an
        // empty text.
        QTest::ignoreMessage(QtInfoMsg, "dance_override='' gemt på position 2, 1 rækker");
        action_of(menu()->build(1).get(), "💃  Vælg dans...")->trigger();
        QVERIFY(pick.first_seen);
        QCOMPARE(offered, QStringLiteral("Second 1"));
        QCOMPARE(_model->get_song(1)->active_dance, QString());
        // The number's full stop before and the line break after mark out the whole dance field,
        // so a longer name beginning with "First 1" would not match.
        QVERIFY(_model->index(1).data().toString().contains(QStringLiteral(".  First 1\n")));
        // The entry changes at once but the row is written in the background. Reading the database
        // earlier would race with that write.
        QTRY_VERIFY(!BackgroundCall::is_running(menu()));
        QCOMPARE(column_at(id, 2, "dance_override").toString(), QString());
        // A dance choice asks for no autosave: the row holds it already.
        QVERIFY(!_store->is_autosave_pending());
    }

    void a_dance_chosen_before_the_list_has_a_name_is_written_by_the_next_autosave()
    {
        // No list is bound here, so the choice has no named row to go to and the warning below is
        // expected.
        _model->load_songs(songs());
        _store->flush();
        QTest::ignoreMessage(QtWarningMsg, "_sync_dance_to_db: ingen named_playlist_id");
        // Calls the step after the picker directly, since the dialog plays no part in what is
        // tested.
        menu()->apply_dance(2, QStringLiteral("Chosen"));
        QVERIFY(_model->index(2).data().toString().contains(QStringLiteral(".  Chosen\n")));
        // Only the working copy holds it: its autosave is asked for, so a crash keeps it.
        QVERIFY(_store->is_autosave_pending());

        // Saved under a name: the browser writes songs and positions only.
        const QString id = create_playlist(QStringLiteral("Fredag"), {}, {}, _db);
        QList<SavedEntry> plain;
        for (const SongRecord &song : songs()) {
            SavedEntry entry;
            // Only the song is filled in, so the named list starts without the dance that the
            // entry in the model already has; the check after the binding confirms it.
            entry.song_id = song.id;
            plain << entry;
        }
        write_playlist_entries(id, plain, _db);
        _store->bind_saved_playlist(id, QStringLiteral("Fredag"));
        QCOMPARE(column_at(id, 3, "dance_override").toString(), QString());
        // Another entry is changed to bring about an autosave, and flush runs it now. The save has
        // to carry the dance of row 2 to position 3 although the change was to row 0.
        _model->mark_played(0);
        _store->flush();
        QCOMPARE(column_at(id, 3, "dance_override").toString(), QStringLiteral("Chosen"));
    }

    void an_alternative_goes_to_the_working_copy_and_the_named_list_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::addColumn<QString>("stored");
        QTest::newRow("cleared") << true << QString();
        QTest::newRow("typed") << false << QStringLiteral("Polka");
    }

    void an_alternative_goes_to_the_working_copy_and_the_named_list()
    {
        QFETCH(bool, clear);
        QFETCH(QString, stored);
        QList<SongRecord> list = songs();
        list[2].alt_dance = QStringLiteral("Waltz");
        _model->load_songs(list);
        const QString named = bind_list(list);
        // The working copy has to be written before the choice, because the menu updates its row
        // at position 3 and does not save the list anew.
        _store->flush();
        // The working copy is a playlist of its own with the same positions as the named list, so
        // column_at reads both with the same arguments.
        const QString working = _store->active_playlist_id();
        QVERIFY(!working.isEmpty());
        QVERIFY(_model->index(2).data().toString().contains(QStringLiteral("  /  Waltz")));

        fixtures::ModalAnswerer pick;
        pick.first<AltDancePickerDialog>([&](AltDancePickerDialog *picker) {
            // Clearing is an answer in itself and ends the dialog; a typed name needs the choose
            // button as well.
            if (clear) {
                picker->clear_button()->click();
            } else {
                picker->field()->setText(QStringLiteral("Polka"));
                picker->choose_button()->click();
            }
        });
        action_of(menu()->build(2).get(), "💃  Vælg alternativ dans...")->trigger();
        QVERIFY(pick.first_seen);
        QCOMPARE(_model->get_song(2)->alt_dance, stored);
        // When the alternative is cleared the slash must go too, and not just the name after it.
        QCOMPARE(_model->index(2).data().toString().contains(QStringLiteral("  /  ")), !clear);
        QTRY_VERIFY(!BackgroundCall::is_running(menu()));
        QCOMPARE(column_at(working, 3, "alt_dance_override").toString(), stored);
        QCOMPARE(column_at(named, 3, "alt_dance_override").toString(), stored);
        QVERIFY(!_store->is_autosave_pending());
    }

    void a_cancelled_alternative_picker_changes_nothing()
    {
        QList<SongRecord> list = songs();
        list[0].alt_dance = QStringLiteral("Waltz");
        _model->load_songs(list);
        fixtures::ModalAnswerer pick;
        pick.first<AltDancePickerDialog>(
            [](AltDancePickerDialog *picker) { picker->cancel_button()->click(); });
        // Goes past the menu and opens the picker directly.
        menu()->_change_alt_dance(0);
        // Without this check the test would also pass if the picker had never opened.
        QVERIFY(pick.first_seen);
        QCOMPARE(_model->get_song(0)->alt_dance, QStringLiteral("Waltz"));
    }

    // The mark is set and then taken off again on row 3, position 4 in the tables. Each time the
    // signal and the entry must be right as soon as the trigger returns, while the rows are only
    // read after the background write.
    void the_workshop_mark_goes_to_both_lists_and_changes_the_list()
    {
        _model->load_songs(songs());
        const QString named = bind_list(songs());
        _store->flush();
        const QString working = _store->active_playlist_id();
        QSignalSpy changed(_panel.get(), &PlaylistPanel::playlist_changed);
        action_of(menu()->build(3).get(), "🎓  Markér som workshop")->trigger();
        QCOMPARE(changed.count(), 1);
        QVERIFY(_model->get_song(3)->is_workshop);
        QVERIFY(_model->index(3).data().toString().contains(QStringLiteral("First 3 🎓")));
        QTRY_VERIFY(!BackgroundCall::is_running(menu()));
        QCOMPARE(column_at(named, 4, "is_workshop").toInt(), 1);
        QCOMPARE(column_at(working, 4, "is_workshop").toInt(), 1);

        // The menu is built anew because the text follows the entry's state at that moment; the
        // first menu would still offer to set the mark.
        action_of(menu()->build(3).get(), "🎓  Fjern workshop")->trigger();
        QVERIFY(!_model->get_song(3)->is_workshop);
        // Waits again before reading: a finished first write says nothing about the second.
        QTRY_VERIFY(!BackgroundCall::is_running(menu()));
        QCOMPARE(column_at(named, 4, "is_workshop").toInt(), 0);
        QCOMPARE(column_at(working, 4, "is_workshop").toInt(), 0);
        QCOMPARE(changed.count(), 2);
    }

    void a_manual_match_takes_only_a_file_that_is_there()
    {
        QList<SongRecord> list = songs({"green", "red", "green", "green"});
        // The entry begins in the worst state, red and missing, so each field the match has to
        // correct starts out wrong.
        list[1].file_missing = true;
        list[1].title = QStringLiteral("Lost Song");
        list[1].artist = QStringLiteral("Lost Band");
        _model->load_songs(list);
        // The rows of s1 (twice in the named list) get the file.
        list << list[1];
        // The model was loaded before the fifth entry was added, so it shows four entries while
        // the named list has five, with s1 at positions 2 and 5.
        const QString named = bind_list(list);
        // Two more copies of Title 2 in the library: one gone from disk since it was scanned.
        sql(QStringLiteral("INSERT INTO songs (id, title, artist) VALUES ('s9', 'Title 2 (live)', "
                           "'Artist')"));
        // The path is entered in the library but no such file is made in the directory, so the
        // search finds a song that cannot be used.
        sql(QStringLiteral("INSERT INTO files (id, song_id, local_path, file_format) VALUES "
                           "('gone', 's9', ?, 'flac')"),
            {_dir->filePath(QStringLiteral("gone.flac"))});

        QString title;
        QString prompt;
        QString search;
        QStringList rows;
        bool stayed_open = false;
        fixtures::ModalAnswerer match;
        match.first<ManualMatchDialog>([&](ManualMatchDialog *dialog) {
            title = dialog->windowTitle();
            prompt = dialog->prompt_label()->text();
            search = dialog->field()->text();
            // Nothing is selected when the dialog opens, and the button must wait for a row.
            QVERIFY(!dialog->use_button()->isEnabled());
            // Typed in lower case to show that the search ignores case. The hits are read on the
            // next line, so the list has to be refilled by the time setText returns.
            dialog->field()->setText(QStringLiteral("title 2"));
            for (int i = 0; i < dialog->list()->count(); ++i)
                rows << dialog->list()->item(i)->text();
            // Row 1 is the live version whose file is gone. The button is enabled, since the file
            // is only looked for when the choice is made; the dialog then refuses it and stays
            // open for another try.
            dialog->list()->setCurrentRow(1);
            QVERIFY(dialog->use_button()->isEnabled());
            dialog->use_button()->click();
            stayed_open = dialog->isVisible();
            // The second try takes "Title 2", whose song2.mp3 was made by init, and this one ends
            // the dialog.
            dialog->list()->setCurrentRow(0);
            dialog->use_button()->click();
        });
        action_of(menu()->build(1).get(), "📂  Manuel match af fil...")->trigger();
        QVERIFY(match.first_seen);
        QCOMPARE(title, QStringLiteral("Manuel match: Lost Song"));
        QCOMPARE(prompt, QStringLiteral("Søg i biblioteket efter en sang til: <b>Lost Song – Lost "
                                        "Band</b>"));
        QCOMPARE(search, QStringLiteral("Lost Song"));
        QCOMPARE(rows,
                 (QStringList{"Title 2  ·  Artist  [mp3]", "Title 2 (live)  ·  Artist  [flac]"}));
        QVERIFY(stayed_open);

        const SongRecord matched = *_model->get_song(1);
        QCOMPARE(matched.local_path, _dir->filePath(QStringLiteral("song2.mp3")));
        QCOMPARE(matched.file_id, QStringLiteral("f2"));
        QVERIFY(!matched.file_missing);
        QCOMPARE(matched.availability, QStringLiteral("green"));
        // The dot is asked for through the model index, as when the row is drawn, so the new
        // availability must be out in the model's data and not just in the record.
        QCOMPARE(AvailabilityDelegate::dot_colour(_model->index(1)),
                 QColor(QStringLiteral("#27ae60")));
        QTRY_VERIFY(!BackgroundCall::is_running(menu()));
        // The write goes by song and not by position: both rows of s1, at 2 and 5, get the file,
        // though only one of them was in the panel's list. Position 1 belongs to s0 and must stay
        // without one.
        QCOMPARE(column_at(named, 2, "file_id").toString(), QStringLiteral("f2"));
        QCOMPARE(column_at(named, 5, "file_id").toString(), QStringLiteral("f2"));
        QVERIFY(column_at(named, 1, "file_id").isNull());
    }

    void a_cancelled_manual_match_changes_nothing()
    {
        _model->load_songs(songs({"red"}));
        fixtures::ModalAnswerer match;
        match.first<ManualMatchDialog>(
            [](ManualMatchDialog *dialog) { dialog->cancel_button()->click(); });
        menu()->_manual_match(0);
        QVERIFY(match.first_seen);
        QCOMPARE(_model->get_song(0)->availability, QStringLiteral("red"));
        // bind_list was never called and the record began without a file, so an empty id means
        // that nothing was assigned.
        QCOMPARE(_model->get_song(0)->file_id, QString());
    }

    void a_failed_write_keeps_the_choice_in_the_entry_data()
    {
        // Each pattern is tied to the start of the message and asks for the table's name, so only
        // the failure of this write will do. An empty pattern stands for a choice that must fail
        // without any warning.
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("logged");
        QTest::newRow("dance") << "dance"
                               << "^_sync_dance_to_db fejl: .*playlist_songs";
        QTest::newRow("alternative") << "alt"
                                     << "^alt_dance_to_db fejl: .*playlist_songs";
        QTest::newRow("workshop, not even logged") << "workshop"
                                                   << "";
    }

    void a_failed_write_keeps_the_choice_in_the_entry()
    {
        QFETCH(QString, choice);
        QFETCH(QString, logged);
        _model->load_songs(songs());
        bind_list(songs());
        // Carries out the saves asked for by the setup while the table is still there; one left
        // pending would fail too and add a warning of its own.
        _store->flush();
        // With the table gone every write to it fails, whichever command makes it.
        sql(QStringLiteral("DROP TABLE playlist_songs"));
        if (!logged.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logged));
        // The pattern matches any warning with text in it. A message already expected through
        // ignoreMessage does not count, so the dance and the alternative may log their one line
        // and the workshop none.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        if (choice == QLatin1String("dance"))
            menu()->apply_dance(1, QStringLiteral("Kept"));
        else if (choice == QLatin1String("alt"))
            menu()->apply_alt_dance(1, QStringLiteral("Kept"));
        else
            menu()->toggle_workshop(1);
        // The warning comes from the background call, so the test has to stay until it has ended
        // for the two rules above to apply to it.
        QTRY_VERIFY(!BackgroundCall::is_running(menu()));
        const SongRecord kept = *_model->get_song(1);
        // songs() leaves all three fields unset, so whichever one holds the choice got it from the
        // command and kept it through the failed write.
        QVERIFY(kept.active_dance == QLatin1String("Kept") ||
                kept.alt_dance == QLatin1String("Kept") || kept.is_workshop);
    }

    void dance_info_opens_over_the_main_window()
    {
        // This test runs on the default database and not on the file in the temporary directory,
        // so its tables have to be set up first.
        init_db();
        const SettingsValues settings = load_settings_without_password();
        MainWindow window(settings, MainWindowParts::create(settings, DB_PATH(), true));
        SongRecord song = songs().first();
        QWidget *parent = nullptr;
        fixtures::ModalAnswerer info;
        info.first<DanceInfoDialog>([&](DanceInfoDialog *dialog) {
            // The parent is noted while the dialog is open, as the dialog may be gone once the
            // call returns. Rejecting it lets the emit below come back.
            parent = dialog->parentWidget();
            dialog->reject();
        });
        // Emitting the panel's signal skips the menu, so only the main window's answer to it is
        // tested here.
        emit window.playlist_panel()->dance_info_requested(song);
        QVERIFY(info.first_seen);
        QCOMPARE(parent, &window);
    }
};

// The class is declared in a source file, so the code moc makes for its Q_OBJECT has to be
// included after it; without that the program does not link.
QTEST_MAIN(TestPlaylistContextMenu)
#include "test_playlist_context_menu.moc"
