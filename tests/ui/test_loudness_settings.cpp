// Levelling in the settings dialog, and the loudness run's progress where the user sees it:
// the status bar and the folder manager's rows.
#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/loudness_run.h"
#include "event/playlist_model.h"
#include "local/db/local_db.h"
#include "local/loudness_ops.h"
#include "player/player.h"
#include "player/simulated_backend.h"
#include "support/audio_fixtures.h"
#include "support/ui/main_window_fixture.h"
#include "translations/translations.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/library/library_manager_dialog.h"
#include "ui/library/preview_bar.h"
#include "ui/library_panel.h"
#include "ui/themes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>

namespace {

// Opens the dialog with an empty device list and waits, with events running, until the password
// has been loaded. The caller owns the dialog. A timeout gives a warning and not a failed check,
// because QVERIFY returns without a value and cannot be used in a function that returns one.
std::unique_ptr<SettingsDialog> opened()
{
    auto dialog = std::make_unique<SettingsDialog>(AudioDeviceList{});
    if (!QTest::qWaitFor([&] { return dialog->is_password_loaded(); }))
        qWarning("the password never arrived");
    return dialog;
}

}  // namespace

// The progress tests emit the run's signals themselves, so no folder is measured and the numbers
// are known beforehand. The levelling test instead writes measurements to the database and lets
// the run read them. The database is set up once, while the settings go back to their defaults
// before each test and each data row.
class TestLoudnessSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { init_db(DB_PATH()); }
    void init() { save_settings(SettingsValues()); }

    void off_by_default_with_tags_trusted_and_not_written()
    {
        auto dialog = opened();
        // Index 0 is levelling off. The target box is disabled with it, as it can be used only at
        // index 3, the number of one's own.
        QCOMPARE(dialog->loudness_level_box()->currentIndex(), 0);
        QVERIFY(!dialog->loudness_target_box()->isEnabled());
        QVERIFY(dialog->loudness_trust_box()->isChecked());
        QVERIFY(!dialog->loudness_write_box()->isChecked());
    }

    void choice_is_saved_and_shown_again_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("typed");  // into the number box, for "Andet mål"
        QTest::addColumn<bool>("level");
        QTest::addColumn<int>("target");
        // The -30 typed in the first three rows must be ignored, and no row expects it as a
        // target, so it would show at once if it leaked into the settings.
        QTest::newRow("off keeps the target") << 0 << -30 << false << -18;
        QTest::newRow("-18") << 1 << -30 << true << -18;
        QTest::newRow("-14") << 2 << -30 << true << -14;
        QTest::newRow("a number of one's own") << 3 << -23 << true << -23;
        // A typed -14 is saved like the ready-made choice, so the dialog opens again at index 2
        // and not at 3.
        QTest::newRow("a number of one's own that is a usual one") << 3 << -14 << true << -14;
    }
    // Makes a choice in one dialog, reads what was stored, and then opens a second dialog to see
    // the same choice come back.
    void choice_is_saved_and_shown_again()
    {
        QFETCH(int, index);
        QFETCH(int, typed);
        QFETCH(bool, level);
        QFETCH(int, target);
        {
            auto dialog = opened();
            dialog->loudness_level_box()->setCurrentIndex(index);
            QCOMPARE(dialog->loudness_target_box()->isEnabled(), index == 3);
            // setValue() works on a disabled box too, so the number is put in at every index and
            // the saving has to decide whether it counts.
            dialog->loudness_target_box()->setValue(typed);
            // Both ticks are set opposite to their defaults, so a value that was never saved would
            // show.
            dialog->loudness_trust_box()->setChecked(false);
            dialog->loudness_write_box()->setChecked(true);
            dialog->save_button()->click();
        }
        const SettingsValues saved = load_settings_without_password();
        QCOMPARE(saved.loudness_level, level);
        QCOMPARE(saved.loudness_target, target);
        QVERIFY(!saved.loudness_trust_tags);
        QVERIFY(saved.loudness_write_tags);

        auto again = opened();
        // The stored settings hold on or off and a number, not the index, so the index is worked
        // out from them: off gives 0, -18 gives 1, -14 gives 2 and another number, such as -23,
        // gives 3.
        const int shown = !level ? 0 : target == -18 ? 1 : target == -14 ? 2 : 3;
        QCOMPARE(again->loudness_level_box()->currentIndex(), shown);
        QCOMPARE(again->loudness_target_box()->value(), target);
    }

    // A target edited by hand outside the box's range comes back inside it.
    void stored_target_out_of_range_is_brought_in()
    {
        {
            // The inner scope destroys the store before the settings are loaded, and QSettings
            // writes out its pending changes when it is destroyed.
            QSettings store(QString::fromLatin1(SETTINGS_ORGANISATION),
                            QString::fromLatin1(SETTINGS_APPLICATION));
            store.setValue(QStringLiteral("loudness/level"), true);
            // 3 lies above the range, so it comes back as the upper end, -5, and not as the
            // default -18.
            store.setValue(QStringLiteral("loudness/target"), 3);
        }
        QCOMPARE(load_settings_without_password().loudness_target, -5);
    }

    void progress_in_the_status_bar_and_the_folder_manager()
    {
        fixtures::TestWindow window;
        QVERIFY(window.wait_until_ready());
        LoudnessRun *run = window.loudness_run();
        QVERIFY(run);
        emit run->progress_changed(120, 4000);
        // Read straight after the signal, with no events run in between, so another message cannot
        // have taken its place.
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Lydstyrke: 120/4000"));

        QTemporaryDir dir;
        // The folder has to be in the database before the dialog is made, so that there is a row
        // to look at.
        add_library(dir.path(), DB_PATH());
        LibraryManagerDialog dialog(DB_PATH());
        dialog.set_loudness_run(run);
        QVERIFY(!dialog.rows().empty());
        const LibraryManagerDialog::FolderRow &row = dialog.rows().front();
        // The label stays hidden until progress comes for this row's own id.
        QVERIFY(row.loudness_label->isHidden());
        emit run->folder_progress_changed(row.id, 3, 10);
        QCOMPARE(row.loudness_label->text(), QStringLiteral("Lydstyrke: 3/10"));
        QVERIFY(!row.loudness_label->isHidden());
        // The database is shared by all the tests in the class, and the temporary directory goes
        // away with this one, so its folder is taken out again.
        remove_library(row.id, dir.path(), DB_PATH());
    }

    // With levelling on, the hall and the headphones play a measured song at the target, its
    // own gain added; the title says by how much on hover.
    void hall_and_headphones_play_levelled()
    {
        SettingsValues settings;
        settings.loudness_level = true;
        settings.loudness_target = -18;
        // Stored as well as handed to the window, so both sources say the same.
        save_settings(settings);
        fixtures::TestWindow window(settings);
        QVERIFY(window.wait_until_ready());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("loud.mp3"));
        // The file is made before the database rows, because the measurement is stored with a
        // stamp of the file at this path.
        QVERIFY(fixtures::make_tone(path, 2));
        // Builds the song in one go and gives back its id: the song first, because the file, the
        // measurement and the gain all refer to it.
        const QString id = get_db(DB_PATH(), [&](DbConnection &c) {
            const QString song = find_or_create_song(c, QStringLiteral("Loud"), QStringLiteral("A"),
                                                     QString(), 0, 2, QString(), QString());
            upsert_file(c, song, path, QStringLiteral("mp3"), QString(), QStringLiteral("{}"));
            // Measured at -10 with a target of -18, the song needs -18 - (-10) = -8 dB. The second
            // number is the peak, which sets no limit when the song is turned down.
            save_song_loudness(c, song, LoudnessMeasure{-10.0, 0.5},
                               QString::fromLatin1(LOUDNESS_MEASURED), loudness_file_stamp(path));
            c.execute(QStringLiteral("INSERT OR REPLACE INTO song_adjustments (song_id, gain_db) "
                                     "VALUES (?, 1.5)"),
                      {song});
            return song;
        });
        // The start's own read may still be under way; this one sees the song.
        window.loudness_run()->load_levels();
        // The levels are read in the background, so the test waits for the song to turn up.
        // Loading it sooner could give it no levelling.
        QTRY_VERIFY_WITH_TIMEOUT(window.loudness_run()->song_loudness(id).has_value(), 10000);

        SongRecord song;
        song.id = id;
        song.title = QStringLiteral("Loud");
        song.local_path = path;
        song.duration_sec = 2;
        // The same gain as in the row written above, so the playlist's record and the database
        // agree.
        song.adjustments.gain_db = 1.5;
        window.model()->append_song(song);
        window.event_controller()->_load_song_by_idx(0);
        // Levelling and own gain are added together: -8.0 + 1.5 = -6.5 dB. The tooltip names the
        // levelling alone, -8.0.
        QCOMPARE(window.player()->adjustments().gain_db, -8.0 + 1.5);
        QCOMPARE(window.track_title()->toolTip(), QStringLiteral("Udlignet −8.0 dB"));

        // The headphones hear it as the hall does: its own gain and the levelling.
        window.library_panel()->start_preview(song);
        QCOMPARE(window.preview_backend()->gain_db(), -8.0 + 1.5);
        window.library_panel()->preview_bar()->stop();

        // A quiet song whose peak allows less than the target asks: the hover says what is
        // applied and what held it back.
        const QString quiet_path = dir.filePath(QStringLiteral("quiet.mp3"));
        QVERIFY(fixtures::make_tone(quiet_path, 2));
        const QString quiet_id = get_db(DB_PATH(), [&](DbConnection &c) {
            const QString quiet =
                find_or_create_song(c, QStringLiteral("Quiet"), QStringLiteral("A"), QString(), 0,
                                    2, QString(), QString());
            upsert_file(c, quiet, quiet_path, QStringLiteral("mp3"), QString(),
                        QStringLiteral("{}"));
            // The target asks for -18 - (-32) = +14 dB. A peak of 0.35 reaches full scale after 20
            // * log10(1 / 0.35), about 9.1 dB, so the gain stops there and the tooltip gives both
            // numbers.
            save_song_loudness(c, quiet, LoudnessMeasure{-32.0, 0.35},
                               QString::fromLatin1(LOUDNESS_MEASURED),
                               loudness_file_stamp(quiet_path));
            return quiet;
        });
        window.loudness_run()->load_levels();
        QTRY_VERIFY_WITH_TIMEOUT(window.loudness_run()->song_loudness(quiet_id).has_value(), 10000);
        // A copy of the loud song with its own id, title and path. Its gain is set back to 0, so
        // the levelling is all that is applied.
        SongRecord quiet = song;
        quiet.id = quiet_id;
        quiet.title = QStringLiteral("Quiet");
        quiet.local_path = quiet_path;
        quiet.adjustments.gain_db = 0.0;
        window.model()->append_song(quiet);
        window.event_controller()->_load_song_by_idx(1);
        QCOMPARE(
            window.track_title()->toolTip(),
            QStringLiteral("Udlignet +9.1 dB (toppen tillader ikke de +14.0 dB, målet kræver)"));

        // Levelling off: the song plays with its own gain only.
        settings.loudness_level = false;
        window.apply_settings(settings);
        // Loads the first song once more, so that its gain is worked out under the new setting:
        // the -8 is gone, the 1.5 remains and the tooltip is empty.
        window.event_controller()->_load_song_by_idx(0);
        QCOMPARE(window.player()->adjustments().gain_db, 1.5);
        QCOMPARE(window.track_title()->toolTip(), QString());
    }

    // Not a check: with QUAVERA_SCREENSHOT_DIR set, the loudness settings, the status bar and a
    // folder manager row with progress, in both themes.
    void screenshots()
    {
        const QString out = qEnvironmentVariable("QUAVERA_SCREENSHOT_DIR");
        if (out.isEmpty())
            QSKIP("QUAVERA_SCREENSHOT_DIR not set");
        QTemporaryDir dir;
        add_library(dir.path(), DB_PATH());
        for (const bool dark : {true, false}) {
            apply_theme(qApp, dark);
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            {
                SettingsValues values;
                // The theme is both applied to the application and saved, so that the two agree.
                values.dark_theme = dark;
                values.loudness_level = true;
                // Neither of the usual targets, so the dialog shows the choice of one's own number
                // with its box enabled.
                values.loudness_target = -20;
                save_settings(values);
                auto dialog = opened();
                dialog->show();
                dialog->tabs()->setCurrentIndex(1);
                dialog->resize(dialog->sizeHint());
                // The cast gives null if the tab's page is not a scroll area, and the scrolling is
                // then left out.
                auto *area = qobject_cast<QScrollArea *>(dialog->tabs()->currentWidget());
                if (area)
                    area->ensureWidgetVisible(
                        dialog->findChild<QGroupBox *>(QStringLiteral("loudness_group")));
                QTest::qWait(100);
                QVERIFY(dialog->grab().save(
                    out + QStringLiteral("/settings_loudness_%1.png").arg(theme)));
            }
            fixtures::TestWindow window;
            QVERIFY(window.wait_until_ready());
            window.resize(1366, 768);
            window.show();
            LoudnessRun *run = window.loudness_run();
            QTest::qWait(1500);  // the library's count comes first
            emit run->progress_changed(120, 4000);
            QTest::qWait(200);
            QVERIFY(window.grab().save(out + QStringLiteral("/status_bar_%1.png").arg(theme)));
            // Declared after the window that is its parent, so it is destroyed first.
            LibraryManagerDialog dialog(DB_PATH(), &window);
            dialog.set_loudness_run(run);
            // The run must already be attached, or the dialog would miss this signal and the row
            // would be pictured without progress.
            emit run->folder_progress_changed(dialog.rows().front().id, 37, 512);
            dialog.show();
            QTest::qWait(200);
            QVERIFY(dialog.grab().save(out + QStringLiteral("/folder_manager_%1.png").arg(theme)));
        }
    }
};

QTEST_MAIN(TestLoudnessSettings)
#include "test_loudness_settings.moc"
