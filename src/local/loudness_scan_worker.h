#pragma once

#include "local/loudness_ops.h"

#include <QThread>
#include <atomic>

// Measures the loudness of the library's songs on its own thread, one song at a time: songs
// with nothing stored, and those whose file changed since. With trust_tags a song whose tags
// carry a track gain takes that instead of a measurement; with write_tags each measurement is
// also written into the file as ReplayGain 2.0 track tags. A file that cannot be decoded is
// marked and left until it changes. Every stored row is its own unit of work, so a kill
// between songs leaves nothing half-written.
class LoudnessScanWorker : public QThread {
    Q_OBJECT
public:
    struct Options {
        bool trust_tags = true;
        bool write_tags = false;
        int pause_ms = 10;  // between songs; tests and tools may shorten it
    };

    LoudnessScanWorker(const QString &db_path, Options options, QObject *parent = nullptr);

    // Returns at once; the song being decoded stops within one packet and is not stored.
    void cancel();

signals:
    // done of total songs to measure; total counts only the songs that need a decode.
    void progress(int done, int total);
    // The same per library folder (0 for a file in none of them).
    void folder_progress(qint64 folder_id, int done, int total);
    // A song's loudness was stored: lufs (-inf silent) and peak (-1 when unknown); for a song
    // marked undecodable lufs is NaN.
    void loudness_stored(const QString &song_id, double lufs, double peak);
    // The number of songs stored (measured, taken from tags or marked), also after a cancel.
    void loudness_finished(int count);

protected:
    void run() override;

private:
    int _scan();

    const QString _db_path;
    const Options _options;
    std::atomic_bool _cancelled{false};
};
