#pragma once

#include <QThread>
#include <atomic>

// Analyses the tempo of the songs of one library folder on its own thread: only songs
// without BPM, or with scan_all every song, whose measured value then replaces the stored
// one. Cancelling takes effect between songs.
class BpmScanWorker : public QThread {
    Q_OBJECT
public:
    BpmScanWorker(qint64 folder_id, const QString &db_path, bool scan_all = false,
                  QObject *parent = nullptr);

    // Pause between songs; tests and tools may shorten it. Set before start().
    void set_pause_ms(int ms) { _pause_ms = ms; }

    // Returns at once; the song being analysed is finished first.
    void cancel();

signals:
    void progress(int done, int total);
    // A song's measured BPM was stored (rounded as stored).
    void bpm_measured(const QString &song_id, int bpm);
    // The number of songs handled, also after a cancel; 0 when the folder is unknown or
    // the run failed (QThread::finished is the thread's own notification).
    void bpm_finished(int count);

protected:
    void run() override;

private:
    int _scan();

    const qint64 _folder_id;
    const QString _db_path;
    const bool _scan_all;
    int _pause_ms = 10;
    std::atomic_bool _cancelled{false};
};
