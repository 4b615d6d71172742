/*
 * Checks the credential store from outside: blocking calls on a plain thread, asynchronous calls
 * that answer through an event loop, and work still queued when the application object goes. Two
 * cases need a process of their own, so the program starts itself again. With --cycle-applications
 * main hands over to a function that makes its own application objects; with the name of a test
 * function QTest runs just that one, and an environment variable tells it that it is the child.
 * The parent judges a child by its exit status and shows its output on failure.
 */
#include "core/credential_store.h"
#include "core/settings_store.h"
#include "support/stand_in_secret_service.h"

#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <thread>

using namespace std::chrono_literals;
namespace cs = credential_store;

namespace {

enum class Form { read, write, erase, store };

// Lets one data-driven test cover the four asynchronous calls; the read and erase forms ignore
// password.
void call_async(Form form, const QString &user, const QString &password, QObject *context,
                cs::Callback callback)
{
    switch (form) {
    case Form::read:
        cs::read_password_async(user, context, std::move(callback));
        break;
    case Form::write:
        cs::write_password_async(user, password, context, std::move(callback));
        break;
    case Form::erase:
        cs::delete_password_async(user, context, std::move(callback));
        break;
    case Form::store:
        cs::store_password_async(user, password, context, std::move(callback));
        break;
    }
}

// Run as `test_credential_store --cycle-applications`: the application object is made and
// destroyed several times, each time with a write still queued when it goes.
int cycle_applications(int argc, char *argv[])
{
    const QString user = QStringLiteral("cycle-user");
    QString previous;
    for (int round = 0; round < 3; ++round) {
        QCoreApplication app(argc, argv);
        const cs::Result read = cs::read_password(user);
        // A user with nothing stored reads back as ok with an empty value, so round 0 passes with
        // previous still empty; rounds 1 and 2 must find "cycle-0" and "cycle-1".
        if (!read.ok || read.value != previous) {
            std::fprintf(stderr, "round %d read \"%s\" (%s), expected \"%s\"\n", round,
                         qPrintable(read.value), qPrintable(read.error), qPrintable(previous));
            return 1;
        }
        previous = QStringLiteral("cycle-%1").arg(round);
        // Nobody waits for this write: app is destroyed at the end of the round, and the next read
        // must still find the value.
        cs::write_password_async(user, previous, nullptr, {});
    }
    // A fourth application object is needed to read what the last round queued, "cycle-2".
    QCoreApplication app(argc, argv);
    const cs::Result last = cs::read_password(user);
    if (last.value != previous) {
        std::fprintf(stderr, "last write lost: read \"%s\"\n", qPrintable(last.value));
        return 1;
    }
    // Removed so that the next run finds nothing in round 0.
    return cs::delete_password(user).ok ? 0 : 1;
}

}  // namespace

class TestCredentialStore : public QObject {
    Q_OBJECT

private slots:
    // The blocking forms serve threads that have no event loop of their own.
    void round_trip_from_a_plain_thread()
    {
        cs::Result written, read, deleted, read_after;
        std::thread worker([&] {
            written = cs::write_password(QStringLiteral("trip"), QStringLiteral("Kode-æøå-7"));
            read = cs::read_password(QStringLiteral("trip"));
            deleted = cs::delete_password(QStringLiteral("trip"));
            read_after = cs::read_password(QStringLiteral("trip"));
        });
        worker.join();
        QVERIFY2(written.ok, qPrintable(written.error));
        QVERIFY(read.ok);
        QCOMPARE(read.value, QStringLiteral("Kode-æøå-7"));
        QVERIFY(deleted.ok);
        // Reading a deleted entry is no error: ok stays true and the value is empty.
        QVERIFY(read_after.ok);
        QCOMPARE(read_after.value, QString());
    }

    void async_forms_answer_later_on_the_context_thread_data()
    {
        QTest::addColumn<Form>("form");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");  // read back afterwards
        QTest::newRow("write") << Form::write << "skrevet"
                               << "skrevet";
        QTest::newRow("store") << Form::store << "gemt"
                               << "gemt";
        // Storing an empty password must read back as empty, not as the earlier "before".
        QTest::newRow("store empty") << Form::store << ""
                                     << "";
        QTest::newRow("delete") << Form::erase << ""
                                << "";
        QTest::newRow("read") << Form::read << ""
                              << "before";
    }
    void async_forms_answer_later_on_the_context_thread()
    {
        QFETCH(Form, form);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        const QString user = QStringLiteral("async-user");
        // The stored value differs from what write, store and delete should leave, so a call that
        // did nothing is noticed.
        QVERIFY(cs::write_password(user, QStringLiteral("before")).ok);

        // A zero timer that fired during the call would mean the call ran an event loop.
        QObject receiver;  // goes with this function, and takes any late answer with it
        bool timer_fired = false;
        QTimer::singleShot(0, &receiver, [&] { timer_fired = true; });
        std::optional<cs::Result> answer;
        QThread *answer_thread = nullptr;
        call_async(form, user, password, &receiver, [&](const cs::Result &result) {
            answer = result;
            answer_thread = QThread::currentThread();
        });
        // Checked before control returns to the event loop: the call itself must neither run
        // timers nor answer.
        QVERIFY(!timer_fired);
        QVERIFY(!answer);

        QTRY_VERIFY(answer.has_value());
        QVERIFY2(answer->ok, qPrintable(answer->error));
        QCOMPARE(answer_thread, thread());
        if (form == Form::read)
            QCOMPARE(answer->value, QStringLiteral("before"));
        QCOMPARE(cs::read_password(user).value, expected);
    }

    void no_answer_reaches_a_context_that_is_gone()
    {
        auto *context = new QObject;
        bool called = false;
        cs::read_password_async(QStringLiteral("gone"), context,
                                [&](const cs::Result &) { called = true; });
        cs::write_password_async(QStringLiteral("gone"), QStringLiteral("x"), context,
                                 [&](const cs::Result &) { called = true; });
        // Deleted before this thread runs its event loop again, so an answer that comes later has
        // no receiver left.
        delete context;
        // Lets the queued jobs come to an end first; the wait after it runs the event loop, where
        // a stray answer would show.
        QVERIFY(cs::finish_pending());
        QTest::qWait(50);
        QVERIFY(!called);
        QVERIFY(cs::delete_password(QStringLiteral("gone")).ok);
    }

    // A keyring that answers after the deadline: the caller is told at the deadline, the
    // late answer is dropped on the store's thread, and the program still exits cleanly
    // with a job given up on and a write queued.
    void late_keyring_answer_is_dropped_safely()
    {
        // 700 ms for the keyring against the 250 ms deadline the child sets, so its answers come
        // too late.
        fixtures::StandInSecretService keyring(700ms);
        QVERIFY(keyring.start());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.bus_address());
        env.insert(QStringLiteral("QUAVERA_TEST_LATE_STORE"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("child_with_late_keyring")});
        // The stand-in answers from this thread's event loop, which the wait keeps running.
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit, output.constData());
        QVERIFY2(child.exitCode() == 0, output.constData());
        // Without this the child's failed reads could just as well come from a keyring it never
        // reached.
        QVERIFY2(keyring.answered() >= 1, "the stand-in keyring was never asked");
    }

    void child_with_late_keyring()
    {
        // In an ordinary run of all tests this function is skipped, since it needs the slow
        // keyring of its parent.
        if (qEnvironmentVariableIsEmpty("QUAVERA_TEST_LATE_STORE"))
            QSKIP("runs as the child of late_keyring_answer_is_dropped_safely");
        cs::testing::set_deadline(250ms);

        const cs::Result read = cs::read_password(QStringLiteral("late-user"));
        QVERIFY(!read.ok);

        QObject receiver;
        std::optional<cs::Result> answer;
        cs::read_password_async(QStringLiteral("late-user"), &receiver,
                                [&](const cs::Result &result) { answer = result; });
        QTRY_VERIFY(answer.has_value());
        QVERIFY(!answer->ok);

        // The late answer arrives while this thread runs its event loop.
        QTRY_VERIFY_WITH_TIMEOUT(cs::testing::counters().late_answers >= 1, 20000);

        // Queued at exit with the keyring as slow as ever: the exit waits a deadline at most.
        SettingsValues values;
        values.username = QStringLiteral("late-user");
        values.password = QStringLiteral("never-kept");
        save_settings(values);
    }

    void application_object_can_come_and_go()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--cycle-applications")});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit, output.constData());
        QVERIFY2(child.exitCode() == 0, output.constData());
    }
};

int main(int argc, char *argv[])
{
    // Decided before app is made: the cycle creates and destroys its own, and only one application
    // object may exist at a time.
    if (argc > 1 && qstrcmp(argv[1], "--cycle-applications") == 0)
        return cycle_applications(argc, argv);
    QCoreApplication app(argc, argv);
    TestCredentialStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_credential_store.moc"
