#include "player/vlc_backend.h"

#include <QByteArrayList>
#include <QLoggingCategory>

#include <vlc/vlc.h>

#include <algorithm>

Q_LOGGING_CATEGORY(lcVlc, "player.vlc_backend")

namespace {

// 20 log10(4): what libVLC's equaliser loses with all its bands flat.
constexpr double EQUALISER_LOSS_DB = 12.0412;

// libVLC wants a plain argv; the byte arrays must outlive the call.
libvlc_instance_t *new_instance(const QStringList &extra_args)
{
    QByteArrayList bytes;
    for (const QString &arg : vlc_arguments(extra_args))
        bytes << arg.toUtf8();
    std::vector<const char *> argv;
    for (const QByteArray &arg : bytes)
        argv.push_back(arg.constData());
    return libvlc_new(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

std::unique_ptr<VlcBackend> VlcBackend::create(const QStringList &extra_args)
{
    libvlc_instance_t *instance = new_instance(extra_args);
    if (!instance) {
        const char *reason = libvlc_errmsg();
        qCWarning(lcVlc, "libVLC kunne ikke startes: %s", reason ? reason : "ukendt årsag");
        return nullptr;
    }
    libvlc_media_player_t *player = libvlc_media_player_new(instance);
    if (!player) {
        libvlc_release(instance);
        qCWarning(lcVlc, "libVLC kunne ikke oprette en afspiller");
        return nullptr;
    }
    return std::unique_ptr<VlcBackend>(new VlcBackend(instance, player));
}

AudioDeviceList VlcBackend::enumerate_devices(const QStringList &extra_args)
{
    AudioDeviceList devices;
    libvlc_instance_t *instance = new_instance(extra_args);
    if (!instance)
        return devices;
    if (libvlc_media_player_t *player = libvlc_media_player_new(instance)) {
        libvlc_audio_output_device_t *list = libvlc_audio_output_device_enum(player);
        for (auto *item = list; item; item = item->p_next) {
            devices.append({QString::fromUtf8(item->psz_device ? item->psz_device : ""),
                            QString::fromUtf8(item->psz_description ? item->psz_description : "")});
        }
        if (list)
            libvlc_audio_output_device_list_release(list);
        libvlc_media_player_release(player);
    }
    libvlc_release(instance);
    return devices;
}

VlcBackend::VlcBackend(libvlc_instance_t *instance, libvlc_media_player_t *player)
    : _instance(instance), _player(player)
{
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(_player);
    libvlc_event_attach(events, libvlc_MediaPlayerEndReached, &VlcBackend::_on_vlc_event, this);
    libvlc_event_attach(events, libvlc_MediaPlayerEncounteredError, &VlcBackend::_on_vlc_event,
                        this);
}

VlcBackend::~VlcBackend()
{
    // Detaching waits for a running callback, so none can reach a half-destroyed owner.
    libvlc_event_manager_t *events = libvlc_media_player_event_manager(_player);
    libvlc_event_detach(events, libvlc_MediaPlayerEndReached, &VlcBackend::_on_vlc_event, this);
    libvlc_event_detach(events, libvlc_MediaPlayerEncounteredError, &VlcBackend::_on_vlc_event,
                        this);
    libvlc_media_player_stop(_player);
    libvlc_media_player_release(_player);
    libvlc_release(_instance);
}

void VlcBackend::_on_vlc_event(const libvlc_event_t *event, void *data)
{
    // libVLC's thread: read the generation and hand over, nothing else.
    auto *self = static_cast<VlcBackend *>(data);
    const BackendEvent kind = event->type == libvlc_MediaPlayerEndReached
                                  ? BackendEvent::MediaEnded
                                  : BackendEvent::MediaFailed;
    self->emit_event(kind, self->_generation.load());
}

void VlcBackend::set_media(const QString &location, bool is_url, qint64 start_ms, qint64 stop_ms)
{
    const QByteArray utf8 = location.toUtf8();
    libvlc_media_t *media = is_url ? libvlc_media_new_location(_instance, utf8.constData())
                                   : libvlc_media_new_path(_instance, utf8.constData());
    _start_ms = std::max<qint64>(0, start_ms);
    // The input cuts the file itself, so its end event comes at the stop time and a restart
    // after an end begins at the start time again.
    if (media && _start_ms > 0) {
        const QByteArray option = ":start-time=" + QByteArray::number(_start_ms / 1000.0, 'f', 3);
        libvlc_media_add_option(media, option.constData());
    }
    if (media && stop_ms > 0) {
        const QByteArray option = ":stop-time=" + QByteArray::number(stop_ms / 1000.0, 'f', 3);
        libvlc_media_add_option(media, option.constData());
    }
    libvlc_media_player_set_media(_player, media);
    if (media)
        libvlc_media_release(media);
    // After the old input is gone, so an event it raised during the swap counts as stale.
    ++_generation;
}

void VlcBackend::play()
{
    // A finished or failed input ignores a play request; it must be stopped to start over.
    const libvlc_state_t state = libvlc_media_player_get_state(_player);
    if (state == libvlc_Ended || state == libvlc_Error) {
        libvlc_media_player_stop(_player);
        // An end event of the finished run may still be on its way; it must not end the
        // new one.
        ++_generation;
    }
    libvlc_media_player_play(_player);
}

void VlcBackend::pause()
{
    // An explicit pause rather than the toggle, so a repeated call cannot resume.
    libvlc_media_player_set_pause(_player, 1);
}

void VlcBackend::stop()
{
    libvlc_media_player_stop(_player);
    ++_generation;
}

void VlcBackend::seek_to_start()
{
    libvlc_media_player_set_time(_player, _start_ms);
}

void VlcBackend::set_position(double fraction)
{
    libvlc_media_player_set_position(_player, static_cast<float>(fraction));
}

void VlcBackend::set_volume(int volume)
{
    libvlc_audio_set_volume(_player, volume);
}

void VlcBackend::set_audio_device(const QString &device_id)
{
    libvlc_audio_output_device_set(_player, nullptr, device_id.toUtf8().constData());
}

void VlcBackend::set_rate(double rate)
{
    // libVLC stretches the time with its scaletempo filter, so the pitch stays.
    libvlc_media_player_set_rate(_player, static_cast<float>(rate));
}

void VlcBackend::set_gain_db(double gain_db)
{
    if (gain_db == _gain_db)
        return;
    _gain_db = gain_db;
    // Without a gain the equaliser stays out of the chain altogether.
    if (gain_db == 0.0) {
        libvlc_media_player_set_equalizer(_player, nullptr);
        return;
    }
    if (libvlc_equalizer_t *equalizer = libvlc_audio_equalizer_new()) {
        // Measured on libVLC 3.0: the equaliser with every band flat passes a quarter of the
        // amplitude (-12.04 dB), so the pre-amplifier makes that up first; its own limit is 20 dB.
        const float preamp = static_cast<float>(std::min(gain_db + EQUALISER_LOSS_DB, 20.0));
        libvlc_audio_equalizer_set_preamp(equalizer, preamp);
        // The player keeps its own copy.
        libvlc_media_player_set_equalizer(_player, equalizer);
        libvlc_audio_equalizer_release(equalizer);
    }
}

bool VlcBackend::is_playing() const
{
    return libvlc_media_player_is_playing(_player) != 0;
}

double VlcBackend::position() const
{
    return libvlc_media_player_get_position(_player);
}

qint64 VlcBackend::time_ms() const
{
    return libvlc_media_player_get_time(_player);
}

qint64 VlcBackend::length_ms() const
{
    return libvlc_media_player_get_length(_player);
}

PollSample VlcBackend::poll_sample(int)
{
    return {position(), time_ms(), is_playing(), false};
}

bool VlcBackend::ended_without_audio() const
{
    // A file that is not audio at all "ends" at once without an error event: nothing was
    // decoded and no length was ever known. A real song always has at least one of them.
    libvlc_media_t *media = libvlc_media_player_get_media(_player);
    if (!media)
        return false;
    libvlc_media_stats_t stats{};
    const bool have_stats = libvlc_media_get_stats(media, &stats) != 0;
    const qint64 length = libvlc_media_get_duration(media);
    libvlc_media_release(media);
    return have_stats && stats.i_decoded_audio == 0 && length <= 0 &&
           libvlc_media_player_get_length(_player) <= 0;
}
