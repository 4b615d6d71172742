/*
 * Drives the library panel through its real buttons, context menu and BPM analysis, then the
 * folder manager and the main window that contain or use it. Before each slot the database is
 * rebuilt with two songs: one without a BPM and one with 100, whose files hold the same audio.
 * Tests act on the widgets and then compare three views of the result: emitted signals, the rows
 * the panel shows and what a separate query finds in the database. Analysis and loading finish
 * later, so those results are polled with a timeout instead of being read at once.
 */
#include "core/settings_store.h"
#include "local/bpm.h"
#include "local/db/local_db.h"
#include "player/audio_backend.h"
#include "player/preview_player.h"
#include "support/audio_fixtures.h"
#include "support/library_db.h"
#include "ui/draggable_library_list.h"
#include "ui/library/library_manager_dialog.h"
#include "ui/library/preview_bar.h"
#include "ui/library_list_model.h"
#include "ui/library_panel.h"
#include "ui/main_window.h"
#include "ui/themes.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Lets a SongRecord travel inside a QVariant, which is how QSignalSpy keeps the arguments that the
// tests read back with value<SongRecord>().
Q_DECLARE_METATYPE(SongRecord)

namespace {

// Leaves the id unset; the tests take ids from _songs after store_library has been given the list.
SongRecord song(const QString &title, int bpm, const QString &path)
{
    SongRecord s;
    s.title = title;
    s.artist = QStringLiteral("Artist");
    s.bpm = bpm;
    s.file_format = QStringLiteral("wav");
    s.local_path = path;
    return s;
}

// Separators become "--", so one list comparison checks the texts, the order and the grouping of a
// menu.
QStringList menu_texts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("--") : action->text());
    return texts;
}

// Searches depth first, testing an entry before its submenu, so "Send som mail" is found inside
// "Send til". Gives nullptr when no entry matches; callers check that before triggering.
QAction *find_action(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu()) {
            if (QAction *inner = find_action(action->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

// An output that plays from play() until pause() or stop().
class PlayingBackend final : public AudioBackend {
public:
    bool is_simulated() const override { return true; }
    quint64 generation() const override { return 0; }
    void set_media(const QString &, bool, qint64, qint64) override {}
    void play() override { _playing = true; }
    void pause() override { _playing = false; }
    void stop() override { _playing = false; }
    void seek_to_start() override {}
    void set_position(double) override {}
    void set_volume(int) override {}
    void set_audio_device(const QString &) override {}
    void set_rate(double) override {}
    void set_gain_db(double) override {}
    // The flag is the whole state of this output: position, time and length stay 0, so a started
    // preview goes on until something stops it.
    bool is_playing() const override { return _playing; }
    double position() const override { return 0.0; }
    qint64 time_ms() const override { return 0; }
    qint64 length_ms() const override { return 0; }
    PollSample poll_sample(int) override { return {}; }
    bool ended_without_audio() const override { return false; }

private:
    bool _playing = false;
};

// Asks the database directly, so a test can tell what was stored from what the panel merely shows.
int stored_bpm(const QString &db_path, const QString &song_id)
{
    auto db = get_db(db_path);
    const int bpm =
        db.query_value(QStringLiteral("SELECT bpm FROM songs WHERE id = ?"), {song_id}).toInt();
    db.commit();
    return bpm;
}

// Looks only among the rows that pass the panel's filter. -1 means the song is not listed, which
// keeps it apart from 0, a song without a BPM.
int shown_bpm(LibraryPanel &panel, const QString &song_id)
{
    for (const SongRecord &s : panel.filtered_songs()) {
        if (s.id == song_id)
            return s.bpm;
    }
    return -1;
}

}  // namespace

class TestLibraryActions : public QObject {
    Q_OBJECT
private:
    QTemporaryDir _dir;
    QString _db_path;
    QString _clicks;
    QString _clicks_copy;
    // Refilled by _reset_db(); index 0 is the song without a BPM, index 1 the one with 100, and
    // the rows of a loaded panel follow the same order.
    QList<SongRecord> _songs;

    void _reset_db()
    {
        // Without removing the file, a BPM stored by one slot would still be there for the next,
        // and the checks for 0 and 100 would start from wrong values.
        QFile::remove(_db_path);
        _songs = {song(QStringLiteral("Unmeasured"), 0, _clicks),
                  song(QStringLiteral("Known"), 100, _clicks_copy)};
        fixtures::store_library(_db_path, _songs);
    }

private slots:
    // Runs once: the audio files are only read by the tests, so they can be shared, while the
    // database is made anew in init().
    void initTestCase()
    {
        qRegisterMetaType<SongRecord>();
        QVERIFY(_dir.isValid());
        _db_path = _dir.filePath(QStringLiteral("local.db"));
        _clicks = _dir.filePath(QStringLiteral("clicks.wav"));
        QVERIFY(fixtures::make_clicks(_clicks, 20));
        // The same audio under a second path gives two separate songs that must measure the same
        // tempo.
        _clicks_copy = _dir.filePath(QStringLiteral("clicks2.wav"));
        QVERIFY(QFile::copy(_clicks, _clicks_copy));
    }

    // Qt Test calls this before each test function and also before each data row of it.
    void init() { _reset_db(); }

    void header_buttons_are_enabled()
    {
        LibraryPanel panel;
        QVERIFY(panel.refresh_button()->isEnabled());
        QVERIFY(panel.folders_button()->isEnabled());
        QSignalSpy reload(&panel, &LibraryPanel::library_reload_requested);
        panel.refresh_button()->click();
        QCOMPARE(reload.count(), 1);
    }

    void menu_entries_data()
    {
        QTest::addColumn<bool>("previewing");
        QTest::addColumn<QString>("preview_text");
        // Qt Test stores a plain string literal in the row as a QString, which is what the column
        // was declared to hold.
        QTest::newRow("no preview") << false << "▶  Preview (høretelefoner)";
        QTest::newRow("preview playing") << true << "⏹  Stop preview";
    }
    void menu_entries()
    {
        QFETCH(bool, previewing);
        QFETCH(QString, preview_text);
        // Declared before the panel, so it is destroyed after it; the panel is handed a bare
        // pointer to it.
        PreviewPlayer player(std::make_unique<PlayingBackend>());
        LibraryPanel panel;
        panel.set_preview_player(&player);
        panel.load_songs(_songs);
        if (previewing)
            panel.preview_bar()->start(_songs[0]);
        // Row 1, while (perhaps) row 0 plays: the entry follows the output, not the row.
        std::unique_ptr<QMenu> menu(panel.context_menu_for(1));
        QVERIFY(menu);
        // The fixed order matters below as well: the preview entry is triggered by its index, 2,
        // after "Tilføj til danseliste" at 0 and "Afspil" at 1.
        QCOMPARE(menu_texts(menu.get()),
                 (QStringList{"Tilføj til danseliste", "Afspil", preview_text, "--",
                              "✎  Rediger dans-tags...", "⏱  Tempo og klip...", "ℹ  Dans-info...",
                              "♩  Analysér BPM", "--", "Send til"}));
        QAction *send = menu->actions().last();
        QVERIFY(send->menu());
        QCOMPARE(menu_texts(send->menu()), QStringList{"✉  Send som mail"});

        // The entry toggles: it stops a playing preview, otherwise previews this row.
        menu->actions().at(2)->trigger();
        // With a preview playing, the trigger leaves the player stopped and the bar hidden.
        // Without one, the player runs, the bar is visible and it holds the song of row 1, the row
        // the menu was made for.
        QCOMPARE(player.is_playing(), !previewing);
        QCOMPARE(panel.preview_bar()->isHidden(), previewing);
        if (!previewing)
            QCOMPARE(panel.preview_bar()->song().id, _songs[1].id);
    }

    // The signals are kept as SIGNAL() strings because a data column can hold text; the spy is
    // then built from that text.
    void menu_entries_emit_their_signals_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("add") << "Tilføj til danseliste"
                             << QByteArray(SIGNAL(add_to_playlist(SongRecord)));
        QTest::newRow("play") << "Afspil" << QByteArray(SIGNAL(song_selected(SongRecord)));
        QTest::newRow("tags") << "✎  Rediger dans-tags..."
                              << QByteArray(SIGNAL(edit_tags_requested(SongRecord)));
        QTest::newRow("info") << "ℹ  Dans-info..."
                              << QByteArray(SIGNAL(dance_info_requested(SongRecord)));
        QTest::newRow("mail") << "✉  Send som mail"
                              << QByteArray(SIGNAL(send_mail_requested(SongRecord)));
    }
    void menu_entries_emit_their_signals()
    {
        QFETCH(QString, entry);
        QFETCH(QByteArray, signal);
        LibraryPanel panel;
        panel.load_songs(_songs);
        QSignalSpy spy(&panel, signal.constData());
        std::unique_ptr<QMenu> menu(panel.context_menu_for(1));
        QAction *action = find_action(menu.get(), entry);
        QVERIFY(action);
        action->trigger();
        QCOMPARE(spy.count(), 1);
        // The first argument of the first emission. Checking for row 1 shows that the menu passes
        // on the song it was opened for, not simply the first one.
        QCOMPARE(spy.first().first().value<SongRecord>().id, _songs[1].id);
    }

    void right_click_between_rows_opens_no_menu()
    {
        LibraryPanel panel;
        panel.load_songs(_songs);
        panel.resize(600, 500);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        DraggableLibraryList *list = panel.list();
        // 30 pixels under the last row, which the 600 by 500 panel leaves empty; the next check
        // confirms that no row lies there.
        const QPoint below_rows = list->row_rect(1).bottomLeft() + QPoint(20, 30);
        QVERIFY(!list->indexAt(below_rows).isValid());
        QMetaObject::invokeMethod(list, "customContextMenuRequested", Q_ARG(QPoint, below_rows));
        QVERIFY(!QApplication::activePopupWidget());

        const QPoint on_row = list->row_rect(0).topLeft() + QPoint(20, 10);
        // Emits the list's signal by name instead of faking a mouse click. The call has to return
        // before the popup can be looked for, so the menu must open without blocking.
        QMetaObject::invokeMethod(list, "customContextMenuRequested", Q_ARG(QPoint, on_row));
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        QApplication::activePopupWidget()->close();
    }

    void bpm_analysis_shows_and_stores_by_the_fill_rule()
    {
        const std::optional<double> measured = analyze_bpm(_clicks);
        QVERIFY(measured);
        // One expected value serves both songs below, which only works if the two copies measure
        // alike.
        QCOMPARE(analyze_bpm(_clicks_copy), measured);
        const int expected = round_bpm(*measured);
        // If the clicks measured 100, the stored BPM and the measured one could not be told apart
        // in the second song.
        QVERIFY(expected != 100);

        LibraryPanel panel;
        panel.set_db_path(_db_path);
        panel.load_songs(_songs);
        // Two in quick succession: both are analysed.
        panel.analyze_song_bpm(_songs[0]);
        panel.analyze_song_bpm(_songs[1]);
        QTRY_COMPARE_WITH_TIMEOUT(shown_bpm(panel, _songs[0].id), expected, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(shown_bpm(panel, _songs[1].id), expected, 30000);
        QCOMPARE(stored_bpm(_db_path, _songs[0].id), expected);
        // The database keeps a BPM it already had; the row shows the measurement.
        QCOMPARE(stored_bpm(_db_path, _songs[1].id), 100);
        QCOMPARE(panel.list()
                     ->library_model()
                     ->data(panel.list()->library_model()->index(1, 0), Qt::DisplayRole)
                     .toString()
                     .contains(QStringLiteral("%1 BPM").arg(expected)),
                 true);
    }

    // Each copy lacks just one field, so each condition is tested alone. Both come from the song
    // stored with BPM 0, where a wrongly started analysis would leave a trace; the one with 100
    // would keep its value anyway.
    void bpm_analysis_without_path_or_id_does_nothing()
    {
        LibraryPanel panel;
        panel.set_db_path(_db_path);
        SongRecord no_path = _songs[0];
        no_path.local_path.clear();
        SongRecord no_id = _songs[0];
        no_id.id.clear();
        panel.analyze_song_bpm(no_path);
        panel.analyze_song_bpm(no_id);
        // Nothing announces that no analysis ran, so the test gives a wrong one some time to write
        // its result.
        QTest::qWait(300);
        QCOMPARE(stored_bpm(_db_path, _songs[0].id), 0);
    }

    void bpm_analysis_outlives_the_panel()
    {
        // On the heap, so that it can be deleted right after the analysis was asked for.
        auto *panel = new LibraryPanel;
        panel->set_db_path(_db_path);
        panel->load_songs(_songs);
        panel->analyze_song_bpm(_songs[0]);
        delete panel;
        // With the panel gone, the database is the one place left where the result can appear.
        QTRY_VERIFY_WITH_TIMEOUT(stored_bpm(_db_path, _songs[0].id) > 0, 30000);
    }

    void folder_manager_reloads_then_scans()
    {
        LibraryPanel panel;
        panel.set_db_path(_db_path);
        QSignalSpy reload(&panel, &LibraryPanel::library_reload_requested);
        QSignalSpy scan(&panel, &LibraryPanel::background_scan_requested);
        const QString folder = _dir.filePath(QStringLiteral("music"));
        QVERIFY(QDir().mkpath(folder));
        // Stays -1 if the code inside the dialog never runs, so the comparison with 1 then fails.
        int reloads_while_open = -1;
        connect(&panel, &LibraryPanel::folder_manager_opened, this, [&](QDialog *dialog) {
            // The click on the folders button returns only after the dialog has closed, so the
            // work is queued here to run in the dialog's own event loop.
            QTimer::singleShot(0, dialog, [&, dialog] {
                auto *manager = qobject_cast<LibraryManagerDialog *>(dialog);
                QVERIFY(manager);
                QVERIFY(manager->isModal());
                manager->add_folder(folder);
                reloads_while_open = static_cast<int>(reload.count());
                manager->close_button()->click();
            });
        });
        panel.folders_button()->click();
        QCOMPARE(reloads_while_open, 1);
        // One reload came from adding the folder, the second from closing the dialog. The scan has
        // not been requested yet at this point and follows within three seconds.
        QCOMPARE(reload.count(), 2);
        QCOMPARE(scan.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(scan.count(), 1, 3000);
    }

    void window_hands_over_preview_player_and_reloads()
    {
        const SettingsValues settings = load_settings_without_password();
        MainWindow window(settings, MainWindowParts::create(settings, _db_path, true));
        QCOMPARE(window.library_panel()->preview_bar()->preview_player(), window.preview_player());
        QCOMPARE(window.library_panel()->db_path(), _db_path);
        QSignalSpy loaded(&window, &MainWindow::_library_loaded);
        QTRY_VERIFY_WITH_TIMEOUT(loaded.count() >= 1, 10000);
        // Forgets the loads made at start-up, so the count of 1 below belongs to the refresh
        // click.
        loaded.clear();
        window.library_panel()->refresh_button()->click();
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 10000);
    }

    // For looking at the panel: set QUAVERA_SCREENSHOT_DIR to get PNGs in both themes.
    void screenshots()
    {
        const QString out = qEnvironmentVariable("QUAVERA_SCREENSHOT_DIR");
        if (out.isEmpty())
            QSKIP("QUAVERA_SCREENSHOT_DIR not set");
        auto owned = std::make_unique<PlayingBackend>();
        PreviewPlayer player(std::move(owned));
        LibraryPanel panel;
        panel.set_preview_player(&player);
        QList<SongRecord> songs = _songs;
        songs[0].dances = {QStringLiteral("Cha Cha Slide")};
        songs[0].dance_levels = {QStringLiteral("Beginner")};
        songs[1].file_missing = true;
        panel.load_songs(songs);
        panel.resize(760, 420);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.preview_bar()->start(songs[0]);
        panel.preview_bar()->tick();
        for (const bool dark : {true, false}) {
            apply_theme(qApp, dark);
            // Lets pending style and repaint events run before the picture is taken.
            QApplication::processEvents();
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            QVERIFY(panel.grab().save(out + QStringLiteral("/panel_") + theme +
                                      QStringLiteral(".png")));
            std::unique_ptr<QMenu> menu(panel.context_menu_for(0));
            // popup() returns at once, where exec() would wait for the user, so the open menu can
            // be grabbed and then closed.
            menu->popup(panel.mapToGlobal(QPoint(80, 120)));
            QTRY_VERIFY(menu->isVisible());
            QVERIFY(
                menu->grab().save(out + QStringLiteral("/menu_") + theme + QStringLiteral(".png")));
            menu->close();
        }
    }
};

// Supplies main() with a QApplication. The .moc include is needed because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_MAIN(TestLibraryActions)
#include "test_library_actions.moc"
