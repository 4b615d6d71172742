// A preview on the hall's own output while the hall plays would be heard by the whole room:
// the preview bar asks first, and the settings say so when both outputs are one.
#include "core/settings_store.h"
#include "player/player.h"
#include "player/preview_player.h"
#include "player/simulated_backend.h"
#include "support/ui/main_window_fixture.h"
#include "support/ui/modal_answerer.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/dialogs/tempo_dialog.h"
#include "ui/library/preview_bar.h"
#include "ui/library_panel.h"
#include "ui/main_window.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The first value of each pair is the id that the data rows below use and findData looks up; the
// second is the readable name.
const AudioDeviceList DEVICES{{QStringLiteral("hw:1"), QStringLiteral("USB Audio")},
                              {QStringLiteral("hw:2"), QStringLiteral("Headset")}};

// A song with both id and title filled: the tests tell a started preview from a refused one by
// whether the bar's song is still empty.
SongRecord a_song()
{
    SongRecord song;
    song.id = QStringLiteral("s1");
    song.title = QStringLiteral("Tequila");
    song.artist = QStringLiteral("The Champs");
    song.local_path = QStringLiteral("/music/tequila.mp3");
    return song;
}

}  // namespace

// Follows the question through four layers: the bar with two bare players, the wiring inside the
// main window, the listening button of the tempo dialog, and the note in the settings. The players
// in the bar tests run on simulated backends, and the hall is put into its state before the
// preview is started.
class TestPreviewInHall : public QObject {
    Q_OBJECT
private slots:
    // Whether a preview asks first, by the two outputs and what the hall is doing.
    void asks_only_when_it_would_be_heard_in_the_hall_data()
    {
        // An empty device id stands for Standard, and the hall column names the last command given
        // to the hall's player.
        QTest::addColumn<QString>("hall_device");
        QTest::addColumn<QString>("preview_device");
        QTest::addColumn<QString>("hall");
        QTest::addColumn<bool>("asks");
        QTest::newRow("both Standard, the hall plays") << ""
                                                       << ""
                                                       << "play" << true;
        QTest::newRow("one sound card by name, the hall plays") << "hw:1"
                                                                << "hw:1"
                                                                << "play" << true;
        // A demo is started with play_demo() instead of play(), and it must count as the hall
        // playing just the same.
        QTest::newRow("both Standard, a demo in the hall") << ""
                                                           << ""
                                                           << "demo" << true;
        QTest::newRow("headphones of their own") << "hw:1"
                                                 << "hw:2"
                                                 << "play" << false;
        // An empty id and a named card count as two outputs, so no question is expected.
        QTest::newRow("hall on Standard, headphones named") << ""
                                                            << "hw:2"
                                                            << "play" << false;
        QTest::newRow("one output, the hall paused") << ""
                                                     << ""
                                                     << "pause" << false;
        QTest::newRow("one output, the hall stopped") << ""
                                                      << ""
                                                      << "stop" << false;
        // With an empty hall column load() is never called, which covers a player that has had no
        // song at all.
        QTest::newRow("one output, nothing loaded in the hall") << ""
                                                                << ""
                                                                << "" << false;
    }
    void asks_only_when_it_would_be_heard_in_the_hall()
    {
        QFETCH(QString, hall_device);
        QFETCH(QString, preview_device);
        QFETCH(QString, hall);
        QFETCH(bool, asks);
        Player hall_player(std::make_unique<SimulatedBackend>());
        PreviewPlayer preview(std::make_unique<SimulatedBackend>());
        // For Standard the device is left unset, so these rows test the output a player has from
        // the start, not one set to an empty id.
        if (!hall_device.isEmpty())
            hall_player.set_audio_device(hall_device);
        if (!preview_device.isEmpty())
            preview.set_audio_device(preview_device);
        PreviewBar bar;
        // The bar needs both players before start(): one to play the preview, the other to see
        // whether the hall is playing and on which output.
        bar.set_preview_player(&preview);
        bar.set_hall_player(&hall_player);
        if (!hall.isEmpty()) {
            hall_player.load(QStringLiteral("/music/hall.mp3"), 180);
            if (hall == "demo")
                hall_player.play_demo();
            else
                hall_player.play();
            // Pause and stop are reached from a playing hall, so a song is loaded in these rows
            // and only the state differs from the row that asks.
            if (hall == "pause")
                hall_player.pause();
            else if (hall == "stop")
                hall_player.stop();
        }

        // start() returns true both when the preview begins at once and when it only puts the
        // question, so the return value cannot tell the two apart; the next checks do.
        QVERIFY(bar.start(a_song()));
        QCOMPARE(bar.hall_question() != nullptr, asks);
        // Asked or not, the preview has not played before the answer.
        QCOMPARE(bar.song().id.isEmpty(), asks);
        // The bar stays hidden while the question is open and shows only once a preview has begun.
        QCOMPARE(bar.isHidden(), asks);
        if (asks)
            QCOMPARE(bar.hall_question()->windowTitle(), QStringLiteral("Preview høres i salen"));
    }

    // The answer decides: "Afspil alligevel" plays the preview, "Annuller" (the default, so
    // an Enter by habit keeps the hall clean) plays nothing.
    void the_answer_decides_data()
    {
        QTest::addColumn<bool>("play_anyway");
        QTest::newRow("Afspil alligevel") << true;
        QTest::newRow("Annuller") << false;
    }
    // Neither player is given a device, so both are on Standard and the playing hall brings up the
    // question in each row.
    void the_answer_decides()
    {
        QFETCH(bool, play_anyway);
        Player hall_player(std::make_unique<SimulatedBackend>());
        PreviewPlayer preview(std::make_unique<SimulatedBackend>());
        PreviewBar bar;
        bar.set_preview_player(&preview);
        bar.set_hall_player(&hall_player);
        hall_player.load(QStringLiteral("/music/hall.mp3"), 180);
        hall_player.play();
        bar.start(a_song());
        // QPointer turns null when the box is deleted, which is how the test later sees that the
        // answer closed it.
        QPointer<QMessageBox> box = bar.hall_question();
        QVERIFY(box);
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("Annuller"));
        // The button is found by its object name, and its text is checked separately, so a failure
        // shows which of the two changed.
        auto *play = box->findChild<QPushButton *>(QStringLiteral("preview_hall_play"));
        QCOMPARE(play->text(), QStringLiteral("Afspil alligevel"));
        (play_anyway ? play : box->defaultButton())->click();
        // Waits with the event loop running, since the box need not be deleted within click()
        // itself.
        QTRY_VERIFY(!box);
        // After Annuller the bar must hold no song at all, and an empty title compares equal to
        // QString().
        QCOMPARE(bar.song().title, play_anyway ? QStringLiteral("Tequila") : QString());
        QCOMPARE(bar.isHidden(), !play_anyway);
    }

    // In the window: the library's preview knows the hall's player and asks while it plays.
    void the_windows_preview_asks_while_the_hall_plays()
    {
        // Declared before the window, so the directory is removed only after the window that keeps
        // its database there has been destroyed.
        QTemporaryDir dir;
        const SettingsValues settings = load_settings_without_password();
        MainWindow window(settings, MainWindowParts::create(
                                        settings, dir.filePath(QStringLiteral("local.db")), true));
        // First with an idle hall: without this half, a window that asked every time would pass
        // too.
        window.library_panel()->start_preview(a_song());
        QVERIFY(!window.library_panel()->preview_bar()->hall_question());
        // Ends the first preview, so that the second start meets an empty bar and only the hall's
        // state has changed.
        window.library_panel()->preview_bar()->stop();
        window.player()->load(QStringLiteral("/music/hall.mp3"), 180);
        window.player()->play();
        window.library_panel()->start_preview(a_song());
        QVERIFY(window.library_panel()->preview_bar()->hall_question());
    }

    // "🎧  Lyt" in "Tempo og klip" is the preview bar's preview: while the hall plays on the
    // same output it asks first; it shows in the bar with its ■; and it ends with the dialog.
    void tempo_dialog_listens_as_the_bar_does_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("saved");
        QTest::newRow("Afspil alligevel, then Annuller") << "Afspil alligevel" << false;
        QTest::newRow("Afspil alligevel, then Gem") << "Afspil alligevel" << true;
        QTest::newRow("Annuller the question") << "Annuller" << false;
    }

    // The looks at the open dialog work as a small state machine: click once, wait while the
    // question is open, note what the bar shows, then close the dialog.
    void tempo_dialog_listens_as_the_bar_does()
    {
        QFETCH(QString, answer);
        QFETCH(bool, saved);
        fixtures::TestWindow window;
        QVERIFY(window.wait_until_ready());
        window.player()->load(QStringLiteral("/music/hall.mp3"), 180);
        window.player()->play();
        PreviewBar *bar = window.library_panel()->preview_bar();
        SimulatedBackend *headphones = window.preview_backend();

        fixtures::ModalAnswerer modal;
        modal.boxes(answer);
        bool clicked = false;
        bool shown_in_bar = false;
        // The callback runs again and again while the dialog is open, so the clicked flag keeps it
        // from starting a second preview.
        modal.every_look<TempoDialog>([&](TempoDialog *dialog) {
            if (!clicked) {
                clicked = true;
                dialog->findChild<QPushButton *>(QStringLiteral("tempo_preview"))->click();
                return;
            }
            // The question is still unanswered; closing the dialog now would skip the answer this
            // row is about.
            if (bar->hall_question())
                return;
            // Noted before the dialog closes, because closing ends the preview. isVisibleTo(bar)
            // asks about the stop button relative to the bar, whatever the windows around it do.
            shown_in_bar = !bar->isHidden() && bar->stop_button()->isVisibleTo(bar) &&
                           headphones->state() == SimulatedBackend::State::Running;
            if (saved)
                dialog->accept();
            else
                dialog->reject();
        });
        // The checks below follow without any wait, so they count on the dialog having been opened
        // and closed before the emit returns.
        emit window.library_panel()->tempo_requested(a_song());
        QVERIFY(clicked);
        // Exactly one box: a second question for the same click would fail here.
        QCOMPARE(modal.seen.size(), 1);
        QCOMPARE(modal.seen.at(0).name, QStringLiteral("preview_hall_box"));
        // Only the two rows that answer "Afspil alligevel" may have had the preview running; after
        // "Annuller" the bar stayed hidden.
        QCOMPARE(shown_in_bar, answer == QLatin1String("Afspil alligevel"));
        // Closed, saved or not: the headphones are silent and the bar is gone.
        QVERIFY(bar->isHidden());
        QVERIFY(headphones->state() != SimulatedBackend::State::Running);
    }

    // The settings' output section says so while both outputs are one.
    void settings_note_the_shared_output_data()
    {
        QTest::addColumn<QString>("hall_device");
        QTest::addColumn<QString>("preview_device");
        QTest::addColumn<bool>("noted");
        QTest::newRow("both Standard") << ""
                                       << "" << true;
        QTest::newRow("the same card by name") << "hw:1"
                                               << "hw:1" << true;
        QTest::newRow("two cards") << "hw:1"
                                   << "hw:2" << false;
        // The same rule as for the question: Standard and a named card are not treated as one
        // output.
        QTest::newRow("Standard and a card") << ""
                                             << "hw:2" << false;
    }
    void settings_note_the_shared_output()
    {
        QFETCH(QString, hall_device);
        QFETCH(QString, preview_device);
        QFETCH(bool, noted);
        SettingsDialog dialog(DEVICES);
        auto *note = dialog.findChild<QLabel *>(QStringLiteral("devices_same_note"));
        QVERIFY(note);
        QCOMPARE(note->text(), QStringLiteral("Samme udgang til sal og preview: et preview høres "
                                              "i salen, mens musikken spiller."));
        // findData turns the id into the position in the box, so the test does not depend on the
        // order of the entries.
        dialog.main_device_box()->setCurrentIndex(dialog.main_device_box()->findData(hall_device));
        dialog.preview_device_box()->setCurrentIndex(
            dialog.preview_device_box()->findData(preview_device));
        // The dialog is never shown, so isVisible() would be false in every row; isHidden() tells
        // whether the note itself was hidden.
        QCOMPARE(!note->isHidden(), noted);
    }
};

// Makes the main() that runs the slots. The .moc include below is needed because a Q_OBJECT class
// is declared in this .cpp.
QTEST_MAIN(TestPreviewInHall)
#include "test_preview_in_hall.moc"
