#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>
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
    // Where the lines about files that could not be read go: standard error where standard
    // output carries the result, as in the command-line tool.
    std::FILE *errors = stdout;
};

// The file's modification time in seconds since the epoch as the shortest decimal text that
// reads back as the same double, with ".0" for whole seconds; empty when it cannot be read.
QString scan_modified_text(const QString &path);

// What one scan did. Every examined file is either unchanged, stored or failed (or skipped
// after a crash); names that are not valid UTF-8 are not examined and only counted.
struct ScanResult {
    int examined = 0;
    int unchanged = 0;
    int stored = 0;
    // Could not be read in full (damaged, vanished, locked) or not written; a damaged file
    // that was still recorded under its name counts here too.
    int failed = 0;
    int bad_names = 0;
    // Known files this scan found gone and marked missing.
    int marked_missing = 0;
    // Passed over because the program died reading them before.
    QStringList skipped_after_crash;

    // The scan wrote something a reader of the library would see (a new, changed, damaged
    // or vanished file).
    bool changed_library() const { return stored + failed + marked_missing > 0; }
};

// Scans the folder into the database; see scan_library for the rules.
ScanResult scan_folder(const QString &path, const QString &db_path,
                       const ScanProgress &progress = {}, ScanOptions options = {});

// Scans the folder into the database; returns the number of files examined. A folder
// that does not exist gives 0 without opening the database. One file's failure is logged
// and skipped; a failure outside the per-file work (opening the database, reading the
// known files, the final marking) throws.
int scan_library(const QString &path, const QString &db_path, const ScanProgress &progress = {},
                 ScanOptions options = {});
