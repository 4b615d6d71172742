#pragma once

#include "player/audio_backend.h"
#include "player/audio_device.h"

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
// every 80 ms, and it reports the end of the song.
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

    void load(const QString &path, int duration_sec = 0);
    void play();
    void play_demo(int stop_at_sec = 10, int fade_sec = 5);
    void pause();
    void stop();
    bool is_playing() const;
    void set_volume(int volume);
    void set_position(double fraction);
    void set_audio_device(const QString &device_id);
    // The output it plays on; empty for the system's default ("Standard").
    QString audio_device() const { return _device_id; }

    // Output devices of libVLC's default audio output; empty without libVLC or on failure.
    static AudioDeviceList get_audio_devices();
    static AudioDeviceList get_audio_devices(const QStringList &extra_vlc_args);

    // Rewrites the mount paths of Windows shares (gvfs, UNC) to smb:// locations.
    static ResolvedPath _resolve_path(const QString &path);

    bool is_simulated() const { return _backend->is_simulated(); }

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

    std::unique_ptr<AudioBackend> _backend;
    QString _path;
    int _duration = 0;
    bool _demo_mode = false;
    int _demo_stop_sec = 10;
    int _demo_fade_sec = 5;
    bool _demo_fading = false;
    int _volume = DEFAULT_VOLUME;
    QString _device_id;
    QTimer _poll_timer;
    std::mt19937 _random{std::random_device{}()};
    std::normal_distribution<double> _noise{0.0, 0.12};
};
