#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/floor_page.h"
#include "event/floor_state.h"
#include "event/playlist_model.h"
#include "local/db/local_db.h"
#include "player/simulated_backend.h"
#include "support/library_db.h"
#include "support/ui/main_window_fixture.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/floor/floor_message_dialog.h"
#include "ui/floor/floor_window.h"
#include "ui/floor/qr_image.h"
#include "ui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QtTest>

// The floor display: its text fits every window it is drawn in, whatever the dance is called,
// and it follows a running evening in the main window, opened and closed from the menu and
// remembered between runs.

using fixtures::TestWindow;

namespace {

const QString LONG_NAME =
    QStringLiteral("The Longest Dance Name Anyone Ever Choreographed For A Friday Night Social");
const QString UNBROKEN_NAME = QStringLiteral("Supercalifragilisticexpialidocious-Stomp-Shuffle");

QList<SongRecord> stored_songs(const QStringList &dances)
{
    static int batch = 0;
    ++batch;
    QList<SongRecord> songs = fixtures::make_library(static_cast<int>(dances.size()));
    for (int i = 0; i < songs.size(); ++i) {
        songs[i].local_path = QStringLiteral("/floor%1").arg(batch) + songs[i].local_path;
        songs[i].title = QStringLiteral("Song %1").arg(QChar(u'A' + i));
        songs[i].duration_sec = 200;
        songs[i].dances = {dances.at(i)};
        songs[i].dance_levels = {QStringLiteral("Beginner")};
        songs[i].dance_choreographers = {QStringLiteral("Clara Reyes")};
    }
    fixtures::store_library(DB_PATH(), songs);
    return songs;
}

PlaylistModel *model_of(MainWindow &window)
{
    return window.findChild<PlaylistModel *>();
}

// A window with the dances in its list, the event started and the first one playing.
struct Evening {
    TestWindow window{load_settings_without_password()};

    explicit Evening(const QStringList &dances)
    {
        window.resize(1366, 740);
        window.show();
        wait_until_ready();
        model_of(window)->replace_entries(stored_songs(dances), {});
        window.event_controller()->set_second_ms(20);
        model_of(window)->start_event();
        window.event_controller()->_toggle_play();
    }
    void wait_until_ready()
    {
        if (!window.wait_until_ready())
            qWarning("the window did not get ready");
    }
    void settle()
    {
        QCoreApplication::processEvents();
        window.floor_state()->update_now();
    }
};

QString block_text(const QList<FloorWindow::Block> &blocks, const QString &name)
{
    for (const FloorWindow::Block &block : blocks) {
        if (block.name == name)
            return block.text;
    }
    return QString();
}

}  // namespace

class TestFloorWindow : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        for (const char *key :
             {"floor/window_open", "floor/full_screen", "floor/screen", "floor/geometry"})
            write_state_value(key, QVariant());
    }

    // Every text is drawn whole inside its own area (smaller when it must be), the dance in
    // letters of at least a tenth of the height when its name allows, and nothing under the
    // QR code, at the sizes of a projector, a laptop and a small window.
    void text_fits_every_size_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("dance");
        QTest::addColumn<bool>("tenth");
        for (const QSize size : {QSize(1920, 1080), QSize(1366, 768), QSize(640, 360)}) {
            const QByteArray at =
                QByteArray::number(size.width()) + "x" + QByteArray::number(size.height());
            QTest::newRow("short, " + at) << size << QStringLiteral("Tush Push") << true;
            QTest::newRow("long, " + at) << size << LONG_NAME << true;
            QTest::newRow("one long word, " + at) << size << UNBROKEN_NAME << false;
        }
    }

    void text_fits_every_size()
    {
        QFETCH(QSize, size);
        QFETCH(QString, dance);
        QFETCH(bool, tenth);
        Evening evening({dance, LONG_NAME, QStringLiteral("Cha Cha Slide")});
        evening.window.floor_state()->set_message(
            QStringLiteral("Pause 10 minutter — kaffe og kage i baren, og husk lodsedlerne!"));
        evening.settle();
        FloorWindow floor(evening.window.floor_state());
        floor.set_page_address(QStringLiteral("http://192.168.100.200:8480/"));
        const QList<FloorWindow::Block> blocks = floor.blocks(QSizeF(size));

        QCOMPARE(block_text(blocks, QStringLiteral("dance")), dance);
        QVERIFY(block_text(blocks, QStringLiteral("next")).contains(LONG_NAME));
        QVERIFY(block_text(blocks, QStringLiteral("line")).contains(QStringLiteral("Clara Reyes")));
        const QRectF qr = floor.qr_area(QSizeF(size));
        QVERIFY(!qr.isEmpty());
        for (const FloorWindow::Block &block : blocks) {
            QVERIFY2(FloorWindow::fits(block), qPrintable(block.name));
            QVERIFY2(QRectF(QPointF(), QSizeF(size)).contains(block.area), qPrintable(block.name));
            if (block.name != QLatin1String("address"))
                QVERIFY2(!block.area.intersects(qr), qPrintable(block.name));
            if (block.name == QLatin1String("dance") && tenth)
                QVERIFY2(block.pixel_size >= size.height() / 10.0,
                         qPrintable(QString::number(block.pixel_size)));
        }
    }

    // The menu opens it during a running evening and it follows the evening; the message
    // dialog puts a line on it; full screen hides the cursor; quitting closes it and the
    // next start opens it again as it was.
    void follows_the_evening_and_is_remembered()
    {
        {
            Evening evening({QStringLiteral("Tush Push"), QStringLiteral("Copperhead Road")});
            MainWindow &window = evening.window;
            QVERIFY(!window.floor_window());
            window.floor_action()->trigger();
            QVERIFY(window.floor_window() && window.floor_window()->isVisible());
            FloorWindow *floor = window.floor_window();
            evening.settle();
            QList<FloorWindow::Block> blocks = floor->blocks(floor->size());
            QCOMPARE(block_text(blocks, QStringLiteral("dance")), QStringLiteral("Tush Push"));
            QVERIFY(block_text(blocks, QStringLiteral("next"))
                        .contains(QStringLiteral("Copperhead Road")));

            window.floor_message_action()->trigger();
            FloorMessageDialog *dialog = window.floor_message_dialog();
            QVERIFY(dialog && dialog->isVisible() && !dialog->isModal());
            QTest::keyClicks(dialog->field(), QStringLiteral("Sidste dans før pausen"));
            QTest::keyClick(dialog->field(), Qt::Key_Return);
            QVERIFY(!dialog->isVisible());
            blocks = floor->blocks(floor->size());
            QCOMPARE(block_text(blocks, QStringLiteral("message")),
                     QStringLiteral("Sidste dans før pausen"));

            window.floor_full_screen_action()->trigger();
            QVERIFY(floor->is_full_screen());
            QCOMPARE(floor->cursor().shape(), Qt::BlankCursor);

            // The song ends and the next dance is on.
            evening.window.main_backend()->simulate_event(BackendEvent::MediaEnded);
            QCoreApplication::sendPostedEvents();
            evening.settle();
            blocks = floor->blocks(floor->size());
            QCOMPARE(block_text(blocks, QStringLiteral("dance")),
                     QStringLiteral("Copperhead Road"));

            // Esc on the floor display gives the window back, and the menu says so.
            QTest::keyClick(floor, Qt::Key_Escape);
            QVERIFY(!floor->is_full_screen());
            QVERIFY(!window.floor_full_screen_action()->isChecked());
            window.floor_full_screen_action()->trigger();

            SettingsValues page_on = window.settings();
            page_on.floor_page_enabled = true;
            page_on.floor_page_port = 0;
            page_on.floor_page_interface = QStringLiteral("127.0.0.1");
            window.floor_page()->apply_settings(page_on);
            QVERIFY(window.floor_page()->is_serving());
            QCOMPARE(floor->page_address(), window.floor_page()->address());

            window.event_controller()->_stop();
            QVERIFY(window.close());
            QVERIFY(!floor->isVisible());
            QVERIFY(!window.floor_page()->is_serving());
        }
        QCOMPARE(read_state(state_keys::FLOOR_WINDOW_OPEN), std::optional<bool>(true));
        TestWindow again{load_settings_without_password()};
        again.show();
        QVERIFY(again.wait_until_ready());
        QTRY_VERIFY(again.floor_window() && again.floor_window()->isVisible());
        // One screen: full screen would cover the DJ's own window, so it opens as a window,
        // says so, and keeps the choice for an evening with two screens.
        QCOMPARE(QGuiApplication::screens().size(), 1);
        QVERIFY(!again.floor_full_screen_action()->isChecked());
        QVERIFY(!again.floor_window()->is_full_screen());
        QVERIFY2(again.statusBar()->currentMessage().startsWith(QStringLiteral("Kun én skærm")),
                 qPrintable(again.statusBar()->currentMessage()));
        QCOMPARE(read_state(state_keys::FLOOR_FULL_SCREEN), std::optional<bool>(true));
        again.floor_action()->trigger();
        QVERIFY(!again.floor_window()->isVisible());
        QCOMPARE(read_state(state_keys::FLOOR_WINDOW_OPEN), std::optional<bool>(false));
    }

    // The floor display never takes the keyboard: shown (and full screen) the main window keeps
    // it, and the evening's keys pressed on the display run the evening; Esc there gives the
    // window back.
    void never_takes_the_keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("effect");
        QTest::newRow("Space pauses") << int(Qt::Key_Space) << "paused";
        QTest::newRow("N: next") << int(Qt::Key_N) << "next";
        QTest::newRow("Esc leaves full screen") << int(Qt::Key_Escape) << "windowed";
    }

    void never_takes_the_keys()
    {
        QFETCH(int, key);
        QFETCH(QString, effect);
        Evening evening({QStringLiteral("Tush Push"), QStringLiteral("Copperhead Road")});
        TestWindow &window = evening.window;
        window.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &window);
        window.floor_action()->trigger();
        window.floor_full_screen_action()->trigger();
        FloorWindow *floor = window.floor_window();
        QVERIFY(floor && floor->is_full_screen());
        QVERIFY(floor->testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(floor->focusPolicy(), Qt::NoFocus);
        // Even when something activates it, the keys go back to the DJ's window.
        floor->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &window);

        QTest::keyClick(floor, Qt::Key(key));
        if (effect == "paused") {
            QVERIFY(!window.event_controller()->music_playing());
            QVERIFY(floor->is_full_screen());
        } else if (effect == "next") {
            QCOMPARE(window.model()->get_statuses().at(0), QStringLiteral("skipped"));
        } else {
            QVERIFY(!floor->is_full_screen());
            QVERIFY(window.event_controller()->music_playing());
            QVERIFY(!window.event_controller()->fading_out());
        }
    }

    // What the floor paints is what a screen reader reads: the dance on now as the name, the
    // rest (its line, the song, what is next, the message) as the description.
    void painted_text_is_readable()
    {
        Evening evening({QStringLiteral("Tush Push"), QStringLiteral("Copperhead Road")});
        evening.window.floor_state()->set_message(QStringLiteral("Kaffe i baren"));
        evening.settle();
        FloorWindow floor(evening.window.floor_state());
        QCOMPARE(floor.accessibleName(), QStringLiteral("Tush Push"));
        QVERIFY2(floor.accessibleDescription().contains(QStringLiteral("Copperhead Road")),
                 qPrintable(floor.accessibleDescription()));
        QVERIFY(floor.accessibleDescription().contains(QStringLiteral("Kaffe i baren")));
        evening.window.main_backend()->simulate_event(BackendEvent::MediaEnded);
        QCoreApplication::sendPostedEvents();
        evening.settle();
        QCOMPARE(floor.accessibleName(), QStringLiteral("Copperhead Road"));
    }

    // Automatic playback stopped at a file that cannot be played: the floor says the evening
    // starts again soon, not that the failed dance is on, and marks a dance off its tempo.
    void says_starting_soon_after_a_failure()
    {
        QSettings(QString::fromLatin1(SETTINGS_ORGANISATION),
                  QString::fromLatin1(SETTINGS_APPLICATION))
            .setValue(QStringLiteral("playback/after_song_mode"), QStringLiteral("auto_play"));
        Evening evening({QStringLiteral("Tush Push"), QStringLiteral("Copperhead Road")});
        QSettings(QString::fromLatin1(SETTINGS_ORGANISATION),
                  QString::fromLatin1(SETTINGS_APPLICATION))
            .setValue(QStringLiteral("playback/after_song_mode"), QStringLiteral("manual"));
        TestWindow &window = evening.window;
        window.model()->set_entry_tempo(1, 0.85);
        evening.window.main_backend()->simulate_event(BackendEvent::MediaFailed);
        QCoreApplication::sendPostedEvents();
        evening.settle();
        FloorState *state = window.floor_state();
        QVERIFY(state->starting_soon());
        QVERIFY(!state->current());
        QCOMPARE(state->to_json().value(QStringLiteral("starting_soon")).toBool(), true);
        QVERIFY(state->to_json().value(QStringLiteral("now")).isNull());
        FloorWindow floor(state);
        const QList<FloorWindow::Block> blocks = floor.blocks(QSizeF(1280, 720));
        QCOMPARE(block_text(blocks, QStringLiteral("dance")), QStringLiteral("Starter om lidt"));
        QVERIFY2(block_text(blocks, QStringLiteral("next")).contains(QStringLiteral("⏱ 85 %")),
                 qPrintable(block_text(blocks, QStringLiteral("next"))));
        // The failed entry is skipped, which the phones tell from played; ▶ ends the wait.
        QCOMPARE(state->rows().at(0).state, QStringLiteral("skipped"));
        QCOMPARE(PlaylistModel::dot(*window.model()->get_song(0)), EntryDot::Unplayable);
        QCOMPARE(state->rows().at(1).dance.tempo_percent, 85);
        window.event_controller()->_toggle_play();
        evening.settle();
        QVERIFY(!state->starting_soon());
        QCOMPARE(state->current()->dance, QStringLiteral("Copperhead Road"));
    }

    // The settings' tab: the page is off until it is ticked; then the tab shows the address
    // the phones will use and its code, and a save keeps the choice.
    void settings_tab_shows_the_address()
    {
        const SettingsValues before = load_settings_without_password();
        SettingsDialog dialog(AudioDeviceList{});
        QTRY_VERIFY(dialog.is_password_loaded());
        QVERIFY(!dialog.floor_page_box()->isChecked());
        QCOMPARE(dialog.floor_address_label()->text(), QStringLiteral("Siden er slået fra"));
        QVERIFY(dialog.floor_qr_label()->isHidden());

        dialog.floor_page_box()->setChecked(true);
        dialog.floor_port_box()->setValue(8531);
        dialog.floor_interface_box()->setCurrentIndex(
            dialog.floor_interface_box()->findData(QStringLiteral("127.0.0.1")));
        QCOMPARE(dialog.floor_address_label()->text(),
                 QStringLiteral("Adresse: http://127.0.0.1:8531/"));
        QVERIFY(!dialog.floor_qr_label()->isHidden());
        QVERIFY(!dialog.floor_qr_label()->pixmap().isNull());
        dialog.save_button()->click();

        const SettingsValues saved = load_settings_without_password();
        QVERIFY(saved.floor_page_enabled);
        QCOMPARE(saved.floor_page_port, 8531);
        QCOMPARE(saved.floor_page_interface, QStringLiteral("127.0.0.1"));
        save_settings(before, PasswordWrite::Keep);
    }

    // The code is square, with its quiet border, and differs for different addresses.
    void qr_code_of_an_address()
    {
        const QImage a = qr_image(QStringLiteral("http://192.168.1.20:8480/"), 4);
        const QImage b = qr_image(QStringLiteral("http://192.168.1.21:8480/"), 4);
        QVERIFY(!a.isNull());
        QCOMPARE(a.width(), a.height());
        QCOMPARE(a.width() % 4, 0);
        for (int i = 0; i < a.width(); ++i) {
            QCOMPARE(a.pixel(i, 0), qRgb(255, 255, 255));
            QCOMPARE(a.pixel(0, i), qRgb(255, 255, 255));
        }
        QCOMPARE(a.pixel(16, 16), qRgb(0, 0, 0));  // the finder pattern's corner
        QVERIFY(a != b);
    }
};

QTEST_MAIN(TestFloorWindow)
#include "test_floor_window.moc"
