#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

class EventController;

// The player as the desktop sees it: the media keys, the sound menu and phone remotes speak
// the MPRIS 2 interfaces (org.mpris.MediaPlayer2 and its .Player) on the session bus, and
// every command goes to the event controller exactly as the transport row's buttons do.
// What the desktop shows follows the controller's signals; each change is announced once in
// a PropertiesChanged signal, gathered over one turn of the event loop.
//
// Nothing here waits for the bus: the name is asked for and its answer handled when it comes.
// GUI thread only.
class MediaRemote : public QObject {
    Q_OBJECT
public:
    static inline const QString SERVICE_NAME = QStringLiteral("org.mpris.MediaPlayer2.quavera");
    static inline const QString OBJECT_PATH = QStringLiteral("/org/mpris/MediaPlayer2");
    static inline const QString ROOT_INTERFACE = QStringLiteral("org.mpris.MediaPlayer2");
    static inline const QString PLAYER_INTERFACE = QStringLiteral("org.mpris.MediaPlayer2.Player");
    // The track id of "nothing loaded", fixed by the protocol.
    static inline const QString NO_TRACK =
        QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
    // The audio and playlist types a file manager may hand the program.
    static QStringList supported_mime_types();

    // A remote's volume values are applied at most this often (the first at once, the last
    // of a stream when the time is up): each applied value is written to the settings file
    // on this thread, and a knob turned fast (or a flood) sends hundreds a second.
    static constexpr int VOLUME_APPLY_MS = 250;

    explicit MediaRemote(EventController *controller, QObject *parent = nullptr);
    ~MediaRemote() override;

    // Puts the object on the bus and asks for the name (org.mpris.MediaPlayer2.quavera; when
    // another player on the same desktop has it, the name with ".instance<pid>" added, as the
    // protocol allows). False when the bus is not there or the object cannot be registered.
    bool publish(const QDBusConnection &bus);
    // The name this player holds; empty until the bus has answered.
    QString bus_name() const { return _bus_name; }

    // --- What the adaptors read and call ------------------------------------------------

    QString playback_status() const;
    QVariantMap metadata() const;
    qint64 position_us() const;
    double volume() const;
    void set_volume(double volume);
    bool can_go_next() const;
    bool can_play() const;
    bool can_pause() const;
    bool can_seek() const;

    void play();
    void pause();
    void play_pause();
    void stop();
    void next();
    void seek(qint64 offset_us);
    void set_position(const QDBusObjectPath &track, qint64 position_us);
    void open_uri(const QString &uri);
    void raise();

signals:
    // The desktop asked for the window (its Raise), or handed over local files (OpenUri).
    void raise_requested();
    void open_requested(const QStringList &paths);
    // Sent on the bus as the Player interface's Seeked (position in microseconds).
    void seeked(qint64 position_us);

private:
    void _on_name_answer(const QString &name, bool ok, bool retry_with_instance);
    void _ask_for_name(const QString &name, bool retry_with_instance);
    // Compares what the desktop was last told with what holds now and announces the
    // difference (queued: several changes in one turn go out in one signal).
    void _note_change();
    void _announce();
    qint64 _length_us() const;
    QString _track_id() const;
    QVariantMap _player_properties() const;

    QPointer<EventController> _controller;
    QDBusConnection _bus;
    QString _bus_name;
    bool _published = false;
    bool _paused = false;
    double _fraction = 0.0;
    bool _announce_queued = false;
    QVariantMap _announced;
    QTimer _volume_timer;
    // The newest volume (0–100) not applied yet; -1 when none waits.
    int _pending_volume = -1;
};
