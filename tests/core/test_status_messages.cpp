// The status bar's rule: what the evening needs read is not wiped by routine messages, and
// a warning shown over it hands the bar back to it.
#include "core/status_messages.h"

#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(StatusKind)

class TestStatusMessages : public QObject {
    Q_OBJECT
private slots:
    void routine_waits_until_the_time_is_up_data()
    {
        QTest::addColumn<StatusKind>("kind");
        QTest::addColumn<int>("timeout_ms");
        QTest::newRow("evening, timed") << StatusKind::Evening << 300;
        QTest::newRow("notice, timed") << StatusKind::Notice << 300;
        QTest::newRow("evening, until replaced") << StatusKind::Evening << 0;
        QTest::newRow("notice, until replaced") << StatusKind::Notice << 0;
    }

    void routine_waits_until_the_time_is_up()
    {
        QFETCH(StatusKind, kind);
        QFETCH(int, timeout_ms);
        StatusMessages bar;
        bar.show(QStringLiteral("Klar"), 0);
        bar.show(QStringLiteral("Event genoptaget ved: A — tryk ▶"), timeout_ms, kind);
        bar.show(QStringLiteral("Bibliotek: 3 sange"), 3000);
        bar.show(QStringLiteral("Scanning færdig — 0 filer"), 0);
        QCOMPARE(bar.text(), QStringLiteral("Event genoptaget ved: A — tryk ▶"));
        if (timeout_ms == 0) {
            QTest::qWait(400);
            QCOMPARE(bar.text(), QStringLiteral("Event genoptaget ved: A — tryk ▶"));
            return;
        }
        // Its time is up: the bar is empty (the routine messages were stale), and the next
        // routine message shows.
        QTRY_COMPARE(bar.text(), QString());
        bar.show(QStringLiteral("Bibliotek: 4 sange"), 0);
        QCOMPARE(bar.text(), QStringLiteral("Bibliotek: 4 sange"));
    }

    void the_evening_message_comes_back_after_a_notice()
    {
        StatusMessages bar;
        QSignalSpy shown(&bar, &StatusMessages::text_changed);
        bar.show(QStringLiteral("Klar: B — tryk ▶ for at starte"), 0, StatusKind::Evening);
        bar.show(QStringLiteral("Kan ikke afspille: A"), 200, StatusKind::Notice);
        QCOMPARE(bar.text(), QStringLiteral("Kan ikke afspille: A"));
        bar.show(QStringLiteral("✓ Synkroniseret — 3 sange"), 0);
        QCOMPARE(bar.text(), QStringLiteral("Kan ikke afspille: A"));
        QTRY_COMPARE(bar.text(), QStringLiteral("Klar: B — tryk ▶ for at starte"));
        QCOMPARE(shown.size(), 3);

        // An evening message that arrives under a notice waits beneath it.
        bar.show(QStringLiteral("Danselisten kan ikke gemmes: disk I/O error"), 200,
                 StatusKind::Notice);
        bar.show(QStringLiteral("Auto-play om 1s — C"), 0, StatusKind::Evening);
        QCOMPARE(bar.text(), QStringLiteral("Danselisten kan ikke gemmes: disk I/O error"));
        QTRY_COMPARE(bar.text(), QStringLiteral("Auto-play om 1s — C"));
    }

    // A notice without a time ("file not written") does not hide the evening for good: the
    // next evening message takes the bar; a timed notice still stays its time over it.
    void a_notice_without_a_time_gives_way_to_the_evening()
    {
        StatusMessages bar;
        bar.show(QStringLiteral("Klar: B — tryk ▶ for at starte"), 0, StatusKind::Evening);
        bar.show(QStringLiteral("Filen blev ikke skrevet: A"), 0, StatusKind::Notice);
        QCOMPARE(bar.text(), QStringLiteral("Filen blev ikke skrevet: A"));
        bar.show(QStringLiteral("Bibliotek: 3 sange"), 0);
        QCOMPARE(bar.text(), QStringLiteral("Filen blev ikke skrevet: A"));
        bar.show(QStringLiteral("Auto-play om 3s — B"), 0, StatusKind::Evening);
        QCOMPARE(bar.text(), QStringLiteral("Auto-play om 3s — B"));
        bar.show(QStringLiteral("Auto-play om 2s — B"), 0, StatusKind::Evening);
        QCOMPARE(bar.text(), QStringLiteral("Auto-play om 2s — B"));

        bar.show(QStringLiteral("Tempo ikke gemt"), 60000, StatusKind::Notice);
        bar.show(QStringLiteral("Auto-play om 1s — B"), 0, StatusKind::Evening);
        QCOMPARE(bar.text(), QStringLiteral("Tempo ikke gemt"));
    }

    void an_evening_message_replaces_the_previous_one()
    {
        StatusMessages bar;
        bar.show(QStringLiteral("Auto-play om 2s — C"), 0, StatusKind::Evening);
        bar.show(QStringLiteral("Auto-afspilning annulleret"), 200, StatusKind::Evening);
        QCOMPARE(bar.text(), QStringLiteral("Auto-afspilning annulleret"));
        // The countdown it replaced does not come back.
        QTRY_COMPARE(bar.text(), QString());

        // An empty text takes the evening message down, and routine messages show again.
        bar.show(QStringLiteral("Klar: C — tryk ▶ for at starte"), 0, StatusKind::Evening);
        bar.show(QString(), 0, StatusKind::Evening);
        QCOMPARE(bar.text(), QString());
        bar.show(QStringLiteral("Bibliotek: 3 sange"), 0);
        QCOMPARE(bar.text(), QStringLiteral("Bibliotek: 3 sange"));
    }

    void routine_messages_replace_each_other_and_run_out()
    {
        StatusMessages bar;
        bar.show(QStringLiteral("Klar"), 0);
        bar.show(QStringLiteral("Scanner biblioteker i baggrunden..."), 150);
        QCOMPARE(bar.text(), QStringLiteral("Scanner biblioteker i baggrunden..."));
        QTRY_COMPARE(bar.text(), QString());
        // An evening message pushes a routine one aside for good.
        bar.show(QStringLiteral("Bibliotek: 3 sange"), 0);
        bar.show(QStringLiteral("Indlæst: A"), 150, StatusKind::Evening);
        QTRY_COMPARE(bar.text(), QString());
    }
};

QTEST_GUILESS_MAIN(TestStatusMessages)
#include "test_status_messages.moc"
