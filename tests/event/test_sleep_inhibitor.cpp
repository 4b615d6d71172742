#include "event/sleep_inhibitor.h"
#include "support/private_bus.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <memory>

// The desktop's screen saver, as the freedesktop interface has it.
class ScreenSaverStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    int inhibits = 0;
    QList<quint32> held;

public slots:
    quint32 Inhibit(const QString &, const QString &)
    {
        ++inhibits;
        held.append(_next);
        return _next++;
    }
    void UnInhibit(quint32 cookie) { held.removeAll(cookie); }

private:
    quint32 _next = 41;
};

// logind's manager: the lock is a descriptor that holds as long as the caller keeps it open.
// The stand-in keeps the other end of a pipe, which reads end-of-file once every copy the
// caller got is closed.
class LoginStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~LoginStandIn() override
    {
        for (int fd : _read_ends) {
            ::close(fd);
        }
    }

    int inhibits = 0;
    QString what;
    QString mode;

    // Locks given out and not yet closed by the caller.
    int open_locks() const
    {
        int open = 0;
        for (int fd : _read_ends) {
            pollfd p{fd, POLLIN, 0};
            char byte = 0;
            if (::poll(&p, 1, 0) == 0 || ::read(fd, &byte, 1) != 0) {
                ++open;
            }
        }
        return open;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &w, const QString &, const QString &,
                                    const QString &m)
    {
        ++inhibits;
        what = w;
        mode = m;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return {};
        }
        _read_ends.append(ends[0]);
        QDBusUnixFileDescriptor lock(ends[1]);  // takes a copy
        ::close(ends[1]);
        return lock;
    }

private:
    QList<int> _read_ends;
};

class TestSleepInhibitor : public QObject {
    Q_OBJECT

    fixtures::PrivateBus _bus;
    std::unique_ptr<ScreenSaverStandIn> _screen_saver;
    std::unique_ptr<LoginStandIn> _login;
    int _round = 0;

    QDBusConnection _client(const QString &name)
    {
        return QDBusConnection::connectToBus(_bus.address(), name + QString::number(_round));
    }

private slots:
    void initTestCase() { QVERIFY(_bus.start()); }

    void init()
    {
        ++_round;
        _screen_saver = std::make_unique<ScreenSaverStandIn>();
        _login = std::make_unique<LoginStandIn>();
        QDBusConnection services = _client(QStringLiteral("services"));
        QVERIFY(services.isConnected());
        QVERIFY(services.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                        _screen_saver.get(), QDBusConnection::ExportAllSlots));
        QVERIFY(services.registerObject(QStringLiteral("/org/freedesktop/login1"), _login.get(),
                                        QDBusConnection::ExportAllSlots));
        QVERIFY(services.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        QVERIFY(services.registerService(QStringLiteral("org.freedesktop.login1")));
    }

    void cleanup()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("services") + QString::number(_round));
        _screen_saver.reset();
        _login.reset();
    }

    // An evening takes each lock once, however often it is asked, and gives both back when it
    // stops, and again when it starts anew.
    void taken_once_and_released_at_stop()
    {
        SleepInhibitor inhibitor(_client(QStringLiteral("session")),
                                 _client(QStringLiteral("system")));
        inhibitor.set_active(true);
        inhibitor.set_active(true);
        QTRY_VERIFY(inhibitor.screen_saver_held() && inhibitor.sleep_lock_held());
        QCOMPARE(_screen_saver->inhibits, 1);
        QCOMPARE(_screen_saver->held.size(), 1);
        QCOMPARE(_login->inhibits, 1);
        QCOMPARE(_login->what, QStringLiteral("sleep:idle"));
        QCOMPARE(_login->mode, QStringLiteral("block"));
        QCOMPARE(_login->open_locks(), 1);

        inhibitor.set_active(false);
        QVERIFY(!inhibitor.screen_saver_held() && !inhibitor.sleep_lock_held());
        QTRY_VERIFY(_screen_saver->held.isEmpty());
        QCOMPARE(_login->open_locks(), 0);

        inhibitor.set_active(true);
        QTRY_VERIFY(inhibitor.screen_saver_held() && inhibitor.sleep_lock_held());
        QCOMPARE(_screen_saver->inhibits, 2);
        QCOMPARE(_login->open_locks(), 1);
        inhibitor.set_active(false);
        QTRY_VERIFY(_screen_saver->held.isEmpty());
        QCOMPARE(_login->open_locks(), 0);
    }

    // Quitting mid-evening gives both locks back.
    void released_at_quit()
    {
        auto inhibitor = std::make_unique<SleepInhibitor>(_client(QStringLiteral("session")),
                                                          _client(QStringLiteral("system")));
        inhibitor->set_active(true);
        QTRY_VERIFY(inhibitor->screen_saver_held() && inhibitor->sleep_lock_held());
        inhibitor.reset();
        QTRY_VERIFY(_screen_saver->held.isEmpty());
        QCOMPARE(_login->open_locks(), 0);
    }

    // An evening that ends before the desktop answered leaves nothing held behind.
    void answers_after_the_end_are_given_back()
    {
        SleepInhibitor inhibitor(_client(QStringLiteral("session")),
                                 _client(QStringLiteral("system")));
        inhibitor.set_active(true);
        inhibitor.set_active(false);
        QTRY_COMPARE(_screen_saver->inhibits, 1);
        QTRY_COMPARE(_login->inhibits, 1);
        QTRY_VERIFY(_screen_saver->held.isEmpty());
        QTRY_COMPARE(_login->open_locks(), 0);
        QVERIFY(!inhibitor.screen_saver_held() && !inhibitor.sleep_lock_held());
    }

    // A desktop with neither service: the evening goes on, and the log says so once.
    void neither_service_is_logged_once()
    {
        cleanup();
        SleepInhibitor inhibitor(_client(QStringLiteral("session")),
                                 _client(QStringLiteral("system")));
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
