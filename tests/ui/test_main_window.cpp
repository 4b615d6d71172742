/*
 * Drives the main window through Qt Test: the slots mostly build a fixtures::TestWindow, act on it
 * by clicks, signals or panel calls, and compare widgets found by object name, the status bar and
 * the two halves of the splitter. Some state outlives a window: the QSettings store, the database
 * at DB_PATH(), the application's style sheet and the loaded language. init() clears part of the
 * settings between tests, and slots that change the stored theme or the language put it back.
 * Tests of a restored dance list write songs, list and remembered id before building the window,
 * which reads them at start. Results that come through the event loop are awaited with the QTRY
 * macros.
 */
#include "core/settings_store.h"
#include "core/song_drag.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "local/db/local_db.h"
#include "local/entries_ops.h"
#include "player/player.h"
#include "support/library_db.h"
#include "support/ui/main_window_fixture.h"
#include "support/ui/modal_answerer.h"
#include "translations/translations.h"
#include "ui/elided_label.h"
#include "ui/library_panel.h"
#include "ui/main_window.h"
#include "ui/playlist/playlist_panel.h"
#include "ui/themes.h"
#include "ui/vu_meter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using fixtures::TestWindow;

namespace {

// Matches both texts exactly, icons, double spaces and trailing dots included, and returns the
// first hit. Callers pass the translated text, so the language loaded when the window was built
// decides what can be found.
QAction *find_action(MainWindow &window, const QString &menu, const QString &text)
{
    for (QAction *menu_action : window.menuBar()->actions()) {
        if (menu_action->text() != menu)
            continue;
        for (QAction *action : menu_action->menu()->actions())
            if (action->text() == text)
                return action;
    }
    return nullptr;
}

// A missing widget, or one without a layout, gives -1 on each side. That differs from each margin
// frame() expects, so a renamed widget shows up as a failed comparison and not as a crash.
QMargins margins_of(MainWindow &window, const QString &name)
{
    auto *widget = window.findChild<QWidget *>(name);
    return widget && widget->layout() ? widget->layout()->contentsMargins()
                                      : QMargins(-1, -1, -1, -1);
}

// QSettings::remove on a group name takes the keys below it too. Other groups stay, so a test that
// writes "appearance/dark_theme" has to remove it itself.
void clear_window_state()
{
    QSettings store(QString::fromLatin1(SETTINGS_ORGANISATION),
                    QString::fromLatin1(SETTINGS_APPLICATION));
    store.remove(QStringLiteral("window"));
    store.remove(QStringLiteral("session"));
}

// Songs stored in the shared database, each test with files of its own.
QList<SongRecord> stored_songs(int count)
{
    // Counts the calls within one run of the program: the first call prefixes its paths with
    // "/batch1", the second with "/batch2". Songs from two tests then never share a local path,
    // though they lie in the same database.
    static int batch = 0;
    ++batch;
    QList<SongRecord> songs = fixtures::make_library(count);
    for (SongRecord &song : songs)
        song.local_path = QStringLiteral("/batch%1").arg(batch) + song.local_path;
    fixtures::store_library(DB_PATH(), songs);
    return songs;
}

// A named list of the songs, remembered as the list to reopen at the next start.
QString remembered_list(const QList<SongRecord> &songs, const QStringList &statuses)
{
    // Entries keep the order of the songs. The status list may be shorter than the song list:
    // QStringList::value gives an empty string past the end, so passing {} stores entries with no
    // status text.
    const QString id = create_playlist(QStringLiteral("Fredag"));
    QList<SavedEntry> entries;
    for (qsizetype i = 0; i < songs.size(); ++i)
        entries << SavedEntry{
            songs.at(i).id, songs.at(i).file_id, statuses.value(i), false, {}, {}};
    write_playlist_entries(id, entries);
    // Written through a temporary QSettings. Other QSettings objects of the same organisation and
    // application in this process see the value at once, so a window built afterwards finds it.
    QSettings(QString::fromLatin1(SETTINGS_ORGANISATION), QString::fromLatin1(SETTINGS_APPLICATION))
        .setValue(QLatin1String(state_keys::NAMED_PLAYLIST_ID.name), id);
    return id;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot named with _data
// supplies the rows for the slot of the same name. The order matters here, because songs stored by
// one slot are still in the database for the next.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and also before each data row, so a window never starts from state an
    // earlier one left under these two groups.
    void init() { clear_window_state(); }

    // Checks the window as it is straight after construction, without showing it: geometry,
    // margins, texts and start values from the default settings.
    void frame()
    {
        TestWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Quavera Player"));
        // The icon the desktop's menu shows, drawn from the resource the window carries.
        QVERIFY(!window.windowIcon().pixmap(48, 48).isNull());
        QCOMPARE(window.minimumSize(), QSize(1000, 680));
        // 1600 × 820 where the screen has room; never beyond the screen, nor below the minimum.
        const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
        // The bound comes first and the minimum last, so the minimum wins. With 1366 × 728
        // available the result is 1366 × 728; with 800 × 600 it is first cut to 800 × 600 and then
        // raised to 1000 × 680.
        QCOMPARE(window.size(), QSize(1600, 820).boundedTo(room).expandedTo(QSize(1000, 680)));
        QCOMPARE(window.centralWidget()->objectName(), QStringLiteral("root"));
        QCOMPARE(window.centralWidget()->layout()->contentsMargins(), QMargins(10, 6, 10, 10));
        QCOMPARE(window.centralWidget()->layout()->spacing(), 4);

        QCOMPARE(margins_of(window, "topbar"), QMargins(12, 6, 12, 6));
        QCOMPARE(margins_of(window, "now_playing_frame"), QMargins(12, 10, 12, 10));
        QCOMPARE(margins_of(window, "track_display"), QMargins(10, 8, 10, 8));
        QCOMPARE(margins_of(window, "progress_frame"), QMargins(12, 6, 12, 6));
        QCOMPARE(margins_of(window, "transport_frame"), QMargins(14, 10, 14, 10));

        QCOMPARE(
            window.findChild<QLabel *>("logo")->text(),
            QStringLiteral("QUA<span style='color:#9aa0b0;font-weight:400'>VERA</span> PLAYER"));
        QCOMPARE(window.findChild<QLabel *>("conn_label")->text(), QStringLiteral("● OFFLINE"));
        QCOMPARE(window.findChild<QLabel *>("track_title")->text(), QStringLiteral("—"));
        // The button names the theme a click leads to, not the one in force: the dark window
        // offers the light theme.
        QCOMPARE(window.theme_button()->text(), QStringLiteral("☀  LYS TEMA"));
        QCOMPARE(window.theme_button()->height(), 26);

        auto *play = window.findChild<QPushButton *>("btn_play");
        QCOMPARE(play->text(), QStringLiteral("▶"));
        QCOMPARE(play->size(), QSize(72, 72));
        QCOMPARE(window.findChild<QPushButton *>("btn_stop")->text(), QStringLiteral("■"));
        auto *demo = window.findChild<QPushButton *>("btn_demo");
        // The line break is part of the text; now_playing_looks() splits on it to measure the two
        // lines one by one.
        QCOMPARE(demo->text(), QStringLiteral("▶\n10 SEK"));
        QVERIFY(demo->isCheckable());
        QCOMPARE(demo->size(), QSize(64, 64));
        auto *volume = window.findChild<QSlider *>("vol_slider");
        QCOMPARE(volume->value(), 78);
        QCOMPARE(volume->maximum(), 100);
        QCOMPARE(volume->size(), QSize(160, 36));
        QCOMPARE(window.findChild<QLabel *>("vol_val")->text(), QStringLiteral("78"));
        QCOMPARE(window.findChild<QLabel *>("vol_label")->text(), QStringLiteral("VOL"));

        QCOMPARE(window.splitter()->count(), 2);
        // The order decides what the numbers in setSizes() mean further down: the first is the
        // dance list, the second the library.
        QCOMPARE(window.splitter()->widget(0), window.playlist_panel());
        QCOMPARE(window.splitter()->widget(1), window.library_panel());
    }

    void menus_data()
    {
        // The column names and types must agree with the QFETCH lines in menus(). String literals
        // streamed into a row are stored as QString.
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shortcut");
        QTest::newRow("online") << "Filer"
                                << "● Gå online"
                                << "Ctrl+L";
        QTest::newRow("sync") << "Filer"
                              << "↕  Synkroniser nu"
                              << "Ctrl+Shift+S";
        // An empty text makes an empty QKeySequence, so this row checks that the action has no
        // shortcut.
        QTest::newRow("add folder") << "Filer"
                                    << "Tilføj musikmappe..."
                                    << "";
        QTest::newRow("settings") << "Filer"
                                  << "Indstillinger..."
                                  << "Ctrl+,";
        QTest::newRow("quit") << "Filer"
                              << "Afslut"
                              << "Ctrl+Q";
        QTest::newRow("new dance") << "Danse"
                                   << "Opret dans..."
                                   << "Ctrl+D";
    }

    void menus()
    {
        QFETCH(QString, menu);
        QFETCH(QString, text);
        QFETCH(QString, shortcut);
        TestWindow window;
        QAction *action = find_action(window, menu, text);
        // QVERIFY leaves the slot on failure, so the next line is not reached with a null action.
        QVERIFY(action);
        QCOMPARE(action->shortcut(), QKeySequence(shortcut));
    }

    void menu_layout_and_quit()
    {
        TestWindow window;
        const QList<QAction *> file = window.menuBar()->actions().at(0)->menu()->actions();
        // Separators count as actions: 8 entries less the 3 separators at 2, 4 and 6 leave 5 real
        // ones, as many as menus_data() lists for this menu.
        QCOMPARE(file.size(), 8);
        QVERIFY(file.at(2)->isSeparator());
        QVERIFY(file.at(4)->isSeparator());
        QVERIFY(file.at(6)->isSeparator());
        QCOMPARE(find_action(window, "Danse", "Opret dans...")->toolTip(),
                 QStringLiteral("Opret en dans i databasen uden at knytte den til musik"));

        // The window has to be visible first; a window that was never shown would pass the last
        // check without the action doing anything.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        find_action(window, "Filer", "Afslut")->trigger();
        QVERIFY(!window.isVisible());
    }

    void status_messages()
    {
        TestWindow window;
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Klar"));
        auto *version = window.statusBar()->findChild<QLabel *>("result_count");
        QVERIFY(version);
        QCOMPARE(version->text(), QStringLiteral("v0.9.5"));
        // The theme's padding comes on top of the label's own right margin.
        QCOMPARE(version->contentsMargins().right() - version->contentsMargins().left(), 8);

        // The second argument is the time in milliseconds before the message goes away; afterwards
        // the bar is empty and does not return to an earlier message.
        window._set_status(QStringLiteral("kort"), 50);
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("kort"));
        QTRY_COMPARE(window.statusBar()->currentMessage(), QString());

        // A time of 0 keeps the message until another replaces it. It also serves as a marker: if
        // the signal below were delivered directly, this text would already be gone at the next
        // comparison.
        window._set_status(QStringLiteral("bliver"), 0);
        emit window._status_signal(QStringLiteral("fra baggrunden"), 0);
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("bliver"));  // queued
        QTRY_COMPARE(window.statusBar()->currentMessage(), QStringLiteral("fra baggrunden"));
        // Waits longer than the 50 ms used above, to show that 0 sent through the signal also
        // means no time limit.
        QTest::qWait(100);
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("fra baggrunden"));
    }

    // The rows cover the edges of the Danish plural: 1 takes "sang", while 0 and 2 take "sange".
    void library_message_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("message");
        QTest::newRow("none") << 0 << "Bibliotek: 0 sange";
        QTest::newRow("one") << 1 << "Bibliotek: 1 sang";
        QTest::newRow("two") << 2 << "Bibliotek: 2 sange";
    }

    void library_message()
    {
        QFETCH(int, count);
        QFETCH(QString, message);
        TestWindow window;
        // Emitted by hand, so the message and the panel's count are tested without the database
        // supplying the songs. The message is awaited, and the count is read after it.
        emit window._library_loaded(fixtures::make_library(count));
        QTRY_COMPARE(window.statusBar()->currentMessage(), message);
        QCOMPARE(window.library_panel()->song_count(), count);
    }

    // Four things must change together: the window's flag, the button's text, the application's
    // style sheet and the level meter. The second click also leaves the application dark for the
    // slots that follow.
    void theme_button_twice()
    {
        TestWindow window;
        QVERIFY(window.is_dark_theme());
        QCOMPARE(qApp->styleSheet(), dark_style_sheet());
        QVERIFY(window.level_meter()->is_dark());

        window.theme_button()->click();
        QVERIFY(!window.is_dark_theme());
        QCOMPARE(window.theme_button()->text(), QStringLiteral("● MØRKT TEMA"));
        QCOMPARE(qApp->styleSheet(), light_style_sheet());
        QVERIFY(!window.level_meter()->is_dark());

        window.theme_button()->click();
        QVERIFY(window.is_dark_theme());
        QCOMPARE(window.theme_button()->text(), QStringLiteral("☀  LYS TEMA"));
        QCOMPARE(qApp->styleSheet(), dark_style_sheet());
        QVERIFY(window.level_meter()->is_dark());

        // The switch is not a setting: the next window starts from the stored theme.
        QVERIFY(load_settings().dark_theme);
    }

    void now_playing_looks_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    // The labels inside the now-playing display show the display's own background, and the
    // demo button's two lines fit inside its padding.
    void now_playing_looks()
    {
        QFETCH(bool, dark);
        // The theme is handed to the window in its settings argument, so nothing is stored that
        // would have to be removed afterwards.
        SettingsValues settings = load_settings_without_password();
        settings.dark_theme = dark;
        TestWindow window(settings);
        window.show();
        auto *display = window.findChild<QFrame *>(QStringLiteral("track_display"));
        auto *title = window.findChild<QLabel *>(QStringLiteral("track_title"));
        QVERIFY(display && title);
        // grab() paints the display together with its child widgets, so the image shows what a
        // label draws over the background.
        const QImage image = display->grab().toImage();
        // Inside the border, in the padding: the display's background.
        const QColor background = image.pixelColor(3, display->height() / 2);
        // The title "—" leaves the right end of its label empty.
        const QPoint in_label = title->mapTo(display, QPoint(title->width() - 3, 2));
        // The point lies 3 px from the label's right edge and 2 px below its top, moved into the
        // display's coordinates. In a label 200 px wide that is (197, 2) plus the label's offset.
        // A label with a background of its own would differ here.
        QCOMPARE(image.pixelColor(in_label), background);

        auto *demo = window.findChild<QPushButton *>(QStringLiteral("btn_demo"));
        // Makes the style sheet's font and padding take effect before anything is measured.
        demo->ensurePolished();
        QStyleOptionButton option;
        option.initFrom(demo);
        // initFrom() copies general widget state such as rectangle, palette and font metrics, but
        // not the button's text.
        option.text = demo->text();
        const QRect contents =
            demo->style()->subElementRect(QStyle::SE_PushButtonContents, &option, demo);
        // Each line is measured alone, because horizontalAdvance() does not break at a newline and
        // would add both lines together.
        for (const QString &line : demo->text().split(QLatin1Char('\n')))
            QVERIFY2(demo->fontMetrics().horizontalAdvance(line) <= contents.width(),
                     qPrintable(line));
    }

    // The language has to be loaded before the window is built, since the texts are taken during
    // construction.
    void english_program()
    {
        translations::load_language(QStringLiteral("en"));
        TestWindow window;
        // Danish returns before the checks, so a failing check cannot leave the later slots in
        // English. The window keeps its English texts all the same, which the checks below rely
        // on.
        translations::load_language(QStringLiteral("da"));
        QVERIFY(find_action(window, QStringLiteral("File"), QStringLiteral("Quit")));
        QVERIFY(find_action(window, QStringLiteral("Dances"), QStringLiteral("New dance...")));
        QCOMPARE(window.theme_button()->text(), QStringLiteral("☀  LIGHT THEME"));
        QCOMPARE(window.findChild<QPushButton *>(QStringLiteral("btn_demo"))->text(),
                 QStringLiteral("▶\n10 SEC"));
        QCOMPARE(window.library_panel()->count_label()->text(), QStringLiteral("0 songs"));
        // Read before the event loop is run again; a library count arriving later would replace
        // this message.
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Ready"));
    }

    void light_theme_from_the_settings()
    {
        QSettings store(QString::fromLatin1(SETTINGS_ORGANISATION),
                        QString::fromLatin1(SETTINGS_APPLICATION));
        store.setValue(QStringLiteral("appearance/dark_theme"), false);
        store.sync();
        {
            // The inner block ends the window before the setting is removed and the dark sheet
            // applied again.
            TestWindow window;
            QVERIFY(!window.is_dark_theme());
            QCOMPARE(window.theme_button()->text(), QStringLiteral("● MØRKT TEMA"));
            QCOMPARE(qApp->styleSheet(), light_style_sheet());
            QVERIFY(!window.level_meter()->is_dark());
        }
        // init() does not touch this group, and the style sheet belongs to the application and
        // outlives the window, so both are put back by hand.
        store.remove(QStringLiteral("appearance/dark_theme"));
        apply_theme(qApp, true);
    }

    // With equally specific rules the later one wins in a Qt style sheet. The light theme can
    // therefore be the whole dark sheet followed by its own rules, and a change to the dark sheet
    // reaches both.
    void light_sheet_is_dark_plus_overrides()
    {
        const QString light = light_style_sheet();
        QVERIFY(light.startsWith(dark_style_sheet()));
        QVERIFY(light.size() > dark_style_sheet().size());
    }

    // The save state and the evening's counter change while the user works; neither moves
    // the splitter (nor "ℹ" with it), and both halves can narrow on a laptop screen.
    void splitter_stays_put()
    {
        TestWindow window;
        window.resize(1366, 740);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // 500 + 846 = 1346, the window's 1366 less the root layout's margins of 10 on the left and
        // right. The handle needs room too, so the sizes read back below are the ones to compare
        // with, not these.
        window.splitter()->setSizes({500, 846});
        QCoreApplication::processEvents();
        const QList<int> sizes = window.splitter()->sizes();
        QPushButton *info =
            window.playlist_panel()->findChild<QPushButton *>(QStringLiteral("btn_symbol"));
        QVERIFY(info);
        // Mapped to the window and not to the parent, so a move of any widget in between is
        // noticed as well.
        const QPoint info_at = info->mapTo(&window, QPoint());
        PlaylistPanel *panel = window.playlist_panel();
        // Reads the four rectangles anew at each call; the first result is kept as the reference
        // for the loop.
        const auto buttons = [panel] {
            QList<QRect> rects;
            for (QPushButton *button : {panel->new_button(), panel->save_as_button(),
                                        panel->save_button(), panel->load_button()})
                rects << button->geometry();
            return rects;
        };
        const QList<QRect> buttons_at = buttons();
        // The cast gives null if the label is not an ElidedLabel, and the check below stops the
        // test before set_full_text() is called on it.
        auto *state = qobject_cast<ElidedLabel *>(window.playlist_panel()->save_state_label());
        auto *progress = qobject_cast<ElidedLabel *>(window.playlist_panel()->progress_label());
        QVERIFY(state && progress);
        for (const QString &text :
             {QStringLiteral("● ikke gemt"), QStringLiteral("✓ gemt"),
              QStringLiteral("✓ gemt som 'Lørdagsdans i forsamlingshuset, hele aftenen med "
                             "workshop og fri dans'"),
              QString()}) {
            // The texts go from short to far wider than the panel and then to empty. The counter
            // changes with them: "0 / 0" beside the empty state, the longer text beside the
            // others.
            state->set_full_text(text);
            progress->set_full_text(text.isEmpty() ? QStringLiteral("0 / 0")
                                                   : QStringLiteral("12 / 120 afspillet"));
            // A changed size hint is handled by a posted layout request. Without this call the
            // comparisons would see the old positions and could not fail.
            QCoreApplication::processEvents();
            QCOMPARE(window.splitter()->sizes(), sizes);
            QCOMPARE(info->mapTo(&window, QPoint()), info_at);
            QCOMPARE(buttons(), buttons_at);
        }
        // The dance list asked for 615 px before its buttons could give way.
        QVERIFY(window.playlist_panel()->minimumSizeHint().width() < 400);
        // Two halves below 400 px need less than 800 together, which fits in the 980 left inside
        // the margins at the window's minimum width of 1000.
        QVERIFY(window.library_panel()->minimumSizeHint().width() < 400);
    }

    void geometry_restored()
    {
        // Declared outside the block, since both values must outlive the first window to be
        // compared with the second.
        QRect geometry;
        QList<int> sizes;
        {
            TestWindow window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.setGeometry(40, 50, 1100, 700);
            // These are weights rather than final widths: the splitter is wider than 1000 px, and
            // Qt shares out the rest in proportion. The real sizes are therefore read back after
            // the events have run.
            window.splitter()->setSizes({300, 700});
            QCoreApplication::processEvents();
            geometry = window.geometry();
            sizes = window.splitter()->sizes();
            window.close();
        }
        // Confirms that the requested size was taken, which it can be as it lies above the minimum
        // of 1000 × 680. Otherwise the comparison below could pass on some other geometry.
        QCOMPARE(geometry.size(), QSize(1100, 700));
        TestWindow again;
        QCOMPARE(again.geometry(), geometry);
        QCOMPARE(again.splitter()->saveState().isEmpty(), false);
        // The splitter's sizes are compared after showing, when the layout has given the panels
        // their real widths.
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(again.splitter()->sizes(), sizes);
    }

    void background_scan()
    {
        init_db(DB_PATH());
        TestWindow window;
        // No active folder on disk: nothing starts and nothing is shown.
        add_library(QStringLiteral("/nonexistent/quavera-music"), DB_PATH());
        // A marker without a time limit: if the call below wrote any message, the marker would be
        // gone.
        window._set_status(QStringLiteral("før"), 0);
        window.start_background_scan();
        QCOMPARE(window.running_scan_count(), 0);
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("før"));

        QTemporaryDir music;
        QVERIFY(music.isValid());
        // The folder exists but is empty, hence "0 filer" at the end. The missing folder is still
        // registered and must not keep this one from being scanned.
        add_library(music.path(), DB_PATH());
        window.start_background_scan();
        // Compared without waiting, so the start message has to be set before
        // start_background_scan() returns.
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Scanner biblioteker i baggrunden..."));
        QTRY_COMPARE_WITH_TIMEOUT(window.statusBar()->currentMessage(),
                                  QStringLiteral("Scanning færdig — 0 filer"), 10000);
        // Awaited separately, since the count need not have fallen at the moment the final message
        // appears.
        QTRY_COMPARE(window.running_scan_count(), 0);
    }

    // Expects exactly 3 songs, so it has to run before the slots that call stored_songs(), which
    // add more to the same database.
    void database_songs_reach_the_panel()
    {
        // Stored in an order the fetch must change: by artist, then title.
        QList<SongRecord> songs = fixtures::make_library(3);
        // Stored as Zed, Abe/Beta, Abe/Alpha; sorted by artist and then title they come out as
        // Alpha, Beta, Zed. Both sort keys are needed to get that order.
        songs[0].artist = QStringLiteral("Zed");
        songs[1].artist = QStringLiteral("Abe");
        songs[1].title = QStringLiteral("Beta");
        songs[2].artist = QStringLiteral("Abe");
        songs[2].title = QStringLiteral("Alpha");
        fixtures::store_library(DB_PATH(), songs);

        TestWindow window;
        QTRY_COMPARE_WITH_TIMEOUT(window.library_panel()->song_count(), 3, 10000);
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Bibliotek: 3 sange"));
        const QList<SongRecord> shown = window.library_panel()->filtered_songs();
        QCOMPARE(shown.at(0).title, QStringLiteral("Alpha"));
        QCOMPARE(shown.at(1).title, QStringLiteral("Beta"));
        QCOMPARE(shown.at(2).artist, QStringLiteral("Zed"));
        const SongRecord &beta = shown.at(1);
        // The remaining fields are compared on the middle song, to show that dances, levels,
        // choreographers and path stay with the right song through the sorting.
        QCOMPARE(beta.id, songs[1].id);
        QCOMPARE(beta.dances, songs[1].dances);
        QCOMPARE(beta.dance_levels, songs[1].dance_levels);
        QCOMPARE(beta.dance_choreographers, songs[1].dance_choreographers);
        QCOMPARE(beta.local_path, songs[1].local_path);

        // A reload reads the database again and delivers through the same path.
        SongRecord extra = fixtures::make_library(4).at(3);
        QList<SongRecord> more{extra};
        fixtures::store_library(DB_PATH(), more);
        // Index 3 of a library of four is a song beyond the first three, so the count rises from 3
        // to 4 when the reload has finished.
        window._reload_library();
        QTRY_COMPARE_WITH_TIMEOUT(window.library_panel()->song_count(), 4, 10000);
    }

    // After the database is ready the last dance list comes back, and the entry the
    // evening stopped at is loaded into the main player.
    void dance_list_restored_at_start_data()
    {
        QTest::addColumn<bool>("with_progress");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("message");
        // The saved progress overrides the statuses in the list: it points at index 2, after one
        // played and one skipped entry. In the other row the list's own "played, pending, pending"
        // leads to index 1, the first entry still pending.
        QTest::newRow("event resumed") << true << 2 << "Event genoptaget ved: %1 — tryk ▶";
        QTest::newRow("ready") << false << 1 << "Klar: %1 — tryk ▶ for at starte";
    }

    void dance_list_restored_at_start()
    {
        QFETCH(bool, with_progress);
        QFETCH(int, current);
        QFETCH(QString, message);
        const QList<SongRecord> songs = stored_songs(3);
        const QString id = remembered_list(songs, {"played", "pending", "pending"});
        // The progress carries the list's id along with the index and statuses. The other branch
        // clears it, as the row before has left its progress behind.
        if (with_progress)
            save_event_progress({2, {"played", "skipped", "pending"}, id});
        else
            clear_event_progress();

        // Started before the window is built, so the two seconds include the time construction
        // takes.
        QElapsedTimer since_start;
        since_start.start();
        TestWindow window;
        PlaylistModel *list = window.playlist_panel()->model();
        const QString expected = message.arg(songs.at(current).title);
        QTRY_COMPARE_WITH_TIMEOUT(window.statusBar()->currentMessage(), expected, 10000);
        // The library's count arrives right after the restore, and the scan's messages later:
        // the DJ can still read where the evening stands two seconds after the start.
        QTRY_VERIFY_WITH_TIMEOUT(window.library_panel()->song_count() >= 3, 10000);
        // Waits only for what is left of the two seconds: after 600 ms another 1400, after 2600 ms
        // nothing, because max() stops the value from going negative.
        QTest::qWait(int(std::max<qint64>(0, 2000 - since_start.elapsed())));
        QCOMPARE(window.statusBar()->currentMessage(), expected);
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->current_idx(), current);
        // The entry was stored as "pending"; being the current one, it reads "playing" although
        // playback has not been started.
        QCOMPARE(list->get_statuses().at(current), QStringLiteral("playing"));
        QCOMPARE(window.playlist_panel()->title_label()->text(),
                 QStringLiteral("DANSELISTE — FREDAG"));
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("track_title"))->text(),
                 songs.at(current).title);
        // The entry is in the main player: playing it reports its length.
        QSignalSpy times(window.player(), &Player::time_changed);
        window.player()->play();
        QTRY_VERIFY(!times.isEmpty());
        // The signal's second argument is the length in whole seconds, which ties the player to
        // the restored song and not just to its title.
        QCOMPARE(times.last().at(1).toInt(), songs.at(current).duration_sec);
        window.player()->stop();
    }

    void dropped_song_is_announced()
    {
        TestWindow window;
        SongRecord song = fixtures::make_library(1).at(0);
        // The temporary unique_ptr owns the mime data and deletes it at the end of this statement,
        // so accept_drop() has to take what it needs during the call.
        window.playlist_panel()->accept_drop(
            std::unique_ptr<QMimeData>(song_mime_data(song)).get());
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Tilføjet: ") + song.title);
        // The announcement has a time limit of its own; the bar must be empty again within four
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(window.statusBar()->currentMessage(), QString(), 4000);
    }

    // Closing the window right after a change: the change is in the database afterwards.
    void closing_right_after_a_change_keeps_it()
    {
        const QList<SongRecord> songs = stored_songs(3);
        const QString id = remembered_list({songs.at(0), songs.at(1)}, {});
        clear_event_progress();
        {
            TestWindow window;
            window.show();
            // The changes must wait until the stored list is back, or there would be no entry 0 to
            // mark.
            QTRY_COMPARE_WITH_TIMEOUT(window.playlist_panel()->model()->count(), 2, 10000);
            window.playlist_panel()->model()->mark_played(0);
            window.playlist_panel()->accept_drop(
                std::unique_ptr<QMimeData>(song_mime_data(songs.at(2))).get());
            // No event loop runs between the two changes and this call, so a save that waits for a
            // timer cannot have happened yet. Closing has to write the pending changes.
            window.close();
        }
        auto db = get_db();
        const QList<DbRow> rows = db.query(
            QStringLiteral("SELECT song_id, status FROM playlist_songs WHERE playlist_id = ? "
                           "ORDER BY position"),
            {id});
        // Two restored entries and the dropped one. In each row column 0 is the song id and column
        // 1 the status, in the order of the SELECT.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0)[1].toString(), QStringLiteral("played"));
        QCOMPARE(rows.at(2)[0].toString(), songs.at(2).id);
        // The evening's progress is stored apart from the list and must have followed too, with
        // the dropped song added as "pending".
        QCOMPARE(load_event_progress()->progress.statuses,
                 QStringList({"played", "pending", "pending"}));
    }

    // A list that cannot be written is said in the status bar, and at closing the DJ is
    // warned; "Prøv igen" saves it once the database takes it again.
    void closing_with_a_failing_save_warns()
    {
        const QList<SongRecord> songs = stored_songs(2);
        const QString id = remembered_list({songs.at(0)}, {});
        clear_event_progress();
        // Makes the database itself refuse: the trigger aborts each insert into playlist_songs,
        // and its text ends up after the colon in the messages below. IF EXISTS lets refuse(false)
        // be called twice, as happens here.
        const auto refuse = [](bool on) {
            auto db = get_db();
            db.execute(on ? QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON playlist_songs "
                                           "BEGIN SELECT RAISE(ABORT, 'disken er fuld'); END")
                          : QStringLiteral("DROP TRIGGER IF EXISTS refuse"));
            // Committed so that the window's own connections see the trigger.
            db.commit();
        };
        TestWindow window;
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(window.playlist_panel()->model()->count(), 1, 10000);
        // Set up after the list has been written and restored, as writing it needs the inserts the
        // trigger stops.
        refuse(true);
        window.playlist_panel()->accept_drop(
            std::unique_ptr<QMimeData>(song_mime_data(songs.at(1))).get());
        // The failed save has to be reported while the window is open, before closing tries again.
        QTRY_COMPARE_WITH_TIMEOUT(window.statusBar()->currentMessage(),
                                  QStringLiteral("Danselisten kan ikke gemmes: disken er fuld"),
                                  5000);

        QStringList warnings;
        fixtures::ModalAnswerer answer;
        // Registered before close(), which does not return while the modal box is open. The
        // handler notes the text, lifts the refusal and only then presses the button; in another
        // order the retry would fail again.
        answer.each<QMessageBox>([&](QMessageBox *box) {
            warnings << box->text();
            refuse(false);
            fixtures::ModalAnswerer::press(box, QStringLiteral("Prøv igen"));
        });
        window.close();
        // Repeated here so the trigger is gone even if no box appeared.
        refuse(false);
        // One warning means the retry succeeded; another failed save would have brought up the box
        // again.
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.at(0), QStringLiteral("Danselisten kan ikke gemmes: disken er fuld\n\n"
                                                "Lukker du nu, går de seneste ændringer tabt."));
        auto db = get_db();
        // One entry from the start and one dropped while saving failed: both are stored after the
        // retry.
        QCOMPARE(db.query_value(QStringLiteral("SELECT COUNT(*) FROM playlist_songs WHERE "
                                               "playlist_id = ?"),
                                {id})
                     .toInt(),
                 2);
    }
};

// Supplies main() with a QApplication. The .moc include below is needed because the Q_OBJECT class
// is defined in a .cpp file.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
