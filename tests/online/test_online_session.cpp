// The online session against the stand-in service: logins that fail or succeed, going
// offline, the synchronisations it starts and what it says about them.
#include "local/db/local_db.h"
#include "online/online_session.h"
#include "online/sync_manager.h"
#include "support/stand_in_service.h"
#include "sync_fixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

struct Message {
    QString text;
    int timeout_ms = 0;
};

// Every status message the session gives, in order.
class Messages : public QObject {
public:
    // Build the recorder after the session and before the action under test, because messages sent
    // earlier are not caught. Passing this as the context ends the connection when the recorder is
    // destroyed, so the lambda cannot write into a dead list. The class declares no signals or
    // slots of its own, which is why it manages without Q_OBJECT.
    explicit Messages(OnlineSession &session)
    {
        connect(&session, &OnlineSession::status_message, this,
                [this](const QString &text, int ms) {
                    all.append({text, ms});
                });
    }
    bool has(const QString &prefix) const { return find(prefix).has_value(); }
    // Returns a copy of the earliest match, so a later message with the same prefix stays hidden
    // behind it; tests that need the newest one read all.last() instead. Matching by prefix lets a
    // test ignore the varying tail, such as a song count or an error text.
    std::optional<Message> find(const QString &prefix) const
    {
        for (const Message &message : all)
            if (message.text.startsWith(prefix))
                return message;
        return std::nullopt;
    }
    // Public so that a test can empty it between two steps and then rely on index 0 being the
    // first message of the new step.
    QList<Message> all;
};

// Anna's account on a stand-in service, and a session on the test's database that logs in as
// her (not yet online).
struct Anna {
    // Declared before the session on purpose: members are destroyed in reverse order, so the
    // session goes first and the service it talks to is still there while it shuts down.
    StandInService service;
    SettingsValues settings;
    // Held by pointer because the session needs the service's address and the filled settings,
    // which exist only once the constructor body has run.
    std::unique_ptr<OnlineSession> session;

    // Building this does not log in. That leaves the test free to slow the service down or attach
    // its spies before it calls go_online itself.
    explicit Anna(const QString &db)
    {
        service.add_account(QStringLiteral("anna"), QStringLiteral("secret"));
        settings.server_url = service.url();
        settings.username = QStringLiteral("anna");
        settings.password = QStringLiteral("secret");
        session = std::make_unique<OnlineSession>(settings, db);
    }
};

// Compares the whole path, so "/sync/push" does not count longer paths that begin with it. The
// count covers the service's entire life, since no test in this class clears the received list; a
// test interested in one step compares with a number taken earlier.
int requests_to(const StandInService &service, const QString &path)
{
    int count = 0;
    for (const auto &request : service.received())
        count += request.path == path ? 1 : 0;
    return count;
}

}  // namespace

class TestOnlineSession : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // One path for the whole run, so what a sync writes here is still present in the next test.
    // The tests therefore check numbers of requests and message prefixes, and name an exact song
    // count only where the service's answer fixes it.
    QString _db;

    // For tests that need a wrong or missing name or password. Fields not set here keep their
    // SettingsValues defaults.
    SettingsValues settings_for(const StandInService &service, const QString &user,
                                const QString &password) const
    {
        SettingsValues settings;
        settings.server_url = service.url();
        settings.username = user;
        settings.password = password;
        return settings;
    }

private slots:
    // A failed check here makes Qt Test skip the test functions, so they can count on the database
    // and its one song being in place.
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        _db = _dir.filePath(QStringLiteral("local.db"));
        init_db(_db);
        sync_fixture::add_song(_db, QStringLiteral("local-1"), QStringLiteral("Song"),
                               QStringLiteral("Artist"));
    }

    void nothing_is_sent_without_name_or_password_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("no password") << QStringLiteral("anna") << QString();
        QTest::newRow("no name") << QString() << QStringLiteral("secret");
    }

    void nothing_is_sent_without_name_or_password()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        StandInService service;
        OnlineSession session(settings_for(service, user, password), _db);
        Messages messages(session);

        // The automatic login stays silent when the name or password is missing, while the user's
        // own go_online explains what to fill in. Calling auto_login first shows that the single
        // message comes from go_online.
        session.auto_login();
        QVERIFY(messages.all.isEmpty());
        session.go_online();
        QCOMPARE(messages.all.size(), 1);
        QCOMPARE(messages.all[0].text,
                 QStringLiteral("Udfyld brugernavn og kodeord i Indstillinger → Online"));
        QCOMPARE(messages.all[0].timeout_ms, 5000);
        // There is no event to wait for when nothing should happen, so a fixed pause gives a
        // mistaken request time to reach the service.
        QTest::qWait(200);
        QVERIFY(service.received().isEmpty());
        QVERIFY(!session.is_online());
        QCOMPARE(session.label_text(), QStringLiteral("● OFFLINE"));
        QCOMPARE(session.toggle_text(), QStringLiteral("● Gå online"));
    }

    // An address that does not parse is refused before anything is sent, even when the user
    // would allow plain http.
    void unusable_address_is_refused_before_the_login()
    {
        StandInService service;
        service.add_account(QStringLiteral("anna"), QStringLiteral("secret"));
        SettingsValues settings =
            settings_for(service, QStringLiteral("anna"), QStringLiteral("secret"));
        settings.server_url = QStringLiteral("http://0.0.0.0:%1/%zz").arg(service.port());
        OnlineSession session(settings, _db);
        Messages messages(session);
        int asked = 0;
        session.set_plain_http_consent([&](const QString &) {
            ++asked;
            return true;
        });
        session.go_online();
        QTest::qWait(300);
        QVERIFY(!session.is_online());
        QCOMPARE(asked, 0);
        QVERIFY(messages.has(QStringLiteral("Serveradressen http://0.0.0.0:")));
        QVERIFY(service.received().isEmpty());
    }

    // The password never goes over plain http to another machine before the user said yes:
    // asked before the first login of the session only, and refused when nobody can be asked.
    void plain_http_to_another_machine_asks_before_the_login()
    {
        StandInService service;
        service.add_account(QStringLiteral("anna"), QStringLiteral("secret"));
        SettingsValues settings =
            settings_for(service, QStringLiteral("anna"), QStringLiteral("secret"));
        // Linux connects 0.0.0.0 to this machine, but by its address it is another one.
        settings.server_url =
            QString(service.url()).replace(QStringLiteral("127.0.0.1"), QStringLiteral("0.0.0.0"));

        OnlineSession unasked(settings, _db);
        Messages refused(unasked);
        unasked.go_online();
        QTest::qWait(300);
        QVERIFY(!unasked.is_online());
        QVERIFY(refused.has(QStringLiteral("Login afbrudt")));
        QVERIFY(service.received().isEmpty());

        OnlineSession session(settings, _db);
        Messages messages(session);
        int asked = 0;
        // Starts at -1 so that a callback that never ran cannot be mistaken for one that saw no
        // requests.
        qsizetype sent_before_asking = -1;
        // Captured by reference, so the same callback refuses on the first attempt and agrees on
        // the second without being set again.
        bool yes = false;
        session.set_plain_http_consent([&](const QString &url) {
            ++asked;
            sent_before_asking = service.received().size();
            return yes && url.startsWith(QLatin1String("http://0.0.0.0:"));
        });
        session.go_online();
        QTest::qWait(300);
        QCOMPARE(asked, 1);
        QVERIFY(service.received().isEmpty());
        QVERIFY(!session.is_online());
        QVERIFY(messages.has(QStringLiteral("Login afbrudt")));

        yes = true;
        session.go_online();
        QTRY_VERIFY(session.is_online());
        // One question for the refused attempt and one for the accepted one: a refusal is not
        // remembered, only a yes is.
        QCOMPARE(asked, 2);
        QCOMPARE(sent_before_asking, 0);
        // Once allowed, the same address is not asked about again in this session.
        session.go_online();
        QVERIFY(!session.is_online());
        session.go_online();
        QTRY_VERIFY(session.is_online());
        QCOMPARE(asked, 2);
    }

    void failed_logins_stay_offline_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");  // 0: the stand-in's own answer
        QTest::addColumn<QString>("error");
        QTest::newRow("wrong password") << QStringLiteral("wrong") << 0 << QStringLiteral("401");
        // A success answer without a token is no login.
        QTest::newRow("no token") << QStringLiteral("secret") << 200
                                  << QStringLiteral("serveren sendte intet adgangstoken");
        QTest::newRow("server error") << QStringLiteral("secret") << 500 << QStringLiteral("500");
    }

    void failed_logins_stay_offline()
    {
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, error);
        StandInService service;
        service.add_account(QStringLiteral("anna"), QStringLiteral("secret"));
        if (status)
            service.answer_with_status(status, QStringLiteral("x"));
        OnlineSession session(settings_for(service, QStringLiteral("anna"), password), _db);
        Messages messages(session);
        QSignalSpy online(&session, &OnlineSession::online_changed);

        session.go_online();
        QTRY_VERIFY(messages.has(QStringLiteral("Login fejlede: ")));
        const Message failed = *messages.find(QStringLiteral("Login fejlede: "));
        QVERIFY2(failed.text.contains(error), qPrintable(failed.text));
        QCOMPARE(failed.timeout_ms, 5000);
        QVERIFY(!session.is_online());
        QVERIFY(online.isEmpty());
        QVERIFY(session.credentials().token.isEmpty());
        // A sync follows a successful login by itself, so a push here would mean that the failed
        // login had been taken for a real one.
        QCOMPARE(requests_to(service, QStringLiteral("/sync/push")), 0);
    }

    void login_starts_the_first_sync_and_going_offline_ends_the_session()
    {
        Anna anna(_db);
        StandInService &service = anna.service;
        OnlineSession &session = *anna.session;
        Messages messages(session);
        QSignalSpy synced(&session, &OnlineSession::sync_finished);

        session.go_online();
        QTRY_VERIFY(session.is_online());
        QCOMPARE(session.label_text(), QStringLiteral("● ONLINE  (anna)"));
        QCOMPARE(session.label_style(), QStringLiteral("color: #2ecc71;"));
        QCOMPARE(session.toggle_text(), QStringLiteral("● Gå offline"));
        QCOMPARE(session.credentials().token, service.token_of(QStringLiteral("anna")));
        QVERIFY(messages.has(QStringLiteral("Logget ind som anna")));
        // Nobody asks for this sync; the login starts it. The signal's first argument is true on
        // success, and the run makes one push and one pull, as the counts below check.
        QTRY_COMPARE(synced.size(), 1);
        QVERIFY(synced[0][0].toBool());
        const auto first = messages.find(QStringLiteral("✓ Synkroniseret — "));
        QVERIFY(first);
        QCOMPARE(first->timeout_ms, 5000);
        QCOMPARE(requests_to(service, QStringLiteral("/sync/push")), 1);
        QCOMPARE(requests_to(service, QStringLiteral("/sync/pull")), 1);

        // The second call ends the session before it returns, so the checks need no waiting and
        // the offline message is already the last one.
        session.go_online();
        QVERIFY(!session.is_online());
        QVERIFY(!session.sync_manager());
        QCOMPARE(messages.all.last().text, QStringLiteral("Offline — arbejder lokalt"));
        QCOMPARE(messages.all.last().timeout_ms, 3000);
        QCOMPARE(session.label_style(), QStringLiteral("color: #5a6070;"));
        session.manual_sync();
        QCOMPARE(messages.all.last().text, QStringLiteral("Log ind for at synkronisere"));
        QCOMPARE(requests_to(service, QStringLiteral("/sync/push")), 1);
    }

    void one_login_at_a_time()
    {
        Anna anna(_db);
        StandInService &service = anna.service;
        service.answer_slowly(400);
        OnlineSession &session = *anna.session;
        session.go_online();
        // The 400 ms delay keeps the first login open while both further calls arrive. They must
        // neither start another login nor cancel this one, and the 600 ms pause further down is
        // longer than the delay, so a second login would have shown up by then.
        QVERIFY(session.is_logging_in());
        session.go_online();
        session.auto_login();
        QTRY_VERIFY(session.is_online());
        QTest::qWait(600);
        QCOMPARE(requests_to(service, QStringLiteral("/auth/login")), 1);
    }

    void the_token_goes_only_where_it_came_from()
    {
        Anna anna(_db);
        StandInService &service = anna.service;
        StandInService other;
        SettingsValues settings = anna.settings;
        OnlineSession &session = *anna.session;
        QSignalSpy synced(&session, &OnlineSession::sync_finished);
        session.go_online();
        // The login's own sync has to end first, so that the manual one below is a run of its own
        // and counts as the second signal.
        QTRY_COMPARE(synced.size(), 1);

        // The settings dialog changes the address while online.
        settings.server_url = other.url();
        session.set_settings(settings);
        session.manual_sync();
        QTRY_COMPARE(synced.size(), 2);
        QCOMPARE(session.credentials().server_url, service.url().chopped(1));
        QVERIFY(other.received().isEmpty());
        QCOMPARE(requests_to(service, QStringLiteral("/sync/push")), 2);
    }

    void sync_messages_and_counts()
    {
        Anna anna(_db);
        StandInService &service = anna.service;
        OnlineSession &session = *anna.session;
        Messages messages(session);
        QSignalSpy synced(&session, &OnlineSession::sync_finished);
        session.go_online();
        QTRY_COMPARE(synced.size(), 1);

        // An answer without songs_synced counts 0 songs.
        service.answer_with_status(200, QStringLiteral("ok"));
        messages.all.clear();
        session.manual_sync();
        // Index 0 is the start message because the list was emptied just before and manual_sync
        // announces itself before it returns. The end message then stays for 4000 ms, against 5000
        // after a login and 3000 after an automatic push.
        QCOMPARE(messages.all[0].text, QStringLiteral("Synkroniserer..."));
        QCOMPARE(messages.all[0].timeout_ms, 2000);
        QTRY_COMPARE(synced.size(), 2);
        QCOMPARE(messages.all.last().text, QStringLiteral("✓ Synkroniseret — 0 sange"));
        QCOMPARE(messages.all.last().timeout_ms, 4000);

        // A failing push: the session stays, the debounced push says so for 8 s.
        service.answer_with_status(500, QStringLiteral("database down"));
        session.auto_sync();
        QTRY_COMPARE(synced.size(), 3);
        // synced[2] is the third signal, after the login's sync and the manual one; its first
        // argument is false because the push got a 500.
        QVERIFY(!synced[2][0].toBool());
        QVERIFY(messages.all.last().text.startsWith(QStringLiteral("⚠ Sync fejl: ")));
        QCOMPARE(messages.all.last().timeout_ms, 8000);
        QVERIFY(session.is_online());

        service.answer_normally();
        session.auto_sync();
        QTRY_COMPARE(synced.size(), 4);
        QVERIFY(messages.all.last().text.startsWith(QStringLiteral("↑ Synkroniseret — ")));
        QCOMPARE(messages.all.last().timeout_ms, 3000);
    }

    void changes_are_pushed_once_after_a_quiet_spell()
    {
        Anna anna(_db);
        StandInService &service = anna.service;
        OnlineSession &session = *anna.session;
        // The four changes below start within about 150 ms, well inside the 1000 ms quiet time, so
        // no push can fall between them.
        session.set_intervals(1000, OnlineSession::PERIODIC_MS);
        QSignalSpy synced(&session, &OnlineSession::sync_finished);
        session.go_online();
        QTRY_COMPARE(synced.size(), 1);
        const int pushes = requests_to(service, QStringLiteral("/sync/push"));

        for (int i = 0; i < 4; ++i) {
            session.playlist_changed();
            QTest::qWait(50);
        }
        QTRY_COMPARE(synced.size(), 2);
        // If each change had its own delayed push, the last would come about 150 ms after the
        // first, so 300 ms is enough to reveal it. The pull count stays at 1 because the delayed
        // run only pushes.
        QTest::qWait(300);
        QCOMPARE(requests_to(service, QStringLiteral("/sync/push")), pushes + 1);
        QCOMPARE(requests_to(service, QStringLiteral("/sync/pull")), 1);
    }

    void the_periodic_sync_asks_to_log_in_while_offline()
    {
        StandInService service;
        OnlineSession session(SettingsValues{}, _db);
        // The timer already runs in a new session that has not logged in: 600000 ms is ten
        // minutes. Shortening it to 50 ms below lets the offline reminder appear within the test.
        QCOMPARE(session.periodic_timer()->interval(), 600000);
        QVERIFY(session.periodic_timer()->isActive());
        Messages messages(session);
        session.set_intervals(OnlineSession::DEBOUNCE_MS, 50);
        QTRY_VERIFY(messages.has(QStringLiteral("Log ind for at synkronisere")));
        QVERIFY(service.received().isEmpty());
    }

    void going_offline_during_a_sync_lets_it_finish()
    {
        Anna anna(_db);
        StandInService &service = anna.service;
        // Slow enough that the first synchronisation is still running when offline is chosen.
        service.answer_slowly(1000);
        OnlineSession &session = *anna.session;
        QSignalSpy synced(&session, &OnlineSession::sync_finished);
        QSignalSpy online(&session, &OnlineSession::online_changed);
        session.go_online();
        QTRY_COMPARE(online.size(), 1);
        // A QPointer turns null when its object is deleted, which lets the test see the manager
        // outlive the session's online state and then go away.
        QPointer<SyncManager> manager = session.sync_manager();
        QVERIFY(manager && manager->is_running());
        session.go_online();
        QVERIFY(!session.is_online());
        // The run still reports (new song ids must reach the list), then its manager goes.
        QTRY_COMPARE(synced.size(), 1);
        QTRY_VERIFY(manager.isNull());
        // The session is offline by now, so this must send nothing; the push count of 1 belongs to
        // the run that was allowed to finish.
        session.auto_sync();
        QTest::qWait(200);
        QCOMPARE(requests_to(service, QStringLiteral("/sync/push")), 1);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestOnlineSession)
#include "test_online_session.moc"
