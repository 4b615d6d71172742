// What a later start hands the running player (its files, whatever characters their paths
// hold, and in their order, before the request for the window), and what the running
// player's socket does with anything else: other users, endless lines, silence, crowds, a
// listener stopped by an error, and a player that still waits for the lock.
#include "core/instance_lock.h"
#include "core/single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The user an attack from another account runs as.
constexpr uid_t OTHER_USER = 65534;

// A plain connection to the player's socket, as any program could make it; -1 on failure.
// Allocates nothing, so a forked child may call it.
int connect_raw(const QByteArray &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(),
                std::min<size_t>(path.size(), sizeof(address.sun_path) - 1));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// The other end closed the connection (or reset it).
bool closed_by_peer(int fd)
{
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0)
        return false;
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Runs a later start on another thread (it blocks until answered) while this thread's loop
// serves the running player; its outcome.
SingleInstance::Outcome later_start(const QString &db, const QStringList &files = {})
{
    std::atomic<int> outcome{-1};
    std::thread later([&] {
        SingleInstance second(db);
        outcome = int(second.start(files));
    });
    (void)QTest::qWaitFor([&] { return outcome != -1; }, 30000);
    later.join();
    return SingleInstance::Outcome(outcome.load());
}

enum class Attack {
    EndlessLine,
    Silence,
    HalfALine,
    NotARequest,
    TooManyFiles,
    Crowd,
    OtherUser,
};

}  // namespace

Q_DECLARE_METATYPE(Attack)

class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir _runtime;
    QByteArray _old_runtime;

private slots:
    void initTestCase()
    {
        // A runtime folder of this test's own, so its sockets meet nobody else's.
        _old_runtime = qgetenv("XDG_RUNTIME_DIR");
        QVERIFY(_runtime.isValid());
        QFile::setPermissions(_runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(_runtime.path()));
    }
    void cleanupTestCase() { qputenv("XDG_RUNTIME_DIR", _old_runtime); }

    void files_reach_the_running_player()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("local.db"));
        SingleInstance running(db);
        QCOMPARE(running.start(), SingleInstance::Outcome::First);
        QSignalSpy files(&running, &SingleInstance::files_handed_over);
        QSignalSpy raised(&running, &SingleInstance::activation_requested);

        const QStringList handed{
            QStringLiteral("/music/Boots & Spurs.mp3"),
            QStringLiteral("/music/ÆØÅ 100%/line\nbreak.flac"),
            QStringLiteral("/lists/evening.m3u8"),
        };
        QCOMPARE(later_start(db, handed), SingleInstance::Outcome::HandedOver);
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().first().toStringList(), handed);
        QCOMPARE(raised.size(), 1);

        // Without files the window is asked for as before, and no file list is sent.
        QCOMPARE(later_start(db), SingleInstance::Outcome::HandedOver);
        QCOMPARE(raised.size(), 2);
        QCOMPARE(files.size(), 1);
    }

    // Without a runtime folder the socket is not put under a name in /tmp that anyone can
    // work out, but in the user's own folder, which is made private.
    void without_a_runtime_folder_the_socket_is_private()
    {
        QTemporaryDir home;
        const QByteArray old_home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_RUNTIME_DIR", QByteArray());
        const QString folder = home.filePath(QStringLiteral(".quavera"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);

        const QString db = home.filePath(QStringLiteral("music/local.db"));
        const QString name = SingleInstance::server_name_for(db);
        QCOMPARE(QFileInfo(name).absolutePath(), folder);
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(folder).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
        {
            SingleInstance running(db);
            QCOMPARE(running.start(), SingleInstance::Outcome::First);
            QVERIFY(QFileInfo::exists(name));
            QCOMPARE(later_start(db), SingleInstance::Outcome::HandedOver);
        }
        // A folder that is a link (to a place another user could have made) is not used.
        const QString elsewhere = home.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QFile::link(elsewhere, folder));
        const QString through_link = SingleInstance::server_name_for(db);

        qputenv("HOME", old_home);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(_runtime.path()));
        QCOMPARE(through_link, QString());
    }

    // A player waiting for the lock (the command-line tool holds it) answers a later start,
    // also once the tool has let go and before it has taken the lock itself: one window.
    void a_player_waiting_for_the_lock_takes_the_hand_over()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("local.db"));
        // The tool: a live process of another program's name, written into the lock file.
        QProcess tool;
        tool.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(tool.waitForStarted());
        QFile lock(InstanceLock::path_for(db));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(tool.processId()) + "\nsleep\n" +
                   QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();

        SingleInstance waiting(db);
        QCOMPARE(waiting.start(), SingleInstance::Outcome::WaitingForLock);
        QVERIFY(!waiting.holds_lock());
        QSignalSpy files(&waiting, &SingleInstance::files_handed_over);
        QSignalSpy raised(&waiting, &SingleInstance::activation_requested);
        QCOMPARE(later_start(db, {QStringLiteral("/music/a.mp3")}),
                 SingleInstance::Outcome::HandedOver);
        QCOMPARE(raised.size(), 1);

        // The tool is done; the waiting player has not tried the lock again yet.
        tool.kill();
        tool.waitForFinished();
        QCOMPARE(later_start(db, {QStringLiteral("/music/b.mp3")}),
                 SingleInstance::Outcome::HandedOver);
        QCOMPARE(raised.size(), 2);
        QCOMPARE(files.size(), 2);
        QCOMPARE(files.last().first().toStringList(), QStringList{QStringLiteral("/music/b.mp3")});
        QTRY_VERIFY_WITH_TIMEOUT(waiting.holds_lock(), SingleInstance::LOCK_RETRY_MS + 3000);
        QVERIFY(waiting.is_listening());
    }

    // Whatever comes on the socket, it is closed without a window or a file, within bounds,
    // and the next honest start is answered.
    void socket_attacks_data()
    {
        QTest::addColumn<Attack>("attack");
        QTest::newRow("a line without an end") << Attack::EndlessLine;
        QTest::newRow("silence") << Attack::Silence;
        QTest::newRow("half a line, then silence") << Attack::HalfALine;
        QTest::newRow("not a request") << Attack::NotARequest;
        QTest::newRow("more files than a start hands over") << Attack::TooManyFiles;
        QTest::newRow("more connections than are taken") << Attack::Crowd;
        QTest::newRow("another user") << Attack::OtherUser;
    }

    void socket_attacks()
    {
        QFETCH(Attack, attack);
        if (attack == Attack::OtherUser && ::geteuid() != 0)
            QSKIP("Needs root to speak as another user");
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("local.db"));
        SingleInstance running(db);
        QCOMPARE(running.start(), SingleInstance::Outcome::First);
        const QString name = SingleInstance::server_name_for(db);
        const QByteArray path = QFile::encodeName(name);
        QSignalSpy files(&running, &SingleInstance::files_handed_over);
        QSignalSpy raised(&running, &SingleInstance::activation_requested);

        switch (attack) {
        case Attack::EndlessLine: {
            // Written on another thread until the player closes: it must, long before the
            // line could fill memory.
            std::atomic<bool> done{false};
            std::atomic<qint64> written{0};
            std::thread writer([&] {
                const int fd = connect_raw(path);
                const QByteArray chunk(64 * 1024, 'a');
                while (fd >= 0 && written < qint64(256) * 1024 * 1024) {
                    const ssize_t n = ::send(fd, chunk.constData(), chunk.size(), MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    written += n;
                }
                if (fd >= 0)
                    ::close(fd);
                done = true;
            });
            QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
            writer.join();
            QVERIFY2(written < qint64(16) * 1024 * 1024, QByteArray::number(written.load()));
            break;
        }
        case Attack::Silence:
        case Attack::HalfALine:
        case Attack::NotARequest:
        case Attack::TooManyFiles: {
            const int fd = connect_raw(path);
            QVERIFY(fd >= 0);
            QByteArray bytes;
            if (attack == Attack::HalfALine)
                bytes = "open /music/a.mp3";
            else if (attack == Attack::NotARequest)
                bytes = "open /music/a.mp3\nGET / HTTP/1.1\nraise\n";
            else if (attack == Attack::TooManyFiles)
                bytes = QByteArray("open /music/a.mp3\n")
                            .repeated(SingleInstance::MAX_HANDED_FILES + 1) +
                        "raise\n";
            QCOMPARE(::send(fd, bytes.constData(), bytes.size(), MSG_NOSIGNAL),
                     ssize_t(bytes.size()));
            QTRY_VERIFY_WITH_TIMEOUT(closed_by_peer(fd),
                                     SingleInstance::MAX_CONVERSATION_MS + 3000);
            ::close(fd);
            break;
        }
        case Attack::Crowd: {
            std::vector<int> crowd;
            for (int i = 0; i < SingleInstance::MAX_CONNECTIONS + 4; ++i)
                crowd.push_back(connect_raw(path));
            const auto closed = [&] {
                return int(std::count_if(crowd.cbegin(), crowd.cend(), closed_by_peer));
            };
            // The four beyond the cap are closed at once; the others wait for their time.
            QTRY_VERIFY(closed() >= 4);
            QCOMPARE(running.connection_count(), SingleInstance::MAX_CONNECTIONS);
            QTRY_COMPARE_WITH_TIMEOUT(running.connection_count(), 0,
                                      SingleInstance::MAX_CONVERSATION_MS + 3000);
            for (const int fd : crowd)
                ::close(fd);
            break;
        }
        case Attack::OtherUser: {
            // Even where the socket's file lets another user in, the player does not listen.
            ::chmod(QFile::encodeName(_runtime.path()).constData(), 0711);
            ::chmod(path.constData(), 0777);
            const pid_t child = ::fork();
            if (child == 0) {
                if (::setgid(OTHER_USER) != 0 || ::setuid(OTHER_USER) != 0)
                    ::_exit(2);
                const int fd = connect_raw(path);
                if (fd < 0)
                    ::_exit(3);
                const char request[] = "open /etc/shadow\nraise\n";
                (void)::send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL);
                char answer[16];
                const ssize_t n = ::recv(fd, answer, sizeof(answer), 0);
                ::_exit(n > 0 ? 1 : 0);
            }
            int status = -1;
            bool reaped = false;
            QTRY_VERIFY(reaped || (reaped = ::waitpid(child, &status, WNOHANG) == child));
            ::chmod(QFile::encodeName(_runtime.path()).constData(), 0700);
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 0);
            break;
        }
        }
        QCOMPARE(files.size(), 0);
        QCOMPARE(raised.size(), 0);
        QCOMPARE(later_start(db), SingleInstance::Outcome::HandedOver);
        QCOMPARE(raised.size(), 1);
    }

    // A socket of that name that another user listens on is told nothing: no paths, no
    // request; this start goes on as the player.
    void another_users_listener_is_told_nothing()
    {
        if (::geteuid() != 0)
            QSKIP("Needs root to listen as another user");
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("local.db"));
        const QByteArray path = QFile::encodeName(SingleInstance::server_name_for(db));
        int ready[2];
        int heard[2];
        QVERIFY(::pipe(ready) == 0 && ::pipe(heard) == 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::alarm(20);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.constData(), path.size());
            if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
                ::chmod(path.constData(), 0777) != 0 || ::setgid(OTHER_USER) != 0 ||
                ::setuid(OTHER_USER) != 0 || ::listen(fd, 4) != 0)
                ::_exit(2);
            (void)::write(ready[1], "r", 1);
            const int peer = ::accept(fd, nullptr, nullptr);
            char buffer[4096];
            ssize_t total = 0;
            for (ssize_t n = 0; peer >= 0 && (n = ::read(peer, buffer, sizeof(buffer))) > 0;)
                total += n;
            (void)::write(heard[1], &total, sizeof(total));
            ::_exit(0);
        }
        char byte = 0;
        QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));

        SingleInstance start(db);
        QCOMPARE(start.start({QStringLiteral("/home/user/private/diary.txt")}),
                 SingleInstance::Outcome::First);
        ssize_t total = -1;
        QCOMPARE(::read(heard[0], &total, sizeof(total)), ssize_t(sizeof(total)));
        QCOMPARE(total, ssize_t(0));
        int status = -1;
        ::waitpid(child, &status, 0);
        for (const int fd : {ready[0], ready[1], heard[0], heard[1]})
            ::close(fd);
        // The name is this player's now.
        QVERIFY(start.is_listening());
        QCOMPARE(later_start(db), SingleInstance::Outcome::HandedOver);
    }

    // Accepting fails when the process has no descriptors left, and Qt's server then stops
    // for good; the player starts listening again, and later starts are answered.
    void the_listener_comes_back_after_running_out_of_descriptors()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("local.db"));
        SingleInstance running(db);
        QCOMPARE(running.start(), SingleInstance::Outcome::First);
        const QByteArray path = QFile::encodeName(SingleInstance::server_name_for(db));

        rlimit old_limit{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &old_limit) == 0);
        rlimit low = old_limit;
        low.rlim_cur = std::min<rlim_t>(old_limit.rlim_cur,
                                        rlim_t(QDir(QStringLiteral("/proc/self/fd")).count()) + 64);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
        std::vector<int> filler;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            filler.push_back(fd);
        // One descriptor for the caller, none for the player to accept it with.
        ::close(filler.back());
        filler.pop_back();
        const int caller = connect_raw(path);
        QVERIFY(caller >= 0);
        QTRY_VERIFY(!running.is_listening());

        ::close(caller);
        for (const int fd : filler)
            ::close(fd);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &old_limit) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(running.is_listening(), SingleInstance::LISTENER_CHECK_MS * 3);
        QSignalSpy raised(&running, &SingleInstance::activation_requested);
        QCOMPARE(later_start(db), SingleInstance::Outcome::HandedOver);
        QCOMPARE(raised.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
