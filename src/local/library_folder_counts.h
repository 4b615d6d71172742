#pragma once

#include "local/db/db_path.h"
#include "local/db/db_records.h"

#include <QDateTime>
#include <QList>
#include <QString>

// One active library folder as the folder manager lists it. Both counts are of present
// files (not marked missing) inside the folder by the folder rule, so a song with two
// files there counts twice.
struct LibraryFolderCounts {
    LibraryFolder folder;
    int files = 0;
    int without_bpm = 0;  // present files whose song has a BPM of 0 or none
    // When a scan of the folder last ran to its end (UTC); invalid when none has.
    QDateTime last_scanned;
};

// The active folders, ordered by path, with their counts, read as one unit of work.
// Throws DbError on failure.
QList<LibraryFolderCounts> get_library_folder_counts(const QString &db_path = DB_PATH());
