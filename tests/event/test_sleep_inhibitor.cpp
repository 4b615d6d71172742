#include "event/sleep_inhibitor.h"
#include "support/stand_in_desktop.h"

#include <QDBusConnection>
#include <QObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

class TestSleepInhibitor : public QObject {
    Q_OBJECT

    fixtures::StandInDesktop _desktop;

private slots:
    void initTestCase() { QVERIFY(_desktop.start()); }

    void init() { QVERIFY(_desktop.publish()); }
    void cleanup() { _desktop.withdraw(); }

    // An evening takes each lock once, however often it is asked, and gives both back when it
    // stops, and again when it starts anew.
    void taken_once_and_released_at_stop()
    {
        SleepInhibitor inhibitor(_desktop.client(QStringLiteral("session")),
                                 _desktop.client(QStringLiteral("system")));
        inhibitor.set_active(true);
        inhibitor.set_active(true);
        QTRY_VERIFY(inhibitor.screen_saver_held() && inhibitor.sleep_lock_held());
        QCOMPARE(_desktop.screen_saver->inhibits, 1);
        QCOMPARE(_desktop.screen_saver->held.size(), 1);
        QCOMPARE(_desktop.login->inhibits, 1);
        QCOMPARE(_desktop.login->what, QStringLiteral("sleep:idle"));
        QCOMPARE(_desktop.login->mode, QStringLiteral("block"));
        QCOMPARE(_desktop.login->open_locks(), 1);

        inhibitor.set_active(false);
        QVERIFY(!inhibitor.screen_saver_held() && !inhibitor.sleep_lock_held());
        QTRY_VERIFY(_desktop.screen_saver->held.isEmpty());
        QCOMPARE(_desktop.login->open_locks(), 0);

        inhibitor.set_active(true);
        QTRY_VERIFY(inhibitor.screen_saver_held() && inhibitor.sleep_lock_held());
        QCOMPARE(_desktop.screen_saver->inhibits, 2);
        QCOMPARE(_desktop.login->open_locks(), 1);
        inhibitor.set_active(false);
        QTRY_VERIFY(_desktop.screen_saver->held.isEmpty());
        QCOMPARE(_desktop.login->open_locks(), 0);
    }

    // Quitting mid-evening gives both locks back.
    void released_at_quit()
    {
        auto inhibitor = std::make_unique<SleepInhibitor>(
            _desktop.client(QStringLiteral("session")), _desktop.client(QStringLiteral("system")));
        inhibitor->set_active(true);
        QTRY_VERIFY(inhibitor->screen_saver_held() && inhibitor->sleep_lock_held());
        inhibitor.reset();
        QTRY_VERIFY(_desktop.screen_saver->held.isEmpty());
        QCOMPARE(_desktop.login->open_locks(), 0);
    }

    // An evening that ends before the desktop answered leaves nothing held behind.
    void answers_after_the_end_are_given_back()
    {
        SleepInhibitor inhibitor(_desktop.client(QStringLiteral("session")),
                                 _desktop.client(QStringLiteral("system")));
        inhibitor.set_active(true);
        inhibitor.set_active(false);
        QTRY_COMPARE(_desktop.screen_saver->inhibits, 1);
        QTRY_COMPARE(_desktop.login->inhibits, 1);
        QTRY_VERIFY(_desktop.screen_saver->held.isEmpty());
        QTRY_COMPARE(_desktop.login->open_locks(), 0);
        QVERIFY(!inhibitor.screen_saver_held() && !inhibitor.sleep_lock_held());
    }

    // An evening stopped and started again before the desktop answered: the answer on its way
    // serves the new start, so each lock is asked for once and given back at the end.
    void restarted_before_the_answer_holds_each_lock_once()
    {
        SleepInhibitor inhibitor(_desktop.client(QStringLiteral("session")),
                                 _desktop.client(QStringLiteral("system")));
        inhibitor.set_active(true);
        inhibitor.set_active(false);
        inhibitor.set_active(true);
        QTRY_VERIFY(inhibitor.screen_saver_held() && inhibitor.sleep_lock_held());
        QCOMPARE(_desktop.screen_saver->inhibits, 1);
        QCOMPARE(_desktop.login->inhibits, 1);
        QCOMPARE(_desktop.screen_saver->held.size(), 1);
        inhibitor.set_active(false);
        QTRY_VERIFY(_desktop.screen_saver->held.isEmpty());
        QCOMPARE(_desktop.login->open_locks(), 0);
    }

    // A desktop with neither service: the evening goes on, and the log says so once.
    void neither_service_is_logged_once()
    {
        cleanup();
        SleepInhibitor inhibitor(_desktop.client(QStringLiteral("session")),
                                 _desktop.client(QStringLiteral("system")));
        QTest::ignoreMessage(QtWarningMsg,
                             "Kan ikke holde skærmen tændt og maskinen vågen: hverken "
                             "skærmskåneren eller logind svarer");
        QSignalSpy changed(&inhibitor, &SleepInhibitor::changed);
        inhibitor.set_active(true);
        QTRY_COMPARE(changed.size(), 2);
        QTest::failOnWarning(QRegularExpression(QStringLiteral("hverken")));
        inhibitor.set_active(false);
        inhibitor.set_active(true);
        QTRY_COMPARE(changed.size(), 4);
        QVERIFY(!inhibitor.screen_saver_held() && !inhibitor.sleep_lock_held());
        init();
    }
};

QTEST_GUILESS_MAIN(TestSleepInhibitor)
#include "test_sleep_inhibitor.moc"
