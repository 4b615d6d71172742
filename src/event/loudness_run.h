#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <optional>
#include <utility>

#include "local/loudness.h"
#include "local/loudness_scan_worker.h"

#include <QHash>

// The library's loudness run in the background, one at a time: started after a scan, at the
// lowest priority, measuring one song at a time. It keeps the progress, overall and per
// library folder, so that whoever opens later (the folder manager) can show where it stands,
// and every song's loudness, read once and kept up to date by the runs, from which the
// players' levelling gain is taken.
class LoudnessRun : public QObject {
    Q_OBJECT
public:
    // How long quitting waits for the song being decoded to stop.
    static constexpr int STOP_WAIT_MS = 2000;

    explicit LoudnessRun(const QString &db_path, QObject *parent = nullptr);
    ~LoudnessRun() override;

    // Tags of other programs stand in for a measurement; measurements are written into the
    // files. Taken by the next run.
    void set_options(bool trust_tags, bool write_tags);
    void set_pause_ms(int ms) { _pause_ms = ms; }

    // Starts a run; asked while one runs, another follows it, for the songs a scan added since.
    void start();
    // Stops the run after at most one packet of the song being decoded; does not wait.
    void cancel();
    bool is_running() const { return _worker != nullptr; }

    // Reads every stored loudness in the background; the levelling knows them from then on.
    void load_levels();
    // Levelling on at a target (LUFS), or off (none).
    void set_levelling(std::optional<double> target) { _target = target; }
    std::optional<double> levelling_target() const { return _target; }
    // The gain in dB that levels the song to the target: 0 while levelling is off and for a
    // song not measured yet.
    double levelling_gain_db(const QString &song_id) const;
    // The same with the gain the target asks for and what held it back, if anything.
    Levelling levelling(const QString &song_id) const;
    // A song's stored loudness; none when it has none yet.
    std::optional<LoudnessMeasure> song_loudness(const QString &song_id) const;

    // Where the run stands: done of total; none when no run has counted its songs yet.
    std::optional<std::pair<int, int>> progress() const { return _progress; }
    std::optional<std::pair<int, int>> folder_progress(qint64 folder_id) const;

signals:
    void progress_changed(int done, int total);
    void folder_progress_changed(qint64 folder_id, int done, int total);
    // A song's loudness was stored; the players may level it from now on.
    void song_measured(const QString &song_id);
    // The stored loudnesses have been read (load_levels).
    void levels_loaded();
    // count: songs stored by the run (measured, taken from tags, or marked).
    void run_finished(int count);

private:
    void _on_finished(int count);
    void _on_stored(const QString &song_id, double lufs, double peak);

    const QString _db_path;
    bool _trust_tags = true;
    bool _write_tags = false;
    int _pause_ms = 10;
    bool _again = false;
    QPointer<LoudnessScanWorker> _worker;
    std::optional<std::pair<int, int>> _progress;
    std::map<qint64, std::pair<int, int>> _folders;
    std::optional<double> _target;
    QHash<QString, LoudnessMeasure> _levels;
};
