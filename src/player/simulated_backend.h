#pragma once

#include "player/audio_backend.h"

// The player without libVLC: no sound, but a position that moves by 0.001 on every poll
// tick while it runs (about 80 seconds for any song) and ends the song when it reaches
// 1.0. It reports that nothing is playing, so the level meter stays at zero. Every
// operation is recorded, for tests of the players and of what drives them. The rate moves the
// position that much faster, and a media's start and stop times (in ms, one tick being
// duration_sec ms of a song of duration_sec seconds) start it later and end it earlier.
class SimulatedBackend final : public AudioBackend {
public:
    static constexpr int TICKS_PER_SONG = 1000;

    bool is_simulated() const override { return true; }
    quint64 generation() const override { return _generation; }
    void set_media(const QString &location, bool is_url, qint64 start_ms = 0,
                   qint64 stop_ms = 0) override;
    void play() override;
    void pause() override;
    void stop() override;
    void seek_to_start() override;
    void set_position(double fraction) override;
    void set_volume(int volume) override;
    void set_audio_device(const QString &device_id) override;
    void set_rate(double rate) override;
    void set_gain_db(double gain_db) override;
    bool is_playing() const override { return false; }
    double position() const override { return 0.0; }
    qint64 time_ms() const override { return 0; }
    qint64 length_ms() const override { return 0; }
    PollSample poll_sample(int duration_sec) override;
    bool ended_without_audio() const override { return _nothing_heard; }

    // Reports an event as libVLC's thread would, for tests of what a player does with a
    // failed or finished media; by default for the current media.
    void simulate_event(BackendEvent event) { emit_event(event, _generation); }
    void simulate_event(BackendEvent event, quint64 generation) { emit_event(event, generation); }
    // The next start of a media lands this far past its start time, as a coarse demuxer
    // does; a seek back to the start lands exactly. From then on its readings say that it
    // plays while it runs, as libVLC's do, so the player can judge them.
    // The media's end comes without any of it having been heard (as a start past the end of
    // a truncated file does).
    void simulate_nothing_heard() { _nothing_heard = true; }
    void simulate_start_error_ms(qint64 error_ms)
    {
        _start_error_ms = error_ms;
        _reports_playing = true;
    }

    // What was asked of it, for tests.
    enum class State { Stopped, Running, Paused, Ended };
    State state() const { return _state; }
    int ticks() const { return static_cast<int>(_ticks); }
    double rate() const { return _rate; }
    double gain_db() const { return _gain_db; }
    qint64 start_ms() const { return _start_ms; }
    qint64 stop_ms() const { return _stop_ms; }
    int volume() const { return _volume; }
    QString device() const { return _device; }
    QString location() const { return _location; }
    bool location_is_url() const { return _is_url; }
    // One entry per operation, e.g. "media smb://nas/a.mp3", "play", "volume 71", "device x";
    // "window 1000 9000" for a media with a start or stop time, "rate 0.85" and "gain -3" when
    // they change.
    const QStringList &calls() const { return _calls; }
    void clear_calls() { _calls.clear(); }

private:
    State _state = State::Stopped;
    double _ticks = 0;
    // The next running poll first moves to the start time (its length is known only there).
    bool _at_start = true;
    qint64 _start_error_ms = 0;
    bool _reports_playing = false;
    bool _nothing_heard = false;
    double _rate = 1.0;
    double _gain_db = 0.0;
    qint64 _start_ms = 0;
    qint64 _stop_ms = 0;
    int _volume = 100;
    QString _device;
    QString _location;
    bool _is_url = false;
    quint64 _generation = 0;
    QStringList _calls;
};
