/*
 * Drives PlaylistBrowserDialog through its own widgets and signals, then checks the result in
 * three places: the texts it shows, the boxes it raises and the rows in the database file. Qt Test
 * calls init() ahead of each test and each data row, so a test starts from a fresh database
 * holding six songs and no lists. A typical test stores lists with saved_list(), opens the browser
 * with dialog(), sets up a ModalAnswerer and then clicks, because a box has to find its answer
 * waiting. Work that involves the server ends later in the event loop, so those tests wait with
 * the QTRY macros before they compare.
 */
#include "core/settings_store.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "local/db/local_db.h"
#include "local/lists_ops.h"
#include "support/library_db.h"
#include "support/stand_in_service.h"
#include "support/ui/modal_answerer.h"
#include "ui/main_window.h"
#include "ui/playlist/playlist_browser_dialog.h"
#include "ui/playlist/playlist_panel.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The playlist browser offscreen on a real database file, with the online service stood in
// for on loopback: listing and filtering, saving (new and overwritten, all or nothing),
// tags, deleting, the share checks and fetching and importing a shared list.

namespace {

// Reads the rows in display order. Hidden rows are counted by QListWidget too, so a filter passes
// these tests by leaving rows out of the list, not by hiding them.
QStringList texts_of(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

QJsonObject server_song(const QString &title, const QString &artist, int position)
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("artist"), artist},
            {QStringLiteral("position"), position}};
}

}  // namespace

// Private slots are run as tests, and a slot ending in _data fills the table for the slot of the
// same name. The helpers stand above the slots section so that Qt Test does not call them as
// tests.
class TestPlaylistBrowser : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    // Path of the database inside _dir, so the file lives as long as that directory does: until
    // the next init() or the end of the test object.
    QString _db;
    // The six songs also stored in the database. Tests take them by index, so 0 to 5 are the valid
    // positions.
    QList<SongRecord> _library;

    // Stands for a user who is not logged in: the provider can be called, but the credentials it
    // returns are empty.
    CredentialsProvider offline() const
    {
        return [] { return OnlineCredentials{}; };
    }

    // Anna signed in to the stand-in service with her token.
    static CredentialsProvider signed_in(const StandInService &service, const QString &token)
    {
        // The service is captured by reference and its address read when the provider is called,
        // so the service must outlive the dialog. Tests declare the service before the dialog,
        // which destroys them in the right order. The token is copied.
        return [&service, token] {
            return OnlineCredentials{service.url(), token, QStringLiteral("anna")};
        };
    }

    // Opens a browser on the test database. Without a provider the user counts as offline, and
    // statuses go with entries index by index. The dialog has no parent, so the returned pointer
    // is its sole owner.
    std::unique_ptr<PlaylistBrowserDialog> dialog(PlaylistBrowserDialog::Mode mode,
                                                  CredentialsProvider credentials = {},
                                                  const QList<SongRecord> &entries = {},
                                                  const QStringList &statuses = {},
                                                  const QString &name = {})
    {
        auto d = std::make_unique<PlaylistBrowserDialog>(
            mode, entries, name, _db, credentials ? credentials : offline(), nullptr, statuses);
        // Shown without exec(), so the test keeps control. The isVisible() checks need this,
        // because a child widget is not visible until its window is.
        d->show();
        return d;
    }

    // Pins the creation time of a stored list, so that a test can expect an exact date and sort
    // order whatever the clock says.
    void set_created(const QString &id, const QString &when)
    {
        // A connection of its own, apart from the dialog's; without the commit the change would be
        // rolled back and the dialog would read the old time.
        auto db = get_db(_db);
        db.execute(QStringLiteral("UPDATE playlists SET created_at = ? WHERE id = ?"), {when, id});
        db.commit();
    }

    // Counts the song rows straight from the table without looking at the playlist itself, so it
    // still finds the rows of a list that has been deleted in the browser.
    int rows_of(const QString &playlist_id)
    {
        auto db = get_db(_db);
        return db
            .query_value(
                QStringLiteral("SELECT COUNT(*) FROM playlist_songs WHERE playlist_id = ?"),
                {playlist_id})
            .toInt();
    }

    // A list of the first n library songs, written as the browser writes it.
    QString saved_list(const QString &name, const QString &tags, int n)
    {
        // n may be 0, which gives a list without songs for tests that need just its name or tags,
        // and must not exceed the six library songs. Apart from the song id the entry fields stay
        // empty or false.
        QList<SavedEntry> entries;
        for (int i = 0; i < n; ++i)
            entries << SavedEntry{_library.at(i).id, {}, {}, false, {}, {}};
        return save_new_playlist(name, tags, entries, _db);
    }

private slots:
    // The order matters: the directory gives the database its path, and the library is then stored
    // in that database.
    void init()
    {
        // Assigning the new directory destroys the previous one and removes it with its database,
        // so nothing carries over from the test before.
        _dir = std::make_unique<QTemporaryDir>();
        _db = _dir->filePath(QStringLiteral("local.db"));
        _library = fixtures::make_library(6);
        fixtures::store_library(_db, _library);
    }

    // With nothing stored the browser still offers the row for all lists, and the main button
    // answers with a warning and leaves the dialog open.
    void no_lists()
    {
        auto d = dialog(PlaylistBrowserDialog::Mode::Load);
        QCOMPARE(d->count_label()->text(), QStringLiteral("0 lister"));
        QCOMPARE(texts_of(d->tag_list()), QStringList{QStringLiteral("Alle lister")});
        QCOMPARE(d->playlist_list()->count(), 0);
        QCOMPARE(d->windowTitle(), QStringLiteral("Hent danseliste"));
        QCOMPARE(d->main_button()->text(), QStringLiteral("📂  Hent valgte"));
        QCOMPARE(d->main_button()->objectName(), QStringLiteral("btn_play"));

        // Set up before the click, since the box is raised and answered inside click(): the titles
        // are compared right after it without waiting.
        fixtures::ModalAnswerer answer;
        answer.boxes(QStringLiteral("OK")).inputs();
        d->main_button()->click();
        QCOMPARE(answer.titles(), QStringList{QStringLiteral("Vælg")});
        QCOMPARE(answer.texts(), QStringList{QStringLiteral("Vælg en liste først.")});
        QVERIFY(d->isVisible());
    }

    // tag_row is an index into the tag list: 0 is all lists, 1 is "# fest" and 2 is "# jul". The
    // names are expected newest first, and the count takes the singular "liste" for exactly one.
    void rows_tags_and_filters_data()
    {
        QTest::addColumn<int>("tag_row");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("count");
        QTest::newRow("all") << 0 << QString() << QStringList{"Nytår", "Julefest", "Øvning"}
                             << QStringLiteral("3 lister");
        QTest::newRow("# fest") << 1 << QString() << QStringList{"Nytår", "Julefest"}
                                << QStringLiteral("2 lister");
        QTest::newRow("# jul") << 2 << QString() << QStringList{"Julefest"}
                               << QStringLiteral("1 liste");
        QTest::newRow("name, case ignored")
            << 0 << QStringLiteral("JUL") << QStringList{"Julefest"} << QStringLiteral("1 liste");
        // "øvning" alone would find the list Øvning, but that list has no tags, so together with
        // "# fest" nothing is left. Both filters have to match.
        QTest::newRow("tag and name")
            << 1 << QStringLiteral("øvning") << QStringList{} << QStringLiteral("0 lister");
    }
    void rows_tags_and_filters()
    {
        QFETCH(int, tag_row);
        QFETCH(QString, search);
        QFETCH(QStringList, names);
        QFETCH(QString, count);
        // The lists are stored oldest first, while the browser is expected to show them newest
        // first, so the order of insertion cannot pass for the sorting.
        set_created(saved_list(QStringLiteral("Øvning"), QString(), 0), "2026-01-01 10:00:00");
        set_created(saved_list(QStringLiteral("Julefest"), QStringLiteral("Jul, Fest"), 2),
                    "2026-02-01 10:00:00");
        set_created(saved_list(QStringLiteral("Nytår"), QStringLiteral("fest"), 3),
                    "2026-03-01 10:00:00");

        auto d = dialog(PlaylistBrowserDialog::Mode::Load);
        // The tags "Jul, Fest" and "fest" come out as two entries: tags are split at the comma,
        // put in lower case, merged and sorted. The rows below still show the tags as they were
        // stored.
        QCOMPARE(texts_of(d->tag_list()), QStringList({"Alle lister", "# fest", "# jul"}));
        QCOMPARE(texts_of(d->playlist_list()),
                 QStringList({"Nytår\n  2026-03-01  ·  3 sange  [fest]",
                              "Julefest\n  2026-02-01  ·  2 sange  [Jul, Fest]",
                              "Øvning\n  2026-01-01  ·  0 sange"}));

        // Changing the widgets is enough; the list follows through their signals with no further
        // call.
        d->tag_list()->setCurrentRow(tag_row);
        d->search_edit()->setText(search);
        // Keeps the name alone, the part before the line break: "Nytår\n  2026-03-01 ..." becomes
        // "Nytår".
        QStringList shown;
        for (const QString &text : texts_of(d->playlist_list()))
            shown << text.section(QLatin1Char('\n'), 0, 0);
        QCOMPARE(shown, names);
        QCOMPARE(d->count_label()->text(), count);
    }

    // Saving carries everything the dance list knows about its entries, so nothing is lost
    // when the program quits before the next autosave.
    void save_writes_the_whole_rows_and_reports_the_typed_name()
    {
        // The second entry gets a workshop mark and both dance overrides, so the stored row can be
        // checked field by field.
        QList<SongRecord> entries = {_library.at(0), _library.at(1)};
        entries[1].is_workshop = true;
        entries[1].active_dance = QStringLiteral("Tush Push");
        entries[1].alt_dance = QStringLiteral("Electric Slide");
        auto d =
            dialog(PlaylistBrowserDialog::Mode::Save, {}, entries,
                   {QStringLiteral("played"), QStringLiteral("playing")}, QStringLiteral("FREDAG"));
        QCOMPARE(d->windowTitle(), QStringLiteral("Gem danseliste"));
        QCOMPARE(d->name_edit()->text(), QStringLiteral("FREDAG"));
        // Replaces the name the dialog was opened with. The blanks at both ends must be gone from
        // the reported name, and those around "klub" from the stored tags.
        d->name_edit()->setText(QStringLiteral("  Fredag  "));
        d->tags_edit()->setText(QStringLiteral(" klub "));
        // The spy has to exist before the click, because it records just the signals sent after it
        // was made.
        QSignalSpy selected(d.get(), &PlaylistBrowserDialog::playlist_selected);
        d->main_button()->click();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.at(0).at(1).toString(), QStringLiteral("Fredag"));
        QCOMPARE(d->result(), int(QDialog::Accepted));

        // The signal carries the id of the saved list first and its name second. The id leads to
        // the rows written for this list.
        const QString id = selected.at(0).at(0).toString();
        // Reads the columns themselves rather than through the browser, ordered by position so
        // that row 0 is the first entry and row 1 the second.
        auto db = get_db(_db);
        const QList<DbRow> rows = db.query(
            QStringLiteral("SELECT status, is_workshop, dance_override, alt_dance_override "
                           "FROM playlist_songs WHERE playlist_id = ? ORDER BY position"),
            {id});
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0)["status"].toString(), QStringLiteral("played"));
        QCOMPARE(rows.at(1)["status"].toString(), QStringLiteral("playing"));
        QCOMPARE(rows.at(1)["is_workshop"].toInt(), 1);
        QCOMPARE(rows.at(1)["dance_override"].toString(), QStringLiteral("Tush Push"));
        QCOMPARE(rows.at(1)["alt_dance_override"].toString(), QStringLiteral("Electric Slide"));
        QCOMPARE(get_playlists(_db).constFirst().tags, QStringLiteral("klub"));
    }

    // A name of nothing but blanks counts as missing. The check comes before any writing, so no
    // list is stored.
    void save_without_name_warns()
    {
        auto d = dialog(PlaylistBrowserDialog::Mode::Save, {}, {_library.at(0)});
        fixtures::ModalAnswerer answer;
        answer.boxes(QStringLiteral("OK")).inputs();
        d->name_edit()->setText(QStringLiteral("   "));
        d->main_button()->click();
        QCOMPARE(answer.titles(), QStringList{QStringLiteral("Navn mangler")});
        QCOMPARE(answer.texts(), QStringList{QStringLiteral("Angiv et navn til danselisten.")});
        QVERIFY(get_playlists(_db).isEmpty());
    }

    // An empty tag field means "leave the tags alone" when overwriting, not "remove them"; any
    // text in it takes their place.
    void overwrite_in_other_capitals_keeps_the_stored_name_and_old_tags_data()
    {
        QTest::addColumn<QString>("tags");
        QTest::addColumn<QString>("stored_tags");
        QTest::newRow("empty tags keep the old ones") << QString() << QStringLiteral("jul");
        QTest::newRow("new tags replace them") << QStringLiteral("fest") << QStringLiteral("fest");
    }
    // Names are compared without regard to capitals, so "FREDAG" finds the stored "Fredag". The
    // list keeps its id and its stored spelling, while the question and the signal use the name as
    // typed.
    void overwrite_in_other_capitals_keeps_the_stored_name_and_old_tags()
    {
        QFETCH(QString, tags);
        QFETCH(QString, stored_tags);
        const QString id = saved_list(QStringLiteral("Fredag"), QStringLiteral("jul"), 3);
        auto d = dialog(PlaylistBrowserDialog::Mode::Save, {}, {_library.at(4)}, {},
                        QStringLiteral("FREDAG"));
        d->tags_edit()->setText(tags);
        QSignalSpy selected(d.get(), &PlaylistBrowserDialog::playlist_selected);
        fixtures::ModalAnswerer answer;
        answer.boxes(QStringLiteral("Ja")).inputs();
        d->main_button()->click();
        QCOMPARE(answer.titles(), QStringList{QStringLiteral("Navn eksisterer allerede")});
        QCOMPARE(answer.texts(),
                 QStringList{QStringLiteral("Der findes allerede en liste med navnet 'FREDAG'.\n"
                                            "Vil du overskrive den?")});
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.at(0).at(0).toString(), id);
        QCOMPARE(selected.at(0).at(1).toString(), QStringLiteral("FREDAG"));
        // Still one list, and its song count has gone from 3 to 1: the rows were replaced, not
        // added to.
        const QList<PlaylistInfo> lists = get_playlists(_db);
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists.constFirst().name, QStringLiteral("Fredag"));
        QCOMPARE(lists.constFirst().tags, stored_tags);
        QCOMPARE(lists.constFirst().song_count, 1);
    }

    // Answering no closes just the question. The dialog stays open for another name, and the
    // stored list keeps its three songs.
    void declining_the_overwrite_keeps_the_dialog_and_the_list()
    {
        const QString id = saved_list(QStringLiteral("Fredag"), QString(), 3);
        auto d = dialog(PlaylistBrowserDialog::Mode::Save, {}, {_library.at(4)}, {},
                        QStringLiteral("fredag"));
        fixtures::ModalAnswerer answer;
        answer.boxes(QStringLiteral("Nej")).inputs();
        d->main_button()->click();
        QCOMPARE(answer.titles().size(), 1);
        QVERIFY(d->isVisible());
        QCOMPARE(rows_of(id), 3);
    }

    // A row refused halfway through an overwrite must not leave the user's list empty.
    void a_failed_overwrite_reports_and_keeps_the_old_list()
    {
        // Stored before the trigger exists; its own three rows would otherwise be refused as well.
        const QString id = saved_list(QStringLiteral("Fredag"), QStringLiteral("jul"), 3);
        {
            // The trigger belongs to the database file, so once committed it also applies to the
            // dialog's connection. It refuses the new row at position 2, when the overwrite has
            // already begun, and its message has to reach the user.
            auto db = get_db(_db);
            db.execute_script(QStringLiteral(
                "CREATE TRIGGER refuse_row BEFORE INSERT ON playlist_songs WHEN NEW.position = 2 "
                "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
            db.commit();
        }
        auto d =
            dialog(PlaylistBrowserDialog::Mode::Save, {},
                   {_library.at(3), _library.at(4), _library.at(5)}, {}, QStringLiteral("Fredag"));
        d->tags_edit()->setText(QStringLiteral("fest"));
        fixtures::ModalAnswerer answer;
        answer.boxes(QStringLiteral("Ja")).inputs();
        d->main_button()->click();
        // The first box asks about overwriting and the second reports the failure, so the error is
        // at index 1.
        QTRY_COMPARE(answer.titles().size(), 2);
        QCOMPARE(answer.titles().at(1), QStringLiteral("Fejl"));
        QVERIFY(answer.texts().at(1).startsWith(QStringLiteral("Kunne ikke overskrive: ")));
        QVERIFY(answer.texts().at(1).contains(QStringLiteral("disk full")));
        QVERIFY(d->isVisible());
        // Rows and tags must be rolled back together. A half-done overwrite would show as fewer
        // than three rows, or as the tag "fest" on a list that kept its old songs.
        QCOMPARE(rows_of(id), 3);
        QCOMPARE(get_playlists(_db).constFirst().tags, QStringLiteral("jul"));
    }

    // At most five suggestions are given: six stored tags begin with "stæ", and "stævne f" falls
    // away in the first row.
    void tag_suggestions_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("suggested");
        QTest::newRow("stæ") << QStringLiteral("stæ")
                             << QStringList{"stævne a", "stævne b", "stævne c", "stævne d",
                                            "stævne e"};
        // The part after the last comma is the one being completed, without its blanks and
        // ignoring capitals, so "  STÆ" matches. "Stævne A" and "stævne b" are already in the
        // field and left out, which makes room for "stævne f".
        QTest::newRow("typed before the comma left out")
            << QStringLiteral("Stævne A, stævne b,  STÆ")
            << QStringList{"stævne c", "stævne d", "stævne e", "stævne f"};
        // Nothing has been typed after the comma yet, so there is nothing to complete and the list
        // stays empty.
        QTest::newRow("empty last part") << QStringLiteral("stævne a, ") << QStringList{};
        QTest::newRow("no match") << QStringLiteral("xyz") << QStringList{};
    }
    void tag_suggestions()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, suggested);
        // Stored from f down to a, so the expected order shows that the suggestions are sorted and
        // not given as stored.
        saved_list(QStringLiteral("A"),
                   QStringLiteral("stævne f, stævne e, stævne d, stævne c, stævne b, stævne a"), 0);
        saved_list(QStringLiteral("B"), QStringLiteral("øvning"), 0);
        auto d = dialog(PlaylistBrowserDialog::Mode::Save, {}, {_library.at(0)});
        QVERIFY(d->suggestion_list()->isHidden());
        d->tags_edit()->setText(typed);
        QCOMPARE(texts_of(d->suggestion_list()), suggested);
        // The suggestion list is visible exactly when it has something to offer.
        QCOMPARE(d->suggestion_list()->isVisible(), !suggested.isEmpty());
    }

    // The unfinished "stæ" is replaced by the whole tag and the parts are joined again with comma
    // and blank, so "øvning,stæ" becomes "øvning, stævne, ". The trailing comma leaves an empty
    // last part, which is why the suggestions hide.
    void taking_a_suggestion_completes_the_last_tag()
    {
        saved_list(QStringLiteral("A"), QStringLiteral("stævne, øvning"), 0);
        auto d = dialog(PlaylistBrowserDialog::Mode::Save, {}, {_library.at(0)});
        d->tags_edit()->setText(QStringLiteral("øvning,stæ"));
        QListWidgetItem *item = d->suggestion_list()->item(0);
        // item(0) is null when there are no suggestions. The check ends the test here instead of
        // passing a null item on.
        QVERIFY(item);
        emit d->suggestion_list()->itemClicked(item);
        QCOMPARE(d->tags_edit()->text(), QStringLiteral("øvning, stævne, "));
        QVERIFY(d->suggestion_list()->isHidden());
    }

    // Runs one dialog through three steps in turn: editing tags, deleting, and loading another
    // list by double-click. Each step relies on what the one before left in the database and in
    // the lists.
    void load_edit_tags_and_delete()
    {
        const QString id = saved_list(QStringLiteral("Fredag"), QStringLiteral("jul"), 2);
        auto d = dialog(PlaylistBrowserDialog::Mode::Load);
        d->playlist_list()->setCurrentRow(0);

        // One answerer serves both steps. Its titles and texts add up, so the tag input is at
        // index 0 and the delete question at index 1.
        fixtures::ModalAnswerer answer;
        answer.boxes(QStringLiteral("Ja")).inputs();
        answer.inputs(QStringLiteral("  fest, klub "));
        d->edit_tags_button()->click();
        // The change may finish after the click has returned, so the test waits until the dialog
        // is no longer busy before it reads the database.
        QTRY_VERIFY(!d->is_busy());
        QCOMPARE(answer.titles(), QStringList{QStringLiteral("Rediger tags")});
        QCOMPARE(answer.texts(), QStringList{QStringLiteral("Tags (komma-separeret):")});
        QCOMPARE(get_playlists(_db).constFirst().tags, QStringLiteral("fest, klub"));
        QCOMPARE(texts_of(d->tag_list()), QStringList({"Alle lister", "# fest", "# klub"}));

        // Selected again, so that the delete does not depend on the selection surviving the tag
        // edit.
        d->playlist_list()->setCurrentRow(0);
        QSignalSpy sync(d.get(), &PlaylistBrowserDialog::sync_requested);
        d->delete_button()->click();
        QTRY_VERIFY(!d->is_busy());
        QCOMPARE(answer.titles().at(1), QStringLiteral("Slet danseliste"));
        QCOMPARE(answer.texts().at(1),
                 QStringLiteral("Slet 'Fredag'?\n\nDette kan ikke fortrydes."));
        // Deleting asks for a synchronisation once, so that the change can be passed on.
        QCOMPARE(sync.size(), 1);
        QCOMPARE(d->count_label()->text(), QStringLiteral("0 lister"));
        QVERIFY(get_playlists(_db).isEmpty());
        QCOMPARE(rows_of(id), 2);  // a soft delete

        // Stored behind the dialog's back, so the dialog has to read the database again before the
        // new list can be picked.
        const QString other = saved_list(QStringLiteral("Lørdag"), QString(), 1);
        d->_load_data();
        QSignalSpy selected(d.get(), &PlaylistBrowserDialog::playlist_selected);
        // A double-click does the work of selecting a row and pressing the main button: it reports
        // the list and accepts the dialog.
        emit d->playlist_list()->itemDoubleClicked(d->playlist_list()->item(0));
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.at(0), QVariantList({other, QStringLiteral("Lørdag")}));
        QCOMPARE(d->result(), int(QDialog::Accepted));
    }

    // Each of the first three rows fails exactly one condition, so the box shown can be traced to
    // that condition. An empty title means that no box is expected and the share goes ahead.
    void share_checks_data()
    {
        QTest::addColumn<bool>("select");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("synced");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing selected") << false << true << true << QStringLiteral("Del")
                                          << QStringLiteral("Vælg en playliste først.");
        QTest::newRow("not logged in") << true << false << true << QStringLiteral("Ikke logget ind")
                                       << QStringLiteral("Du skal være logget ind for at dele.");
        QTest::newRow("never synchronised")
            << true << true << false << QStringLiteral("Ikke synkroniseret")
            << QStringLiteral("Synkroniser playlisten til serveren først\n"
                              "(Filer → Synkroniser nu).");
        QTest::newRow("ready to share") << true << true << true << QString() << QString();
    }
    void share_checks()
    {
        QFETCH(bool, select);
        QFETCH(bool, online);
        QFETCH(bool, synced);
        QFETCH(QString, title);
        QFETCH(QString, text);
        const QString id = saved_list(QStringLiteral("Fredag"), QString(), 1);
        // Writing a server id by hand makes the list count as synchronised, with no server
        // involved.
        if (synced) {
            auto db = get_db(_db);
            db.execute(QStringLiteral("UPDATE playlists SET api_project_id = 'srv-9' WHERE id = ?"),
                       {id});
            db.commit();
        }
        // The checks look at the credentials without asking the server, so filled-in values are
        // enough to count as logged in.
        const CredentialsProvider credentials = [online] {
            return online ? OnlineCredentials{QStringLiteral("http://127.0.0.1:9/"),
                                              QStringLiteral("token"), QStringLiteral("anna")}
                          : OnlineCredentials{};
        };
        auto d = dialog(PlaylistBrowserDialog::Mode::Load, credentials);
        if (select)
            d->playlist_list()->setCurrentRow(0);
        QSignalSpy share(d.get(), &PlaylistBrowserDialog::share_requested);
        fixtures::ModalAnswerer answer;
        answer.boxes(QStringLiteral("OK")).inputs();
        d->share_button()->click();
        QCOMPARE(answer.titles(), title.isEmpty() ? QStringList() : QStringList{title});
        QCOMPARE(answer.texts(), text.isEmpty() ? QStringList() : QStringList{text});
        // Either a box or the signal, not both: a refused share must not reach the listeners. When
        // it is sent, it carries the server's id for the list, not the local one.
        QCOMPARE(share.size(), title.isEmpty() ? 1 : 0);
        if (!share.isEmpty())
            QCOMPARE(share.at(0).at(0).toString(), QStringLiteral("srv-9"));
    }

    // --- Lists shared with the user ---------------------------------------------------------

    void fetching_while_offline_asks_nothing_of_the_server()
    {
        StandInService service;
        auto d = dialog(PlaylistBrowserDialog::Mode::Load);
        fixtures::ModalAnswerer answer;
        answer.boxes(QStringLiteral("OK")).inputs();
        d->fetch_button()->click();
        QCOMPARE(answer.titles(), QStringList{QStringLiteral("Ikke logget ind")});
        QCOMPARE(answer.texts(),
                 QStringList{QStringLiteral("Du skal være logget ind for at hente delte lister.")});
        QTest::qWait(50);
        QVERIFY(service.received().isEmpty());
    }

    // A list whose songs are not in the library is still created and linked, with no songs in it,
    // and the user is told how many were found.
    void a_shared_list_without_local_matches_is_imported_empty()
    {
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"),
                                                  QStringLiteral("a@x"));
        service.add_account(QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("b@x"));
        // The third song has the title of a library song but another artist. It must not count as
        // found, hence "0 af 3": the title alone is not a match.
        const QString list = service.add_playlist(
            QStringLiteral("bob"), QStringLiteral("Bobs aften"),
            {server_song("Ukendt 1", "X", 1), server_song("Ukendt 2", "X", 2),
             server_song(_library.at(0).title, QStringLiteral("Another artist"), 3)});
        service.share_playlist(list, QStringLiteral("a@x"), QStringLiteral("view"));
        auto d = dialog(PlaylistBrowserDialog::Mode::Load, signed_in(service, token));
        QSignalSpy selected(d.get(), &PlaylistBrowserDialog::playlist_selected);
        fixtures::ModalAnswerer answer;
        answer.boxes(QStringLiteral("OK")).inputs();
        d->fetch_button()->click();
        // The first box is the choice of list and the second the result. Both depend on replies
        // from the service, so the test waits until the two have been answered.
        QTRY_COMPARE(answer.titles().size(), 2);
        QCOMPARE(answer.titles().at(0), QStringLiteral("Hent delt playliste"));
        QCOMPARE(answer.texts().at(0), QStringLiteral("Vælg en playliste at hente:"));
        QCOMPARE(answer.choices(),
                 QStringList{QStringLiteral("Bobs aften  (af bob, 3 sange, view)")});
        // The choice shows the permission as the server sends it, "view", while this text uses the
        // Danish word for it, "se".
        QCOMPARE(answer.titles().at(1), QStringLiteral("Linket"));
        QCOMPARE(answer.texts().at(1),
                 QStringLiteral("'Bobs aften' er nu linket til server-listen.\n"
                                "Du har rettighed til at se listen.\n\n"
                                "0 af 3 sange fundet lokalt."));
        // Unlike loading a list, an import reports the new list but leaves the dialog open.
        QCOMPARE(selected.size(), 1);
        QVERIFY(d->isVisible());
        QVERIFY(!d->is_busy());
        // The local list has its own id, the one in the signal, and keeps the server's id beside
        // it; that pair is what links the two.
        const PlaylistInfo imported = get_playlists(_db).constFirst();
        QCOMPARE(imported.id, selected.at(0).at(0).toString());
        QCOMPARE(imported.api_project_id, list);
        QVERIFY(imported.is_linked);
        QCOMPARE(imported.song_count, 0);
        QCOMPARE(d->count_label()->text(), QStringLiteral("1 liste"));
        for (const StandInService::Received &r : service.received())
            QCOMPARE(r.header("authorization"), QByteArray("Bearer ") + token.toUtf8());
    }

    // Two fetches in one dialog: the first finds nothing shared, the second finds a list but the
    // choice is cancelled.
    void no_shared_lists_and_a_cancelled_choice()
    {
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"),
                                                  QStringLiteral("a@x"));
        auto d = dialog(PlaylistBrowserDialog::Mode::Load, signed_in(service, token));
        fixtures::ModalAnswerer answer;
        answer.boxes(QStringLiteral("OK")).inputs();
        d->fetch_button()->click();
        QTRY_COMPARE(answer.titles(), QStringList{QStringLiteral("Ingen delte lister")});
        QCOMPARE(answer.texts(), QStringList{QStringLiteral("Ingen playlister er delt med dig.")});

        // Added after the first fetch, so it can be offered just because the second click asks the
        // server anew.
        const QString list = service.add_playlist(QStringLiteral("anna"), QStringLiteral("Egen"));
        service.share_playlist(list, QStringLiteral("a@x"), QStringLiteral("edit"));
        answer.cancel_inputs();
        d->fetch_button()->click();
        QTRY_COMPARE(answer.titles().size(), 2);
        QTRY_VERIFY(!d->is_busy());
        // Gives a stray request time to arrive before the count. One request for each click makes
        // two; a third would mean the cancelled list had been fetched.
        QTest::qWait(50);
        QCOMPARE(service.received().size(), 2);  // no request for the list itself
        QVERIFY(get_playlists(_db).isEmpty());
    }

    void a_failed_fetch_is_reported_data()
    {
        QTest::addColumn<int>("mode");  // 0 broken JSON, 1 error status
        QTest::newRow("broken JSON") << 0;
        QTest::newRow("error status") << 1;
    }
    // An unreadable answer and an error status end the same way: one box with the same opening
    // words, a dialog that stays open and no work left running.
    void a_failed_fetch_is_reported()
    {
        QFETCH(int, mode);
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        if (mode == 0)
            service.answer_with_broken_json();
        else
            service.answer_with_status(500, QStringLiteral("Intern fejl"));
        auto d = dialog(PlaylistBrowserDialog::Mode::Load, signed_in(service, token));
        fixtures::ModalAnswerer answer;
        answer.boxes(QStringLiteral("OK")).inputs();
        d->fetch_button()->click();
        QTRY_COMPARE(answer.titles(), QStringList{QStringLiteral("Fejl")});
        QVERIFY2(answer.texts().at(0).startsWith(QStringLiteral("Kunne ikke hente: ")),
                 qPrintable(answer.texts().at(0)));
        // A dialog left busy would ignore further clicks on the fetch button, so the failure has
        // to clear this state.
        QVERIFY(!d->is_busy());
        QVERIFY(d->isVisible());
    }

    // A server that never answers: the window keeps running its events and shows that it
    // waits, a second click sends nothing, and the time-out is reported in the end.
    void a_server_that_never_answers_does_not_freeze_the_dialog()
    {
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));
        service.answer_never();
        auto d = dialog(PlaylistBrowserDialog::Mode::Load, signed_in(service, token));
        fixtures::ModalAnswerer answer;
        answer.boxes(QStringLiteral("OK")).inputs();
        d->fetch_button()->click();
        // Checked without waiting: the dialog must be marked busy before click() returns, or a
        // quick second click could send another request.
        QVERIFY(d->is_busy());
        QVERIFY(d->busy_label()->isVisible());
        QCOMPARE(d->busy_label()->text(), QStringLiteral("Henter..."));
        QCOMPARE(d->cursor().shape(), Qt::WaitCursor);
        // Waits until the first request has arrived, so that the count of 1 after the second click
        // is known to be that request.
        QTRY_COMPARE(service.received().size(), 1);
        d->fetch_button()->click();
        QTest::qWait(200);
        QCOMPARE(service.received().size(), 1);
        QVERIFY(answer.titles().isEmpty());

        // The dialog's own time-out has to end the wait. The limit of 20 seconds replaces the 5
        // that QTRY_VERIFY allows by default.
        QTRY_VERIFY_WITH_TIMEOUT(!answer.titles().isEmpty(), 20000);
        QCOMPARE(answer.titles(), QStringList{QStringLiteral("Fejl")});
        QVERIFY(answer.texts().at(0).startsWith(QStringLiteral("Kunne ikke hente: ")));
        QVERIFY(!d->is_busy());
        QVERIFY(d->busy_label()->isHidden());
    }

    // A server list that cannot be imported must not cost the linked list its rows.
    void a_failed_import_keeps_the_linked_list()
    {
        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"),
                                                  QStringLiteral("a@x"));
        service.add_account(QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("b@x"));
        // A song that is in the library, so the missing position is all that is wrong with it. It
        // follows a complete song, so the import meets a good entry before the bad one.
        QJsonObject without_position = server_song(_library.at(1).title, _library.at(1).artist, 0);
        without_position.remove(QStringLiteral("position"));
        const QString list = service.add_playlist(
            QStringLiteral("bob"), QStringLiteral("Bobs aften"),
            {server_song(_library.at(0).title, _library.at(0).artist, 1), without_position});
        service.share_playlist(list, QStringLiteral("a@x"), QStringLiteral("edit"));
        // The list as an earlier import left it.
        const SharedImport earlier = import_shared_playlist(
            QJsonObject{{QStringLiteral("id"), list},
                        {QStringLiteral("name"), QStringLiteral("Bobs aften")},
                        {QStringLiteral("songs"),
                         QJsonArray{server_song(_library.at(2).title, _library.at(2).artist, 1),
                                    server_song(_library.at(3).title, _library.at(3).artist, 2)}}},
            QStringLiteral("edit"), _db);
        QCOMPARE(rows_of(earlier.playlist_id), 2);

        auto d = dialog(PlaylistBrowserDialog::Mode::Load, signed_in(service, token));
        QSignalSpy selected(d.get(), &PlaylistBrowserDialog::playlist_selected);
        fixtures::ModalAnswerer answer;
        answer.boxes(QStringLiteral("OK")).inputs();
        d->fetch_button()->click();
        QTRY_COMPARE(answer.titles().size(), 2);
        QCOMPARE(answer.titles().at(1), QStringLiteral("Fejl"));
        QVERIFY(answer.texts().at(1).startsWith(QStringLiteral("Kunne ikke hente: ")));
        // No signal, because there is no imported list to open, and both rows of the earlier
        // import are still there.
        QCOMPARE(selected.size(), 0);
        QCOMPARE(rows_of(earlier.playlist_id), 2);
    }

    // The dance list's "💾  Gem som..." and "📂  Hent..." open the browser modally over the
    // main window; a save binds the list under the typed name, a load loads the chosen one.
    void the_dance_list_buttons_open_the_browser()
    {
        const SettingsValues settings = load_settings_without_password();
        MainWindow window(settings, MainWindowParts::create(settings, _db, true));
        window.show();
        PlaylistModel *model = window.playlist_panel()->model();
        model->load_songs({_library.at(0), _library.at(1)});
        // Three songs against the two in the dance list, so the count at the end tells the loaded
        // list from the one before it.
        const QString other = saved_list(QStringLiteral("Lørdag"), QString(), 3);

        QStringList seen;
        auto driver = std::make_unique<fixtures::ModalAnswerer>();
        // Handles each browser as it opens, in place of a user. It has to press the main button in
        // both modes: the dialog is modal, and the click that opened it does not return until it
        // closes.
        driver->each<PlaylistBrowserDialog>([&](PlaylistBrowserDialog *d) {
            seen << d->windowTitle();
            if (d->mode() == PlaylistBrowserDialog::Mode::Save) {
                d->name_edit()->setText(QStringLiteral("Fredag"));
            } else {
                // Looks the list up by name, because the list "Fredag" saved a moment earlier is
                // in the browser as well.
                for (int i = 0; i < d->playlist_list()->count(); ++i)
                    if (d->playlist_list()->item(i)->text().startsWith(QStringLiteral("Lørdag")))
                        d->playlist_list()->setCurrentRow(i);
            }
            d->main_button()->click();
        });

        // When click() returns the dialog has opened, saved and closed, so the title and the
        // database can be checked at once.
        window.playlist_panel()->save_as_button()->click();
        QCOMPARE(seen, QStringList{QStringLiteral("Gem danseliste")});
        QCOMPARE(model->title(), QStringLiteral("DANSELISTE — FREDAG"));
        QVERIFY(!window.playlist_store()->get_named_playlist_id().isEmpty());
        QCOMPARE(rows_of(window.playlist_store()->get_named_playlist_id()), 2);

        window.playlist_panel()->load_button()->click();
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.at(1), QStringLiteral("Hent danseliste"));
        // The dance list is now bound to the loaded list and no longer to "Fredag".
        QCOMPARE(window.playlist_store()->get_named_playlist_id(), other);
        QCOMPARE(model->count(), 3);
        driver.reset();
        window.playlist_store()->flush();
    }

    // The three known permissions become Danish verbs that fit into a sentence; an unknown one is
    // passed on unchanged, so the text still says something.
    void permission_words_data()
    {
        QTest::addColumn<QString>("permission");
        QTest::addColumn<QString>("word");
        QTest::newRow("view") << QStringLiteral("view") << QStringLiteral("se");
        QTest::newRow("copy") << QStringLiteral("copy") << QStringLiteral("kopiere");
        QTest::newRow("edit") << QStringLiteral("edit") << QStringLiteral("redigere");
        QTest::newRow("other") << QStringLiteral("admin") << QStringLiteral("admin");
    }
    void permission_words()
    {
        QFETCH(QString, permission);
        QFETCH(QString, word);
        QCOMPARE(PlaylistBrowserDialog::permission_text(permission), word);
    }
};

// Supplies main() with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestPlaylistBrowser)
#include "test_playlist_browser.moc"
