// A widget's background call: the outcome on the GUI thread, the wait shown and given back,
// and no call into a widget that is gone.
#include "ui/background_call.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QThread>
#include <QVBoxLayout>
#include <QtTest>

#include <stdexcept>

namespace {

// A dialog-like widget with two buttons and a status line.
struct Panel {
    // Declared before the pointers because it is their parent: it must exist when they are
    // created, and it deletes them when the panel goes.
    QWidget widget;
    QPushButton *first = new QPushButton(&widget);
    QPushButton *second = new QPushButton(&widget);
    QLabel *status = new QLabel(&widget);

    // Hidden at the start, so a visible status line later on shows that the call brought it up.
    Panel() { status->hide(); }

    BackgroundCall call(const char *what = "test call")
    {
        return BackgroundCall{.owner = &widget,
                              .what = what,
                              .controls = {first, second},
                              .status = status,
                              .status_text = QStringLiteral("Henter..."),
                              .cursor = Qt::WaitCursor};
    }
};

}  // namespace

// The tests hold the work back with semaphores that start empty. The worker blocks until the test
// releases it, so the waiting state can be examined without depending on timing.
class TestBackgroundCall : public QObject {
    Q_OBJECT

private slots:
    void done_gets_the_result_on_the_gui_thread_and_the_wait_is_given_back()
    {
        Panel panel;
        // A call that simply switched its controls on at the end would pass for the first button
        // but fail for this one.
        panel.second->setEnabled(false);  // was off before: stays off afterwards
        QSemaphore release;
        // Written on the worker's thread and read here after result has arrived, when the work is
        // over.
        QThread *worker_thread = nullptr;
        std::optional<int> result;
        QThread *done_thread = nullptr;
        panel.call().run(
            [&release, &worker_thread] {
                release.acquire();
                worker_thread = QThread::currentThread();
                return 42;
            },
            [&](int value) {
                // The look is back before done runs.
                QVERIFY(panel.first->isEnabled());
                result = value;
                done_thread = QThread::currentThread();
            },
            [](std::exception_ptr) { QFAIL("failed called"); });

        // Waiting: controls off, the status text shown, the cursor set.
        QVERIFY(BackgroundCall::is_running(&panel.widget));
        QVERIFY(!panel.first->isEnabled());
        QVERIFY(!panel.second->isEnabled());
        QVERIFY(!panel.status->isHidden());
        QCOMPARE(panel.status->text(), QStringLiteral("Henter..."));
        QCOMPARE(panel.widget.cursor().shape(), Qt::WaitCursor);

        release.release();
        // Polls while running the event loop, which the outcome needs to be delivered to this
        // thread.
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, 42);
        QCOMPARE(done_thread, QThread::currentThread());
        QVERIFY(worker_thread != QThread::currentThread());
        QVERIFY(!BackgroundCall::is_running(&panel.widget));
        QVERIFY(panel.first->isEnabled());
        QVERIFY(!panel.second->isEnabled());
        QVERIFY(panel.status->isHidden());
        // Hiding the line is not enough: its waiting text is cleared as well, in contrast to the
        // next test, where failed has written a text of its own.
        QCOMPARE(panel.status->text(), QString());
        QCOMPARE(panel.widget.cursor().shape(), Qt::ArrowCursor);
    }

    void an_exception_becomes_failed_and_an_answer_text_stays()
    {
        Panel panel;
        QString error;
        bool done_called = false;
        panel.call("test save")
            .run([]() -> void { throw std::runtime_error("disken er fuld"); },
                 [&] { done_called = true; },
                 [&](std::exception_ptr failure) {
                     // Turns the exception back into its message, here "disken er fuld". The
                     // callback then writes to the same status line the call was using, and that
                     // text must outlast the end of the wait.
                     error = background::error_text(failure);
                     panel.status->setText(QStringLiteral("⚠ ") + error);
                 });
        QTRY_VERIFY(!error.isEmpty());
        QCOMPARE(error, QStringLiteral("disken er fuld"));
        QVERIFY(!done_called);
        QVERIFY(panel.first->isEnabled());
        QVERIFY(panel.second->isEnabled());
        // failed's own message is what the status line keeps.
        QCOMPARE(panel.status->text(), QStringLiteral("⚠ disken er fuld"));
    }

    void controls_shared_by_two_calls_come_back_after_the_last()
    {
        Panel panel;
        QSemaphore release_first;
        QSemaphore release_second;
        int finished = 0;
        auto fail = [](std::exception_ptr) { QFAIL("failed called"); };
        // The work returns nothing here, so done takes no argument.
        panel.call().run([&] { release_first.acquire(); }, [&] { ++finished; }, fail);
        // This call starts with the buttons already switched off by the first. It must not take
        // that for their original state, or they would stay off for good.
        panel.call().run([&] { release_second.acquire(); }, [&] { ++finished; }, fail);
        release_first.release();
        // Just one of the two was released, so the count rests at 1 while the buttons are
        // examined. They stay off because the second call still holds them.
        QTRY_COMPARE(finished, 1);
        QVERIFY(!panel.first->isEnabled());
        QVERIFY(BackgroundCall::is_running(&panel.widget));
        release_second.release();
        QTRY_COMPARE(finished, 2);
        QVERIFY(panel.first->isEnabled());
        QVERIFY(panel.second->isEnabled());
    }

    void a_widget_deleted_before_the_work_ends_hears_nothing()
    {
        // Held by pointer so that the test can delete the widget in the middle of the call.
        auto panel = std::make_unique<Panel>();
        QSemaphore release;
        QSemaphore ended;
        bool called = false;
        panel->call().run(
            [&release, &ended] {
                release.acquire();
                ended.release();
                return QStringLiteral("gemt");
            },
            [&called](const QString &) { called = true; },
            [&called](std::exception_ptr) { called = true; });
        // The widget goes before the work is released, so the call is certain to end without its
        // owner.
        panel.reset();
        release.release();
        // The worker uses both semaphores by reference, so the test waits for it to get past them
        // before they leave scope. The limit of 5000 ms turns a stuck worker into a failure rather
        // than a hang.
        QVERIFY(ended.tryAcquire(1, 5000));
        // The outcome's delivery is processed; nothing is called and nothing is touched.
        QTest::qWait(100);
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }
};

QTEST_MAIN(TestBackgroundCall)
#include "test_background_call.moc"
