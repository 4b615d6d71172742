// The window keeps the screen on and the machine awake while an evening runs, against
// stand-ins for the screen saver and logind on the test's own bus: taken once for an evening
// of several songs, given back when the list ends, at ■ and when the program quits.
#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/playlist_model.h"
#include "event/sleep_inhibitor.h"
#include "player/player.h"
#include "player/simulated_backend.h"
#include "support/library_db.h"
#include "support/stand_in_desktop.h"
#include "support/ui/main_window_fixture.h"
#include "ui/main_window.h"

#include <QDBusConnection>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The window on a hall player whose songs the test ends, with the given inhibitor.
struct Evening {
    QTemporaryDir dir;
    SimulatedBackend *backend = nullptr;
    std::unique_ptr<fixtures::TestWindow> window;

    explicit Evening(SleepInhibitor *inhibitor)
    {
        const QString db = dir.filePath(QStringLiteral("local.db"));
        QList<SongRecord> songs = fixtures::make_library(3);
        fixtures::store_library(db, songs);
        window = std::make_unique<fixtures::TestWindow>(
            fixtures::WindowSetup{load_settings_without_password(), db, inhibitor});
        backend = window->main_backend();
        // The start-up restore has run before the test fills the list.
        window->wait_until_ready();
        model()->replace_entries(songs, {});
    }
    PlaylistModel *model() const { return window->model(); }
    void play() const { QTest::mouseClick(window->play_button(), Qt::LeftButton); }
    void end_song() const
    {
        backend->simulate_event(BackendEvent::MediaEnded);
        QCoreApplication::sendPostedEvents();
    }
};

}  // namespace

class TestEventAwake : public QObject {
    Q_OBJECT

    fixtures::StandInDesktop _desktop;

    SleepInhibitor *_inhibitor()
    {
        return new SleepInhibitor(_desktop.client(QStringLiteral("session")),
                                  _desktop.client(QStringLiteral("system")));
    }
    bool _held() const
    {
        return _desktop.screen_saver->held.size() == 1 && _desktop.login->open_locks() == 1;
    }
    bool _free() const
    {
        return _desktop.screen_saver->held.isEmpty() && _desktop.login->open_locks() == 0;
    }

private slots:
    void initTestCase() { QVERIFY(_desktop.start()); }

    void init() { QVERIFY(_desktop.publish()); }
    void cleanup() { _desktop.withdraw(); }

    // Two songs of three played through, then the evening ends one way or another.
    void held_for_the_evening_and_given_back_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("the list finishes") << "finish";
        QTest::newRow("■ stops the event") << "stop";
        QTest::newRow("the program quits") << "quit";
    }
    void held_for_the_evening_and_given_back()
    {
        QFETCH(QString, end);
        Evening evening(_inhibitor());
        QVERIFY(evening.model()->start_event());
        QVERIFY(_free());
        evening.play();
        QTRY_VERIFY(_held());
        for (int song = 0; song < 2; ++song) {
            evening.end_song();
            // Between the songs the evening goes on: nothing is given back.
            QVERIFY(evening.window->sleep_inhibitor()->active());
            evening.play();
        }
        QTRY_VERIFY(_held());
        QCOMPARE(_desktop.screen_saver->inhibits, 1);
        QCOMPARE(_desktop.login->inhibits, 1);

        if (end == "finish")
            evening.end_song();
        else if (end == "stop")
            QTest::mouseClick(evening.window->stop_button(), Qt::LeftButton);
        else
            evening.window.reset();
        QTRY_VERIFY(_free());
        if (evening.window)
            QVERIFY(!evening.window->sleep_inhibitor()->active());
    }

    // What readies the list decides whether ▶ starts an evening; ■ ends it, and the next ▶
    // after ■ takes the lock again.
    void an_evening_starts_with_start_event_or_a_restore_data()
    {
        QTest::addColumn<QString>("readied_by");
        QTest::addColumn<bool>("evening");
        QTest::newRow("Start event") << "start event" << true;
        QTest::newRow("the start-up restore") << "restore" << true;
        QTest::newRow("a row picked by hand") << "pick" << false;
    }
    void an_evening_starts_with_start_event_or_a_restore()
    {
        QFETCH(QString, readied_by);
        QFETCH(bool, evening);
        Evening hall(_inhibitor());
        if (readied_by == "start event")
            QVERIFY(hall.model()->start_event());
        else if (readied_by == "restore")
            hall.window->event_controller()->restore_entry(1, *hall.model()->get_song(1), QString(),
                                                           0);
        else
            hall.model()->select_entry(1);
        SleepInhibitor *inhibitor = hall.window->sleep_inhibitor();
        QVERIFY(!inhibitor->active());
        for (int start = 0; start < 2; ++start) {
            hall.play();
            QCOMPARE(inhibitor->active(), evening);
            if (evening)
                QTRY_VERIFY(_held());
            QTest::mouseClick(hall.window->stop_button(), Qt::LeftButton);
            QVERIFY(!inhibitor->active());
            QTRY_VERIFY(_free());
        }
        hall.play();
        hall.window.reset();
        QTRY_VERIFY(_free());
    }
};

QTEST_MAIN(TestEventAwake)
#include "test_event_awake.moc"
