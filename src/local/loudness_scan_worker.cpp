/*
 * Brings the stored loudness of the library's songs up to date on a background thread. A first
 * pass compares file stamps with the stored ones, takes usable tag values in one transaction and
 * queues the remaining songs. A second pass decodes the queue song by song, commits after each one
 * and reports progress overall and per library folder through signals. cancel() sets flags that
 * both passes look at, and run() ends with loudness_finished whether the scan completed, was
 * cancelled or threw.
 */
#include "local/loudness_scan_worker.h"

#include "local/db/local_db.h"
#include "local/folder_rule.h"
#include "local/tags/tag_writer.h"

#include <QLoggingCategory>

#include <cmath>
#include <limits>
#include <map>

Q_LOGGING_CATEGORY(lcLoudnessWorker, "local.loudness_scan_worker")

namespace {

// A song that needs a decode, with the library folder its file is in.
struct Pending {
    QString song_id;
    QString path;
    qint64 folder_id = 0;
};

// Returns 0 when no folder holds the path. With /music and /music/salsa both in the list,
// /music/salsa/a.mp3 gets the id of /music/salsa, whatever the order of the list, because the
// longer path replaces the shorter.
qint64 folder_of(const QString &path, const QList<LibraryFolder> &folders)
{
    // The innermost folder wins when folders nest.
    qint64 id = 0;
    qsizetype length = -1;
    for (const LibraryFolder &folder : folders) {
        if (folder.path.size() > length && path_in_folder(path, folder.path)) {
            id = folder.id;
            length = folder.path.size();
        }
    }
    return id;
}

}  // namespace

LoudnessScanWorker::LoudnessScanWorker(const QString &db_path, Options options, QObject *parent)
    : QThread(parent), _db_path(db_path), _options(options)
{
}

// Called from another thread. The atomic flag also reaches into a running decode, while the
// interruption request is looked at between songs. Nothing resets _cancelled, so a cancelled
// worker cannot be used for a second run.
void LoudnessScanWorker::cancel()
{
    _cancelled = true;
    requestInterruption();
}

void LoudnessScanWorker::run()
{
    // Stays 0 when _scan throws, so the finished signal then reports no stored songs even if some
    // were committed before the failure.
    int count = 0;
    try {
        count = _scan();
    } catch (const std::exception &e) {
        qCWarning(lcLoudnessWorker, "Lydstyrkemåling fejlede: %s", e.what());
    }
    emit loudness_finished(count);
}

int LoudnessScanWorker::_scan()
{
    DbConnection db = open_db(_db_path, SHORT_BUSY_TIMEOUT_MS, true);
    QList<LibraryFolder> folders;
    for (const DbRow &row :
         db.query(QStringLiteral("SELECT id, path FROM libraries WHERE is_active = 1")))
        folders << LibraryFolder{row[0].toLongLong(), row[1].toString()};
    const QList<LoudnessCandidate> candidates = loudness_candidates(db);
    db.commit();

    // First the cheap part: what is up to date is left, and tagged songs take their tags'
    // value in one unit; only the rest is decoded.
    int stored = 0;
    std::vector<Pending> pending;
    std::vector<std::pair<QString, LoudnessMeasure>> tagged_songs;
    for (const LoudnessCandidate &candidate : candidates) {
        if (_cancelled)
            return stored;
        const LoudnessFileStamp stamp = loudness_file_stamp(candidate.path);
        if (stamp.size < 0)
            continue;  // gone since the scan; the next scan marks it
        // With trust_tags on, a matching stamp is enough to leave the song. With it off, a value
        // that came from tags is not accepted, and the song is queued for a real measurement
        // although its file is unchanged.
        if (candidate.stored && candidate.stored->stamp == stamp &&
            (_options.trust_tags || candidate.stored->source != QLatin1String(LOUDNESS_FROM_TAG)))
            continue;
        if (_options.trust_tags) {
            if (const std::optional<LoudnessMeasure> tagged =
                    loudness_from_tags(candidate.extra_tags)) {
                save_song_loudness(db, candidate.song_id, *tagged,
                                   QString::fromLatin1(LOUDNESS_FROM_TAG), stamp);
                tagged_songs.push_back({candidate.song_id, *tagged});
                ++stored;
                continue;
            }
        }
        pending.push_back({candidate.song_id, candidate.path, folder_of(candidate.path, folders)});
    }
    // Committed before the signals go out, so a receiver that reads the database finds the rows,
    // and before the decoding, so no write stays open through it.
    db.commit();
    for (const auto &[song_id, measure] : tagged_songs)
        emit loudness_stored(song_id, measure.lufs, measure.peak.value_or(-1));

    const int total = static_cast<int>(pending.size());
    // Keyed by folder id, with 0 collecting the files outside the listed folders. The totals are
    // complete before the first signal, so each folder's bar can start at its full length.
    std::map<qint64, std::pair<int, int>> per_folder;  // folder: done, total
    for (const Pending &song : pending)
        ++per_folder[song.folder_id].second;
    emit progress(0, total);
    for (const auto &[folder, counts] : per_folder)
        emit folder_progress(folder, 0, counts.second);

    int done = 0;
    for (const Pending &song : pending) {
        if (_cancelled || isInterruptionRequested())
            break;
        // The flag goes in by address so that the decode can stop midway. A cancelled song leaves
        // the loop before anything is stored and is a candidate again in the next run.
        const LoudnessResult result = measure_loudness(song.path, &_cancelled);
        if (result.cancelled)
            break;
        try {
            if (result.measure) {
                // A silent file measures as minus infinity, for which no gain can be written, so
                // it gets a stored row but no tags.
                if (_options.write_tags && result.measure->peak &&
                    std::isfinite(result.measure->lufs)) {
                    write_replaygain_to_file(song.path,
                                             {replaygain_gain_text(result.measure->lufs),
                                              replaygain_peak_text(*result.measure->peak),
                                              r128_gain_text(result.measure->lufs)});
                }
                // Taken after a tag write, which changes the file's time and size.
                save_song_loudness(db, song.song_id, *result.measure,
                                   QString::fromLatin1(LOUDNESS_MEASURED),
                                   loudness_file_stamp(song.path));
                // The whole file was decoded: its real length replaces a header's estimate.
                if (correct_song_duration(db, song.song_id, result.duration_ms))
                    qCInfo(lcLoudnessWorker, "Længden af %s rettet til %lld s efter afkodning",
                           qUtf8Printable(song.path),
                           static_cast<long long>((result.duration_ms + 500) / 1000));
            } else {
                qCWarning(lcLoudnessWorker, "Lydstyrken af %s kan ikke måles: %s",
                          qUtf8Printable(song.path), qUtf8Printable(result.error));
                mark_loudness_undecodable(db, song.song_id, loudness_file_stamp(song.path));
            }
            db.commit();
            // A song marked undecodable counts as stored too, and is announced with NaN for its
            // loudness.
            ++stored;
            emit loudness_stored(song.song_id,
                                 result.measure ? result.measure->lufs
                                                : std::numeric_limits<double>::quiet_NaN(),
                                 result.measure ? result.measure->peak.value_or(-1) : -1);
        } catch (const std::exception &e) {
            // One song's failure does not stop the run; it is tried again next time.
            db.rollback();
            qCWarning(lcLoudnessWorker, "Lydstyrken af %s blev ikke gemt: %s",
                      qUtf8Printable(song.path), e.what());
        }
        // Also counts a song whose saving failed, so an uncancelled run ends with done equal to
        // total.
        ++done;
        auto &counts = per_folder[song.folder_id];
        ++counts.first;
        emit progress(done, total);
        emit folder_progress(song.folder_id, counts.first, counts.second);
        if (_options.pause_ms > 0)
            msleep(static_cast<unsigned long>(_options.pause_ms));
    }
    return stored;
}
