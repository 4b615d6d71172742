#pragma once

#include "core/play_adjustments.h"
#include "player/audio_backend.h"

#include <QObject>
#include <QString>

#include <memory>

// The second output, for listening to library songs on headphones without disturbing the
// hall. It has no signals; its user polls it. A song plays with its tempo, start, end and gain
// (its fades are the hall's), and position and time are reported as heard.
class PreviewPlayer : public QObject {
    Q_OBJECT
public:
    static constexpr int DEFAULT_VOLUME = 78;

    // On libVLC (options from QUAVERA_VLC_ARGS), or simulated when libVLC cannot start.
    explicit PreviewPlayer(QObject *parent = nullptr);
    explicit PreviewPlayer(std::unique_ptr<AudioBackend> backend, QObject *parent = nullptr);
    ~PreviewPlayer() override;

    void play(const QString &path, const PlayAdjustments &adjustments = {});
    void pause();
    void resume();
    void stop();
    void seek(double fraction);
    bool is_playing() const;
    double get_position() const;
    int get_time() const;
    int get_duration() const;
    void set_volume(int volume);
    void set_audio_device(const QString &device_id);
    // The output it plays on; empty for the system's default ("Standard").
    QString audio_device() const { return _device_id; }

    bool is_simulated() const { return _backend->is_simulated(); }

private:
    void _on_backend_event(BackendEvent event, quint64 generation);

    std::unique_ptr<AudioBackend> _backend;
    QString _path;
    PlayAdjustments _adjustments;
    int _volume = DEFAULT_VOLUME;
    QString _device_id;
};
