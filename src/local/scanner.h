#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Bringing one library folder into the database: new and changed audio files are read
// and recorded with their songs and dances, unchanged ones (same modification-time text)
// are skipped without being opened, and files that vanished are marked missing.

// The extensions the scanner collects, lower case with the dot. Smaller than the tag
// reader's set: .aac, .aif and .opus never enter the library.
extern const QStringList SCANNER_EXTENSIONS;

// Pauses that keep a background scan from crowding out playback on a busy disk.
inline constexpr int UNCHANGED_FILE_PAUSE_MS = 5;
inline constexpr int PROCESSED_FILE_PAUSE_MS = 20;

// Thrown by a progress callback to stop the scan before the next file.
struct ScanInterrupted {};

// (files done so far, total files, file name without directory); may throw ScanInterrupted.
using ScanProgress = std::function<void(int done, int total, const QString &file_name)>;

struct ScanOptions {
    // The pauses above, with every processed file committed on its own. Off for tools and
    // benchmarks: no pauses, and new or changed files are committed in small groups.
    bool pause = true;
};

// The file's modification time in seconds since the epoch as the shortest decimal text that
// reads back as the same double, with ".0" for whole seconds; empty when it cannot be read.
QString scan_modified_text(const QString &path);

// Scans the folder into the database; returns the number of files examined. A folder
// that does not exist gives 0 without opening the database. One file's failure is logged
// and skipped; a failure outside the per-file work (opening the database, reading the
// known files, the final marking) throws.
int scan_library(const QString &path, const QString &db_path, const ScanProgress &progress = {},
                 ScanOptions options = {});
