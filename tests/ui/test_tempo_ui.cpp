/*
 * Two test cases drive the tempo widgets by clicks and value changes, then read the outcome back
 * through getters, the model and the backend. The first runs a whole window: a library is stored
 * before the window is built, an event is started, and a changed factor is kept in the playlist
 * entry. The second runs the dialog alone, with lambdas supplying the playing position and
 * receiving the preview. Widgets are found by object name, so those names are part of what the
 * tests rely on.
 */
#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/playlist_model.h"
#include "local/db/local_db.h"
#include "player/simulated_backend.h"
#include "support/library_db.h"
#include "support/ui/main_window_fixture.h"
#include "ui/dialogs/tempo_dialog.h"
#include "ui/tempo_control.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QtTest>

// The live tempo control in the transport row and the "Tempo og klip" dialog, clicked as an
// instructor would on the simulated backend.

using fixtures::TestWindow;

class TestTempoUi : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Runs before each test, so session settings left by an earlier run can't reach the next
        // window.
        QSettings(QString::fromLatin1(SETTINGS_ORGANISATION),
                  QString::fromLatin1(SETTINGS_APPLICATION))
            .remove(QStringLiteral("session"));
    }

    void live_control_changes_the_tempo_and_keeps_it_for_the_entry()
    {
        QList<SongRecord> songs = fixtures::make_library(1);
        fixtures::store_library(DB_PATH(), songs);
        SongRecord walk = songs.first();
        walk.entry_tempo = 0.85;
        TestWindow window;
        QVERIFY(window.wait_until_ready());
        // The same song is loaded twice, but only the first entry has a tempo of its own: 0.85,
        // shown as 85 % while it plays.
        window.model()->load_songs({walk, songs.first()});
        window.model()->start_event();
        window.event_controller()->_toggle_play();

        TempoControl *control = window.tempo_control();
        QCOMPARE(control->factor_text(), QStringLiteral("85 %"));
        auto *faster = control->findChild<QPushButton *>(QStringLiteral("tempo_faster"));
        auto *keep = control->findChild<QPushButton *>(QStringLiteral("tempo_keep"));
        auto *reset = control->findChild<QPushButton *>(QStringLiteral("tempo_reset"));
        QVERIFY(!keep->isEnabled());
        // Each click adds one percentage point, so two take 85 % to 87 % and the backend's rate to
        // 0.87.
        faster->click();
        faster->click();
        QCOMPARE(control->factor_text(), QStringLiteral("87 %"));
        QCOMPARE(window.main_backend()->rate(), 0.87);
        QVERIFY(keep->isEnabled() && reset->isEnabled());
        keep->click();
        QCOMPARE(window.model()->get_songs()[0].entry_tempo, 0.87);
        QVERIFY(window.model()
                    ->data(window.model()->index(0), Qt::DisplayRole)
                    .toString()
                    .contains(QStringLiteral("⏱ 87 %")));
        // Kept: nothing left to reset or keep.
        QVERIFY(!keep->isEnabled() && !reset->isEnabled());
    }

    void dialog_edits_every_value_and_takes_the_playing_position()
    {
        SongRecord song;
        song.id = QStringLiteral("s1");
        song.title = QStringLiteral("Copperline");
        song.bpm = 120;
        song.duration_sec = 200;
        song.adjustments = SongAdjustments{0.9, 5000, 0, 0, 0, 0.0};
        TempoDialog dialog(song, true);
        std::optional<qint64> playing;
        // The capture is by reference, so a value given to playing later is what the dialog gets
        // on its next click.
        dialog.set_playing_position([&] { return playing; });
        std::optional<PlayAdjustments> previewed;
        dialog.set_preview([&](const PlayAdjustments &a) { previewed = a; });

        QCOMPARE(dialog.adjustments(), song.adjustments);
        QCOMPARE(dialog.entry_tempo(), 0.0);
        dialog.findChild<QSpinBox *>(QStringLiteral("tempo_entry"))->setValue(85);
        dialog.findChild<QDoubleSpinBox *>(QStringLiteral("tempo_fade_out"))->setValue(4);
        dialog.findChild<QDoubleSpinBox *>(QStringLiteral("tempo_gain"))->setValue(-3);
        auto *end_here = dialog.findChild<QPushButton *>(QStringLiteral("tempo_end_here"));
        // Not playing: nothing is taken.
        end_here->click();
        QCOMPARE(dialog.adjustments().end_ms, 0);
        playing = 183'400;
        end_here->click();
        dialog.findChild<QPushButton *>(QStringLiteral("tempo_preview"))->click();

        // The fade-out typed as 4 comes back as 4000, in milliseconds. The entry tempo typed as 85
        // comes back as 0.85 and stays outside the song's adjustments.
        const SongAdjustments expected{0.9, 5000, 183'400, 0, 4000, -3.0};
        QCOMPARE(dialog.adjustments(), expected);
        QCOMPARE(dialog.entry_tempo(), 0.85);
        QVERIFY(previewed);
        QCOMPARE(*previewed, play_adjustments(expected, 0.85));
        QVERIFY(!dialog.findChild<QCheckBox *>(QStringLiteral("tempo_to_end"))->isChecked());
    }
};

QTEST_MAIN(TestTempoUi)
#include "test_tempo_ui.moc"
