// Starting the player while it already runs, with real processes: the second start hands over
// to the running window and ends, a crash leaves nothing that blocks the next start, two homes
// never meet, and the command-line tool's lock is still waited for.
#include "core/instance_lock.h"
#include "core/single_instance.h"
#include "support/library_db.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

const QString PLAYER = QStringLiteral(QUAVERA_BINARY_DIR "/quavera-player");
const QByteArray RAISED = QByteArrayLiteral("Vinduet hentes frem: programmet blev startet igen");
const QByteArray DB_OPENED = QByteArrayLiteral("Database initialiseret");

// A home of its own; the players started in it share the test's runtime folder, as the
// processes of one user do.
struct Home {
    QTemporaryDir dir;
    QString db() const { return dir.filePath(QStringLiteral(".quavera/local.db")); }
    QByteArray log() const
    {
        QFile file(dir.filePath(QStringLiteral(".quavera/app.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The process id written in the database's lock file, 0 when there is none.
    qint64 lock_holder() const
    {
        QFile file(InstanceLock::path_for(db()));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return file.readLine().trimmed().toLongLong();
    }
};

// The player, started on a home; killed at the end of the test if it still runs.
struct PlayerProcess {
    QProcess process;
    explicit PlayerProcess(const Home &home, const QStringList &files = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.dir.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.dir.filePath(QStringLiteral(".local")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.dir.filePath(QStringLiteral(".cache")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(PLAYER, files);
    }
    ~PlayerProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    qint64 pid() const { return process.processId(); }
    // Ended by itself within a few seconds, with this exit code.
    bool ended_with(int code)
    {
        return process.waitForFinished(15000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == code;
    }
};

}  // namespace

class TestSecondStart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(QFile::exists(PLAYER), qPrintable(PLAYER)); }

    void second_start_hands_over_and_a_crash_blocks_nothing()
    {
        Home home;
        auto first = std::make_unique<PlayerProcess>(home);
        QTRY_COMPARE_WITH_TIMEOUT(home.lock_holder(), first->pid(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(home.log().contains(DB_OPENED), 20000);

        PlayerProcess second(home);
        QVERIFY(second.ended_with(0));
        // The running player's window was asked for; the second start never opened the
        // database (the first's start is the only one in the log).
        QTRY_VERIFY_WITH_TIMEOUT(home.log().contains(RAISED), 5000);
        QCOMPARE(home.log().count(DB_OPENED), qsizetype(1));
        QCOMPARE(home.lock_holder(), first->pid());

        // Another home is another program: it starts its own player.
        Home other_home;
        PlayerProcess other(other_home);
        QTRY_COMPARE_WITH_TIMEOUT(other_home.lock_holder(), other.pid(), 20000);
        QCOMPARE(first->process.state(), QProcess::Running);
        QVERIFY(!other_home.log().contains(RAISED) && home.log().count(RAISED) == 1);

        // A crash leaves the lock file and the socket behind; neither blocks the next start,
        // which listens anew for the start after it.
        ::kill(pid_t(first->pid()), SIGKILL);
        QVERIFY(first->process.waitForFinished(10000));
        QVERIFY(QFile::exists(InstanceLock::path_for(home.db())));
        PlayerProcess after_crash(home);
        QTRY_COMPARE_WITH_TIMEOUT(home.lock_holder(), after_crash.pid(), 20000);
        PlayerProcess once_more(home);
        QVERIFY(once_more.ended_with(0));
        QTRY_COMPARE_WITH_TIMEOUT(home.log().count(RAISED), qsizetype(2), 5000);
        QCOMPARE(after_crash.process.state(), QProcess::Running);
    }

    // A playlist handed to a second start (a file manager's "Open with") is read and matched
    // by the running player, which offers it as its import menu does; the second start ends.
    void second_start_hands_over_a_playlist()
    {
        Home home;
        QVERIFY(QDir().mkpath(QFileInfo(home.db()).path()));
        QList<SongRecord> songs = fixtures::make_library(3);
        fixtures::store_library(home.db(), songs);
        const QString list = home.dir.filePath(QStringLiteral("evening.m3u"));
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#EXTM3U\n" + songs.at(0).local_path.toUtf8() + "\n" +
                   songs.at(2).local_path.toUtf8() + "\n/nowhere/missing.mp3\n");
        file.close();

        PlayerProcess first(home);
        QTRY_VERIFY_WITH_TIMEOUT(home.log().contains(DB_OPENED), 20000);
        PlayerProcess second(home, {list});
        QVERIFY(second.ended_with(0));
        QTRY_VERIFY_WITH_TIMEOUT(
            home.log().contains("Spilleliste læst: 2 af 3 fundet i biblioteket (evening.m3u)"),
            20000);
        QVERIFY(home.log().contains(RAISED));
        QCOMPARE(first.process.state(), QProcess::Running);
    }

    // The command-line tool holds the lock while it rewrites song ids: the player starts
    // anyway, takes the lock when the tool lets go, and a start meanwhile hands over to it.
    void the_command_line_tools_lock_is_waited_for()
    {
        Home home;
        InstanceLock tool(home.db());
        QVERIFY(tool.try_lock());

        PlayerProcess player(home);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(SingleInstance::server_name_for(home.db())), 20000);
        PlayerProcess second(home);
        QVERIFY(second.ended_with(0));
        QTRY_VERIFY_WITH_TIMEOUT(home.log().contains(RAISED), 5000);
        QCOMPARE(home.lock_holder(), QCoreApplication::applicationPid());

        tool.unlock();
        QTRY_COMPARE_WITH_TIMEOUT(home.lock_holder(), player.pid(),
                                  SingleInstance::LOCK_RETRY_MS + 10000);
        QCOMPARE(player.process.state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestSecondStart)
#include "test_second_start.moc"
