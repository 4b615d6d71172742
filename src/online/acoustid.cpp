/*
 * Finds MusicBrainz recording ids for songs by their sound. run_acoustid_scan picks a batch from
 * the database, fingerprints each file, hands the result to lookup_acoustid, and puts an accepted
 * match into the database first and the file's tags second. All of this blocks, and
 * http_client::send throws std::logic_error on the main thread, so both functions belong on a
 * worker thread. The list of tried files lives for one run, while the stop flag is shared with the
 * caller and read between steps and during pauses.
 */
#include "online/acoustid.h"

#include "local/acoustid_ops.h"
#include "local/db/local_db.h"
#include "local/fingerprint.h"
#include "local/tags/tag_writer.h"
#include "online/api_error.h"
#include "online/http_client.h"
#include "translations/translations.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QThread>
#include <QUrl>

#include <algorithm>

Q_LOGGING_CATEGORY(lcAcoustId, "local.acoustid")

// A packaged build may carry the program's own client key (-DQUAVERA_ACOUSTID_KEY=...); the
// source never does, and a user's key from the settings always wins.
#ifndef QUAVERA_ACOUSTID_KEY
#define QUAVERA_ACOUSTID_KEY ""
#endif

using translations::_;

namespace {

// Sleeps up to ms, in short slices, and returns early once stop is set.
void pause(int ms, const std::atomic_bool &stop)
{
    // The last slice is only what is left: 120 ms sleeps 50, 50 and 20. A stop is noticed within
    // about one slice, however long the pause.
    constexpr int SLICE_MS = 50;
    for (int left = ms; left > 0 && !stop; left -= SLICE_MS)
        QThread::msleep(static_cast<unsigned long>(std::min(left, SLICE_MS)));
}

}  // namespace

AcoustIdPauses acoustid_pauses()
{
    // Only the exact value "1" counts; anything else keeps the default pauses. Zero batch_steps
    // also skips the rest between batches entirely.
    if (qEnvironmentVariable("QUAVERA_ACOUSTID_NO_PAUSE") == QLatin1String("1"))
        return {0, 0, 0, 0};
    return {};
}

QString acoustid_base_url()
{
    QString url = qEnvironmentVariable("QUAVERA_ACOUSTID_URL");
    // A variable that is set but empty counts as unset.
    if (url.isEmpty())
        url = QString::fromLatin1(ACOUSTID_DEFAULT_URL);
    return http_client::base_address(url);
}

QString configured_acoustid_key()
{
    return QString::fromUtf8(QUAVERA_ACOUSTID_KEY);
}

// An ApiError from sending or from parsing ends as a logged warning and an empty result, so a scan
// carries on with its next song after a failed look-up.
std::optional<AcoustIdMatch> lookup_acoustid(const QString &fingerprint, int duration,
                                             const QString &key)
{
    const auto param = [](const char *name, const QString &value) {
        // Percent-encoding leaves only ASCII, so the Latin-1 conversion loses nothing, and an "&"
        // or "=" inside a value cannot split the query.
        return QString::fromLatin1(name) + QLatin1Char('=') +
               QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    ApiRequest request;
    request.method = "GET";
    request.path = QStringLiteral("/v2/lookup?") +
                   QStringList{param("client", key), param("fingerprint", fingerprint),
                               param("duration", QString::number(duration)),
                               param("meta", QStringLiteral("recordings"))}
                       .join(QLatin1Char('&'));
    request.timeout_ms = ACOUSTID_HTTP_TIMEOUT_MS;
    // The key travels in the query string; listing it here makes http_client strip it from the
    // error texts and bodies that are logged below.
    request.secrets = {key};

    QJsonObject answer;
    try {
        const ApiAnswer reply = http_client::send(acoustid_base_url(), QString(), request,
                                                  {{"User-Agent", ACOUSTID_USER_AGENT}});
        const QJsonValue parsed = http_client::parse_json(reply.body);
        // JSON that is not an object becomes an empty object here, so it has no status and ends in
        // the "not ok" branch below.
        answer = parsed.toObject();
    } catch (const ApiError &e) {
        if (e.kind() == ApiError::Status) {
            // The body is quoted because it may hold the service's own explanation; 200 characters
            // keep the log line short.
            qCWarning(lcAcoustId).noquote() << QStringLiteral("AcoustID API fejl %1: %2")
                                                   .arg(e.status())
                                                   .arg(QString::fromUtf8(e.body()).left(200));
        } else {
            qCWarning(lcAcoustId).noquote()
                << QStringLiteral("AcoustID API fejl: %1").arg(e.description());
        }
        return std::nullopt;
    }

    const QString status = answer.value(QLatin1String("status")).toString();
    if (status != QLatin1String("ok")) {
        const QString message = answer.value(QLatin1String("error"))
                                    .toObject()
                                    .value(QLatin1String("message"))
                                    .toString();
        qCWarning(lcAcoustId).noquote()
            << QStringLiteral("AcoustID status: %1 — %2").arg(status, message);
        return std::nullopt;
    }

    const QJsonArray results = answer.value(QLatin1String("results")).toArray();
    if (results.isEmpty())
        return std::nullopt;
    // The highest score wins; among equal scores the first one the service listed.
    QJsonObject best;
    // Starts below 0, the value a missing score is read as, so a result without a score can still
    // be picked here and is then turned away by the threshold.
    double best_score = -1;
    for (const QJsonValue &value : results) {
        const QJsonObject result = value.toObject();
        const double score = result.value(QLatin1String("score")).toDouble(0);
        if (score > best_score) {
            best = result;
            best_score = score;
        }
    }
    // The limit itself passes: 0.85 is accepted, 0.84 is not.
    if (best_score < ACOUSTID_MIN_SCORE)
        return std::nullopt;

    AcoustIdMatch match;
    match.acoustid = best.value(QLatin1String("id")).toString();
    // Only the first listed recording is used. A result without recordings still gives a match,
    // with an empty mbid.
    const QJsonArray recordings = best.value(QLatin1String("recordings")).toArray();
    if (!recordings.isEmpty())
        match.mbid = recordings.first().toObject().value(QLatin1String("id")).toString();
    if (match.acoustid.isEmpty())
        return std::nullopt;
    return match;
}

void run_acoustid_scan(const QString &db_path, const QString &key, const AcoustIdProgress &progress,
                       const std::atomic_bool &stop)
{
    const QString fpcalc = find_fpcalc();
    if (fpcalc.isEmpty()) {
        qCInfo(lcAcoustId).noquote()
            << QStringLiteral("AcoustID: fpcalc ikke fundet — spring over");
        progress(0, 0, _("acoustid.fpcalc_missing"));
        return;
    }
    const QString client = key.isEmpty() ? configured_acoustid_key() : key;
    if (client.isEmpty()) {
        qCWarning(lcAcoustId).noquote()
            << QStringLiteral("AcoustID: ingen API-nøgle — spring over");
        return;
    }
    qCInfo(lcAcoustId).noquote() << QStringLiteral("AcoustID: fpcalc fundet: %1").arg(fpcalc);

    const AcoustIdPauses pauses = acoustid_pauses();
    int batch = 0;
    // Adds up over the whole run for the closing message; `found` below starts again at 0 with
    // each batch.
    int total_found = 0;
    // Every file is tried once per run: a song the service does not know stays unknown until
    // the next run, instead of being asked about again every few seconds for as long as the
    // program runs.
    QStringList tried;
    for (;;) {
        if (stop) {
            qCInfo(lcAcoustId).noquote() << QStringLiteral("AcoustID: stoppet af bruger");
            return;
        }
        QList<AcoustIdCandidate> songs;
        {
            // This connection closes at the end of the block, before any fingerprint or network
            // work begins.
            DbConnection db = open_db(db_path, WORKER_BUSY_TIMEOUT_MS, true);
            songs = select_acoustid_candidates(db, ACOUSTID_BATCH_SIZE, tried);
        }
        if (songs.isEmpty()) {
            // Every file was tried once; only say all songs have an MBID when they do.
            DbConnection db = open_db(db_path, WORKER_BUSY_TIMEOUT_MS, true);
            // The exclusion list is empty here, unlike above, so this asks whether any song still
            // lacks an MBID; one row is enough to tell.
            if (select_acoustid_candidates(db, 1, {}).isEmpty()) {
                qCInfo(lcAcoustId).noquote()
                    << QStringLiteral("AcoustID: alle sange har nu MBID — stopper");
            } else {
                qCInfo(lcAcoustId).noquote()
                    << QStringLiteral("AcoustID: alle filer er prøvet, nogle sange er stadig "
                                      "uden MBID — stopper");
            }
            // Reported as 1 of 1 so that the progress reads as complete.
            progress(1, 1, _("acoustid.finished", {{QStringLiteral("n"), total_found}}));
            return;
        }

        ++batch;
        const int total = static_cast<int>(songs.size());
        int done = 0;
        int found = 0;
        qCInfo(lcAcoustId).noquote()
            << QStringLiteral("AcoustID: batch %1 — %2 sange").arg(batch).arg(total);
        {
            // The batch's own connection, closed before the rest between batches.
            DbConnection db = open_db(db_path, WORKER_BUSY_TIMEOUT_MS, true);
            for (const AcoustIdCandidate &song : songs) {
                if (stop)
                    return;
                // Noted before anything can fail, so a missing file, a failed fingerprint or a
                // failed look-up is not picked again. Without this the loop could keep drawing the
                // same songs and never run out.
                tried.append(song.file_id);
                if (!QFileInfo::exists(song.local_path)) {
                    ++done;
                    // No request was made, so there is nothing to wait for.
                    continue;
                }
                const QString name = song.title.isEmpty() ? song.local_path : song.title;
                // `done` counts the songs already finished: the first of 20 is shown as 0 of 20.
                progress(done, total, name);

                const std::optional<Fingerprint> print = fingerprint_file(song.local_path, fpcalc);
                if (!print) {
                    ++done;
                    // The service was not asked, so the short pause is enough.
                    pause(pauses.after_failed_fingerprint_ms, stop);
                    continue;
                }
                const std::optional<AcoustIdMatch> match =
                    lookup_acoustid(print->fingerprint, print->duration_sec, client);
                // Comes before the result is looked at, so failed look-ups are spaced out too. A
                // stop cuts the pause short, but a match already received is still stored before
                // the loop checks the flag again.
                pause(pauses.after_lookup_ms, stop);

                if (match) {
                    // The mbid may be empty here; the AcoustID is handed over all the same.
                    const AcoustIdStore stored =
                        store_acoustid_match(db, song.song_id, match->acoustid, match->mbid);
                    if (stored == AcoustIdStore::Conflict) {
                        qCDebug(lcAcoustId).noquote()
                            << QStringLiteral("MBID %1 allerede i brug — springer over")
                                   .arg(match->mbid.left(8));
                    }
                    // Only an MBID that is now in the database counts as found.
                    if (stored == AcoustIdStore::Stored) {
                        ++found;
                        ++total_found;
                    }
                    qCInfo(lcAcoustId).noquote()
                        << QStringLiteral("AcoustID: %1 → MBID=%2")
                               .arg(name, stored == AcoustIdStore::Stored ? match->mbid.left(8)
                                                                          : QStringLiteral("—"));
                    // A failed tag write is only logged: what the database has stored stays, and
                    // the scan goes on.
                    if (!match->mbid.isEmpty() &&
                        !write_mbid_to_file(song.local_path, match->mbid)) {
                        qCWarning(lcAcoustId).noquote()
                            << QStringLiteral("AcoustID: kunne ikke skrive MBID til fil: %1")
                                   .arg(song.local_path);
                    }
                }
                ++done;
            }
        }
        qCInfo(lcAcoustId).noquote() << QStringLiteral("AcoustID: batch %1 færdig — %2/%3 fik MBID")
                                            .arg(batch)
                                            .arg(found)
                                            .arg(total);
        progress(done, total,
                 _("acoustid.batch_done", {{QStringLiteral("b"), batch},
                                           {QStringLiteral("found"), found},
                                           {QStringLiteral("total"), total}}));
        // By default 60 steps of 1000 ms, a rest of one minute. With 5 s after each look-up, a
        // full batch of 20 looked-up songs takes at least 100 s before that rest.
        for (int step = 0; step < pauses.batch_steps; ++step) {
            if (stop)
                return;
            pause(pauses.batch_step_ms, stop);
        }
    }
}
