#include "event/event_controller.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "local/db/local_db.h"
#include "local/entries_ops.h"
#include "local/lists_ops.h"
#include "player/player.h"
#include "support/audio_fixtures.h"
#include "support/library_db.h"
#include "support/stand_in_service.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// A whole evening on real libVLC (headless output) and a real database: three two-second
// songs in "auto_play" with a delay of one second run to the end of the list by themselves,
// and the bound list's rows and the stand-in service's live view follow every step.

class TestEventE2e : public QObject {
    Q_OBJECT
private slots:
    void auto_play_runs_the_list_to_its_end()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString db = dir.filePath(QStringLiteral("local.db"));
        QList<SongRecord> songs = fixtures::make_library(3);
        for (int i = 0; i < songs.size(); ++i) {
            SongRecord &song = songs[i];
            song.local_path = dir.filePath(QStringLiteral("song%1.mp3").arg(i));
            // The last argument becomes 440, 550 and 660, so the three files differ.
            QVERIFY(fixtures::make_tone(song.local_path, 2, 440 + 110 * i));
            song.title = QStringLiteral("Song %1").arg(i + 1);
            // Has to agree with the length given to make_tone, and the live payload is expected to
            // carry it as "duration".
            song.duration_sec = 2;
        }
        // Comes after the loop so that the stored songs have the same titles, paths and lengths as
        // the ones in memory.
        fixtures::store_library(db, songs);

        const QString list_id = create_playlist(QStringLiteral("Lørdag"), {}, {}, db);
        QList<SavedEntry> entries;
        for (const SongRecord &song : songs)
            entries << SavedEntry{song.id, song.file_id, {}, false, {}, {}};
        write_playlist_entries(list_id, entries, db);
        {
            // The inner block ends this unit before the store is built on the same database. The
            // id set here is the one the live posts are compared with.
            auto unit = get_db(db);
            unit.execute(
                QStringLiteral("UPDATE playlists SET api_project_id = 'live-1' WHERE id = ?"),
                {list_id});
            unit.commit();
        }

        StandInService service;
        const QString token = service.add_account(QStringLiteral("anna"), QStringLiteral("pw"));

        PlaylistModel model;
        PlaylistStore store(&model, db);
        // Model, store and player are declared before the controller that points to them, so the
        // controller is destroyed first.
        Player player;
        QVERIFY(!player.is_simulated());
        EventController controller(&player, &model, &store);
        SettingsValues settings;
        settings.after_song_mode = QStringLiteral("auto_play");
        settings.after_song_delay = 1;
        controller.apply_settings(settings);
        // The lambda reads the service and the token by reference; both are declared earlier and
        // outlive the controller.
        controller.set_credentials_provider([&] {
            return OnlineCredentials{service.url(), token, QStringLiteral("anna")};
        });
        QStringList messages;
        connect(&controller, &EventController::status_message,
                [&](const QString &text, int) { messages << text; });
        QSignalSpy ended(&player, &Player::song_ended);

        model.replace_entries(songs, {});
        store.bind_saved_playlist(list_id, QStringLiteral("Lørdag"));
        QVERIFY(model.start_event());
        controller._toggle_play();

        // Three songs of two seconds and two delays of one second take about eight seconds, so
        // 30000 ms leaves ample room for slow machines.
        QTRY_COMPARE_WITH_TIMEOUT(messages.constLast(), QStringLiteral("Danselisten er afsluttet"),
                                  30000);
        QCOMPARE(ended.size(), 3);
        QCOMPARE(model.get_statuses(), (QStringList{"played", "played", "played"}));
        QVERIFY(messages.contains(QStringLiteral("Auto-play om 1s — Song 2")));
        QVERIFY(messages.contains(QStringLiteral("Auto-play om 1s — Song 3")));
        // The closing message can come before the sync and the pushes are done, so rows and posts
        // are read only after these waits.
        QTRY_VERIFY(controller.status_sync_idle() && controller.live_push_idle());
        store.wait_for_writes();

        {
            auto unit = get_db(db);
            QStringList rows;
            for (const DbRow &row : unit.query(QStringLiteral("SELECT status FROM playlist_songs "
                                                              "WHERE playlist_id = ? ORDER BY "
                                                              "position"),
                                               {list_id}))
                rows << row[0].toString();
            QCOMPARE(rows, (QStringList{"played", "played", "played"}));
        }

        // ▶ posts the first state; then each song's end and each automatic start posts one, in
        // order, so the live view shows every song "playing" while it plays. The finished list
        // repeats the last state, which the server already has.
        QStringList sent;
        // Flattens each post into one string in list order, such as "playing,pending,pending", so
        // that the whole evening compares as a list of steps.
        for (const StandInService::LivePost &post : service.live_posts()) {
            QCOMPARE(post.playlist_id, QStringLiteral("live-1"));
            QStringList row;
            for (const QJsonValue &song : post.payload.value(QStringLiteral("songs")).toArray())
                row << song.toObject().value(QStringLiteral("status")).toString();
            sent << row.join(QLatin1Char(','));
        }
        // Six posts: one for ▶, three for the songs' ends and two for the automatic starts.
        QCOMPARE(sent, (QStringList{"playing,pending,pending", "played,pending,pending",
                                    "played,playing,pending", "played,played,pending",
                                    "played,played,playing", "played,played,played"}));
        for (const StandInService::Received &request : service.received())
            QCOMPARE(request.header("authorization"), "Bearer " + token.toUtf8());

        const QJsonArray last =
            service.live_posts().constLast().payload.value(QStringLiteral("songs")).toArray();
        for (int i = 0; i < 3; ++i) {
            const QJsonObject row = last.at(i).toObject();
            const QString dance =
                songs.at(i).dances.isEmpty() ? QString() : songs.at(i).dances.first();
            // The whole object is compared, so an extra or missing key fails too. Positions count
            // from 1 while i counts from 0, and a song without dances is expected to send an empty
            // string.
            const QJsonObject expected{{"title", songs.at(i).title},
                                       {"artist", songs.at(i).artist},
                                       {"status", "played"},
                                       {"position", i + 1},
                                       {"dance", dance},
                                       {"duration", 2},
                                       {"is_workshop", false}};
            QCOMPARE(row, expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestEventE2e)
#include "test_event_e2e.moc"
