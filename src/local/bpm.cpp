#include "local/bpm.h"

#include "local/local_db.h"

#include <QLoggingCategory>
#include <aubio/aubio.h>
#include <cmath>
#include <cstdio>
#include <memory>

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

struct SourceDeleter {
    void operator()(aubio_source_t *s) const { del_aubio_source(s); }
};
struct TempoDeleter {
    void operator()(aubio_tempo_t *t) const { del_aubio_tempo(t); }
};
struct VecDeleter {
    void operator()(fvec_t *v) const { del_fvec(v); }
};

}  // namespace

int round_bpm(double bpm)
{
    return static_cast<int>(std::nearbyint(bpm));  // the default rounding mode is to even
}

std::optional<double> analyze_bpm(const QString &path)
{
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
    int beats = 0;
    do {
        aubio_source_do(source.get(), input.get(), &read);
        aubio_tempo_do(tempo.get(), input.get(), beat.get());
        if (beat->data[0] != 0)
            ++beats;
        total += read;
    } while (read == HOP_SIZE && total < limit);

    // Before its first beat the tracker still reports its starting period (about 120 BPM),
    // which is no measurement: silence must not come out as 120.
    const double period = aubio_tempo_get_period(tempo.get());
    if (beats == 0 || !(aubio_tempo_get_bpm(tempo.get()) > 0) || !(period > 0))
        return std::nullopt;
    const double bpm = 60.0 * rate / (period + PERIOD_CORRECTION_HOPS * HOP_SIZE);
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
