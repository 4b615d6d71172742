/*
 * Carries MPRIS calls from the session bus to the event controller, and the controller's changes
 * back to the bus. Two adaptors owned by MediaRemote hold the exported members and pass calls and
 * reads on to it. The controller's signals lead to one queued _announce(), which compares the
 * current properties with those last sent. Nothing is announced until publish() has registered the
 * object; the bus name follows later, when the bus answers. The position is kept as a fraction of
 * the song and turned into microseconds when read.
 */
#include "event/media_remote.h"

#include "event/event_controller.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

Q_LOGGING_CATEGORY(lcMediaRemote, "event.media_remote")

namespace {

const QString PROPERTIES_INTERFACE = QStringLiteral("org.freedesktop.DBus.Properties");
// RequestName's flag and answers (the bus daemon's own numbers).
constexpr quint32 DO_NOT_QUEUE = 4;
constexpr quint32 PRIMARY_OWNER = 1;
constexpr quint32 ALREADY_OWNER = 4;

// A track id is an object path; a song id may hold characters a path may not.
QString path_safe(const QString &id)
{
    QString safe;
    for (const QChar c : id) {
        // Anything but an ASCII letter or digit becomes an underscore and four hex digits, so
        // "a-b" gives "a_002db". The underscore itself is escaped too, which keeps two different
        // ids from ending as the same path.
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            safe += c;
        else
            safe += QStringLiteral("_%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    // A path element may not be empty. The lone underscore cannot clash with a real id, where four
    // digits follow each underscore.
    return safe.isEmpty() ? QStringLiteral("_") : safe;
}

}  // namespace

// The two interfaces, as the protocol names their members. They only pass on to MediaRemote.
class MediaRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ can_quit)
    Q_PROPERTY(bool CanRaise READ can_raise)
    Q_PROPERTY(bool HasTrackList READ has_track_list)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktop_entry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supported_uri_schemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supported_mime_types)
public:
    explicit MediaRootAdaptor(MediaRemote *remote) : QDBusAbstractAdaptor(remote), _remote(remote)
    {
    }
    // A remote must never end the evening: quitting stays with the window, which asks.
    bool can_quit() const { return false; }
    bool can_raise() const { return true; }
    bool has_track_list() const { return false; }
    QString identity() const { return QStringLiteral("Quavera Player"); }
    QString desktop_entry() const { return QStringLiteral("org.quavera.Player"); }
    QStringList supported_uri_schemes() const { return {QStringLiteral("file")}; }
    QStringList supported_mime_types() const { return MediaRemote::supported_mime_types(); }

public slots:
    void Raise() { _remote->raise(); }
    void Quit() {}

private:
    MediaRemote *_remote;
};

class MediaPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playback_status)
    Q_PROPERTY(double Rate READ rate WRITE set_rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE set_volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ can_go_next)
    Q_PROPERTY(bool CanGoPrevious READ can_go_previous)
    Q_PROPERTY(bool CanPlay READ can_play)
    Q_PROPERTY(bool CanPause READ can_pause)
    Q_PROPERTY(bool CanSeek READ can_seek)
    Q_PROPERTY(bool CanControl READ can_control)
public:
    explicit MediaPlayerAdaptor(MediaRemote *remote) : QDBusAbstractAdaptor(remote), _remote(remote)
    {
        // Signal to signal: the adaptor's own Seeked is the one that reaches the bus.
        connect(remote, &MediaRemote::seeked, this, &MediaPlayerAdaptor::Seeked);
    }
    QString playback_status() const { return _remote->playback_status(); }
    double rate() const { return 1.0; }
    // Minimum, maximum and current rate all read 1.0, so a remote that writes another rate is
    // ignored.
    void set_rate(double) {}
    QVariantMap metadata() const { return _remote->metadata(); }
    double volume() const { return _remote->volume(); }
    void set_volume(double volume) { _remote->set_volume(volume); }
    // Not among the announced properties: a client reads it when it wants it, and hears of jumps
    // through Seeked.
    qlonglong position() const { return _remote->position_us(); }
    bool can_go_next() const { return _remote->can_go_next(); }
    // An evening only goes forward; going back is a choice in the dance list.
    bool can_go_previous() const { return false; }
    bool can_play() const { return _remote->can_play(); }
    bool can_pause() const { return _remote->can_pause(); }
    bool can_seek() const { return _remote->can_seek(); }
    bool can_control() const { return true; }

public slots:
    void Next() { _remote->next(); }
    void Previous() {}
    void Pause() { _remote->pause(); }
    void PlayPause() { _remote->play_pause(); }
    void Stop() { _remote->stop(); }
    void Play() { _remote->play(); }
    void Seek(qlonglong offset) { _remote->seek(offset); }
    void SetPosition(const QDBusObjectPath &track, qlonglong position)
    {
        _remote->set_position(track, position);
    }
    void OpenUri(const QString &uri) { _remote->open_uri(uri); }

signals:
    void Seeked(qlonglong position);

private:
    MediaRemote *_remote;
};

// Some formats stand here under more than one name, such as audio/flac and audio/x-flac, because
// systems differ in which one they use. The last four are playlists.
QStringList MediaRemote::supported_mime_types()
{
    return {
        QStringLiteral("audio/mpeg"),
        QStringLiteral("audio/flac"),
        QStringLiteral("audio/x-flac"),
        QStringLiteral("audio/ogg"),
        QStringLiteral("audio/x-vorbis+ogg"),
        QStringLiteral("audio/x-opus+ogg"),
        QStringLiteral("audio/mp4"),
        QStringLiteral("audio/x-m4a"),
        QStringLiteral("audio/aac"),
        QStringLiteral("audio/x-wav"),
        QStringLiteral("audio/x-ms-wma"),
        QStringLiteral("audio/x-mpegurl"),
        QStringLiteral("audio/mpegurl"),
        QStringLiteral("audio/x-scpls"),
        QStringLiteral("application/xspf+xml"),
    };
}

MediaRemote::MediaRemote(EventController *controller, QObject *parent)
    : QObject(parent), _controller(controller), _bus(QString())
{
    // Both must exist before publish(), which exports the object's adaptors. As children they are
    // deleted with it, so no pointer is kept.
    new MediaRootAdaptor(this);
    new MediaPlayerAdaptor(this);

    // These five signals only hint that something may have changed: their arguments are dropped
    // and _announce() reads the state afresh.
    connect(controller, &EventController::now_playing, this, &MediaRemote::_note_change);
    connect(controller, &EventController::play_button_playing, this, &MediaRemote::_note_change);
    connect(controller, &EventController::demo_checked, this, &MediaRemote::_note_change);
    connect(controller, &EventController::next_up, this, &MediaRemote::_note_change);
    connect(controller, &EventController::volume_set, this, &MediaRemote::_note_change);
    // The flag has to be kept here, since playback_status() needs it to tell Paused from Stopped.
    connect(controller, &EventController::paused, this, [this](bool paused) {
        _paused = paused;
        _note_change();
    });
    // Progress is stored without _note_change(): the position is not an announced property, so
    // playing on causes no bus traffic.
    connect(controller, &EventController::fraction, this,
            [this](double fraction) { _fraction = fraction; });
    connect(controller, &EventController::seeked, this, [this](double fraction) {
        // Stored before the signal goes out, because position_us() computes from it: 0.5 of a 200
        // s song is sent as 100,000,000.
        _fraction = fraction;
        emit seeked(position_us());
    });
    _volume_timer.setSingleShot(true);
    _volume_timer.setInterval(VOLUME_APPLY_MS);
    connect(&_volume_timer, &QTimer::timeout, this, [this] {
        // With no value waiting the timer stays stopped, and the next set_volume() applies at
        // once.
        if (_pending_volume < 0 || !_controller)
            return;
        // Taken out before it is applied, so volume() reads the controller's level again from here
        // on.
        const int level = std::exchange(_pending_volume, -1);
        if (level != _controller->volume())
            _controller->_on_volume(level);
        // Runs again after a waiting value, so that a stream of values keeps its spacing.
        _volume_timer.start();
    });
}

MediaRemote::~MediaRemote()
{
    if (_published)
        _bus.unregisterObject(OBJECT_PATH);
    if (!_bus_name.isEmpty())
        _bus.unregisterService(_bus_name);
}

// True means that the object is registered, not that the name is held; bus_name() tells that
// later. The object goes up before the name is asked for, so a client that sees the name appear
// finds the player behind it.
bool MediaRemote::publish(const QDBusConnection &bus)
{
    _bus = bus;
    if (!_bus.isConnected()) {
        qCInfo(lcMediaRemote, "Ingen session-bus: medietaster og lydmenuen kan ikke styre "
                              "afspilleren");
        return false;
    }
    if (!_bus.registerObject(OBJECT_PATH, this, QDBusConnection::ExportAdaptors)) {
        qCWarning(lcMediaRemote, "Kan ikke lægge afspilleren på session-bussen: %s",
                  qUtf8Printable(_bus.lastError().message()));
        return false;
    }
    _published = true;
    // The state at registration is the baseline, so the first PropertiesChanged carries only what
    // has changed since.
    _announced = _player_properties();
    _ask_for_name(SERVICE_NAME, true);
    return true;
}

// Calls RequestName by message, since QDBusConnection::registerService() would block until the bus
// answers. With the do-not-queue flag a taken name is refused at once instead of being granted at
// some later time.
void MediaRemote::_ask_for_name(const QString &name, bool retry_with_instance)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    call << name << DO_NOT_QUEUE;
    // The watcher is a child and this object is the connection's context, so an answer that comes
    // after destruction runs no code here.
    auto *watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, name, retry_with_instance](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<quint32> reply = *w;
                const bool ok = reply.isValid() &&
                                (reply.value() == PRIMARY_OWNER || reply.value() == ALREADY_OWNER);
                _on_name_answer(name, ok, retry_with_instance);
            });
}

// At most two names are tried: the fallback is asked for with retry_with_instance false, so a
// second refusal ends in the warning. For process 4711 the fallback ends in ".instance4711".
void MediaRemote::_on_name_answer(const QString &name, bool ok, bool retry_with_instance)
{
    if (ok) {
        // Set only once the bus has granted the name, so the destructor gives back no name that
        // was never held.
        _bus_name = name;
        qCInfo(lcMediaRemote, "Medietaster og lydmenuen styrer afspilleren som %s",
               qUtf8Printable(name));
        return;
    }
    if (retry_with_instance) {
        _ask_for_name(SERVICE_NAME +
                          QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid()),
                      false);
        return;
    }
    qCWarning(lcMediaRemote, "Navnet %s på session-bussen kunne ikke fås", qUtf8Printable(name));
}

// Playing music comes first. A pause counts only while a song is loaded, so a _paused left over
// from an earlier song still reads as Stopped.
QString MediaRemote::playback_status() const
{
    if (_controller && _controller->music_playing())
        return QStringLiteral("Playing");
    if (_controller && _controller->current_song() && _paused)
        return QStringLiteral("Paused");
    return QStringLiteral("Stopped");
}

// The loaded duration wins over the one in the song's record: 0 loaded and 215 recorded gives
// 215,000,000. A negative duration counts as 0. The product is taken in 64 bits, as 32 would
// overflow after 2147 s.
qint64 MediaRemote::_length_us() const
{
    if (!_controller || !_controller->current_song())
        return 0;
    const int seconds = _controller->loaded_duration_sec() > 0
                            ? _controller->loaded_duration_sec()
                            : _controller->current_song()->duration_sec;
    return qint64(std::max(seconds, 0)) * 1'000'000;
}

QString MediaRemote::_track_id() const
{
    if (!_controller || !_controller->current_song())
        return NO_TRACK;
    return QStringLiteral("/org/quavera/Player/track/") +
           path_safe(_controller->current_song()->id);
}

QVariantMap MediaRemote::metadata() const
{
    QVariantMap map;
    // The track id is there even with nothing loaded. It is wrapped as an object path because a
    // plain string would go out with another D-Bus type.
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(_track_id())));
    if (!_controller || !_controller->current_song())
        return map;
    const SongRecord &song = *_controller->current_song();
    if (const qint64 length = _length_us(); length > 0)
        map.insert(QStringLiteral("mpris:length"), length);
    map.insert(QStringLiteral("xesam:title"), song.title);
    if (!song.artist.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), QStringList{song.artist});
    if (!song.album.isEmpty())
        map.insert(QStringLiteral("xesam:album"), song.album);
    // The dance is what the floor asks for: it stands where a desktop shows the genre.
    const QString dance = song.active_dance.isEmpty() && !song.dances.isEmpty()
                              ? song.dances.first()
                              : song.active_dance;
    if (!dance.isEmpty())
        map.insert(QStringLiteral("xesam:genre"), QStringList{dance});
    if (song.bpm > 0)
        map.insert(QStringLiteral("xesam:audioBPM"), song.bpm);
    if (!song.local_path.isEmpty())
        map.insert(QStringLiteral("xesam:url"),
                   QUrl::fromLocalFile(song.local_path).toString(QUrl::FullyEncoded));
    return map;
}

qint64 MediaRemote::position_us() const
{
    return qint64(std::llround(std::clamp(_fraction, 0.0, 1.0) * double(_length_us())));
}

double MediaRemote::volume() const
{
    if (!_controller)
        return 0.0;
    // A waiting value counts as the volume already, so a remote reads back what it just set and
    // not the level before it.
    return (_pending_volume >= 0 ? _pending_volume : _controller->volume()) / 100.0;
}

void MediaRemote::set_volume(double volume)
{
    // NaN has to stop here: std::clamp would let it through, and rounding it gives no defined
    // number.
    if (!_controller || !std::isfinite(volume))
        return;
    const int level = int(std::lround(std::clamp(volume, 0.0, 1.0) * 100.0));
    if (_volume_timer.isActive()) {
        // Each newer value replaces the one that waits. Of 10, 20 and 30 sent within the interval,
        // 10 is applied at once, 20 is dropped and 30 is applied when the timer fires.
        _pending_volume = level;
        return;
    }
    _pending_volume = -1;
    if (level != _controller->volume())
        _controller->_on_volume(level);
    _volume_timer.start();
}

bool MediaRemote::can_go_next() const
{
    return _controller && _controller->current_song() && _controller->upcoming_idx();
}

bool MediaRemote::can_play() const
{
    return _controller && _controller->current_song() && !_controller->music_playing();
}

// A demo is not pausable: the toggle would stop it for good.
bool MediaRemote::can_pause() const
{
    return _controller && _controller->music_playing() && !_controller->demo_active();
}

bool MediaRemote::can_seek() const
{
    return _controller && _controller->current_song() && _length_us() > 0;
}

// _toggle_play() works both ways, so the check is what keeps Play from pausing a song that already
// plays. pause() is guarded in the same way.
void MediaRemote::play()
{
    if (can_play())
        _controller->_toggle_play();
}

void MediaRemote::pause()
{
    if (can_pause())
        _controller->_toggle_play();
}

void MediaRemote::play_pause()
{
    // As the transport's ▶ button: a demo that plays stops, a pause goes on.
    if (_controller && _controller->current_song())
        _controller->_toggle_play();
}

void MediaRemote::stop()
{
    if (_controller && _controller->current_song())
        _controller->_stop();
}

void MediaRemote::next()
{
    if (can_go_next())
        _controller->_skip_to_next();
}

void MediaRemote::seek(qint64 offset_us)
{
    if (!can_seek())
        return;
    const qint64 length = _length_us();
    // An offset as far as the type goes (a remote's "to the end") saturates, not wraps.
    qint64 target = 0;
    // The position is never negative, so only a positive offset can overflow. The target then lies
    // past any length and leads to the next song.
    if (__builtin_add_overflow(position_us(), offset_us, &target))
        target = offset_us > 0 ? std::numeric_limits<qint64>::max() : 0;
    // In a 200 s song at 190 s, an offset of -195 s stops at 0, while +20 s gives 210 s and goes
    // to the next song.
    target = std::max<qint64>(target, 0);
    // Past the end means the next song, as the protocol has it.
    if (target > length) {
        next();
        return;
    }
    _controller->_on_seek(double(target) / double(length));
}

void MediaRemote::set_position(const QDBusObjectPath &track, qint64 position)
{
    // A position meant for another song (the remote's view was old) is ignored.
    if (!can_seek() || track.path() != _track_id() || position < 0 || position > _length_us())
        return;
    // Unlike seek(), a position past the end does nothing. can_seek() has made sure that the
    // length divided by is above 0.
    _controller->_on_seek(double(position) / double(_length_us()));
}

void MediaRemote::open_uri(const QString &uri)
{
    const QUrl url(uri);
    if (!url.isLocalFile()) {
        qCInfo(lcMediaRemote, "Kun lokale filer kan åbnes: %s", qUtf8Printable(uri));
        return;
    }
    emit open_requested({url.toLocalFile()});
}

void MediaRemote::raise()
{
    emit raise_requested();
}

// The properties that can change while the program runs, under the names the Player adaptor
// exports. A new one that changes must be added here too, or the desktop is never told.
QVariantMap MediaRemote::_player_properties() const
{
    return {
        {QStringLiteral("PlaybackStatus"), playback_status()},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("Volume"), volume()},
        {QStringLiteral("CanGoNext"), can_go_next()},
        {QStringLiteral("CanPlay"), can_play()},
        {QStringLiteral("CanPause"), can_pause()},
        {QStringLiteral("CanSeek"), can_seek()},
    };
}

void MediaRemote::_note_change()
{
    // While an _announce() waits there is no need for another: it reads the state when it runs,
    // later changes included.
    if (!_published || _announce_queued)
        return;
    _announce_queued = true;
    QMetaObject::invokeMethod(this, &MediaRemote::_announce, Qt::QueuedConnection);
}

void MediaRemote::_announce()
{
    // Cleared first, so a change noted from here on queues a new round.
    _announce_queued = false;
    const QVariantMap now = _player_properties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // Metadata is compared as one value, so a new title sends the whole map again. A change
        // that was undone within the same turn sends nothing.
        if (_announced.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    if (changed.isEmpty())
        return;
    _announced = now;
    QDBusMessage signal = QDBusMessage::createSignal(OBJECT_PATH, PROPERTIES_INTERFACE,
                                                     QStringLiteral("PropertiesChanged"));
    // Sent by hand, as Qt does not emit PropertiesChanged for adaptor properties. The last
    // argument lists properties named without a value; it is empty because the new values are in
    // the map.
    signal << PLAYER_INTERFACE << changed << QStringList();
    _bus.send(signal);
}

#include "media_remote.moc"
