#include "player/vlc_backend.h"

#include <QByteArrayList>
#include <QLoggingCategory>

#include <vlc/vlc.h>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcVlc, "player.vlc_backend")

namespace {

// 20 log10(4): what libVLC's equaliser loses with all its bands flat.
constexpr double EQUALISER_LOSS_DB = 12.0412;
// The equaliser's pre-amplifier reaches +20 dB, so with the flat loss it gives at most +7.96 dB.
// The part of a gain above what the equaliser takes goes to the volume, which libVLC amplifies
// above 100 on every output (cubic: 200 gives +18 dB); the equaliser keeps some room to make up
// the volume's rounding to whole steps.
constexpr double EQUALISER_TOP_DB = 6.0;
constexpr double EQUALISER_MAX_DB = 20.0 - EQUALISER_LOSS_DB;
constexpr double EQUALISER_MIN_DB = -20.0 - EQUALISER_LOSS_DB;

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
    // libVLC's own demuxers seek coarsely in some formats (Ogg Vorbis started tens of seconds
    // late or not at all, FLAC a block late); FFmpeg's lands on the position in every format
    // the library takes. A file FFmpeg cannot open still plays through the others.
    if (media && (_start_ms > 0 || stop_ms > 0))
        libvlc_media_add_option(media, ":demux=avformat,any");
    // The input cuts the file itself, so its end event comes at the stop time and a restart
    // after an end begins at the start time again.
    if (media && _start_ms > 0) {
        // libVLC drops every decoded block that begins before the start, so the sound begins
        // at the first block boundary after it. FLAC's blocks last up to 105 ms; asked half a
        // block early, a FLAC start lands within about 55 ms either side instead of up to
        // 105 ms late. The other formats' blocks are short enough as they are.
        const bool long_blocks = location.endsWith(QLatin1String(".flac"), Qt::CaseInsensitive);
        const qint64 asked = std::max<qint64>(0, _start_ms - (long_blocks ? 50 : 0));
        const QByteArray option = ":start-time=" + QByteArray::number(asked / 1000.0, 'f', 3);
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
    _volume_resends = 3;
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
    _volume = std::max(volume, 0);
    _apply_level();
}

void VlcBackend::_apply_level()
{
    // The gain the equaliser cannot give goes to the volume as a factor (cube root: the
    // volume law is cubic), and the equaliser then makes up what rounding the volume to a
    // whole step changed, so the sum is the gain asked for.
    const double boost_db = _gain_db > EQUALISER_TOP_DB   ? _gain_db - EQUALISER_TOP_DB
                            : _gain_db < EQUALISER_MIN_DB ? _gain_db - EQUALISER_MIN_DB
                                                          : 0.0;
    const double exact = _volume * std::pow(10.0, boost_db / 60.0);
    const int volume = int(std::lround(exact));
    double equaliser_db = _gain_db;
    if (boost_db != 0.0 && volume > 0)
        equaliser_db = _gain_db - 60.0 * std::log10(volume / double(_volume));
    equaliser_db = std::clamp(equaliser_db, EQUALISER_MIN_DB, EQUALISER_MAX_DB);
    _sent_volume = volume;
    // libVLC refuses a volume while its output is not set up; the next poll sends it again.
    _volume_pending = libvlc_audio_set_volume(_player, volume) != 0;
    _set_equaliser(_gain_db == 0.0 ? 0.0 : equaliser_db);
}

void VlcBackend::_set_equaliser(double gain_db)
{
    // Small steps of the rounding make-up are not worth a change of the filter.
    if (std::abs(gain_db - _equaliser_db) < 0.02 && (gain_db == 0.0) == (_equaliser_db == 0.0))
        return;
    _equaliser_db = gain_db;
    // Without a gain the equaliser stays out of the chain altogether.
    if (gain_db == 0.0) {
        libvlc_media_player_set_equalizer(_player, nullptr);
        return;
    }
    if (libvlc_equalizer_t *equalizer = libvlc_audio_equalizer_new()) {
        // Measured on libVLC 3.0: the equaliser with every band flat passes a quarter of the
        // amplitude (-12.04 dB), so the pre-amplifier makes that up first.
        libvlc_audio_equalizer_set_preamp(equalizer, float(gain_db + EQUALISER_LOSS_DB));
        // The player keeps its own copy.
        libvlc_media_player_set_equalizer(_player, equalizer);
        libvlc_audio_equalizer_release(equalizer);
    }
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
    _apply_level();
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
    const bool playing = is_playing();
    // A volume given before the output has started may be lost (libVLC's software volume keeps
    // it only once the decoder runs), so it is given again at the first readings of a run.
    if (_volume_pending || (playing && _volume_resends > 0)) {
        _volume_pending = libvlc_audio_set_volume(_player, _sent_volume) != 0;
        if (playing && _volume_resends > 0)
            --_volume_resends;
    }
    return {position(), time_ms(), playing, false};
}

bool VlcBackend::ended_without_audio() const
{
    // A file that is not audio at all "ends" at once without an error event, and so does one
    // whose start lies past its real end or that a demuxer could not seek in: no sound reached
    // the output.
    libvlc_media_t *media = libvlc_media_player_get_media(_player);
    if (!media)
        return false;
    libvlc_media_stats_t stats{};
    const bool have_stats = libvlc_media_get_stats(media, &stats) != 0;
    libvlc_media_release(media);
    return have_stats && stats.i_played_abuffers == 0;
}
