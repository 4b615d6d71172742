#pragma once

#include "local/fingerprint.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// Acoustic identification of songs that have no MusicBrainz recording id: fpcalc computes a
// fingerprint, the AcoustID service says which recording it belongs to, and a confident
// answer goes into the song and into its file. The work is spread out over time (small
// random batches, a pause after every request, a long rest between batches) so that a large
// library stays within the service's request limit.

inline constexpr int ACOUSTID_BATCH_SIZE = 20;
inline constexpr double ACOUSTID_MIN_SCORE = 0.85;
inline constexpr int ACOUSTID_HTTP_TIMEOUT_MS = 10000;
inline constexpr char ACOUSTID_USER_AGENT[] = "QuaveraPlayer/1.0";
// The public service; QUAVERA_ACOUSTID_URL points the look-up elsewhere (a stand-in in tests).
inline constexpr char ACOUSTID_DEFAULT_URL[] = "https://api.acoustid.org";

// The pauses of a run.
struct AcoustIdPauses {
    int after_lookup_ms = 5000;
    int batch_steps = 60;  // the rest between batches, taken in steps so a stop is seen
    int batch_step_ms = 1000;
    int after_failed_fingerprint_ms = 100;
};

// The pauses above, or none at all when QUAVERA_ACOUSTID_NO_PAUSE=1 (tests, tools).
AcoustIdPauses acoustid_pauses();

// The look-up service's base address without a trailing "/": QUAVERA_ACOUSTID_URL when set,
// else the public service.
QString acoustid_base_url();

// The client key this build was configured with (empty when none was given).
QString configured_acoustid_key();

struct AcoustIdMatch {
    QString acoustid;
    QString mbid;  // may be empty
};

// Asks the service for the recording of a fingerprint (at most 10 s). Nothing when the
// service fails, or its best result scores below ACOUSTID_MIN_SCORE or has no id. Not on the
// GUI thread.
std::optional<AcoustIdMatch> lookup_acoustid(const QString &fingerprint, int duration,
                                             const QString &key);

// Called on the run's thread with (done, total, text): a song's title (its path when the
// title is empty) while it is being handled, or a status text.
using AcoustIdProgress = std::function<void(int done, int total, const QString &text)>;

// One whole run over the database: batches of random songs without an MBID, each tried
// once per run, until none is left or `stop` is set. An empty key means the configured one;
// with neither the run is skipped. A database failure ends the run by throwing DbError.
void run_acoustid_scan(const QString &db_path, const QString &key, const AcoustIdProgress &progress,
                       const std::atomic_bool &stop);
