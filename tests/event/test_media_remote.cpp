#include "core/settings_store.h"
#include "event/event_controller.h"
#include "event/media_remote.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "player/audio_backend.h"
#include "player/player.h"
#include "player/simulated_backend.h"
#include "support/audio_fixtures.h"
#include "support/library_db.h"
#include "support/private_bus.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

// The desktop's remote control: a D-Bus client on the test's own bus presses what media keys,
// the sound menu and phone remotes press, and reads what they show, while the evening runs on
// the simulated player (and once on libVLC).

namespace {

const QString PROPERTIES = QStringLiteral("org.freedesktop.DBus.Properties");

// The other end of the bus: another connection, as a desktop's sound menu would be. Calls are
// sent without blocking and waited for with the event loop turning, since the service answers
// from this same thread.
class Remote {
public:
    Remote(const QDBusConnection &bus, const QString &service) : _bus(bus), _service(service) {}

    QDBusMessage call(const QString &interface, const QString &method,
                      const QVariantList &args = {})
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(_service, MediaRemote::OBJECT_PATH, interface, method);
        message.setArguments(args);
        QDBusPendingCallWatcher watcher(_bus.asyncCall(message));
        if (!QTest::qWaitFor([&] { return watcher.isFinished(); }, 5000))
            return {};
        QCoreApplication::processEvents();
        return watcher.reply();
    }
    QDBusMessage press(const QString &method, const QVariantList &args = {})
    {
        return call(MediaRemote::PLAYER_INTERFACE, method, args);
    }
    QVariant get(const QString &name, const QString &interface = MediaRemote::PLAYER_INTERFACE)
    {
        const QDBusMessage reply = call(PROPERTIES, QStringLiteral("Get"), {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    QVariantMap metadata()
    {
        QVariantMap map;
        get(QStringLiteral("Metadata")).value<QDBusArgument>() >> map;
        return map;
    }
    QDBusMessage set(const QString &name, const QVariant &value)
    {
        return call(
            PROPERTIES, QStringLiteral("Set"),
            {MediaRemote::PLAYER_INTERFACE, name, QVariant::fromValue(QDBusVariant(value))});
    }

private:
    QDBusConnection _bus;
    QString _service;
};

// Collects the PropertiesChanged and Seeked signals the player sends.
class Listener : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> changes;
    QList<qlonglong> seeks;

    bool listen(QDBusConnection bus)
    {
        return bus.connect(QString(), MediaRemote::OBJECT_PATH, PROPERTIES,
                           QStringLiteral("PropertiesChanged"), this,
                           SLOT(on_changed(QString, QVariantMap, QStringList))) &&
               bus.connect(QString(), MediaRemote::OBJECT_PATH, MediaRemote::PLAYER_INTERFACE,
                           QStringLiteral("Seeked"), this, SLOT(on_seeked(qlonglong)));
    }
    // The last value announced for a property, invalid when none was.
    QVariant last(const QString &name) const
    {
        for (auto it = changes.crbegin(); it != changes.crend(); ++it) {
            if (it->contains(name))
                return it->value(name);
        }
        return {};
    }

public slots:
    void on_changed(const QString &, const QVariantMap &changed, const QStringList &)
    {
        changes << changed;
    }
    void on_seeked(qlonglong position) { seeks << position; }
};

struct Evening {
    PlaylistModel model;
    std::unique_ptr<PlaylistStore> store;
    SimulatedBackend *backend = nullptr;
    std::unique_ptr<Player> player;
    std::unique_ptr<EventController> controller;

    Evening(const QString &db_path, const QList<SongRecord> &songs,
            std::unique_ptr<AudioBackend> audio = {})
        : store(std::make_unique<PlaylistStore>(&model, db_path))
    {
        if (!audio) {
            auto simulated = std::make_unique<SimulatedBackend>();
            backend = simulated.get();
            audio = std::move(simulated);
        }
        player = std::make_unique<Player>(std::move(audio));
        controller = std::make_unique<EventController>(player.get(), &model, store.get());
        SettingsValues settings;
        settings.after_song_mode = QStringLiteral("manual");
        settings.volume = 80;
        controller->apply_settings(settings);
        model.replace_entries(songs, {});
    }
    ~Evening() { store->wait_for_writes(); }
};

}  // namespace

class TestMediaRemote : public QObject {
    Q_OBJECT

    fixtures::PrivateBus _bus;
    int _round = 0;
    std::unique_ptr<QTemporaryDir> _dir;
    QString _db;
    QList<SongRecord> _songs;

    QDBusConnection connect_as(const QString &who)
    {
        return QDBusConnection::connectToBus(_bus.address(),
                                             QStringLiteral("%1-%2").arg(who).arg(_round));
    }

private slots:
    void initTestCase() { QVERIFY(_bus.start()); }

    void init()
    {
        ++_round;
        _dir = std::make_unique<QTemporaryDir>();
        _db = _dir->filePath(QStringLiteral("local.db"));
        _songs = fixtures::make_library(3);
        fixtures::store_library(_db, _songs);
        for (int i = 0; i < _songs.size(); ++i) {
            _songs[i].title = QStringLiteral("Song %1").arg(QChar(u'A' + i));
            _songs[i].artist = QStringLiteral("Artist %1").arg(i);
            _songs[i].duration_sec = 200;
            _songs[i].local_path = QStringLiteral("/music/%1.mp3").arg(i);
        }
        _songs[0].dances = QStringList{QStringLiteral("Boots & Spurs")};
    }

    // A whole evening from the sound menu: what it can press follows what would work, every
    // press does what the transport row's button does, and what it shows is announced.
    void an_evening_from_the_sound_menu()
    {
        Evening evening(_db, _songs);
        MediaRemote remote(evening.controller.get());
        QSignalSpy raised(&remote, &MediaRemote::raise_requested);
        QVERIFY(remote.publish(connect_as(QStringLiteral("player"))));
        QDBusConnection desktop = connect_as(QStringLiteral("desktop"));
        QTRY_COMPARE(remote.bus_name(), MediaRemote::SERVICE_NAME);
        Listener listener;
        QVERIFY(listener.listen(desktop));
        Remote menu(desktop, MediaRemote::SERVICE_NAME);

        // The root interface.
        QCOMPARE(menu.get(QStringLiteral("Identity"), MediaRemote::ROOT_INTERFACE).toString(),
                 QStringLiteral("Quavera Player"));
        QCOMPARE(menu.get(QStringLiteral("DesktopEntry"), MediaRemote::ROOT_INTERFACE).toString(),
                 QStringLiteral("org.quavera.Player"));
        QCOMPARE(menu.get(QStringLiteral("CanQuit"), MediaRemote::ROOT_INTERFACE).toBool(), false);
        QVERIFY(menu.get(QStringLiteral("SupportedMimeTypes"), MediaRemote::ROOT_INTERFACE)
                    .toStringList()
                    .contains(QStringLiteral("audio/mpeg")));
        menu.call(MediaRemote::ROOT_INTERFACE, QStringLiteral("Raise"));
        QCOMPARE(raised.size(), 1);

        // Nothing loaded: nothing to press but the controls themselves.
        QCOMPARE(menu.get(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
        QCOMPARE(
            menu.metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
            MediaRemote::NO_TRACK);
        for (const char *name : {"CanPlay", "CanPause", "CanSeek", "CanGoNext", "CanGoPrevious"})
            QVERIFY2(!menu.get(QString::fromLatin1(name)).toBool(), name);
        QVERIFY(menu.get(QStringLiteral("CanControl")).toBool());
        menu.press(QStringLiteral("Play"));
        menu.press(QStringLiteral("Next"));
        QVERIFY(!evening.controller->current_song());

        // The evening starts with the first entry ready.
        evening.model.start_event();
        evening.controller->_load_song_by_idx(0);
        QTRY_VERIFY(menu.get(QStringLiteral("CanPlay")).toBool());
        menu.press(QStringLiteral("PlayPause"));
        QTRY_COMPARE(menu.get(QStringLiteral("PlaybackStatus")).toString(),
                     QStringLiteral("Playing"));
        QVERIFY(evening.controller->music_playing());
        const QVariantMap song = menu.metadata();
        QCOMPARE(song.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Song A"));
        QCOMPARE(song.value(QStringLiteral("xesam:artist")).toStringList(),
                 QStringList{QStringLiteral("Artist 0")});
        QCOMPARE(song.value(QStringLiteral("xesam:genre")).toStringList(),
                 QStringList{QStringLiteral("Boots & Spurs")});
        QCOMPARE(song.value(QStringLiteral("mpris:length")).toLongLong(), 200'000'000LL);
        const QString track =
            song.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
        QVERIFY(track.startsWith(QStringLiteral("/org/quavera/Player/track/")));
        for (const char *name : {"CanPause", "CanSeek", "CanGoNext"})
            QVERIFY2(menu.get(QString::fromLatin1(name)).toBool(), name);
        QVERIFY(!menu.get(QStringLiteral("CanPlay")).toBool());
        QTRY_COMPARE(listener.last(QStringLiteral("PlaybackStatus")).toString(),
                     QStringLiteral("Playing"));

        // Pause and on again; the sound menu is told each time.
        menu.press(QStringLiteral("Pause"));
        QTRY_COMPARE(menu.get(QStringLiteral("PlaybackStatus")).toString(),
                     QStringLiteral("Paused"));
        QTRY_COMPARE(listener.last(QStringLiteral("PlaybackStatus")).toString(),
                     QStringLiteral("Paused"));
        menu.press(QStringLiteral("Play"));
        QTRY_COMPARE(menu.get(QStringLiteral("PlaybackStatus")).toString(),
                     QStringLiteral("Playing"));

        // The volume goes to the evening's volume (and is saved as the slider's would be).
        QCOMPARE(menu.get(QStringLiteral("Volume")).toDouble(), 0.8);
        menu.set(QStringLiteral("Volume"), 0.5);
        QCOMPARE(evening.controller->volume(), 50);
        QTRY_COMPARE(listener.last(QStringLiteral("Volume")).toDouble(), 0.5);
        menu.set(QStringLiteral("Volume"), 7.0);
        QTRY_COMPARE(evening.controller->volume(), 100);

        // Seeking: relative, to a position of this song, never for another song's id. The
        // simulated song moves on by a fifth of a second per tick meanwhile.
        const auto near = [](qlonglong us, qlonglong expected) {
            return std::abs(us - expected) <= 1'000'000;
        };
        menu.press(QStringLiteral("SetPosition"),
                   {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(100'000'000)});
        QTRY_COMPARE(listener.seeks.size(), 1);
        QCOMPARE(listener.seeks.last(), 100'000'000LL);
        QVERIFY(evening.backend->calls().contains(QStringLiteral("position 0.5")));
        menu.press(QStringLiteral("Seek"), {qlonglong(-20'000'000)});
        QTRY_COMPARE(listener.seeks.size(), 2);
        QVERIFY2(near(listener.seeks.last(), 80'000'000),
                 qPrintable(QString::number(listener.seeks.last())));
        QVERIFY(near(menu.get(QStringLiteral("Position")).toLongLong(), 80'000'000));
        menu.press(QStringLiteral("SetPosition"),
                   {QVariant::fromValue(QDBusObjectPath(MediaRemote::NO_TRACK)), qlonglong(1)});
        menu.press(QStringLiteral("SetPosition"),
                   {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(999'000'000)});
        QCOMPARE(listener.seeks.size(), 2);

        // Next is the transport's "Næste": the song ends as a skip and the next is ready.
        const auto metadata_changes = [&listener] {
            return std::count_if(
                listener.changes.cbegin(), listener.changes.cend(),
                [](const QVariantMap &m) { return m.contains(QStringLiteral("Metadata")); });
        };
        const auto announced = metadata_changes();
        menu.press(QStringLiteral("Next"));
        QTRY_COMPARE(evening.controller->current_song()->title, QStringLiteral("Song B"));
        QCOMPARE(evening.model.drawn_status(0), QStringLiteral("skipped"));
        QTRY_VERIFY(metadata_changes() > announced);
        QCOMPARE(menu.metadata().value(QStringLiteral("xesam:title")).toString(),
                 QStringLiteral("Song B"));
        // Past the end of the song is the next one too, as the protocol has it.
        menu.press(QStringLiteral("Play"));
        QTRY_VERIFY(evening.controller->music_playing());
        menu.press(QStringLiteral("Seek"), {qlonglong(500'000'000)});
        QTRY_COMPARE(evening.controller->current_song()->title, QStringLiteral("Song C"));
        // The last entry: nothing comes after it.
        QTRY_VERIFY(!menu.get(QStringLiteral("CanGoNext")).toBool());

        menu.press(QStringLiteral("Play"));
        QTRY_VERIFY(evening.controller->music_playing());
        menu.press(QStringLiteral("Stop"));
        QTRY_COMPARE(menu.get(QStringLiteral("PlaybackStatus")).toString(),
                     QStringLiteral("Stopped"));
        QVERIFY(!evening.controller->music_playing());
    }

    // A remote that sends a flood of volume values (a knob turned fast, or worse) does not
    // have each one applied and written to the settings file on the window's thread: the
    // first goes at once, the last one when the stream pauses.
    void a_flood_of_volume_values_is_applied_once_in_a_while()
    {
        Evening evening(_db, _songs);
        MediaRemote remote(evening.controller.get());
        QSignalSpy applied(evening.controller.get(), &EventController::volume_set);
        for (int i = 0; i < 1000; ++i)
            remote.set_volume((i % 90) / 100.0);
        remote.set_volume(0.33);
        QCOMPARE(applied.size(), 1);
        QCOMPARE(remote.volume(), 0.33);
        QTRY_COMPARE(evening.controller->volume(), 33);
        QCOMPARE(applied.size(), 2);
        // A single value later on is applied at once.
        QTest::qWait(MediaRemote::VOLUME_APPLY_MS + 50);
        remote.set_volume(0.6);
        QCOMPARE(evening.controller->volume(), 60);
    }

    // A seek as far as the offset goes does not wrap round: forward is the next song,
    // backward the start of this one.
    void seeking_to_the_far_ends()
    {
        Evening evening(_db, _songs);
        MediaRemote remote(evening.controller.get());
        evening.model.start_event();
        evening.controller->_load_song_by_idx(0);
        remote.play();
        QTRY_VERIFY(evening.controller->music_playing());
        QSignalSpy seeked(&remote, &MediaRemote::seeked);
        remote.seek(std::numeric_limits<qint64>::min());
        QTRY_COMPARE(seeked.size(), 1);
        QVERIFY(seeked.last().first().toLongLong() < 1'000'000);
        QCOMPARE(evening.controller->current_song()->title, QStringLiteral("Song A"));
        // Under way again, so that the offset added to the position would overflow.
        QTRY_VERIFY(remote.position_us() > 0);
        remote.seek(std::numeric_limits<qint64>::max());
        QTRY_COMPARE(evening.controller->current_song()->title, QStringLiteral("Song B"));
    }

    // A second player on the same desktop (another library) takes the name with its process
    // number; both answer.
    void a_second_player_takes_an_instance_name()
    {
        Evening first(_db, _songs);
        Evening second(_db, _songs);
        MediaRemote one(first.controller.get());
        MediaRemote two(second.controller.get());
        QVERIFY(one.publish(connect_as(QStringLiteral("one"))));
        QTRY_COMPARE(one.bus_name(), MediaRemote::SERVICE_NAME);
        QVERIFY(two.publish(connect_as(QStringLiteral("two"))));
        QTRY_COMPARE(two.bus_name(),
                     MediaRemote::SERVICE_NAME +
                         QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid()));
        Remote menu(connect_as(QStringLiteral("desktop")), two.bus_name());
        QCOMPARE(menu.get(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    }

    // A file handed over by the desktop reaches the window; anything but a local file does not.
    void open_uri_takes_local_files_only()
    {
        Evening evening(_db, _songs);
        MediaRemote remote(evening.controller.get());
        QSignalSpy opened(&remote, &MediaRemote::open_requested);
        QVERIFY(remote.publish(connect_as(QStringLiteral("player"))));
        QTRY_VERIFY(!remote.bus_name().isEmpty());
        Remote menu(connect_as(QStringLiteral("desktop")), remote.bus_name());
        menu.press(QStringLiteral("OpenUri"), {QStringLiteral("https://example.invalid/a.mp3")});
        menu.press(QStringLiteral("OpenUri"),
                   {QStringLiteral("file:///music/Boots%20%26%20Spurs.mp3")});
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().toStringList(),
                 QStringList{QStringLiteral("/music/Boots & Spurs.mp3")});
    }

    // The desktop entry offers the program for the types the remote says it opens.
    void desktop_entry_names_the_same_types()
    {
        QFile entry(QStringLiteral(QUAVERA_SOURCE_DIR "/data/org.quavera.Player.desktop"));
        QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
        QStringList types;
        for (const QString &line : QString::fromUtf8(entry.readAll()).split(u'\n')) {
            if (line.startsWith(QStringLiteral("MimeType=")))
                types = line.mid(9).split(u';', Qt::SkipEmptyParts);
        }
        QStringList expected = MediaRemote::supported_mime_types();
        types.sort();
        expected.sort();
        QCOMPARE(types, expected);
    }

    // The same, once with libVLC playing a real file: the position moves and a seek lands.
    void plays_through_libvlc()
    {
        const QString file = _dir->filePath(QStringLiteral("tone.wav"));
        QVERIFY(fixtures::make_tone(file, 20.0));
        QList<SongRecord> songs{_songs.first()};
        songs[0].local_path = file;
        songs[0].duration_sec = 20;
        Evening evening(_db, songs, create_audio_backend());
        QVERIFY(!evening.player->is_simulated());
        MediaRemote remote(evening.controller.get());
        QVERIFY(remote.publish(connect_as(QStringLiteral("player"))));
        QTRY_VERIFY(!remote.bus_name().isEmpty());
        Remote menu(connect_as(QStringLiteral("desktop")), remote.bus_name());

        evening.model.start_event();
        evening.controller->_load_song_by_idx(0);
        menu.press(QStringLiteral("PlayPause"));
        QTRY_COMPARE_WITH_TIMEOUT(menu.get(QStringLiteral("PlaybackStatus")).toString(),
                                  QStringLiteral("Playing"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(menu.get(QStringLiteral("Position")).toLongLong() > 0, 10000);
        menu.press(QStringLiteral("Seek"), {qlonglong(10'000'000)});
        QTRY_VERIFY_WITH_TIMEOUT(menu.get(QStringLiteral("Position")).toLongLong() >= 10'000'000,
                                 10000);
        menu.press(QStringLiteral("Stop"));
        QTRY_COMPARE_WITH_TIMEOUT(menu.get(QStringLiteral("PlaybackStatus")).toString(),
                                  QStringLiteral("Stopped"), 10000);
    }
};

QTEST_GUILESS_MAIN(TestMediaRemote)
#include "test_media_remote.moc"
