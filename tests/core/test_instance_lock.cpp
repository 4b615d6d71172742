// The lock a running player holds on its database, as another process sees it: held while
// the holder runs, free again when it ends or is killed (no stale lock after a crash).
#include "core/instance_lock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// This program again, holding the lock of db until it is ended.
struct Holder {
    QProcess process;
    explicit Holder(const QString &db)
    {
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("hold"), db});
    }
    bool holds() { return process.waitForReadyRead(10000) && process.readLine() == "locked\n"; }
};

}  // namespace

class TestInstanceLock : public QObject {
    Q_OBJECT

private slots:
    void held_while_the_holder_runs_and_free_after_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("holder ends normally") << false;
        QTest::newRow("holder is killed") << true;
    }
    void held_while_the_holder_runs_and_free_after()
    {
        QFETCH(bool, killed);
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("sub/local.db"));
        Holder holder(db);
        QVERIFY(holder.holds());

        InstanceLock other(db);
        QVERIFY(!other.try_lock());
        QCOMPARE(other.holder_pid(), holder.process.processId());
        QCOMPARE(other.holder_program(),
                 QFileInfo(QCoreApplication::applicationFilePath()).fileName());

        if (killed) {
            ::kill(pid_t(holder.process.processId()), SIGKILL);
        } else {
            holder.process.closeWriteChannel();
        }
        QVERIFY(holder.process.waitForFinished(10000));
        // A crash leaves the file behind; it counts as free because its process is gone.
        QCOMPARE(QFile::exists(InstanceLock::path_for(db)), killed);
        QVERIFY(other.try_lock());
        QVERIFY(other.is_locked());
        QCOMPARE(other.holder_pid(), QCoreApplication::applicationPid());
        other.unlock();
        QVERIFY(!QFile::exists(InstanceLock::path_for(db)));
    }

    // The lock belongs to one database: another database's player does not hold it.
    void one_lock_per_database()
    {
        QTemporaryDir dir;
        InstanceLock first(dir.filePath(QStringLiteral("a.db")));
        InstanceLock second(dir.filePath(QStringLiteral("b.db")));
        QVERIFY(first.try_lock());
        QVERIFY(second.try_lock());
        QVERIFY(first.try_lock());  // taking it again while holding it is fine
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "hold") == 0) {
        InstanceLock lock(QString::fromLocal8Bit(argv[2]));
        if (!lock.try_lock())
            return 1;
        std::puts("locked");
        std::fflush(stdout);
        // Until the test closes our standard input.
        char line[8];
        while (std::fgets(line, sizeof line, stdin)) {
        }
        return 0;
    }
    TestInstanceLock test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_instance_lock.moc"
