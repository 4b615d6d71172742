/*
 * Runs one folder scan and turns its outcome into signals. Cancelling works by exception: the
 * progress callback throws, scan_folder writes the files it has already read and rethrows, and
 * run() ends without an error signal.
 */
#include "local/scan_worker.h"

ScanWorker::ScanWorker(qint64 folder_id, const QString &path, const QString &db_path,
                       bool overwrite_bpm, QObject *parent)
    : QThread(parent), _folder_id(folder_id), _path(path), _db_path(db_path),
      _overwrite_bpm(overwrite_bpm)
{
}

void ScanWorker::cancel()
{
    // Set besides the interruption request, which QThread ignores while the thread is not running:
    // a cancel before start() still holds.
    _cancelled = true;
    requestInterruption();
}

void ScanWorker::run()
{
    try {
        const ScanResult result = scan_folder(
            _path, _db_path,
            [this](int done, int total, const QString &file_name) {
                if (isInterruptionRequested() || _cancelled)
                    throw ScanInterrupted{};
                emit progress(done, total, file_name);
            },
            _options);
        for (const QString &file : result.skipped_after_crash)
            emit skipped_after_crash(file);
        // A cancel after the last progress call no longer stops the scan, only these closing
        // signals.
        if (!_cancelled) {
            if (result.changed_library())
                emit library_changed();
            emit scan_finished(result.examined, _path);
        }
    } catch (const ScanInterrupted &) {
        // Every file finished so far is committed; missing files wait for the next scan.
    } catch (const std::exception &e) {
        emit error(QString::fromUtf8(e.what()));
    } catch (...) {
        emit error(QStringLiteral("ukendt fejl"));
    }
}
