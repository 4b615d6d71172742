#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>

// What a backend reports from its own thread. Only these two outcomes end a running song.
enum class BackendEvent {
    MediaEnded,   // the media played to its end
    MediaFailed,  // the media could not be opened or decoded
};

// One reading taken by the main player's poll.
struct PollSample {
    double position = 0.0;  // fraction of the song; negative while nothing runs
    qint64 time_ms = 0;     // elapsed time; negative while nothing runs
    bool playing = false;   // sound is actually coming out
    bool ended = false;     // the song reached its end during this reading
};

// One audio output: a media slot and the transport operations the players need. The
// libVLC backend is the real one; the simulated backend keeps the players' contract when
// libVLC is not there, and lets tests drive the players without sound.
class AudioBackend {
public:
    // Called on a foreign thread (libVLC's event thread). It must only post to the
    // receiver's own thread. The generation identifies the media slot the event belongs to.
    using EventSink = std::function<void(BackendEvent event, quint64 generation)>;

    virtual ~AudioBackend() = default;

    // True for the stand-in that produces no sound.
    virtual bool is_simulated() const = 0;

    void set_event_sink(EventSink sink) { _sink = std::move(sink); }

    // Bumped whenever the media is replaced or stopped, so that an end reported for an
    // earlier media or an earlier run can be recognised and ignored.
    virtual quint64 generation() const = 0;

    // location is a URL when is_url is true, otherwise a local file path. The media plays from
    // start_ms and ends (as at its end) at stop_ms, both in the file's own time; stop_ms 0 = the
    // file's end.
    virtual void set_media(const QString &location, bool is_url, qint64 start_ms = 0,
                           qint64 stop_ms = 0) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    // Back to where the media starts (its start_ms).
    virtual void seek_to_start() = 0;
    virtual void set_position(double fraction) = 0;
    virtual void set_volume(int volume) = 0;
    virtual void set_audio_device(const QString &device_id) = 0;
    // Playback speed with the pitch kept (1.0 = as recorded); takes effect at once, also while
    // playing, and holds for later media until changed.
    virtual void set_rate(double rate) = 0;
    // A gain in dB over the volume (0 = none); holds for later media until changed.
    virtual void set_gain_db(double gain_db) = 0;

    virtual bool is_playing() const = 0;
    virtual double position() const = 0;
    virtual qint64 time_ms() const = 0;
    virtual qint64 length_ms() const = 0;

    // One poll tick of the main player; duration_sec is the song length the caller gave.
    virtual PollSample poll_sample(int duration_sec) = 0;

    // Asked on the receiver's thread when an end arrives: true when the media ended
    // without ever producing sound (a file that is not audio at all).
    virtual bool ended_without_audio() const = 0;

protected:
    void emit_event(BackendEvent event, quint64 generation) const
    {
        if (_sink)
            _sink(event, generation);
    }

private:
    EventSink _sink;
};

// The libVLC options every player uses, followed by extra_args.
QStringList vlc_arguments(const QStringList &extra_args);

// Extra libVLC options from the environment variable QUAVERA_VLC_ARGS (split at spaces),
// for running without a sound card, e.g. QUAVERA_VLC_ARGS=--aout=adummy.
QStringList extra_vlc_arguments_from_environment();

// A libVLC backend with the given extra options, or, when libVLC cannot be initialised,
// the simulated backend (after one warning on standard output per process).
std::unique_ptr<AudioBackend> create_audio_backend(const QStringList &extra_args);
std::unique_ptr<AudioBackend> create_audio_backend();
