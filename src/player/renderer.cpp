#include "player/renderer.h"

#include "player/player.h"
#include "player/vlc_backend.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

#include <vlc/vlc.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

constexpr int CHANNELS = 2;
constexpr int BYTES_PER_FRAME = CHANNELS * 2;

// The samples as they arrive on libVLC's output thread, written straight to the file.
struct Sink {
    std::mutex mutex;
    QFileDevice *file = nullptr;
    PlayAdjustments adjustments;
    double gain = 1.0;  // the adjustments' gain as an amplitude factor
    std::atomic<qint64> heard_total_ms{0};
    qint64 frames = 0;
    bool failed = false;
    std::atomic<bool> drained{false};
    QElapsedTimer last_block;

    // The frames the part that plays lasts as heard; 0 while its length is not known.
    qint64 expected_frames() const { return heard_total_ms.load() * RENDER_SAMPLE_RATE / 1000; }
    bool complete() const
    {
        const qint64 expected = expected_frames();
        return expected > 0 && frames >= expected;
    }
};

void on_samples(void *data, const void *samples, unsigned count, int64_t)
{
    auto *sink = static_cast<Sink *>(data);
    std::lock_guard lock(sink->mutex);
    // A demuxer stops at a packet's end, a little past the end position: what lies beyond the
    // part's length as heard is not written.
    if (const qint64 expected = sink->expected_frames(); expected > 0)
        count = unsigned(std::clamp<qint64>(expected - sink->frames, 0, count));
    if (count == 0)
        return;
    const qint64 bytes = qint64(count) * BYTES_PER_FRAME;
    // libVLC hands samples out up to a second before they are due, while the player's volume
    // follows the clock; so the fades are laid on here, by each frame's place in what is heard,
    // with the same curve and the same cubic volume law as in the hall. The gain is laid on
    // here too, exactly and without the output's limits on amplification.
    const PlayAdjustments &a = sink->adjustments;
    const bool fading = a.fade_in_ms > 0 || a.fade_out_ms > 0;
    QByteArray changed;
    const char *out = static_cast<const char *>(samples);
    if (fading || sink->gain != 1.0) {
        changed = QByteArray(out, bytes);
        auto *pcm = reinterpret_cast<qint16 *>(changed.data());
        const qint64 total = sink->heard_total_ms.load();
        for (unsigned i = 0; i < count; ++i) {
            double amplitude = sink->gain;
            if (fading) {
                const qint64 at_ms = (sink->frames + i) * 1000 / RENDER_SAMPLE_RATE;
                const double f = a.fade_factor(at_ms, total);
                amplitude *= f * f * f;
            }
            for (int c = 0; c < CHANNELS; ++c) {
                const double value = std::lround(pcm[i * CHANNELS + c] * amplitude);
                pcm[i * CHANNELS + c] = qint16(std::clamp(value, -32768.0, 32767.0));
            }
        }
        out = changed.constData();
    }
    if (sink->file->write(out, bytes) != bytes)
        sink->failed = true;
    sink->frames += count;
    sink->last_block.restart();
}

// The volume is the hall's to set; in the file the fades come from on_samples.
void on_volume(void *, float, bool) {}

void on_drain(void *data)
{
    static_cast<Sink *>(data)->drained = true;
}

void put_u32(char *at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = char((value >> (8 * i)) & 0xff);
}

void put_u16(char *at, quint16 value)
{
    at[0] = char(value & 0xff);
    at[1] = char(value >> 8);
}

// The canonical 44-byte header of a PCM WAV file with data_bytes of samples.
QByteArray wav_header(quint32 data_bytes)
{
    QByteArray h(44, '\0');
    char *p = h.data();
    std::memcpy(p, "RIFF", 4);
    put_u32(p + 4, 36 + data_bytes);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    put_u32(p + 16, 16);
    put_u16(p + 20, 1);  // PCM
    put_u16(p + 22, CHANNELS);
    put_u32(p + 24, RENDER_SAMPLE_RATE);
    put_u32(p + 28, RENDER_SAMPLE_RATE * BYTES_PER_FRAME);
    put_u16(p + 32, BYTES_PER_FRAME);
    put_u16(p + 34, 16);
    std::memcpy(p + 36, "data", 4);
    put_u32(p + 40, data_bytes);
    return h;
}

bool same_file(const QString &a, const QString &b)
{
    std::error_code error;
    const bool same = std::filesystem::equivalent(std::filesystem::path(a.toStdU16String()),
                                                  std::filesystem::path(b.toStdU16String()), error);
    return !error && same;
}

}  // namespace

RenderOutcome render_to_wav(const QString &path, const QString &wav_path,
                            const PlayAdjustments &adjustments, int duration_sec, int timeout_ms)
{
    RenderOutcome outcome;
    QElapsedTimer clock;
    clock.start();
    // Another name (a link, a second mount) for the input must not be written over while it
    // is read; the check is by the file itself, not by its name.
    if (QFileInfo(path).absoluteFilePath() == QFileInfo(wav_path).absoluteFilePath() ||
        same_file(path, wav_path)) {
        outcome.error = QStringLiteral("same file");
        outcome.same_file = true;
        return outcome;
    }
    // Written beside the target under another name and put in its place only when complete,
    // so a failure or an interruption never leaves a half file where the output should be.
    QSaveFile file(wav_path);
    if (!file.open(QIODevice::WriteOnly)) {
        outcome.error = file.errorString();
        return outcome;
    }
    file.write(wav_header(0));

    std::unique_ptr<VlcBackend> backend = VlcBackend::create({QStringLiteral("--aout=adummy")});
    if (!backend) {
        outcome.error = QStringLiteral("libVLC could not start");
        return outcome;
    }
    Sink sink;
    sink.file = &file;
    sink.adjustments = adjustments;
    sink.gain = std::pow(10.0, adjustments.gain_db / 20.0);
    sink.last_block.start();
    PlayAdjustments played = adjustments;
    played.gain_db = 0.0;
    libvlc_audio_set_callbacks(backend->media_player(), &on_samples, nullptr, nullptr, nullptr,
                               &on_drain, &sink);
    libvlc_audio_set_volume_callback(backend->media_player(), &on_volume);
    libvlc_audio_set_format(backend->media_player(), "S16N", RENDER_SAMPLE_RATE, CHANNELS);

    bool failed = false;
    {
        Player player(std::move(backend));
        QEventLoop loop;
        bool ended = false;
        QObject::connect(&player, &Player::song_ended, &loop, [&] { ended = true; });
        QObject::connect(&player, &Player::playback_failed, &loop, [&] {
            failed = true;
            loop.quit();
        });
        // The end is reported when the input ends; the output still hands out what it holds,
        // until it drains or falls quiet.
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (clock.elapsed() > timeout_ms) {
                failed = true;
                loop.quit();
                return;
            }
            if (const qint64 total = player.heard_duration_ms(); total > 0)
                sink.heard_total_ms = total;
            std::lock_guard lock(sink.mutex);
            if (sink.complete() || (ended && (sink.drained || sink.last_block.elapsed() > 400)))
                loop.quit();
        });
        watch.start();
        player.load(path, duration_sec, played);
        player.play();
        loop.exec();
        player.stop();
    }
    std::lock_guard lock(sink.mutex);
    outcome.frames = sink.frames;
    outcome.elapsed_ms = clock.elapsed();
    if (failed || sink.failed) {
        outcome.error =
            failed ? QStringLiteral("the file could not be played to its end") : file.errorString();
        return outcome;
    }
    const qint64 data_bytes = sink.frames * BYTES_PER_FRAME;
    if (!file.seek(0) || file.write(wav_header(quint32(data_bytes))) != 44 || !file.commit()) {
        outcome.error = file.errorString();
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}
