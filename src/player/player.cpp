#include "player/player.h"

#include "core/player_state.h"
#include "player/vlc_backend.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcPlayer, "player.player")

Player::Player(QObject *parent) : Player(create_audio_backend(), parent) {}

Player::Player(std::unique_ptr<AudioBackend> backend, QObject *parent)
    : QObject(parent), _backend(std::move(backend)), _poll_timer(this)
{
    _poll_timer.setInterval(POLL_MS);
    connect(&_poll_timer, &QTimer::timeout, this, &Player::_poll);
    _backend->set_event_sink([this](BackendEvent event, quint64 generation) {
        // libVLC's thread: post to ours and touch nothing else.
        QMetaObject::invokeMethod(
            this, [this, event, generation] { _on_backend_event(event, generation); },
            Qt::QueuedConnection);
    });
    _backend->set_volume(_volume);
}

Player::~Player()
{
    // The backend goes first, while this object can still receive (and drop) a late post.
    _backend.reset();
}

ResolvedPath Player::_resolve_path(const QString &path)
{
    static const QRegularExpression GVFS_SMB(
        QStringLiteral("/gvfs/smb-share:server=([^,]+),share=([^/]+)(/.+)$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch gvfs = GVFS_SMB.match(path);
    if (gvfs.hasMatch()) {
        return {QStringLiteral("smb://") + gvfs.captured(1) + QLatin1Char('/') + gvfs.captured(2) +
                    gvfs.captured(3),
                true};
    }
    if (path.startsWith(QLatin1String("\\\\"))) {
        QString rest = path;
        rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (rest.startsWith(QLatin1Char('/')))
            rest.remove(0, 1);
        const qsizetype first = rest.indexOf(QLatin1Char('/'));
        if (first > 0) {
            const qsizetype second = rest.indexOf(QLatin1Char('/'), first + 1);
            const QString server = rest.left(first);
            const QString share = rest.mid(first + 1, second < 0 ? -1 : second - first - 1);
            const QString tail = second < 0 ? QString() : rest.mid(second + 1);
            if (!share.isEmpty()) {
                QString url = QStringLiteral("smb://") + server + QLatin1Char('/') + share;
                if (!tail.isEmpty())
                    url += QLatin1Char('/') + tail;
                return {url, true};
            }
        }
    }
    return {path, false};
}

void Player::load(const QString &path, int duration_sec)
{
    _path = path;
    _duration = duration_sec;
    _leave_demo();
    const ResolvedPath resolved = _resolve_path(path);
    _backend->set_media(resolved.location, resolved.is_url);
    _backend->set_volume(_volume);
    emit position_changed(0.0);
    emit time_changed(0, _duration);
    emit state_changed(player_state::STOPPED);
}

void Player::play()
{
    // Leaving a demo also undoes its fade, or the song would go on at the faded volume.
    if (_demo_mode)
        _backend->set_volume(_volume);
    _leave_demo();
    _backend->play();
    _poll_timer.start();
    emit state_changed(player_state::PLAYING);
}

void Player::play_demo(int stop_at_sec, int fade_sec)
{
    _demo_mode = true;
    _demo_fading = false;
    _demo_stop_sec = stop_at_sec + fade_sec;
    _demo_fade_sec = fade_sec;
    _backend->seek_to_start();
    _backend->set_volume(_volume);
    _backend->play();
    _poll_timer.start();
    emit state_changed(player_state::PLAYING);
}

void Player::pause()
{
    _backend->pause();
    emit state_changed(player_state::PAUSED);
}

void Player::stop()
{
    _leave_demo();
    _backend->set_volume(_volume);
    _backend->stop();
    _poll_timer.stop();
    emit position_changed(0.0);
    emit time_changed(0, _duration);
    emit state_changed(player_state::STOPPED);
}

bool Player::is_playing() const
{
    return _backend->is_playing();
}

void Player::set_volume(int volume)
{
    // Above 100 libVLC amplifies, which the hall must never get by accident.
    _volume = std::clamp(volume, 0, 100);
    _backend->set_volume(_volume);
}

void Player::set_position(double fraction)
{
    _backend->set_position(fraction);
}

void Player::set_audio_device(const QString &device_id)
{
    _device_id = device_id;
    _backend->set_audio_device(device_id);
}

AudioDeviceList Player::get_audio_devices()
{
    return get_audio_devices(extra_vlc_arguments_from_environment());
}

AudioDeviceList Player::get_audio_devices(const QStringList &extra_vlc_args)
{
    return VlcBackend::enumerate_devices(extra_vlc_args);
}

void Player::_leave_demo()
{
    _demo_mode = false;
    _demo_fading = false;
}

void Player::_poll()
{
    const PollSample sample = _backend->poll_sample(_duration);
    if (sample.ended) {
        _on_song_end();
        return;
    }
    const int current_sec = static_cast<int>(std::max<qint64>(sample.time_ms, 0) / 1000);
    emit position_changed(sample.position);
    emit time_changed(current_sec, _duration);

    if (_demo_mode && current_sec >= _demo_stop_sec) {
        _backend->set_volume(_volume);
        stop();
        _leave_demo();
        emit position_changed(0.0);
        emit time_changed(0, _duration);
        emit state_changed(player_state::DEMO_ENDED);
        return;
    }

    if (_demo_mode && _demo_fade_sec > 0) {
        const int seconds_left = _demo_stop_sec - current_sec;
        if (seconds_left > 0 && seconds_left <= _demo_fade_sec) {
            // Logarithmic, so the fade sounds even: full at the window's first second.
            const double f = static_cast<double>(seconds_left) / _demo_fade_sec;
            const int faded = static_cast<int>(_volume * std::log10(1.0 + 9.0 * f));
            _backend->set_volume(std::max(faded, 0));
            _demo_fading = true;
        } else if (!_demo_fading) {
            _backend->set_volume(_volume);
        }
    }

    double left = 0.0;
    double right = 0.0;
    if (sample.playing) {
        // A lively meter, not a measurement: it costs no sample analysis.
        const double base = 0.55 + 0.3 * std::abs(sample.position - 0.5);
        left = std::min(base + _noise(_random), 1.0);
        right = std::min(base + _noise(_random), 1.0);
    }
    emit levels_changed(std::max(left, 0.0), std::max(right, 0.0));
}

void Player::_on_backend_event(BackendEvent event, quint64 generation)
{
    // An end or error of a media that has since been replaced or stopped is old news.
    if (generation != _backend->generation())
        return;
    if (event == BackendEvent::MediaFailed) {
        qCWarning(lcPlayer, "Filen kunne ikke åbnes eller afkodes: %s", qUtf8Printable(_path));
        _on_playback_failure();
    } else if (_backend->ended_without_audio()) {
        qCWarning(lcPlayer, "Filen indeholder ingen lyd der kan afspilles: %s",
                  qUtf8Printable(_path));
        _on_playback_failure();
    } else {
        _on_song_end();
    }
}

void Player::_on_song_end()
{
    _poll_timer.stop();
    if (_demo_mode)
        _backend->set_volume(_volume);
    _leave_demo();
    emit song_ended();
    emit state_changed(player_state::STOPPED);
}

void Player::_on_playback_failure()
{
    _poll_timer.stop();
    _leave_demo();
    _backend->set_volume(_volume);
    _backend->stop();
    emit position_changed(0.0);
    emit time_changed(0, _duration);
    emit playback_failed(_path);
    emit state_changed(player_state::STOPPED);
}
