/*
 * Imitates playback as a small state machine whose clock moves only when poll_sample() is called.
 * The other operations set the state, the position or the window and record themselves in a call
 * list. A start time can be turned into ticks only once the song's length is known, so
 * set_media(), stop() and seek_to_start() just mark the position as being at the start, and the
 * next running poll resolves it.
 */
#include "player/simulated_backend.h"

#include <algorithm>
#include <cmath>

void SimulatedBackend::set_media(const QString &location, bool is_url, qint64 start_ms,
                                 qint64 stop_ms)
{
    _location = location;
    _is_url = is_url;
    _state = State::Stopped;
    _ticks = 0;
    _at_start = true;
    _start_ms = std::max<qint64>(0, start_ms);
    _stop_ms = std::max<qint64>(0, stop_ms);
    ++_generation;
    _calls << QStringLiteral("media ") + location;
    if (_start_ms > 0 || _stop_ms > 0)
        _calls << QStringLiteral("window %1 %2").arg(_start_ms).arg(_stop_ms);
}

void SimulatedBackend::play()
{
    _calls << QStringLiteral("play");
    if (_location.isEmpty())
        return;
    // Like libVLC: a song that reached its end starts again from the beginning.
    if (_state == State::Ended) {
        _ticks = 0;
        _at_start = true;
        // The replay counts as a new run, so events carrying the earlier generation can be told
        // apart from its own.
        ++_generation;
    }
    _state = State::Running;
}

void SimulatedBackend::pause()
{
    _calls << QStringLiteral("pause");
    if (_state == State::Running)
        _state = State::Paused;
}

void SimulatedBackend::stop()
{
    _calls << QStringLiteral("stop");
    _state = State::Stopped;
    _ticks = 0;
    _at_start = true;
    ++_generation;
}

void SimulatedBackend::seek_to_start()
{
    _calls << QStringLiteral("seek 0");
    // An ended song is rewound but stays Ended; only play() makes it run again.
    if (_state != State::Stopped) {
        _start_error_ms = 0;
        _ticks = 0;
        _at_start = true;
    }
}

void SimulatedBackend::set_position(double fraction)
{
    _calls << QStringLiteral("position %1").arg(fraction);
    if (_state == State::Running || _state == State::Paused) {
        // Rounded to a whole tick, so 0.4567 becomes 457, and held at 999 at most, so a seek alone
        // never reaches the song's last tick.
        _ticks = std::clamp(static_cast<double>(std::lround(fraction * TICKS_PER_SONG)), 0.0,
                            double(TICKS_PER_SONG - 1));
        // Otherwise the next poll would lift a position before the start time up to it.
        _at_start = false;
    }
}

void SimulatedBackend::set_volume(int volume)
{
    _volume = volume;
    _calls << QStringLiteral("volume %1").arg(volume);
}

void SimulatedBackend::set_audio_device(const QString &device_id)
{
    _device = device_id;
    _calls << QStringLiteral("device ") + device_id;
}

void SimulatedBackend::set_rate(double rate)
{
    if (rate == _rate)
        return;
    _rate = rate;
    _calls << QStringLiteral("rate %1").arg(rate);
}

void SimulatedBackend::set_gain_db(double gain_db)
{
    if (gain_db == _gain_db)
        return;
    _gain_db = gain_db;
    _calls << QStringLiteral("gain %1").arg(gain_db);
}

PollSample SimulatedBackend::poll_sample(int duration_sec)
{
    PollSample sample;
    // One tick is duration_sec ms of the song; the window needs that length to be known.
    const double ms_per_tick = std::max(duration_sec, 0);
    double end_tick = TICKS_PER_SONG;
    // A stop at 90000 ms in a 200-second song is tick 90000 / 200 = 450.
    if (ms_per_tick > 0 && _stop_ms > 0)
        end_tick = std::min(end_tick, _stop_ms / ms_per_tick);
    if (_state == State::Running) {
        // A start at 30000 ms in a 200-second song is tick 150, so at rate 1 the first running
        // poll reports 151.
        if (_at_start && ms_per_tick > 0)
            _ticks = std::max(_ticks, (_start_ms + _start_error_ms) / ms_per_tick);
        _at_start = false;
        _ticks += _rate;
        // The small tolerance absorbs rounding when fractional rates such as 0.85 are added up,
        // which could otherwise cost one more poll.
        if (_ticks >= end_tick - 1e-9) {
            _ticks = end_tick;
            _state = State::Ended;
            sample.ended = true;
        }
    }
    // Read after the end check, so the poll that ends the song reports ended without playing;
    // later polls no longer advance or report the end again.
    sample.playing = _reports_playing && _state == State::Running;
    sample.position = _ticks / TICKS_PER_SONG;
    // Ticks times the length, so the current second is exact: tick n of a 1000-second song is
    // second n.
    sample.time_ms = static_cast<qint64>(std::llround(_ticks * ms_per_tick));
    return sample;
}
