#include "core/credential_store.h"
#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/playlist_model.h"
#include "local/db/local_db.h"
#include "local/song_dances_ops.h"
#include "player/player.h"
#include "support/library_db.h"
#include "support/ui/main_window_fixture.h"
#include "ui/library_panel.h"
#include "ui/main_window.h"
#include "ui/progress_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QtTest>

// The window's transport, now-playing display and volume slider on the simulated backend, as
// a user clicks them.

using fixtures::TestWindow;

namespace {

QSettings settings_file()
{
    return QSettings(QString::fromLatin1(SETTINGS_ORGANISATION),
                     QString::fromLatin1(SETTINGS_APPLICATION));
}

QList<SongRecord> stored_songs(int count)
{
    static int batch = 0;
    ++batch;
    QList<SongRecord> songs = fixtures::make_library(count);
    for (SongRecord &song : songs)
        song.local_path = QStringLiteral("/batch%1").arg(batch) + song.local_path;
    fixtures::store_library(DB_PATH(), songs);
    return songs;
}

PlaylistModel *model_of(MainWindow &window)
{
    return window.findChild<PlaylistModel *>();
}

}  // namespace

class TestMainWindowEvent : public QObject {
    Q_OBJECT
private slots:
    void init() { settings_file().remove(QStringLiteral("session")); }

    // ▶, ■ and the demo button, clicked in turn: what the buttons show and what the player
    // was told.
    void transport_buttons_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("play_texts");
        QTest::addColumn<QList<bool>>("demo_checked");
        QTest::addColumn<QStringList>("states");
        QTest::newRow("play, pause, play, stop")
            << QStringList{"play", "play", "play", "stop"} << QStringList{"⏸", "▶", "⏸", "▶"}
            << QList<bool>{false, false, false, false}
            << QStringList{"playing", "paused", "playing", "stopped"};
        QTest::newRow("demo, then ▶ ends it")
            << QStringList{"demo", "play"} << QStringList{"⏸", "▶"} << QList<bool>{true, false}
            << QStringList{"playing", "stopped"};
        QTest::newRow("demo, then the demo button ends it")
            << QStringList{"demo", "demo"} << QStringList{"⏸", "▶"} << QList<bool>{true, false}
            << QStringList{"playing", "stopped"};
        QTest::newRow("demo, then ■")
            << QStringList{"demo", "stop"} << QStringList{"⏸", "▶"} << QList<bool>{true, false}
            << QStringList{"playing", "stopped"};
    }

    void transport_buttons()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, play_texts);
        QFETCH(QList<bool>, demo_checked);
        QFETCH(QStringList, states);
        TestWindow window(load_settings_without_password());
        model_of(window)->replace_entries(stored_songs(2), {});
        model_of(window)->select_entry(0);
        QSignalSpy state(window.player(), &Player::state_changed);
        for (int i = 0; i < clicks.size(); ++i) {
            QPushButton *button = clicks.at(i) == "play"   ? window.play_button()
                                  : clicks.at(i) == "stop" ? window.stop_button()
                                                           : window.demo_button();
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(window.play_button()->text(), play_texts.at(i));
            QCOMPARE(window.demo_button()->isChecked(), demo_checked.at(i));
            QCOMPARE(state.constLast().at(0).toString(), states.at(i));
        }
    }

    // A picked entry fills the now-playing display; the player's time reaches the labels.
    void now_playing_and_time()
    {
        TestWindow window(load_settings_without_password());
        QList<SongRecord> songs = stored_songs(1);
        songs[0].title = QStringLiteral("Tequila");
        songs[0].artist = QStringLiteral("The Champs");
        songs[0].bpm = 126;
        songs[0].duration_sec = 130;
        songs[0].dances = QStringList{"Tush Push"};
        model_of(window)->replace_entries(songs, {});
        model_of(window)->select_entry(0);
        QCOMPARE(window.track_title()->text(), QStringLiteral("Tequila"));
        QCOMPARE(window.track_meta()->text(), QStringLiteral("The Champs  ·  126 BPM  ·  2:10"));
        QCOMPARE(window.track_dances()->text(), QStringLiteral("[Tush Push]"));
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Indlæst: Tequila"));
        QCOMPARE(window.progress_bar()->demo_fraction(), 10.0 / 130);
        QCOMPARE(window.progress_bar()->demo_fade_fraction(), 15.0 / 130);
        emit window.player()->time_changed(65, 130);
        QCOMPARE(window.time_elapsed()->text(), QStringLiteral("1:05"));
        QCOMPARE(window.time_total()->text(), QStringLiteral("2:10"));
        emit window.player()->position_changed(0.5);
        QCOMPARE(window.progress_bar()->fraction(), 0.5);
    }

    // Every step of the slider saves the volume, and only the volume: a password the window
    // has not read yet stays in the credential store.
    void volume_slider_saves_only_the_volume()
    {
        QVERIFY(credential_store::write_password(QStringLiteral("anna"), QStringLiteral("pw1")).ok);
        SettingsValues settings = load_settings_without_password();
        settings.username = QStringLiteral("anna");
        settings.password = QStringLiteral("pw1");
        save_settings(settings);
        QVERIFY(credential_store::finish_pending());
        // As at a start where the store could not be reached (yet): no password in hand.
        settings.password.clear();
        settings_file().setValue(QStringLiteral("online/server_url"),
                                 QStringLiteral("http://kept.example"));

        TestWindow window(settings);
        for (int volume : {70, 55, 40}) {
            window.volume_slider()->setValue(volume);
            QCOMPARE(window.volume_label()->text(), QString::number(volume));
            QCOMPARE(settings_file().value(QStringLiteral("playback/volume")).toInt(), volume);
        }
        QVERIFY(credential_store::finish_pending());
        QCOMPARE(credential_store::read_password(QStringLiteral("anna")).value,
                 QStringLiteral("pw1"));
        QCOMPARE(settings_file().value(QStringLiteral("online/server_url")).toString(),
                 QStringLiteral("http://kept.example"));
        // The next start shows the last value.
        TestWindow again(load_settings_without_password());
        QCOMPARE(again.volume_slider()->value(), 40);
    }

    // What the library learns about a song shows at once where the song is: a measured BPM
    // in the now-playing display and the dance list's row, a dance tagged on a song already
    // in the list in its row; and a dropped song gets its availability dot without a restart.
    void library_results_reach_the_list_and_the_display()
    {
        QList<SongRecord> songs = fixtures::make_library(3);
        for (SongRecord &song : songs) {
            song.local_path = QStringLiteral("/results") + song.local_path;
            song.bpm = 0;
            song.dances.clear();
            song.dance_levels.clear();
            song.dance_choreographers.clear();
        }
        fixtures::store_library(DB_PATH(), songs);
        TestWindow window(load_settings_without_password());
        QTRY_VERIFY_WITH_TIMEOUT(window.library_panel()->song_count() >= 3, 10000);
        PlaylistModel *model = model_of(window);
        model->replace_entries({songs.at(0), songs.at(1)}, {});
        model->select_entry(0);
        QVERIFY(window.track_meta()->text().contains(QStringLiteral("  ·  ? BPM  ·  ")));

        window.library_panel()->show_measured_bpm(songs.at(0).id, 127.6);
        QVERIFY2(window.track_meta()->text().contains(QStringLiteral("  ·  128 BPM  ·  ")),
                 qPrintable(window.track_meta()->text()));
        QCOMPARE(model->get_song(0)->bpm, 128);

        save_song_dances(songs.at(1).id, {EditedDance{QStringLiteral("Tush Push"), {}, {}}}, {},
                         DB_PATH());
        window._reload_library();
        QTRY_COMPARE_WITH_TIMEOUT(model->get_song(1)->dances, QStringList{"Tush Push"}, 10000);
        QVERIFY(model->data(model->index(1), Qt::DisplayRole).toString().contains("Tush Push"));

        // Dropped: no dot yet; a moment later the check has given it one.
        SongRecord dropped = songs.at(2);
        dropped.availability.clear();
        model->drop_song(dropped);
        QTRY_VERIFY_WITH_TIMEOUT(!model->get_song(2)->availability.isEmpty(), 10000);
    }

    // A library song dropped on the list is named in the status bar.
    void dropped_song_is_named()
    {
        TestWindow window(load_settings_without_password());
        SongRecord song = stored_songs(1).at(0);
        song.title = QStringLiteral("Dropped");
        model_of(window)->drop_song(song);
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Tilføjet: Dropped"));
    }
};

QTEST_MAIN(TestMainWindowEvent)
#include "test_main_window_event.moc"
