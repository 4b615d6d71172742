#include "player/simulated_backend.h"

#include <algorithm>
#include <cmath>

void SimulatedBackend::set_media(const QString &location, bool is_url)
{
    _location = location;
    _is_url = is_url;
    _state = State::Stopped;
    _ticks = 0;
    ++_generation;
    _calls << QStringLiteral("media ") + location;
}

void SimulatedBackend::play()
{
    _calls << QStringLiteral("play");
    if (_location.isEmpty())
        return;
    // Like libVLC: a song that reached its end starts again from the beginning.
    if (_state == State::Ended) {
        _ticks = 0;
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
    ++_generation;
}

void SimulatedBackend::seek_to_start()
{
    _calls << QStringLiteral("seek 0");
    if (_state != State::Stopped)
        _ticks = 0;
}

void SimulatedBackend::set_position(double fraction)
{
    _calls << QStringLiteral("position %1").arg(fraction);
    if (_state == State::Running || _state == State::Paused)
        _ticks = std::clamp(static_cast<int>(std::lround(fraction * TICKS_PER_SONG)), 0,
                            TICKS_PER_SONG - 1);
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

PollSample SimulatedBackend::poll_sample(int duration_sec)
{
    PollSample sample;
    if (_state == State::Running && ++_ticks >= TICKS_PER_SONG) {
        _state = State::Ended;
        sample.ended = true;
    }
    sample.position = static_cast<double>(_ticks) / TICKS_PER_SONG;
    // Whole ticks times the length, so the current second is exact: tick n of a 1000-second
    // song is second n.
    sample.time_ms = static_cast<qint64>(_ticks) * std::max(duration_sec, 0);
    return sample;
}
