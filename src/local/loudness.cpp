/*
 * Turns an audio file, or the gain tags another program left in it, into an integrated loudness
 * with a sample peak, and turns such a loudness into tag texts or a levelling gain. Measuring runs
 * one way: the demuxer gives packets, the decoder makes frames of them, and the meter takes the
 * frames and sums up once the stream has ended. A failure travels upwards as the key of its text
 * and becomes a result without a measure. Reading and writing tags share two reference levels, so
 * both directions agree. The one process-wide effect is FFmpeg's log level.
 */
#include "local/loudness.h"

#include "local/tags/tag_io.h"
#include "translations/translations.h"

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

extern "C" {
#include <ebur128.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

Q_LOGGING_CATEGORY(lcLoudness, "local.loudness")

namespace {

// Owners of FFmpeg's and libebur128's objects, so that every way out frees them.
struct FormatCloser {
    // FFmpeg's closing functions want the address of the pointer so that they can null it. Here
    // that is the by-value parameter; the unique_ptr drops its own copy itself.
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext *context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
struct ResamplerFreer {
    void operator()(SwrContext *context) const { swr_free(&context); }
};
struct MeterFreer {
    void operator()(ebur128_state *state) const { ebur128_destroy(&state); }
};

QString av_error_text(int code)
{
    // av_strerror ends its text with a zero byte, and for a code it does not know it writes a
    // general text with the number, so there is something to log either way.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

void quiet_ffmpeg()
{
    silence_ffmpeg_log();
}

// Feeds decoded frames to the meter. Packed sample formats the meter reads go in as they are;
// planar and other formats are interleaved to float by swresample into one reused buffer.
class Meter {
public:
    // False (with error set) when the frame cannot be measured.
    bool add(const AVFrame *frame, QString &error)
    {
        const int channels = frame->ch_layout.nb_channels;
        const int rate = frame->sample_rate;
        if (channels <= 0 || rate <= 0) {
            error = QStringLiteral("loudness.error_measure");
            return false;
        }
        // Also true for the first frame, as _state is still empty then. The meter must be set up
        // before the samples go in, because libebur128 reads them by the channel count it was last
        // given.
        if (!_state || channels != _channels || rate != _rate) {
            if (!_reset(channels, rate, error))
                return false;
        }
        const auto format = static_cast<AVSampleFormat>(frame->format);
        const auto count = static_cast<size_t>(frame->nb_samples);
        int result = EBUR128_SUCCESS;
        // In a packed format all channels lie interleaved in extended_data[0]. The count is
        // samples per channel, not values: a stereo frame of 1024 samples holds 2048 values.
        // Planar formats keep one plane per channel and so fall to the default case.
        switch (format) {
        case AV_SAMPLE_FMT_FLT:
            result = ebur128_add_frames_float(
                _state.get(), reinterpret_cast<const float *>(frame->extended_data[0]), count);
            break;
        case AV_SAMPLE_FMT_S16:
            result = ebur128_add_frames_short(
                _state.get(), reinterpret_cast<const short *>(frame->extended_data[0]), count);
            break;
        case AV_SAMPLE_FMT_S32:
            result = ebur128_add_frames_int(
                _state.get(), reinterpret_cast<const int *>(frame->extended_data[0]), count);
            break;
        case AV_SAMPLE_FMT_DBL:
            result = ebur128_add_frames_double(
                _state.get(), reinterpret_cast<const double *>(frame->extended_data[0]), count);
            break;
        default:
            if (!_convert(frame, error))
                return false;
            result = ebur128_add_frames_float(_state.get(), _buffer.data(), count);
            break;
        }
        if (result != EBUR128_SUCCESS) {
            error = QStringLiteral("loudness.error_measure");
            return false;
        }
        _frames += count;
        // Added up at each frame's own rate, so a stream that changes its rate midway still gets
        // the right length. The whole-number division drops less than a microsecond per frame:
        // 1024 samples at 44100 Hz count as 23219.
        _duration_us += qint64(count) * 1000000 / rate;
        return true;
    }

    qint64 duration_ms() const { return _duration_us / 1000; }

    // A stream that gave no samples is an error, unlike a silent one, which has frames and a
    // loudness of minus infinity.
    std::optional<LoudnessMeasure> result(QString &error) const
    {
        if (!_state || _frames == 0) {
            error = QStringLiteral("loudness.error_no_sound");
            return std::nullopt;
        }
        LoudnessMeasure measure;
        if (ebur128_loudness_global(_state.get(), &measure.lufs) != EBUR128_SUCCESS) {
            error = QStringLiteral("loudness.error_measure");
            return std::nullopt;
        }
        // The peak is that of the loudest single channel, not a sum: 0.71 on the left and 0.93 on
        // the right give 0.93. A channel whose peak cannot be read is passed over.
        double peak = 0;
        for (int channel = 0; channel < _channels; ++channel) {
            double channel_peak = 0;
            if (ebur128_sample_peak(_state.get(), static_cast<unsigned>(channel), &channel_peak) ==
                EBUR128_SUCCESS)
                peak = std::max(peak, channel_peak);
        }
        measure.peak = peak;
        return measure;
    }

private:
    // Keeps what has been measured when frames were already counted, otherwise starts a new meter.
    // The new channel count and rate are noted only after success.
    bool _reset(int channels, int rate, QString &error)
    {
        if (_state && _frames > 0) {
            // A stream that changes its layout midway is measured on, as one programme.
            if (ebur128_change_parameters(_state.get(), static_cast<unsigned>(channels),
                                          static_cast<unsigned long>(rate)) != EBUR128_SUCCESS) {
                error = QStringLiteral("loudness.error_measure");
                return false;
            }
        } else {
            // Both flags are needed by result(): MODE_I for the global loudness and
            // MODE_SAMPLE_PEAK for the peaks. libebur128 refuses a value whose mode was not asked
            // for here.
            _state.reset(ebur128_init(static_cast<unsigned>(channels),
                                      static_cast<unsigned long>(rate),
                                      EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK));
            if (!_state) {
                error = QStringLiteral("loudness.error_measure");
                return false;
            }
            // A mono song fills both of the hall's speakers, so it counts as dual mono.
            if (channels == 1)
                ebur128_set_channel(_state.get(), 0, EBUR128_DUAL_MONO);
        }
        _channels = channels;
        _rate = rate;
        // The old resampler was built for the former layout and rate; without it the next _convert
        // builds one that fits.
        _resampler.reset();
        return true;
    }

    // Leaves the frame as interleaved floats at the start of _buffer. Rate and layout are the same
    // on both sides, so only the sample format changes and add() can pass on the frame's own
    // sample count.
    bool _convert(const AVFrame *frame, QString &error)
    {
        const auto format = static_cast<AVSampleFormat>(frame->format);
        if (!_resampler || format != _resampler_format) {
            SwrContext *context = nullptr;
            // This FFmpeg's declaration lacks the const; the layouts are only read.
            auto *layout = const_cast<AVChannelLayout *>(&frame->ch_layout);
            if (swr_alloc_set_opts2(&context, layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, layout,
                                    format, frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(context) < 0) {
                // Either call may have failed; swr_free takes a null context as well as one that
                // was allocated but not initialised.
                swr_free(&context);
                error = QStringLiteral("loudness.error_measure");
                return false;
            }
            _resampler.reset(context);
            _resampler_format = format;
        }
        // Counted in values, not bytes: 1152 samples in stereo need 2304 floats. The buffer never
        // shrinks, so old values may lie behind a shorter frame; go by the frame's count, not by
        // size().
        const size_t needed = static_cast<size_t>(frame->nb_samples) * _channels;
        if (_buffer.size() < needed)
            _buffer.resize(needed);
        // Taken after the resize, which may move the storage.
        auto *out = reinterpret_cast<uint8_t *>(_buffer.data());
        const int converted =
            swr_convert(_resampler.get(), &out, frame->nb_samples,
                        const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
        // With equal rates nothing should be held back, so any other count means that add() would
        // measure samples that were not written.
        if (converted != frame->nb_samples) {
            error = QStringLiteral("loudness.error_measure");
            return false;
        }
        return true;
    }

    // Empty until the first usable frame arrives.
    std::unique_ptr<ebur128_state, MeterFreer> _state;
    std::unique_ptr<SwrContext, ResamplerFreer> _resampler;
    AVSampleFormat _resampler_format = AV_SAMPLE_FMT_NONE;
    std::vector<float> _buffer;
    int _channels = 0;
    int _rate = 0;
    size_t _frames = 0;
    qint64 _duration_us = 0;
};

// The reason by its text's key, and in Danish for the log with FFmpeg's own words after it.
LoudnessResult failed(const QString &key, const QString &detail = QString())
{
    // The detail goes into the log text alone; error_key stays a bare key that can be looked up in
    // any language.
    LoudnessResult result;
    result.error_key = key;
    result.error = translations::danish(key);
    if (!detail.isEmpty())
        result.error += QStringLiteral(": ") + detail;
    return result;
}

bool stopped(const std::atomic_bool *stop)
{
    // No flag means the work cannot be stopped. Relaxed order is enough, since the flag announces
    // no other data.
    return stop && stop->load(std::memory_order_relaxed);
}

}  // namespace

void silence_ffmpeg_log()
{
    // FFmpeg's own decoder messages would fill standard error during a library run (dozens for
    // one damaged file, errors among them); real failures come back as return codes and are
    // reported by us, once per file.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

LoudnessResult measure_loudness(const QString &path, const std::atomic_bool *stop)
{
    quiet_ffmpeg();
    // A pipe named like audio would block the demuxer for good.
    if (!tag_io::is_regular_file(path))
        return failed(QStringLiteral("loudness.error_not_file"));
    // Handed to its owner only after a successful open; on failure avformat_open_input leaves
    // nothing to close.
    AVFormatContext *raw_format = nullptr;
    const QByteArray native = QFile::encodeName(path);
    if (const int code = avformat_open_input(&raw_format, native.constData(), nullptr, nullptr);
        code < 0)
        return failed(QStringLiteral("loudness.error_open"), av_error_text(code));
    std::unique_ptr<AVFormatContext, FormatCloser> format(raw_format);
    if (const int code = avformat_find_stream_info(format.get(), nullptr); code < 0)
        return failed(QStringLiteral("loudness.error_read"), av_error_text(code));

    const AVCodec *codec = nullptr;
    const int stream_index =
        av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_index < 0 || !codec)
        return failed(QStringLiteral("loudness.error_no_audio"));
    // Cover pictures and other streams are skipped by the demuxer, not read and thrown away.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (static_cast<int>(i) != stream_index)
            format->streams[i]->discard = AVDISCARD_ALL;
    }

    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        return failed(QStringLiteral("loudness.error_memory"));
    // Has to come before avcodec_open2: many decoders need the setup data that the container keeps
    // in these parameters, not in the packets.
    if (avcodec_parameters_to_context(decoder.get(), format->streams[stream_index]->codecpar) < 0)
        return failed(QStringLiteral("loudness.error_format"));
    // One song at a time in the background: one thread, so the event's own work keeps a core.
    decoder->thread_count = 1;
    if (const int code = avcodec_open2(decoder.get(), codec, nullptr); code < 0)
        return failed(QStringLiteral("loudness.error_decoder"), av_error_text(code));

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame)
        return failed(QStringLiteral("loudness.error_memory"));

    Meter meter;
    QString error;
    // Counts refused packets over the whole file, not in a row: the first 100 are passed over, the
    // 101st ends the measuring.
    int bad_packets = 0;
    // Takes all frames the decoder has ready. True means that it wants more input or, after the
    // flush, that it is finished; false leaves the reason's key in error. Running this after each
    // packet keeps the decoder from filling up and refusing the next one.
    const auto drain = [&]() -> bool {
        for (;;) {
            const int code = avcodec_receive_frame(decoder.get(), frame.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return true;
            if (code < 0) {
                error = QStringLiteral("loudness.error_decode");
                return false;
            }
            const bool ok = meter.add(frame.get(), error);
            av_frame_unref(frame.get());
            if (!ok)
                return false;
        }
    };

    for (;;) {
        if (stopped(stop)) {
            // Neither a measure nor an error is set, so a caller has to look at cancelled to tell
            // this from a failure.
            LoudnessResult result;
            result.cancelled = true;
            return result;
        }
        const int read = av_read_frame(format.get(), packet.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0)
            return failed(QStringLiteral("loudness.error_read"), av_error_text(read));
        if (packet->stream_index == stream_index) {
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            // A damaged packet or two are passed over as a player would; a file of them is not.
            if (sent < 0 && sent != AVERROR(EAGAIN) && ++bad_packets > 100) {
                av_packet_unref(packet.get());
                return failed(QStringLiteral("loudness.error_decode"), av_error_text(sent));
            }
        }
        // Each packet read holds a reference, also one of another stream, so it is released
        // whether or not it was decoded.
        av_packet_unref(packet.get());
        if (!drain())
            return failed(error);
    }
    // The null packet tells the decoder that the input is over, and it then gives out the frames
    // it was holding back. Without this the end of the song could be missing from both loudness
    // and duration.
    avcodec_send_packet(decoder.get(), nullptr);
    if (!drain())
        return failed(error);

    QString key;
    const std::optional<LoudnessMeasure> measure = meter.result(key);
    if (!measure)
        return failed(key);
    LoudnessResult result;
    result.measure = measure;
    result.duration_ms = meter.duration_ms();
    return result;
}

namespace {

// "-6.52 dB", "+2 dB", "-6.52": the number at the start, unit and spacing ignored.
std::optional<double> leading_number(const QString &text)
{
    QString number = text.trimmed();
    qsizetype end = 0;
    while (end < number.size() &&
           (number.at(end).isDigit() || number.at(end) == QLatin1Char('.') ||
            number.at(end) == QLatin1Char('-') || number.at(end) == QLatin1Char('+')))
        ++end;
    bool ok = false;
    const double value = number.left(end).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<QString> tag_value(const QMap<QString, QString> &extra_tags, const char *name)
{
    // The map is walked, not looked up, because case must not matter. If several keys match, the
    // first in key order wins.
    const QString wanted = QString::fromLatin1(name);
    const QString freeform = QStringLiteral("----:com.apple.iTunes:") + wanted;
    for (auto it = extra_tags.cbegin(); it != extra_tags.cend(); ++it) {
        if (it.key().compare(wanted, Qt::CaseInsensitive) == 0 ||
            it.key().compare(freeform, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return std::nullopt;
}

constexpr double REPLAYGAIN_REFERENCE_LUFS = -18.0;
constexpr double OPUS_REFERENCE_LUFS = -23.0;

}  // namespace

std::optional<LoudnessMeasure> loudness_from_tags(const QMap<QString, QString> &extra_tags)
{
    // Read first because it goes with either kind of gain; a peak without a gain gives no measure.
    std::optional<double> peak;
    if (const auto text = tag_value(extra_tags, "replaygain_track_peak")) {
        if (const auto value = leading_number(*text); value && *value >= 0)
            peak = value;
    }
    // The gain is what lifts the song to the reference, so the loudness is the reference minus the
    // gain: "-6.52 dB" gives -18 + 6.52 = -11.48 LUFS. A text that cannot be read falls through to
    // the Opus tag.
    if (const auto text = tag_value(extra_tags, "replaygain_track_gain")) {
        if (const auto gain = leading_number(*text))
            return LoudnessMeasure{REPLAYGAIN_REFERENCE_LUFS - *gain, peak};
    }
    if (const auto text = tag_value(extra_tags, "r128_track_gain")) {
        bool ok = false;
        // 256 steps make one dB: "-1331" is about -5.20 dB, which gives -17.80 LUFS. toInt refuses
        // a text such as "-5.2 dB", so decibels are not taken for steps.
        const int q78 = text->trimmed().toInt(&ok);
        if (ok)
            return LoudnessMeasure{OPUS_REFERENCE_LUFS - q78 / 256.0, peak};
    }
    return std::nullopt;
}

QString replaygain_gain_text(double lufs)
{
    return QStringLiteral("%1 dB").arg(REPLAYGAIN_REFERENCE_LUFS - lufs, 0, 'f', 2);
}

QString replaygain_peak_text(double peak)
{
    return QString::number(peak, 'f', 6);
}

QString r128_gain_text(double lufs)
{
    // For -17.8 LUFS this is (-23 + 17.8) * 256 = -1331.2, rounded to -1331. The clamp below keeps
    // to the signed 16 bits of Q7.8 and turns the infinite gain of a silent song into 32767 before
    // the cast, as an int cannot hold infinity.
    const double q78 = std::round((OPUS_REFERENCE_LUFS - lufs) * 256.0);
    return QString::number(static_cast<int>(std::clamp(q78, -32768.0, 32767.0)));
}

Levelling levelling_for(double target_lufs, double lufs, std::optional<double> peak)
{
    Levelling levelling;
    // Returns a gain of 0 with Limit::None, so a silent song does not count as limited.
    if (!std::isfinite(target_lufs) || !std::isfinite(lufs))
        return levelling;
    levelling.wanted_db = target_lufs - lufs;
    levelling.gain_db = levelling.wanted_db;
    if (levelling.gain_db > 0 && peak && *peak > 0) {
        // The room up to full scale. A peak of 0.5 leaves 6.02 dB, so a song at -30 LUFS with a
        // target of -18 wants 12 dB and gets 6.02. A peak above 1.0 would give negative room; it
        // counts as 0, so the song is not lifted, but not cut either.
        const double headroom = std::max(-20.0 * std::log10(*peak), 0.0);
        if (headroom < levelling.gain_db) {
            levelling.gain_db = headroom;
            levelling.limit = Levelling::Limit::Peak;
        }
    }
    // Works on the gain the peak has already held back, and its reason replaces the earlier one:
    // with a peak of 0.001 (60 dB of room) a wanted 70 dB becomes 60, then 40, and the limit reads
    // Range.
    if (levelling.gain_db > MAX_LEVELLING_GAIN_DB) {
        levelling.gain_db = MAX_LEVELLING_GAIN_DB;
        levelling.limit = Levelling::Limit::Range;
    }
    return levelling;
}

double levelling_gain_db(double target_lufs, double lufs, std::optional<double> peak)
{
    return levelling_for(target_lufs, lufs, peak).gain_db;
}
