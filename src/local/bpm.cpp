#include "local/bpm.h"

#include "local/loudness.h"

#include "local/db/local_db.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>
#include <aubio/aubio.h>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

Q_LOGGING_CATEGORY(lcBpm, "local.bpm")

namespace {

// The onset function the beat tracker follows. With aubio's default (spectral flux) a kick
// on the beat and a hi-hat between the beats read as one even pulse, so slow songs came out
// doubled (80 as 160) and some fast ones at two thirds (150 as 100); high-frequency content
// keeps the beat on both generated drums and clicks from 70 to 180 BPM.
constexpr char ONSET_METHOD[] = "hfc";
constexpr uint_t WINDOW_SIZE = 1024;
constexpr uint_t HOP_SIZE = 256;
constexpr double ANALYSIS_SECONDS = 60.0;
// The beat tracker's period comes out about 0.6 hop short over every tempo we tried
// (70 to 180 BPM, clicks and drums), which reads some 0.7 % high at this hop; the period
// is lengthened by that much before it is turned into beats per minute.
constexpr double PERIOD_CORRECTION_HOPS = 0.6;
// Beats whose periods lie within this fraction of a beat's period count as its tempo: wide
// enough for a played tempo that wavers, narrow enough to keep 100 and 105 apart.
constexpr double SAME_TEMPO = 0.02;
// The least weight of a beat, so that the beats of the first seconds (reported before the
// tracker has any confidence) still give a tempo to a very short track.
constexpr double MIN_CONFIDENCE = 0.05;

// The period (in samples) the tracker had at one beat, and how much that beat counts.
struct TrackedBeat {
    double period;
    double weight;
};

struct SourceDeleter {
    void operator()(aubio_source_t *s) const { del_aubio_source(s); }
};
struct TempoDeleter {
    void operator()(aubio_tempo_t *t) const { del_aubio_tempo(t); }
};
struct VecDeleter {
    void operator()(fvec_t *v) const { del_fvec(v); }
};

// The period that carries most weight: the heaviest band of periods wins and its weighted
// median is the answer, so a tempo change or a break late in the track does not decide it,
// and a tempo that wavers a little within the band is not split.
double dominant_period(std::vector<TrackedBeat> beats)
{
    std::sort(beats.begin(), beats.end(),
              [](const TrackedBeat &a, const TrackedBeat &b) { return a.period < b.period; });
    std::vector<double> below(beats.size() + 1, 0.0);  // weight of the beats before index i
    for (size_t i = 0; i < beats.size(); ++i)
        below[i + 1] = below[i] + beats[i].weight;

    // The band around each beat's period; the heaviest one is the dominant tempo.
    size_t first = 0;
    size_t end = beats.size();
    double heaviest = -1;
    for (const TrackedBeat &centre : beats) {
        const auto lo =
            std::lower_bound(beats.begin(), beats.end(), centre.period * (1 - SAME_TEMPO),
                             [](const TrackedBeat &b, double period) { return b.period < period; });
        const auto hi =
            std::upper_bound(lo, beats.end(), centre.period * (1 + SAME_TEMPO),
                             [](double period, const TrackedBeat &b) { return period < b.period; });
        const auto lo_index = static_cast<size_t>(lo - beats.begin());
        const auto hi_index = static_cast<size_t>(hi - beats.begin());
        if (below[hi_index] - below[lo_index] > heaviest) {
            heaviest = below[hi_index] - below[lo_index];
            first = lo_index;
            end = hi_index;
        }
    }
    const double half = below[first] + heaviest / 2;
    for (size_t i = first; i < end; ++i) {
        if (below[i + 1] >= half)
            return beats[i].period;
    }
    return beats[end - 1].period;
}

}  // namespace

int round_bpm(double bpm)
{
    return static_cast<int>(std::nearbyint(bpm));  // the default rounding mode is to even
}

std::optional<double> analyze_bpm(const QString &path)
{
    // A pipe or a device would block the decoder (and a cancel with it) for good.
    if (!QFileInfo(path).isFile()) {
        qCWarning(lcBpm, "BPM-analyse fejl for %s: ikke en almindelig fil", qUtf8Printable(path));
        return std::nullopt;
    }
    // aubio and the FFmpeg under it would print their own lines for a file they cannot read;
    // the one warning below says it.
    silence_ffmpeg_log();
    static std::once_flag quiet_aubio;
    std::call_once(quiet_aubio,
                   [] { aubio_log_set_function([](sint_t, const char_t *, void *) {}, nullptr); });
    const QByteArray encoded = path.toUtf8();
    std::unique_ptr<aubio_source_t, SourceDeleter> source(
        new_aubio_source(encoded.constData(), 0, HOP_SIZE));
    if (!source) {
        qCWarning(lcBpm, "BPM-analyse fejl for %s: filen kan ikke afkodes", qUtf8Printable(path));
        return std::nullopt;
    }
    const uint_t rate = aubio_source_get_samplerate(source.get());
    std::unique_ptr<aubio_tempo_t, TempoDeleter> tempo(
        new_aubio_tempo(ONSET_METHOD, WINDOW_SIZE, HOP_SIZE, rate));
    std::unique_ptr<fvec_t, VecDeleter> input(new_fvec(HOP_SIZE));
    std::unique_ptr<fvec_t, VecDeleter> beat(new_fvec(1));
    if (rate == 0 || !tempo || !input || !beat) {
        qCWarning(lcBpm, "BPM-analyse fejl for %s: ugyldig lyd", qUtf8Printable(path));
        return std::nullopt;
    }

    const auto limit = static_cast<uint_t>(ANALYSIS_SECONDS * rate);
    uint_t total = 0;
    uint_t read = 0;
    // Only periods seen at a beat count: before its first beat the tracker still reports its
    // starting period (about 120 BPM), which is no measurement, and silence must not come out
    // as 120.
    std::vector<TrackedBeat> beats;
    do {
        aubio_source_do(source.get(), input.get(), &read);
        aubio_tempo_do(tempo.get(), input.get(), beat.get());
        const double period = aubio_tempo_get_period(tempo.get());
        if (beat->data[0] != 0 && period > 0) {
            // A beat counts for the time it spans, scaled by the tracker's confidence: over a
            // tone or noise it keeps beating at a stale period, with little confidence.
            const double confidence = aubio_tempo_get_confidence(tempo.get());
            beats.push_back({period, period * std::max(confidence, MIN_CONFIDENCE)});
        }
        total += read;
    } while (read == HOP_SIZE && total < limit);

    if (beats.empty())
        return std::nullopt;
    // The tracker's period is short by the same amount at every beat, not only at the end, so
    // the correction applies to the dominant period unchanged.
    const double bpm =
        60.0 * rate / (dominant_period(std::move(beats)) + PERIOD_CORRECTION_HOPS * HOP_SIZE);
    return std::round(bpm * 10.0) / 10.0;
}

std::optional<double> analyze_and_save_bpm(const QString &path, const QString &song_id,
                                           const QString &db_path)
{
    const std::optional<double> bpm = analyze_bpm(path);
    if (bpm && *bpm > 0) {
        try {
            get_db(db_path,
                   [&](DbConnection &db) { update_song_bpm(db, song_id, round_bpm(*bpm)); });
        } catch (const std::exception &e) {
            std::printf("BPM gem fejl: %s\n", e.what());
            std::fflush(stdout);
        }
    }
    return bpm;
}
