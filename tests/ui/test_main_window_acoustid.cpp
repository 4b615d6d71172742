// The window's part in fingerprinting: it starts the worker when the start-up sequence says it
// is due, shows the worker's progress in the status bar, and stops it at close.
#include "core/settings_store.h"
#include "event/startup_sequence.h"
#include "local/db/local_db.h"
#include "online/acoustid_worker.h"
#include "support/audio_fixtures.h"
#include "support/stand_in_acoustid.h"
#include "support/ui/main_window_fixture.h"
#include "ui/main_window.h"

#include <QDir>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

namespace {

const QString MBID = QStringLiteral("cccccccc-3333-4333-8333-333333333333");

QString new_id()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A song with one present file in the window's database; returns the song's id.
QString add_song(const QString &title, const QString &path)
{
    // Called for each song, because a test adds its songs before a window has prepared the
    // database.
    init_db(DB_PATH());
    auto db = get_db(DB_PATH());
    const QString id = new_id();
    // The song row goes in before the file row that refers to it, and both are committed together.
    db.execute(QStringLiteral("INSERT INTO songs (id, title) VALUES (?, ?)"), {id, title});
    db.execute(QStringLiteral("INSERT INTO files (id, song_id, local_path, file_format) "
                              "VALUES (?, ?, ?, 'mp3')"),
               {new_id(), id, path});
    db.commit();
    return id;
}

QVariant mbid_of(const QString &song_id)
{
    auto db = get_db(DB_PATH());
    return db.query_value(QStringLiteral("SELECT mbid FROM songs WHERE id = ?"), {song_id});
}

// The window as the program composes it, on the simulated audio backend, with every status
// message it shows.
class Window : public fixtures::TestWindow {
public:
    explicit Window(const SettingsValues &settings = load_settings_without_password())
        : TestWindow(settings)
    {
        // Connected after the base class has been built, so messages shown during construction are
        // missing from the list. Keeping the history lets a test find a message that has since
        // been replaced.
        connect(statusBar(), &QStatusBar::messageChanged, statusBar(),
                [this](const QString &text) { messages << text; });
    }
    QStringList messages;
};

}  // namespace

class TestMainWindowAcoustId : public QObject {
    Q_OBJECT

private slots:
    // Each test gets a new service, so received() starts empty. The variables are set before a
    // window exists, and the pause setting is renewed because closing_stops_a_running_worker()
    // removes it.
    void init()
    {
        _service = std::make_unique<StandInAcoustId>();
        qputenv("QUAVERA_ACOUSTID_URL", _service->url().toUtf8());
        qputenv("QUAVERA_ACOUSTID_NO_PAUSE", "1");
    }

    void fingerprinting_due_starts_the_worker_and_shows_its_progress()
    {
        const QString path = _dir.filePath(QStringLiteral("window.mp3"));
        QVERIFY(fixtures::make_tone(path, 12, 440,
                                    {QStringLiteral("-metadata"), QStringLiteral("title=W")}));
        // The database title differs from the "W" in the file's tag, so the progress message shows
        // which of the two is used.
        const QString id = add_song(QStringLiteral("Window Song"), path);
        // The answer is in place before the worker can ask.
        _service->set_default_answer(
            StandInAcoustId::ok(QJsonArray{StandInAcoustId::result("w1", 0.99, {MBID})}));
        SettingsValues settings = load_settings_without_password();
        settings.acoustid_api_key = QStringLiteral("WINDOWKEY1");
        Window window(settings);

        // Emitted by hand, so the test need not wait for the start-up sequence. The worker and the
        // start message are checked at once, without running the event loop.
        emit window.startup()->fingerprinting_due();
        QVERIFY(window.acoustid_worker());
        QVERIFY(window.messages.contains(
            QStringLiteral("AcoustID fingerprinting startet i baggrunden")));
        QTRY_VERIFY_WITH_TIMEOUT(!window.acoustid_worker()->is_running(), 30000);
        // The counter starts at 0, so the first file of one reads "0/1". The message may arrive
        // after the worker has stopped and is therefore awaited.
        QTRY_VERIFY(window.messages.contains(QStringLiteral("AcoustID: 0/1 — Window Song")));
        QCOMPARE(mbid_of(id).toString(), MBID);
        // One file leads to one request, and the key from the settings arrives in it as the
        // client.
        QCOMPARE(_service->received().size(), 1);
        QCOMPARE(_service->received().first().client, QStringLiteral("WINDOWKEY1"));

        // Due again later, the same worker runs again.
        AcoustIDWorker *worker = window.acoustid_worker();
        emit window.startup()->fingerprinting_due();
        QCOMPARE(window.acoustid_worker(), worker);
        QTRY_VERIFY_WITH_TIMEOUT(!worker->is_running(), 30000);
    }

    void without_fpcalc_nothing_starts()
    {
        Window window;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", _dir.filePath(QStringLiteral("no-such-bin")).toUtf8());
        emit window.startup()->fingerprinting_due();
        // Put back right after the signal and before the checks, so a failing check cannot leave
        // the process with the altered path. The search for the tool has to happen while the
        // signal is being delivered.
        qputenv("PATH", path);
        QCOMPARE(window.acoustid_worker(), nullptr);
        QVERIFY(!window.messages.contains(
            QStringLiteral("AcoustID fingerprinting startet i baggrunden")));
    }

    void closing_stops_a_running_worker()
    {
        // Real pauses: a file too short to fingerprint leaves the run in the minute's rest.
        qunsetenv("QUAVERA_ACOUSTID_NO_PAUSE");
        const QString path = _dir.filePath(QStringLiteral("short.mp3"));
        QVERIFY(fixtures::make_tone(path, 2, 440,
                                    {QStringLiteral("-metadata"), QStringLiteral("title=S")}));
        add_song(QStringLiteral("Short Song"), path);
        SettingsValues settings = load_settings_without_password();
        settings.acoustid_api_key = QStringLiteral("WINDOWKEY1");
        // On the heap, so the test decides when the window goes: after the worker has been seen to
        // stop.
        auto *window = new Window(settings);

        emit window->startup()->fingerprinting_due();
        QTRY_VERIFY_WITH_TIMEOUT(
            window->messages.contains(QStringLiteral("AcoustID: 0/1 — Short Song")), 20000);
        AcoustIDWorker *worker = window->acoustid_worker();
        // Makes sure there is something to stop; a worker already finished would pass the last
        // check by itself.
        QVERIFY(worker->is_running());
        window->close();
        // The limit of 20 seconds is shorter than the minute's rest, so a worker that slept it out
        // before stopping would fail here.
        QTRY_VERIFY_WITH_TIMEOUT(!worker->is_running(), 20000);
        delete window;
    }

private:
    // Shared by the slots and removed with the test object, so the audio files stay in place while
    // workers read them.
    QTemporaryDir _dir;
    std::unique_ptr<StandInAcoustId> _service;
};

QTEST_MAIN(TestMainWindowAcoustId)
#include "test_main_window_acoustid.moc"
