// One-shot background work: every result reaches the caller's thread, failures are logged
// instead of delivered, a gone receiver gets nothing, and an overtaken result is dropped.
#include "core/background.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcTest, "tests.background")

class TestBackground : public QObject {
    Q_OBJECT
private slots:
    void work_that_ends_at_once_is_always_heard()
    {
        // The result is connected before the thread starts; connected after, a thread that
        // ends first loses its result (the start-up's "database ready" went missing so).
        constexpr int RUNS = 300;
        QObject context;
        int delivered = 0;
        int on_gui_thread = 0;
        for (int i = 0; i < RUNS; ++i) {
            background::run(
                &context, lcTest(), "instant", [i] { return i; },
                [&](int) {
                    // A plain int is enough: the receiver is meant to run on the thread of
                    // context, which is also the one that reads the count.
                    ++delivered;
                    on_gui_thread += QThread::currentThread() == context.thread() ? 1 : 0;
                });
        }
        // Results are handed over while this wait runs the event loop; a single lost one would
        // leave the count at 299 until the wait times out.
        QTRY_COMPARE(delivered, RUNS);
        QCOMPARE(on_gui_thread, RUNS);
    }

    void failure_is_logged_and_not_delivered()
    {
        QObject context;
        bool done = false;
        bool failed = false;
        // The expected text is the label, a colon and what() of the exception. It has to be
        // announced before the work starts, and the test fails if it does not come.
        QTest::ignoreMessage(QtWarningMsg, "Kunne ikke: disk full");
        background::run(
            &context, lcTest(), "Kunne ikke",
            []() -> int { throw std::runtime_error("disk full"); }, [&](int) { done = true; },
            [&] { failed = true; });
        QTRY_VERIFY(failed);
        QVERIFY(!done);
    }

    void failing_receiver_is_caught()
    {
        QObject context;
        QTest::ignoreMessage(QtWarningMsg, "deliver: bad state");
        bool reached = false;
        background::run(
            &context, lcTest(), "deliver", [] {},
            [&] {
                // Set before the throw, so the wait below can see that the receiver ran.
                reached = true;
                throw std::logic_error("bad state");
            });
        QTRY_VERIFY(reached);
    }

    void gone_receiver_gets_nothing()
    {
        QSemaphore release;
        std::atomic_bool finished{false};
        bool delivered = false;
        QThread *thread = nullptr;
        {
            // The inner scope destroys context while the work is still held at the semaphore.
            QObject context;
            thread = background::run(
                &context, lcTest(), "late",
                [&release, &finished] {
                    release.acquire();
                    finished = true;
                },
                [&] { delivered = true; });
        }
        // The work cannot end before the release below, so the pointer is still valid here and the
        // spy cannot miss the signal.
        QSignalSpy ended(thread, &QThread::destroyed);
        release.release();
        QTRY_COMPARE(ended.size(), 1);  // the thread object deletes itself when done
        QVERIFY(finished);
        QVERIFY(!delivered);
    }

    void overtaken_result_is_dropped()
    {
        // Two reads: the first is held back until the second has been applied.
        QObject context;
        background::Latest latest;
        QSemaphore hold_first;
        QStringList applied;
        const auto start = [&](const QString &name, bool held) {
            // Issued before the thread starts, so the order of tickets is the order of the calls:
            // "older" gets the earlier one whichever read ends first.
            const quint64 ticket = latest.issue();
            background::run(
                &context, lcTest(), "read",
                [&hold_first, name, held] {
                    if (held)
                        hold_first.acquire();
                    return name;
                },
                [&, ticket](const QString &result) {
                    if (latest.accept(ticket))
                        applied << result;
                    // Released only after "newer" has been through accept, so "older" is sure to
                    // arrive with an overtaken ticket.
                    if (result == QLatin1String("newer"))
                        hold_first.release();
                });
        };
        start(QStringLiteral("older"), true);
        start(QStringLiteral("newer"), false);
        QTRY_COMPARE(applied, QStringList{QStringLiteral("newer")});
        // Gives the released "older" time to arrive; without the wait the list would be checked
        // too early to show it.
        QTest::qWait(50);
        QCOMPARE(applied, QStringList{QStringLiteral("newer")});
    }

    void guarded_reports_whether_it_finished()
    {
        QVERIFY(background::guarded(lcTest(), "fine", [] {}));
        QTest::ignoreMessage(QtWarningMsg, "broken: ukendt fejl");
        // An int has no what(), so the log gets the fixed text for an unknown error.
        QVERIFY(!background::guarded(lcTest(), "broken", [] { throw 42; }));
    }
};

QTEST_GUILESS_MAIN(TestBackground)
#include "test_background.moc"
