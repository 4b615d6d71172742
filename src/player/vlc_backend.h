#pragma once

#include "player/audio_backend.h"
#include "player/audio_device.h"

#include <atomic>

struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_event_t;

// An audio output on libVLC: its own instance and media player. The end-of-media and
// error events arrive on libVLC's thread and are only handed to the event sink there.
class VlcBackend final : public AudioBackend {
public:
    // Returns nullptr when libVLC cannot create an instance with these options.
    static std::unique_ptr<VlcBackend> create(const QStringList &extra_args);

    // The devices of the default audio output, in libVLC's order; empty on any failure.
    static AudioDeviceList enumerate_devices(const QStringList &extra_args);

    ~VlcBackend() override;
    VlcBackend(const VlcBackend &) = delete;
    VlcBackend &operator=(const VlcBackend &) = delete;

    // The raw media player, for tests and benchmarks that tap the decoded samples.
    libvlc_media_player_t *media_player() const { return _player; }

    bool is_simulated() const override { return false; }
    quint64 generation() const override { return _generation.load(); }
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
    bool is_playing() const override;
    double position() const override;
    qint64 time_ms() const override;
    qint64 length_ms() const override;
    PollSample poll_sample(int duration_sec) override;
    bool ended_without_audio() const override;

private:
    VlcBackend(libvlc_instance_t *instance, libvlc_media_player_t *player);
    static void _on_vlc_event(const libvlc_event_t *event, void *data);
    // Sends the volume and the gain, split between libVLC's volume and its equaliser.
    void _apply_level();
    void _set_equaliser(double gain_db);

    libvlc_instance_t *_instance = nullptr;
    libvlc_media_player_t *_player = nullptr;
    std::atomic<quint64> _generation{0};
    qint64 _start_ms = 0;
    double _gain_db = 0.0;
    int _volume = 100;
    int _sent_volume = 100;
    bool _volume_pending = false;
    int _volume_resends = 0;
    double _equaliser_db = 0.0;  // what the equaliser gives now; 0 = none in the chain
};
