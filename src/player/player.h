#pragma once

#include "core/play_adjustments.h"
#include "player/audio_backend.h"
#include "player/audio_device.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <random>

// Where a path is opened: local files as paths, Windows shares as smb:// locations.
struct ResolvedPath {
    QString location;
    bool is_url = false;
};

// The main (hall) player: one song at a time, played whole or as a demo (its first seconds,
// a fade-out, then stop). While running it reports position, time and level-meter values
// every 80 ms, and it reports the end of the song. A song is played with its adjustments:
// from its start to its end position (the end counts as the song's end) at its tempo, with
// its fades and gain; position and time are reported as heard (the part that plays, at the
// tempo), so a bar and a clock show what the hall hears.
class Player : public QObject {
    Q_OBJECT
public:
    static constexpr int POLL_MS = 80;
    static constexpr int DEFAULT_VOLUME = 78;

    // On libVLC (options from QUAVERA_VLC_ARGS), or simulated when libVLC cannot start.
    explicit Player(QObject *parent = nullptr);
    // On a backend chosen by the caller (tests, tools).
    explicit Player(std::unique_ptr<AudioBackend> backend, QObject *parent = nullptr);
    ~Player() override;

    // duration_sec is the file's whole length as known (0 = not known).
    void load(const QString &path, int duration_sec = 0, const PlayAdjustments &adjustments = {});
    void play();
    void play_demo(int stop_at_sec = 10, int fade_sec = 5);
    void pause();
    void stop();
    bool is_playing() const;
    void set_volume(int volume);
    // A fraction of the part that plays, as the bar shows it.
    void set_position(double fraction);
    // Changes the tempo of the loaded song at once, without a restart (limited to its range).
    void set_tempo(double tempo);
    const PlayAdjustments &adjustments() const { return _adjustments; }
    // Where the loaded song is in its file, in the file's own time (0 when nothing runs).
    qint64 file_time_ms() const;
    // The loaded song's length as heard, in seconds (0 = not known).
    int heard_duration_sec() const;
    qint64 heard_duration_ms() const;
    void set_audio_device(const QString &device_id);
    // The output it plays on; empty for the system's default ("Standard").
    QString audio_device() const { return _device_id; }

    // Output devices of libVLC's default audio output; empty without libVLC or on failure.
    static AudioDeviceList get_audio_devices();
    static AudioDeviceList get_audio_devices(const QStringList &extra_vlc_args);

    // Rewrites the mount paths of Windows shares (gvfs, UNC) to smb:// locations.
    static ResolvedPath _resolve_path(const QString &path);

    bool is_simulated() const { return _backend->is_simulated(); }

    // Why the last playback_failed came: the key of its status text, with {title}.
    QString failure_key() const { return _failure_key; }

signals:
    void position_changed(double fraction);
    void time_changed(int current_sec, int total_sec);
    void levels_changed(double left, double right);
    void song_ended();
    void state_changed(const QString &state);
    // The loaded file could not be opened or decoded; playback has stopped.
    void playback_failed(const QString &path);

private slots:
    void _poll();

private:
    void _on_backend_event(BackendEvent event, quint64 generation);
    void _on_song_end();
    void _on_playback_failure();
    void _leave_demo();
    // The file's length as best known, in ms (0 = not known).
    qint64 _file_length_ms() const;
    // The volume the backend gets: the user's, under the song's fades and the demo's fade.
    int _effective_volume() const;
    // The file's time of a reading, run on between the backend's coarse steps.
    qint64 _smooth_time(const PollSample &sample);
    double _song_fade_factor(qint64 heard_ms) const;
    void _send_volume(int volume);
    // After a start from the start position: whether the output is really there, corrected
    // by a seek when it is not.
    void _check_start(const PollSample &sample);
    void _expect_start();

    std::unique_ptr<AudioBackend> _backend;
    QString _path;
    int _duration = 0;
    bool _demo_mode = false;
    int _demo_stop_sec = 10;
    int _demo_fade_sec = 5;
    bool _demo_fading = false;
    int _volume = DEFAULT_VOLUME;
    PlayAdjustments _adjustments;
    double _demo_factor = 1.0;
    double _fade_factor = 1.0;
    int _sent_volume = -1;
    qint64 _last_heard_ms = 0;
    // A start from the start position is to be checked at the next readings.
    bool _start_unchecked = false;
    int _start_corrections = 0;
    QElapsedTimer _since_start;
    // The clock moved past the start position since the media was started: something was
    // played.
    bool _time_moved = false;
    qint64 _reported_ms = -1;
    QElapsedTimer _since_report;
    QString _device_id;
    QString _failure_key;
    QTimer _poll_timer;
    std::mt19937 _random{std::random_device{}()};
    std::normal_distribution<double> _noise{0.0, 0.12};
};
