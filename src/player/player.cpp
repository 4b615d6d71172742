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
    _send_volume(_volume);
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

void Player::load(const QString &path, int duration_sec, const PlayAdjustments &adjustments)
{
    _path = path;
    _duration = duration_sec;
    _adjustments = adjustments;
    _leave_demo();
    _last_heard_ms = 0;
    _reported_ms = -1;
    _time_moved = false;
    _start_unchecked = false;
    // A song that fades in starts silent, before its first sound can come out.
    _fade_factor = _adjustments.fade_in_ms > 0 ? 0.0 : 1.0;
    const ResolvedPath resolved = _resolve_path(path);
    _backend->set_rate(_adjustments.tempo);
    _backend->set_gain_db(_adjustments.gain_db);
    _backend->set_media(resolved.location, resolved.is_url, _adjustments.start_ms,
                        _adjustments.end_ms);
    _send_volume(_effective_volume());
    emit position_changed(0.0);
    emit time_changed(0, heard_duration_sec());
    emit state_changed(player_state::STOPPED);
}

void Player::play()
{
    // Leaving a demo also undoes its fade, or the song would go on at the faded volume.
    if (_demo_mode) {
        _leave_demo();
        _send_volume(_effective_volume());
    }
    _leave_demo();
    // A start from the beginning (not a resume) lands on the start position, to be checked.
    if (_last_heard_ms == 0)
        _expect_start();
    _backend->play();
    _poll_timer.start();
    emit state_changed(player_state::PLAYING);
}

void Player::_expect_start()
{
    _start_unchecked = _adjustments.start_ms > 0;
    _start_corrections = 0;
    _time_moved = false;
    _since_start.start();
}

void Player::_check_start(const PollSample &sample)
{
    // libVLC's clock reads 0 until the input has reached its start; it moves in steps of about
    // a quarter second after that.
    if (!_start_unchecked || !sample.playing || sample.time_ms <= 0)
        return;
    constexpr qint64 TOLERANCE_MS = 100;
    constexpr qint64 CLOCK_STEP_MS = 300;
    const qint64 start = _adjustments.start_ms;
    const qint64 ran = std::llround(_since_start.elapsed() * _adjustments.tempo);
    const bool early = sample.time_ms < start - TOLERANCE_MS;
    const bool late = sample.time_ms > start + ran + CLOCK_STEP_MS + TOLERANCE_MS;
    if (!early && !late) {
        _start_unchecked = false;
        return;
    }
    if (_start_corrections >= 3) {
        qCWarning(lcPlayer, "Startpositionen %lld ms kunne ikke rammes (står på %lld ms): %s",
                  static_cast<long long>(start), static_cast<long long>(sample.time_ms),
                  qUtf8Printable(_path));
        _start_unchecked = false;
        return;
    }
    qCInfo(lcPlayer, "Startede ved %lld ms i stedet for %lld ms; søger tilbage: %s",
           static_cast<long long>(sample.time_ms), static_cast<long long>(start),
           qUtf8Printable(_path));
    ++_start_corrections;
    _reported_ms = -1;
    _backend->seek_to_start();
    _since_start.start();
}

void Player::play_demo(int stop_at_sec, int fade_sec)
{
    _demo_mode = true;
    _demo_fading = false;
    _demo_stop_sec = stop_at_sec + fade_sec;
    _demo_fade_sec = fade_sec;
    _backend->seek_to_start();
    _last_heard_ms = 0;
    _reported_ms = -1;
    _fade_factor = _adjustments.fade_in_ms > 0 ? 0.0 : 1.0;
    _send_volume(_effective_volume());
    _expect_start();
    _backend->play();
    _poll_timer.start();
    emit state_changed(player_state::PLAYING);
}

void Player::pause()
{
    // A start still unchecked is checked when it runs again.
    _since_start.start();
    _backend->pause();
    emit state_changed(player_state::PAUSED);
}

void Player::stop()
{
    _leave_demo();
    _last_heard_ms = 0;
    _reported_ms = -1;
    _fade_factor = _adjustments.fade_in_ms > 0 ? 0.0 : 1.0;
    _send_volume(_effective_volume());
    _backend->stop();
    _poll_timer.stop();
    emit position_changed(0.0);
    emit time_changed(0, heard_duration_sec());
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
    // The demo's fade takes the new volume at its next step; the song's fades at once.
    _send_volume(std::max(static_cast<int>(_volume * _fade_factor), 0));
}

void Player::set_position(double fraction)
{
    _reported_ms = -1;
    _start_unchecked = false;
    const qint64 file_ms = _file_length_ms();
    if (file_ms <= 0 || (_adjustments.start_ms == 0 && _adjustments.end_ms == 0)) {
        _backend->set_position(fraction);
        return;
    }
    // The bar shows the part that plays; the backend seeks in the whole file.
    const double within = std::clamp(fraction, 0.0, 1.0) * _adjustments.file_span_ms(file_ms);
    _backend->set_position((_adjustments.start_ms + within) / double(file_ms));
}

void Player::set_tempo(double tempo)
{
    _adjustments.tempo = std::clamp(tempo, SongAdjustments::MIN_TEMPO, SongAdjustments::MAX_TEMPO);
    _backend->set_rate(_adjustments.tempo);
    emit time_changed(int(_last_heard_ms / 1000), heard_duration_sec());
}

qint64 Player::file_time_ms() const
{
    return std::max<qint64>(_backend->time_ms(), 0);
}

int Player::heard_duration_sec() const
{
    const qint64 file_ms = _file_length_ms();
    if (file_ms <= 0)
        return _duration;
    return int(std::llround(_adjustments.heard_ms(file_ms) / 1000.0));
}

qint64 Player::_file_length_ms() const
{
    const qint64 length = _backend->length_ms();
    return length > 0 ? length : qint64(_duration) * 1000;
}

double Player::_song_fade_factor(qint64 heard_ms) const
{
    const qint64 file_ms = _file_length_ms();
    return _adjustments.fade_factor(heard_ms, file_ms > 0 ? _adjustments.heard_ms(file_ms) : 0);
}

qint64 Player::heard_duration_ms() const
{
    const qint64 file_ms = _file_length_ms();
    return file_ms > 0 ? _adjustments.heard_ms(file_ms) : 0;
}

qint64 Player::_smooth_time(const PollSample &sample)
{
    const qint64 reported = std::max<qint64>(sample.time_ms, 0);
    if (!sample.playing || reported != _reported_ms) {
        _reported_ms = reported;
        _since_report.restart();
        return reported;
    }
    // libVLC moves its clock in steps of about a quarter second; in between the time runs on
    // with the wall clock at the tempo, so a fade moves every poll instead of every step.
    const qint64 ahead = std::llround(_since_report.elapsed() * _adjustments.tempo);
    return reported + std::min<qint64>(ahead, 500);
}

int Player::_effective_volume() const
{
    return std::max(static_cast<int>(_volume * _demo_factor * _fade_factor), 0);
}

void Player::_send_volume(int volume)
{
    _sent_volume = volume;
    _backend->set_volume(volume);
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
    _demo_factor = 1.0;
}

void Player::_poll()
{
    const PollSample sample = _backend->poll_sample(_duration);
    if (sample.ended) {
        _on_song_end();
        return;
    }
    _check_start(sample);
    if (sample.time_ms > _adjustments.start_ms)
        _time_moved = true;
    // Position and time as heard: the part that plays, at the tempo.
    const qint64 file_length = _file_length_ms();
    const qint64 heard_ms = _adjustments.heard_from_file(_smooth_time(sample));
    const qint64 heard_total = file_length > 0 ? _adjustments.heard_ms(file_length) : 0;
    double position = sample.position;
    if (heard_total > 0 && sample.time_ms >= 0)
        position = std::clamp(double(heard_ms) / heard_total, 0.0, 1.0);
    _last_heard_ms = heard_ms;
    const int current_sec = static_cast<int>(heard_ms / 1000);
    emit position_changed(position);
    emit time_changed(current_sec, heard_duration_sec());

    if (_demo_mode && current_sec >= _demo_stop_sec) {
        stop();
        _leave_demo();
        emit position_changed(0.0);
        emit time_changed(0, heard_duration_sec());
        emit state_changed(player_state::DEMO_ENDED);
        return;
    }

    _fade_factor = _song_fade_factor(heard_ms);
    if (_demo_mode && _demo_fade_sec > 0) {
        const int seconds_left = _demo_stop_sec - current_sec;
        if (seconds_left > 0 && seconds_left <= _demo_fade_sec) {
            // Logarithmic, so the fade sounds even: full at the window's first second.
            const double f = static_cast<double>(seconds_left) / _demo_fade_sec;
            _demo_factor = std::log10(1.0 + 9.0 * f);
            _send_volume(_effective_volume());
            _demo_fading = true;
        } else if (!_demo_fading) {
            _demo_factor = 1.0;
            _send_volume(_effective_volume());
        }
    } else if (_effective_volume() != _sent_volume) {
        // The song's own fades, in steps of one poll.
        _send_volume(_effective_volume());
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
        _failure_key = QStringLiteral("event.cannot_play");
        _on_playback_failure();
    } else if (!_time_moved && _backend->ended_without_audio()) {
        // Nothing was heard (no audio in the file, or a start past its real end): not a song
        // that was played.
        qCWarning(lcPlayer, "Filen indeholder ingen lyd der kan afspilles: %s",
                  qUtf8Printable(_path));
        _failure_key = QStringLiteral("event.nothing_heard");
        _on_playback_failure();
    } else {
        _on_song_end();
    }
}

void Player::_on_song_end()
{
    _poll_timer.stop();
    // Played again, the song starts over from its start position.
    _last_heard_ms = 0;
    if (_demo_mode) {
        _leave_demo();
        _send_volume(_effective_volume());
    }
    _leave_demo();
    emit song_ended();
    emit state_changed(player_state::STOPPED);
}

void Player::_on_playback_failure()
{
    _poll_timer.stop();
    _leave_demo();
    _send_volume(_effective_volume());
    _backend->stop();
    emit position_changed(0.0);
    emit time_changed(0, heard_duration_sec());
    emit playback_failed(_path);
    emit state_changed(player_state::STOPPED);
}
