/*
 * Plays a three-song list on a simulated player and checks what a separate Chromium process
 * displays from the floor page served by this test. State runs from the player and playlist model
 * through the controller and FloorState to the page, and the test reads it back with JavaScript
 * sent over a WebSocket. Server, WebSocket client and test share one event loop, so each wait must
 * keep that loop running or the page would get no answer. The browser is opened only once the page
 * is serving, because its address goes on Chromium's command line.
 */
#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/floor_page.h"
#include "event/floor_state.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "player/player.h"
#include "player/simulated_backend.h"
#include "support/library_db.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>

#include <memory>

// The dancers' page in a real browser: headless Chromium loads it from the server on
// loopback and is read through its debugging protocol (also on loopback). It shows the dance
// on and the next one; when the song ends and the next dance is made ready by itself, the page
// shows it without a reload. How long that took is printed (the page notes when each update
// arrived). With QUAVERA_SHOTS_DIR set, the page is saved there as PNGs.

namespace {

// A fixed path: where nothing exists here, the test is skipped rather than failed.
constexpr char CHROMIUM[] = "/usr/bin/chromium";

// Chromium over its debugging protocol: one page target, attached in flat mode.
class Browser {
public:
    // Waits after the kill because the profile lies in the test's temporary directory. That
    // directory is declared before the browser and so removed after it, when Chromium should no
    // longer be writing there.
    ~Browser()
    {
        _socket.abort();
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }

    // Starts Chromium, learns its debugging address from stderr, connects, finds the page and
    // attaches to it. Each step needs the one before, and the first that fails or times out
    // returns false. Call it once per Browser, before eval() or screenshot().
    bool open(const QString &url, const QString &profile)
    {
        _process.setProgram(QString::fromLatin1(CHROMIUM));
        // Debugging port 0 lets Chromium pick a free port, so parallel runs don't collide; the
        // real number is known only from the line it prints. The separate profile keeps the run
        // apart from a user's own browser.
        _process.setArguments(
            {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
             QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
             QStringLiteral("--user-data-dir=") + profile,
             QStringLiteral("--remote-debugging-address=127.0.0.1"),
             QStringLiteral("--remote-debugging-port=0"), QStringLiteral("--window-size=412,860"),
             // Nothing leaves the machine: every name outside loopback fails to resolve and
             // every other fetch goes to a proxy that is not there.
             QStringLiteral("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"),
             QStringLiteral("--proxy-server=127.0.0.1:9"),
             QStringLiteral("--disable-background-networking"),
             QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
             QStringLiteral("--disable-default-apps"), QStringLiteral("--disable-extensions"),
             QStringLiteral("--disable-domain-reliability"), QStringLiteral("--mute-audio"), url});
        _process.start();
        if (!_process.waitForStarted(10000))
            return false;
        // "DevTools listening on ws://127.0.0.1:PORT/devtools/browser/ID"
        QString address;
        const QRegularExpression listening(QStringLiteral("DevTools listening on (ws://\\S+)"));
        QByteArray err;
        (void)QTest::qWaitFor(
            [&] {
                // Each read empties the pipe and may end in the middle of a line, so the pieces
                // are gathered and the whole text is searched again.
                err += _process.readAllStandardError();
                const auto match = listening.match(QString::fromUtf8(err));
                if (match.hasMatch())
                    address = match.captured(1);
                // An early exit of Chromium also ends the wait, so a failed start is reported at
                // once instead of after 30 seconds.
                return !address.isEmpty() || _process.state() == QProcess::NotRunning;
            },
            30000);
        if (address.isEmpty() || !QUrl(address).host().startsWith(QLatin1String("127.")))
            return false;
        // Replies are filed under the id of their command. Messages without an id are the
        // protocol's events, which nothing here uses, so they are dropped.
        QObject::connect(&_socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (message.contains(QStringLiteral("id")))
                _replies.insert(message.value(QStringLiteral("id")).toInt(), message);
        });
        _socket.open(QUrl(address));
        if (!QTest::qWaitFor([&] { return _socket.state() == QAbstractSocket::ConnectedState; },
                             10000))
            return false;
        // The page target the command line opened.
        QString target;
        (void)QTest::qWaitFor(
            [&] {
                // Asked again until a page turns up, since the debugging socket can be ready
                // before the page target exists. No session is set yet, so this goes to the
                // browser as a whole; a missing reply gives an empty array and another try.
                const QJsonArray targets = call(QStringLiteral("Target.getTargets"))
                                               .value(QStringLiteral("targetInfos"))
                                               .toArray();
                for (const QJsonValue &info : targets) {
                    if (info[QStringLiteral("type")].toString() == QLatin1String("page"))
                        target = info[QStringLiteral("targetId")].toString();
                }
                return !target.isEmpty();
            },
            10000);
        if (target.isEmpty())
            return false;
        // Flat mode carries the page's traffic over this same socket, told apart by the session
        // id. Once _session is set, call() adds it to every command.
        _session = call(QStringLiteral("Target.attachToTarget"),
                        {{QStringLiteral("targetId"), target}, {QStringLiteral("flatten"), true}})
                       .value(QStringLiteral("sessionId"))
                       .toString();
        return !_session.isEmpty();
    }

    // A command's result (empty when it gave none in time); on the page once attached.
    QJsonObject call(const QString &method, const QJsonObject &params = {})
    {
        // Ids are never reused, so a reply that arrives after its call has timed out can't be
        // mistaken for the answer to a later one.
        const int id = ++_next_id;
        QJsonObject message{{QStringLiteral("id"), id},
                            {QStringLiteral("method"), method},
                            {QStringLiteral("params"), params}};
        if (!_session.isEmpty())
            message.insert(QStringLiteral("sessionId"), _session);
        _socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson()));
        (void)QTest::qWaitFor([&] { return _replies.contains(id); }, 10000);
        // Taking the reply also removes it from the table. An id that never got one yields an
        // empty object, as does a protocol error, which has no "result".
        return _replies.take(id).value(QStringLiteral("result")).toObject();
    }

    // Returns the value as text: a boolean false becomes "false", while undefined or a missing
    // reply becomes an empty string. Arrays don't convert to text, so expressions must join them
    // themselves.
    QString eval(const QString &expression)
    {
        return call(QStringLiteral("Runtime.evaluate"), {{QStringLiteral("expression"), expression},
                                                         {QStringLiteral("returnByValue"), true}})
            .value(QStringLiteral("result"))
            .toObject()
            .value(QStringLiteral("value"))
            .toVariant()
            .toString();
    }

    // The image arrives as base64 text inside the JSON reply. No data, a file that can't be opened
    // or a short write all return false.
    bool screenshot(const QString &path)
    {
        const QByteArray png =
            QByteArray::fromBase64(call(QStringLiteral("Page.captureScreenshot"),
                                        {{QStringLiteral("format"), QStringLiteral("png")}})
                                       .value(QStringLiteral("data"))
                                       .toString()
                                       .toLatin1());
        QFile file(path);
        return !png.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(png) == png.size();
    }

private:
    QProcess _process;
    QWebSocket _socket;
    // Empty until open() has attached to the page.
    QString _session;
    int _next_id = 0;
    // Holds each reply from its arrival until call() takes it.
    QHash<int, QJsonObject> _replies;
};

// The dance, level and choreographer lists get one element each, so index 0 of all three describes
// the same dance.
SongRecord song(const QString &title, const QString &dance, const QString &level, bool workshop)
{
    SongRecord s;
    s.title = title;
    s.artist = QStringLiteral("The Wagon Wheels");
    s.duration_sec = 200;
    s.dances = {dance};
    s.dance_levels = {level};
    s.dance_choreographers = {QStringLiteral("Clara Reyes")};
    s.is_workshop = workshop;
    s.local_path = QStringLiteral("/music/%1.mp3").arg(title);
    return s;
}

}  // namespace

class TestFloorPageBrowser : public QObject {
    Q_OBJECT

private slots:
    void the_page_follows_the_evening_without_a_reload()
    {
        if (!QFile::exists(QString::fromLatin1(CHROMIUM)))
            QSKIP("no Chromium on this machine");
        // Declared first so that it is destroyed last, after the store and the browser that keep
        // files in it.
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("local.db"));
        // This record only fills the database; the entries that are played come from song() below.
        QList<SongRecord> stored = fixtures::make_library(1);
        fixtures::store_library(db, stored);

        PlaylistModel model;
        PlaylistStore store(&model, db);
        auto owned = std::make_unique<SimulatedBackend>();
        // Ownership moves into the player on the next line, so this pointer is kept for sending
        // events and is valid only while the player lives.
        SimulatedBackend *backend = owned.get();
        Player player(std::move(owned));
        EventController controller(&player, &model, &store);
        controller.set_second_ms(100);
        SettingsValues settings;
        // With auto_play the second dance must start without another _toggle_play(), which this
        // test never sends.
        settings.after_song_mode = QStringLiteral("auto_play");
        settings.after_song_delay = 3;
        controller.apply_settings(settings);
        // The second dance name holds "&" and "<b>" on purpose: textContent returns them unchanged
        // only if the page inserts the name as text. Parsed as markup, the tag would vanish and
        // the comparison fail.
        model.replace_entries(
            {song(QStringLiteral("Prairie Lights"), QStringLiteral("Lantern Shuffle"),
                  QStringLiteral("Beginner"), false),
             song(QStringLiteral("Dust on My Boots"), QStringLiteral("Boots & Spurs <b>"),
                  QStringLiteral("Intermediate"), true),
             song(QStringLiteral("Midnight Two-Step"), QStringLiteral("Creek Side Stomp"),
                  QStringLiteral("Expert"), false)},
            {});
        FloorState floor(&controller, &model);
        FloorPage page(&floor);
        settings.floor_page_enabled = true;
        // Port 0 takes any free port; page.address() then gives the real one.
        settings.floor_page_port = 0;
        settings.floor_page_interface = QStringLiteral("127.0.0.1");
        page.apply_settings(settings);
        QVERIFY(page.is_serving());
        floor.set_message(QStringLiteral("Pause kl. 21"));
        model.start_event();
        controller._toggle_play();

        Browser browser;
        QVERIFY(browser.open(page.address(), dir.filePath(QStringLiteral("profile"))));
        // Joins the three texts in one expression, so they are all read at the same moment.
        const QString shown =
            QStringLiteral("[document.getElementById('now').textContent, "
                           "document.getElementById('next').textContent, "
                           "document.getElementById('message').textContent].join('|')");
        // Polled because the page may still be loading. The next dance carries its level in
        // Danish, so "Intermediate" is expected as "Øvet".
        QTRY_COMPARE_WITH_TIMEOUT(browser.eval(shown),
                                  QStringLiteral("Lantern Shuffle|Boots & Spurs <b> · Øvet|"
                                                 "Pause kl. 21"),
                                  20000);
        const QString shots = qEnvironmentVariable("QUAVERA_SHOTS_DIR");
        if (!shots.isEmpty())
            QVERIFY(browser.screenshot(QDir(shots).filePath(QStringLiteral("page-playing.png"))));

        // A mark on the page's window is gone after a reload; it must still be there.
        browser.eval(QStringLiteral("window.kept = 'yes'"));
        // Kept as text and only compared for being different later, so the test doesn't depend on
        // how many updates arrive.
        const QString updates = browser.eval(QStringLiteral("document.body.dataset.updates"));
        // Taken before the event is sent, so the printed time covers the whole path from the
        // song's end to the page.
        const qint64 ended_at = QDateTime::currentMSecsSinceEpoch();
        backend->simulate_event(BackendEvent::MediaEnded);
        QTRY_COMPARE_WITH_TIMEOUT(
            browser.eval(QStringLiteral("document.getElementById('now').textContent")),
            QStringLiteral("Boots & Spurs <b>"), 10000);
        // The page's own time stamp is used because the polling above would add its delay to a
        // time measured here.
        const qint64 shown_at =
            browser.eval(QStringLiteral("document.body.dataset.shownAt")).toLongLong();
        QCOMPARE(browser.eval(QStringLiteral("window.kept")), QStringLiteral("yes"));
        QVERIFY(browser.eval(QStringLiteral("document.body.dataset.updates")) != updates);
        // The second entry is the only workshop in the list, so its mark must now be visible.
        // eval() delivers the boolean as the text "false".
        QVERIFY(browser.eval(QStringLiteral("document.getElementById('workshop').hidden")) ==
                QLatin1String("false"));
        // Only printed, with no limit checked beyond the 10-second wait above.
        qInfo("The page showed the next dance %lld ms after the song ended",
              static_cast<long long>(shown_at - ended_at));
        // It starts by itself after the countdown; the list marks the first one done.
        QTRY_COMPARE_WITH_TIMEOUT(
            browser.eval(QStringLiteral("document.querySelector('li.done') ? "
                                        "document.querySelector('li.done').firstChild.textContent"
                                        " : ''")),
            QStringLiteral("Lantern Shuffle · Begynder"), 10000);
        if (!shots.isEmpty())
            QVERIFY(browser.screenshot(QDir(shots).filePath(QStringLiteral("page-next.png"))));
    }
};

// A QCoreApplication is enough, as the drawing happens in the Chromium process.
QTEST_GUILESS_MAIN(TestFloorPageBrowser)
#include "test_floor_page_browser.moc"
