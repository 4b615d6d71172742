/*
 * Plays one song at a time through its own backend and converts between the file's own positions
 * and the part that plays as heard. play() keeps the song's adjustments, and seek() and the
 * position and time readings map through them afterwards, so they refer to the last song given to
 * play(). Backend events are moved to this object's thread, where they lead only to log lines.
 */
#include "player/preview_player.h"

#include "player/player.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcPreview, "player.preview_player")

PreviewPlayer::PreviewPlayer(QObject *parent) : PreviewPlayer(create_audio_backend(), parent) {}

PreviewPlayer::PreviewPlayer(std::unique_ptr<AudioBackend> backend, QObject *parent)
    : QObject(parent), _backend(std::move(backend))
{
    // The sink may be called on the backend's own thread, so the event is queued to this object's
    // thread. The generation travels with it, since the media may have changed by the time it is
    // handled.
    _backend->set_event_sink([this](BackendEvent event, quint64 generation) {
        QMetaObject::invokeMethod(
            this, [this, event, generation] { _on_backend_event(event, generation); },
            Qt::QueuedConnection);
    });
}

PreviewPlayer::~PreviewPlayer()
{
    // The sink holds a bare this, so the backend goes first, while the other members still exist.
    _backend.reset();
}

void PreviewPlayer::play(const QString &path, const PlayAdjustments &adjustments)
{
    _path = path;
    _adjustments = adjustments;
    const ResolvedPath resolved = Player::_resolve_path(path);
    _backend->set_rate(adjustments.tempo);
    _backend->set_gain_db(adjustments.gain_db);
    _backend->set_media(resolved.location, resolved.is_url, adjustments.start_ms,
                        adjustments.end_ms);
    _backend->set_volume(_volume);
    _backend->play();
    // Starting a new media can fall back to the default output, so the choice is made again.
    if (!_device_id.isEmpty())
        _backend->set_audio_device(_device_id);
}

void PreviewPlayer::pause()
{
    _backend->pause();
}

void PreviewPlayer::resume()
{
    _backend->play();
}

void PreviewPlayer::stop()
{
    _backend->stop();
}

void PreviewPlayer::seek(double fraction)
{
    const qint64 file_ms = _backend->length_ms();
    // Without a start or end the part is the whole file, and tempo does not change a fraction, so
    // the value passes through as it is.
    if (file_ms <= 0 || (_adjustments.start_ms == 0 && _adjustments.end_ms == 0)) {
        _backend->set_position(fraction);
        return;
    }
    // For example, a 200000 ms file with start 20000 and a span of 100000: fraction 0.5 gives
    // 50000, and (20000 + 50000) / 200000 seeks to 0.35.
    const double within = std::clamp(fraction, 0.0, 1.0) * _adjustments.file_span_ms(file_ms);
    _backend->set_position((_adjustments.start_ms + within) / double(file_ms));
}

bool PreviewPlayer::is_playing() const
{
    return _backend->is_playing();
}

double PreviewPlayer::get_position() const
{
    const qint64 file_ms = _backend->length_ms();
    const qint64 heard_total = file_ms > 0 ? _adjustments.heard_ms(file_ms) : 0;
    // This also keeps a zero length out of the division below; a negative position from the
    // backend is reported as 0.
    if (heard_total <= 0 || _adjustments == PlayAdjustments{})
        return std::max(_backend->position(), 0.0);
    return std::clamp(double(_adjustments.heard_from_file(_backend->time_ms())) / heard_total, 0.0,
                      1.0);
}

int PreviewPlayer::get_time() const
{
    return static_cast<int>(_adjustments.heard_from_file(std::max<qint64>(_backend->time_ms(), 0)) /
                            1000);
}

int PreviewPlayer::get_duration() const
{
    const qint64 file_ms = std::max<qint64>(_backend->length_ms(), 0);
    return static_cast<int>((file_ms > 0 ? _adjustments.heard_ms(file_ms) : 0) / 1000);
}

void PreviewPlayer::set_volume(int volume)
{
    // Kept as well as sent, because play() gives it to the backend again with each media.
    _volume = std::clamp(volume, 0, 100);
    _backend->set_volume(_volume);
}

void PreviewPlayer::set_audio_device(const QString &device_id)
{
    _device_id = device_id;
    _backend->set_audio_device(device_id);
}

// An event from an earlier generation is dropped; otherwise the log would blame the current _path
// for another media's failure.
void PreviewPlayer::_on_backend_event(BackendEvent event, quint64 generation)
{
    // Its user sees a stopped player by polling; the log says why.
    if (generation != _backend->generation())
        return;
    if (event == BackendEvent::MediaFailed)
        qCWarning(lcPreview, "Filen kunne ikke åbnes eller afkodes: %s", qUtf8Printable(_path));
    else if (_backend->ended_without_audio())
        qCWarning(lcPreview, "Filen indeholder ingen lyd der kan afspilles: %s",
                  qUtf8Printable(_path));
}
