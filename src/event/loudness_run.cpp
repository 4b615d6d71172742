/*
 * Runs one loudness scan at a time on a worker thread and keeps the measured levels in memory for
 * the players to look up. start makes the worker, whose signals update the progress and the
 * levels, and _on_finished releases it and begins another run if one was asked for meanwhile.
 * Stored levels are read in by load_levels and merged with what the runs have delivered; levelling
 * turns a level and the target into a gain.
 */
#include "event/loudness_run.h"

#include "core/background.h"
#include "local/db/local_db.h"
#include "local/loudness_ops.h"
#include "local/loudness_scan_worker.h"

#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcLoudnessRun, "event.loudness_run")

LoudnessRun::LoudnessRun(const QString &db_path, QObject *parent)
    : QObject(parent), _db_path(db_path)
{
}

LoudnessRun::~LoudnessRun()
{
    // The thread object must outlive its thread: stop it and wait for the packet in hand.
    if (_worker) {
        // Disconnected first, so no late report calls into an object being destroyed.
        _worker->disconnect(this);
        _worker->cancel();
        if (!_worker->wait(STOP_WAIT_MS))
            qCWarning(lcLoudnessRun, "Lydstyrkemålingen stoppede ikke i tide");
    }
}

void LoudnessRun::set_options(bool trust_tags, bool write_tags)
{
    // Read only when start makes a worker, so a change during a run applies from the next one.
    _trust_tags = trust_tags;
    _write_tags = write_tags;
}

void LoudnessRun::start()
{
    if (_worker) {
        // However often start is called during a run, one further run follows.
        _again = true;
        return;
    }
    _again = false;
    _progress.reset();
    _folders.clear();
    auto *worker = new LoudnessScanWorker(_db_path, {_trust_tags, _write_tags, _pause_ms});
    _worker = worker;
    connect(worker, &LoudnessScanWorker::progress, this, [this](int done, int total) {
        _progress = std::make_pair(done, total);
        emit progress_changed(done, total);
    });
    connect(worker, &LoudnessScanWorker::folder_progress, this,
            [this](qint64 folder, int done, int total) {
                _folders[folder] = std::make_pair(done, total);
                emit folder_progress_changed(folder, done, total);
            });
    connect(worker, &LoudnessScanWorker::loudness_stored, this, &LoudnessRun::_on_stored);
    connect(worker, &LoudnessScanWorker::loudness_finished, this, &LoudnessRun::_on_finished);
    // The worker has no parent and deletes itself once its thread has ended. This connection does
    // not involve the run object, so disconnect(this) leaves it in place.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // Idle priority: the scheduler gives the decoder only time that nothing else wants, so the
    // window and the players never wait for it.
    worker->start(QThread::IdlePriority);
}

void LoudnessRun::cancel()
{
    // Drops the waiting run too. The worker stays set until _on_finished, so a start right after a
    // cancel is queued rather than run beside it.
    _again = false;
    if (_worker)
        _worker->cancel();
}

std::optional<std::pair<int, int>> LoudnessRun::folder_progress(qint64 folder_id) const
{
    // Holds only what the latest run has reported; a folder not yet heard of gives none, not zero.
    const auto it = _folders.find(folder_id);
    if (it == _folders.end())
        return std::nullopt;
    return it->second;
}

void LoudnessRun::_on_finished(int count)
{
    if (_worker)
        _worker->disconnect(this);
    // Cleared before the signal, so a listener may call start at once and get a new worker. That
    // start also resets _again, so no extra run is queued on top.
    _worker = nullptr;
    emit run_finished(count);
    if (_again)
        start();
}

void LoudnessRun::load_levels()
{
    background::run(
        this, lcLoudnessRun(), "Lydstyrker kunne ikke læses",
        [db_path = _db_path] {
            DbConnection db = open_db(db_path, SHORT_BUSY_TIMEOUT_MS, false);
            return all_song_loudness(db);
        },
        [this](const QHash<QString, LoudnessMeasure> &levels) {
            // What a run stored meanwhile is newer than what was read.
            QHash<QString, LoudnessMeasure> merged = levels;
            // Levels in memory overwrite those read: a song read as -9 but just measured at -11.5
            // stays at -11.5.
            for (auto it = _levels.cbegin(); it != _levels.cend(); ++it)
                merged.insert(it.key(), it.value());
            _levels = std::move(merged);
            emit levels_loaded();
        });
}

void LoudnessRun::_on_stored(const QString &song_id, double lufs, double peak)
{
    // NaN means there is no level, so an older one is dropped; song_measured is sent in that case
    // too. A negative peak means no peak is known, while 0 is kept as a value.
    if (std::isnan(lufs))
        _levels.remove(song_id);
    else
        _levels.insert(
            song_id, LoudnessMeasure{lufs, peak < 0 ? std::nullopt : std::optional<double>(peak)});
    emit song_measured(song_id);
}

std::optional<LoudnessMeasure> LoudnessRun::song_loudness(const QString &song_id) const
{
    const auto it = _levels.constFind(song_id);
    if (it == _levels.cend())
        return std::nullopt;
    return *it;
}

double LoudnessRun::levelling_gain_db(const QString &song_id) const
{
    return levelling(song_id).gain_db;
}

Levelling LoudnessRun::levelling(const QString &song_id) const
{
    // Without a target, or without a measure for the song, the default Levelling is returned.
    if (!_target)
        return {};
    const std::optional<LoudnessMeasure> measure = song_loudness(song_id);
    return measure ? levelling_for(*_target, measure->lufs, measure->peak) : Levelling{};
}
