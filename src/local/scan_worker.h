#pragma once

#include "local/scanner.h"

#include <QThread>
#include <atomic>

// Scans one library folder on its own thread. Runs once; signals reach receivers on the
// GUI thread through queued connections.
class ScanWorker : public QThread {
    Q_OBJECT
public:
    // overwrite_bpm is kept for the callers' sake: a scan always fills only missing BPMs.
    ScanWorker(qint64 folder_id, const QString &path, const QString &db_path,
               bool overwrite_bpm = false, QObject *parent = nullptr);

    qint64 folder_id() const { return _folder_id; }
    QString path() const { return _path; }
    bool overwrite_bpm() const { return _overwrite_bpm; }

    // Options for the scan (pauses); set before start().
    void set_options(ScanOptions options) { _options = options; }

    // Stops the scan before its next file; returns at once. No scan_finished follows.
    void cancel();

signals:
    void progress(int done, int total, const QString &file_name);
    // The scan ran to its end (QThread::finished is the thread's own notification).
    void scan_finished(int count, const QString &folder_path);
    // The scan stored new or changed files, or marked some missing; comes just before
    // scan_finished.
    void library_changed();
    void error(const QString &message);
    // The program died reading this file in an earlier scan; it is passed over until it
    // changes.
    void skipped_after_crash(const QString &path);

protected:
    void run() override;

private:
    const qint64 _folder_id;
    const QString _path;
    const QString _db_path;
    const bool _overwrite_bpm;
    ScanOptions _options;
    std::atomic_bool _cancelled{false};
};
