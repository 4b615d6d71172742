// The window's side of the online session: the menu commands, the connection label and the
// status bar, against the stand-in service.
#include "core/settings_store.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "local/db/local_db.h"
#include "online/online_session.h"
#include "support/stand_in_service.h"
#include "support/ui/main_window_fixture.h"
#include "ui/main_window.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using fixtures::TestWindow;

namespace {

}  // namespace

// Each test builds its own window and reaches the session through it, either by its menu actions
// or by emitting the session's signal directly.
class TestMainWindowOnline : public QObject {
    Q_OBJECT

private slots:
    // Runs once, ahead of both tests, so the database is prepared before any window opens.
    void initTestCase() { init_db(); }

    void going_online_and_offline_from_the_menu()
    {
        // Declared before the window and so destroyed after it: the service is there for as long
        // as the window may talk to it.
        StandInService service;
        service.add_account(QStringLiteral("anna"), QStringLiteral("secret"));
        SettingsValues settings;
        settings.server_url = service.url();
        settings.username = QStringLiteral("anna");
        settings.password = QStringLiteral("secret");
        TestWindow window(settings);
        QCOMPARE(window.connection_label()->text(), QStringLiteral("● OFFLINE"));
        QVERIFY(window.online_action()->isEnabled());
        QVERIFY(window.sync_action()->isEnabled());
        QCOMPARE(window.online_action()->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));

        // Logging in involves the network, so the label is awaited; once it reads ONLINE, the
        // colour and menu text must already have changed with it.
        window.online_action()->trigger();
        QTRY_COMPARE(window.connection_label()->text(), QStringLiteral("● ONLINE  (anna)"));
        QCOMPARE(window.connection_label()->styleSheet(), QStringLiteral("color: #2ecc71;"));
        QCOMPARE(window.online_action()->text(), QStringLiteral("● Gå offline"));
        QTRY_VERIFY(
            window.statusBar()->currentMessage().startsWith(QStringLiteral("✓ Synkroniseret — ")));

        // The same action now does the opposite. Going offline needs no answer from the service,
        // so the checks follow without waiting.
        window.online_action()->trigger();
        QCOMPARE(window.connection_label()->text(), QStringLiteral("● OFFLINE"));
        QCOMPARE(window.connection_label()->styleSheet(), QStringLiteral("color: #5a6070;"));
        QCOMPARE(window.online_action()->text(), QStringLiteral("● Gå online"));
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Offline — arbejder lokalt"));

        // Without a session the command stays usable but only tells the user to log in.
        window.sync_action()->trigger();
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("Log ind for at synkronisere"));
    }

    // Follows one song from its local id "local-7" to the server's "srv-7" and watches the timer
    // that starts a push.
    void new_song_ids_reach_the_dance_list()
    {
        SettingsValues settings;
        TestWindow window(settings);
        SongRecord song;
        song.id = QStringLiteral("local-7");
        song.title = QStringLiteral("Seven");
        auto *model = window.findChild<PlaylistModel *>();
        QVERIFY(model);
        model->append_song(song);
        // The user's change goes to the server once the list has been quiet.
        QSignalSpy saved(window.playlist_store(), &PlaylistStore::autosave_finished);
        // Saves at once instead of waiting for the list to fall quiet.
        window.playlist_store()->flush();
        QTRY_VERIFY(!saved.isEmpty());
        QTimer *debounce = window.online_session()->debounce_timer();
        QVERIFY(debounce->isActive());
        // Stopped by hand, so that if it is active at the end, only the save after the new ids can
        // have started it.
        debounce->stop();

        emit window.online_session()->songs_rekeyed(
            {{QStringLiteral("local-7"), QStringLiteral("srv-7")}});
        QCOMPARE(model->get_songs().at(0).id, QStringLiteral("srv-7"));
        // Saving the new ids is no change of the user's: it starts no further push.
        window.playlist_store()->flush();
        // The second save proves that the new ids were written; only after it does the idle timer
        // mean anything.
        QTRY_COMPARE(saved.size(), 2);
        QVERIFY(!debounce->isActive());
    }
};

// Widgets need the application object that this main() creates.
QTEST_MAIN(TestMainWindowOnline)
#include "test_main_window_online.moc"
