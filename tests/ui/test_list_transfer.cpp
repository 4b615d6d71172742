/*
 * Runs playlist import, undo, export and printing against one temporary database that is filled
 * once with forty made-up recordings. The tests write small playlist files that point at those
 * recordings, start a command, and let a ModalAnswerer deal with the dialogs that open. Commands
 * finish while the event loop runs, so results are read only after a signal has arrived or a
 * polled condition holds. Since the slots share the database file, what one of them saves is there
 * for the next.
 */
#include "event/playlist_store.h"
#include "local/entries_ops.h"
#include "local/lists_ops.h"
#include "local/playlist_import.h"
#include "support/audio_fixtures.h"
#include "support/library_db.h"
#include "support/ui/main_window_fixture.h"
#include "support/ui/modal_answerer.h"
#include "ui/playlist/dance_list_undo.h"
#include "ui/playlist/import_result_dialog.h"
#include "ui/playlist/list_transfer.h"
#include "ui/playlist/playlist_browser_dialog.h"
#include "ui/playlist/playlist_panel.h"
#include "ui/themes.h"

#include <QListView>
#include <QMenuBar>
#include <QPrintPreviewDialog>
#include <QTemporaryDir>
#include <QtTest>

// The window's list commands end to end: the "Lister" menu, a playlist imported into the
// dance list (appended, or in its place after the question) and undone, the list written as
// M3U8, CSV and PDF. With QUAVERA_SHOT_DIR set it also saves the import's result and the
// print preview in both themes, to be looked at.

class TestListTransfer : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString _db;
    // Tests name songs by their index here, both when writing playlists and when comparing titles,
    // so the order must not change after initTestCase().
    QList<SongRecord> _library;

    // The file closes as the function returns, so its text is on disk before the caller uses the
    // path. Reusing a name replaces the earlier file.
    QString write_playlist(const QString &name, const QByteArray &text)
    {
        const QString path = _dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
        return path;
    }

    // Builds a playlist with one path per index, repeats included, and then one entry that is not
    // in the library. m3u({3, 1, 3}) therefore has four entries, of which three can be found.
    QByteArray m3u(std::initializer_list<int> songs)
    {
        // The #PLAYLIST line supplies the name that the summary, the undo text and the replaced
        // dance list show.
        QByteArray text = "#EXTM3U\n#PLAYLIST:Fredagsdans\n";
        for (int i : songs)
            text += _library[i].local_path.toUtf8() + "\n";
        text += "#EXTINF:200,Nobody - Nothing\n/gone/nothing.mp3\n";
        return text;
    }

    // Titles in list order, a repeated song once for each time it occurs, so one comparison checks
    // content, order and repeats.
    static QStringList titles(const PlaylistModel *model)
    {
        QStringList out;
        for (const SongRecord &song : model->get_songs())
            out << song.title;
        return out;
    }

private slots:
    void initTestCase()
    {
        _db = _dir.filePath(QStringLiteral("q.db"));
        _library = fixtures::make_library(40);
        fixtures::store_library(_db, _library);
    }

    void menu_holds_the_list_commands()
    {
        fixtures::TestWindow window(load_settings_without_password(), _db);
        QVERIFY(window.wait_until_ready());
        auto *menu = window.findChild<QMenu *>(QStringLiteral("lists_menu"));
        QVERIFY(menu);
        // Gathers only actions that have a shortcut, in menu order. Changing a text, a key or the
        // order fails the comparison; adding a command without a shortcut does not.
        QStringList shortcuts;
        for (const QAction *action : menu->actions())
            if (!action->shortcut().isEmpty())
                shortcuts << action->text() + QLatin1Char('=') + action->shortcut().toString();
        QCOMPARE(shortcuts,
                 (QStringList{"Fortryd=Ctrl+Z", "Gentag=Ctrl+Shift+Z",
                              "Importér spilleliste...=Ctrl+I", "Udskriv aftenen...=Ctrl+P"}));
    }

    void imported_into_the_dance_list_and_undone()
    {
        fixtures::TestWindow window(load_settings_without_password(), _db);
        QVERIFY(window.wait_until_ready());
        PlaylistModel *model = window.model();
        ListTransfer *transfer = window.list_transfer();
        // Connected before the first import. Each wait() needs a further emission, so one spy
        // serves both imports.
        QSignalSpy finished(transfer, &ListTransfer::finished);

        // A song already in the list is what lets the checks tell appending from replacing.
        window.playlist_panel()->_append_song(_library[9]);
        {
            // Must exist before the import starts: the result dialog opens while finished.wait()
            // runs the event loop, and the handler then presses the button.
            fixtures::ModalAnswerer answer;
            QString summary;
            answer.each<ImportResultDialog>([&](ImportResultDialog *dialog) {
                summary = dialog->summary_label()->text();
                QCOMPARE(dialog->unmatched_list()->model()->rowCount(), 1);
                dialog->append_button()->click();
            });
            // Song 3 is listed twice and counts twice, hence 3 of 4 in the summary and four songs
            // in the dance list: 9, 3, 1, 3.
            transfer->import_file(write_playlist(QStringLiteral("a.m3u"), m3u({3, 1, 3})));
            QVERIFY(finished.wait(10000));
            QCOMPARE(summary, QStringLiteral("Fredagsdans: 3 af 4 fundet i biblioteket"));
        }
        QCOMPARE(titles(model), (QStringList{_library[9].title, _library[3].title,
                                             _library[1].title, _library[3].title}));
        DanceListUndo *undo = window.playlist_panel()->undo();
        QCOMPARE(undo->undo_action()->text(), QStringLiteral("Fortryd: Importér 'Fredagsdans'"));
        // One undo takes back all three imported songs together and leaves song 9.
        undo->undo_action()->trigger();
        QCOMPARE(titles(model), QStringList{_library[9].title});

        // In place of the list, after the usual question.
        {
            fixtures::ModalAnswerer answer;
            // Replacing asks first, so this import needs an answer to the message box as well as
            // to the result dialog.
            answer.boxes(QMessageBox::Yes);
            answer.each<ImportResultDialog>(
                [](ImportResultDialog *dialog) { dialog->replace_button()->click(); });
            transfer->import_file(write_playlist(QStringLiteral("b.m3u"), m3u({5, 6})));
            QVERIFY(finished.wait(10000));
            QCOMPARE(answer.seen.size(), 1);
        }
        QCOMPARE(titles(model), (QStringList{_library[5].title, _library[6].title}));
        // The name comes from the playlist's text, not from the file name b.m3u.
        QCOMPARE(model->name(), QStringLiteral("Fredagsdans"));
        // Brings back what was there before the replacement, which is song 9 alone because the
        // first import had already been undone. Redo then puts songs 5 and 6 back.
        undo->undo_action()->trigger();
        QCOMPARE(titles(model), QStringList{_library[9].title});
        undo->redo_action()->trigger();
        QCOMPARE(titles(model), (QStringList{_library[5].title, _library[6].title}));
    }

    // The playlist browser's "Importér...": the found entries become a new list under the
    // name typed in the result, and the browser lists it.
    void imported_as_a_named_list_from_the_browser()
    {
        // No main window takes part: the browser works from the database path, and its credentials
        // function returns a default value.
        PlaylistBrowserDialog browser(PlaylistBrowserDialog::Mode::Load, {}, QString(), _db,
                                      [] { return OnlineCredentials{}; });
        browser.show();
        QVERIFY(browser.import_button());
        fixtures::ModalAnswerer answer;
        answer.each<ImportResultDialog>([](ImportResultDialog *dialog) {
            // In this use the result dialog has no append button, as the entries go to a new saved
            // list and not into a dance list.
            QVERIFY(!dialog->append_button());
            // Set before save is clicked, since the new list takes its name from this field. The
            // apostrophe has to survive storing and reading back, because the name is later
            // compared exactly.
            dialog->findChild<QLineEdit *>()->setText(QStringLiteral("Fra DJ'en"));
            dialog->save_button()->click();
        });
        browser.import_file(write_playlist(QStringLiteral("c.m3u"), m3u({8, 2, 8})));
        // Both conditions are needed: the browser could be idle simply because the import has not
        // begun yet, and an answered dialog does not mean that the saving is done.
        QTRY_VERIFY(answer.acted == 1 && !browser.is_busy());
        QTRY_VERIFY(!browser.playlist_list()
                         ->findItems(QStringLiteral("Fra DJ'en"), Qt::MatchStartsWith)
                         .isEmpty());
        const QList<PlaylistInfo> lists = get_playlists(_db);
        // Looks in the database by exact name, while the search in the browser's list matches only
        // the start of a row, so further text in the row does no harm.
        const auto saved = std::find_if(lists.begin(), lists.end(), [](const PlaylistInfo &list) {
            return list.name == QStringLiteral("Fra DJ'en");
        });
        QVERIFY(saved != lists.end());
        QStringList titles;
        // Read from the database and not from the widget. The entry that was not found is left
        // out, and song 8 is kept twice.
        for (const SongRecord &song : read_saved_playlist(saved->id, false, _db).songs)
            titles << song.title;
        QCOMPARE(titles, (QStringList{_library[8].title, _library[2].title, _library[8].title}));

        // And written out again from the browser, as any saved list can be.
        const auto item =
            browser.playlist_list()->findItems(QStringLiteral("Fra DJ'en"), Qt::MatchStartsWith);
        // The export works on the selected row, so the selection has to come first.
        browser.playlist_list()->setCurrentItem(item.first());
        QSignalSpy exported(&browser, &PlaylistBrowserDialog::exported);
        const QString path = _dir.filePath(QStringLiteral("fra_dj.m3u8"));
        browser.export_selected(path, false, false);
        QVERIFY(exported.wait(10000));
        QCOMPARE(exported.first().first().toBool(), true);
        // A round trip: the exported file is read and matched against the library again, and must
        // give the same songs in the same order, the repeat included.
        const PlaylistImport back = match_playlist(read_playlist_file(path), path, _db);
        QStringList back_titles;
        for (const SongRecord &song : back.matched_songs())
            back_titles << song.title;
        QCOMPARE(back_titles, titles);
    }

    void written_out()
    {
        fixtures::TestWindow window(load_settings_without_password(), _db);
        QVERIFY(window.wait_until_ready());
        // Starts from an empty list, as the window may bring back the one an earlier test left in
        // the shared database.
        window.playlist_panel()->store()->_new_playlist();
        // Steps of three through forty songs: i = 13 gives 39 and i = 14 wraps to 2. As 3 and 40
        // share no factor, the 24 entries are all different songs.
        for (int i = 0; i < 24; ++i)
            window.playlist_panel()->_append_song(_library[(i * 3) % _library.size()]);
        ListTransfer *transfer = window.list_transfer();
        QSignalSpy finished(transfer, &ListTransfer::finished);

        const QString csv = _dir.filePath(QStringLiteral("aften.csv"));
        transfer->export_to(csv, ListTransfer::Format::Csv);
        QVERIFY(finished.wait(10000));
        // The spy keeps every emission, so last() is the export just waited for. Its first
        // argument tells whether it succeeded.
        QCOMPARE(finished.last().at(0).toBool(), true);
        QFile csv_file(csv);
        // Opened without the Text flag, so line ends arrive unchanged. With 24 songs the count
        // must be 25, which means that the last row ends in CRLF too.
        QVERIFY(csv_file.open(QIODevice::ReadOnly));
        // The header and one row per entry.
        QCOMPARE(csv_file.readAll().count("\r\n"), window.model()->count() + 1);

        const QString m3u8 = _dir.filePath(QStringLiteral("out/aften.m3u8"));
        // The folder has to exist before the export; the attempt with no/such/dir further down
        // shows that a missing one makes it fail.
        QDir().mkpath(QFileInfo(m3u8).absolutePath());
        transfer->export_to(m3u8, ListTransfer::Format::M3u8Relative);
        QVERIFY(finished.wait(10000));
        QFile m3u8_file(m3u8);
        QVERIFY(m3u8_file.open(QIODevice::ReadOnly));
        QStringList files;
        // Skips the # lines and the empty piece that split() leaves after a final newline; what
        // remains is one path per entry.
        for (const QString &line : QString::fromUtf8(m3u8_file.readAll()).split(QLatin1Char('\n')))
            if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
                files << line;
        QCOMPARE(files.size(), window.model()->count());
        // The first entry's file, relative to the playlist's folder.
        QVERIFY(!files.first().startsWith(QLatin1Char('/')));
        // Joins the entry to the playlist's folder and resolves any "..", so that a folder /d/out
        // and an entry ../m/1.mp3 would give /d/m/1.mp3. The result must be the song's own path.
        QCOMPARE(QDir::cleanPath(QFileInfo(m3u8).absoluteDir().filePath(files.first())),
                 window.model()->get_song(0)->local_path);

        // A folder that cannot take the file: said, not thrown.
        transfer->export_to(_dir.filePath(QStringLiteral("no/such/dir/x.csv")),
                            ListTransfer::Format::Csv);
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.last().at(0).toBool(), false);

        const QString pdf = _dir.filePath(QStringLiteral("aften.pdf"));
        transfer->write_pdf(pdf);
        QVERIFY(finished.wait(10000));
        QVERIFY(finished.last().at(0).toBool());
        const QString shots = qEnvironmentVariable("QUAVERA_SHOT_DIR");
        const QString page = (shots.isEmpty() ? _dir.path() : shots) + QStringLiteral("/pdf_page");
        // Has pdftoppm draw the first page at 70 dpi, so the tool must be installed; exit code 0
        // means that it could read the file. With -singlefile the picture is named pdf_page.png,
        // without a page number.
        QCOMPARE(
            fixtures::run_tool(QStringLiteral("pdftoppm"),
                               {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("70"),
                                QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                QStringLiteral("1"), QStringLiteral("-singlefile"), pdf, page}),
            0);
        // QFileInfo gives size 0 for a file that does not exist, so this catches a missing picture
        // as well as a nearly empty one.
        QVERIFY(QFileInfo(page + QStringLiteral(".png")).size() > 1000);
    }

    // Compares nothing: it only saves pictures to look at, and is skipped when no folder is set.
    void shots()
    {
        const QString shots = qEnvironmentVariable("QUAVERA_SHOT_DIR");
        if (shots.isEmpty())
            QSKIP("QUAVERA_SHOT_DIR not set");
        fixtures::TestWindow window(load_settings_without_password(), _db);
        QVERIFY(window.wait_until_ready());
        // Steps of five through forty songs come round after eight, so these 14 entries are eight
        // different songs, six of them twice.
        for (int i = 0; i < 14; ++i)
            window.playlist_panel()->_append_song(_library[(i * 5) % _library.size()]);
        window.model()->set_playlist_name(QStringLiteral("Lørdag i salen"));
        window.resize(1366, 768);
        window.show();
        // Adds a Windows path and the path of the database, a file that exists but is no
        // recording. With the entry from m3u() that makes six entries of different kinds.
        const QString playlist = write_playlist(QStringLiteral("shot.m3u"),
                                                m3u({1, 2, 3}) + "C:\\Music\\Old\\song.mp3\n" +
                                                    _dir.path().toUtf8() + "/q.db\n");
        // The theme is set on the whole application and stays after the loop, so a slot added
        // below would run in the light one.
        for (const bool dark : {true, false}) {
            apply_theme(qApp, dark);
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            // Matched directly and not through import_file(), so the dialog can be shown without
            // blocking and grabbed here.
            const PlaylistImport result =
                match_playlist(read_playlist_file(playlist), playlist, _db);
            ImportResultDialog dialog(result, ImportResultDialog::Target::DanceList, &window);
            dialog.show();
            // Runs the event loop for a moment so that the dialog is laid out and painted before
            // it is grabbed.
            QTest::qWait(100);
            dialog.grab().save(shots + QStringLiteral("/import_result_%1.png").arg(theme));
            dialog.close();
            fixtures::ModalAnswerer answer;
            // Set up before print_preview() is called. The handler waits for the pages to be
            // drawn, saves the picture and then rejects the preview, which would otherwise stay
            // open.
            answer.each<QPrintPreviewDialog>([&](QPrintPreviewDialog *preview) {
                QTest::qWait(300);
                preview->grab().save(shots + QStringLiteral("/print_preview_%1.png").arg(theme));
                preview->reject();
            });
            window.list_transfer()->print_preview();
        }
    }
};

QTEST_MAIN(TestListTransfer)
#include "test_list_transfer.moc"
