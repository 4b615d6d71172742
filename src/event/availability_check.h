#pragma once

#include <QString>

class PlaylistModel;

// Hooks the availability of the dance list's entries (green, yellow, red dot) into the
// model, and runs the offline check over it.
namespace availability {

// Installs the check at loading time: load_songs and the restore at start-up then set
// every entry's availability from the disk and the library in db_path.
void install(PlaylistModel &model, const QString &db_path);

struct OfflineOutcome {
    bool ok = false;
    int green = 0;
    int total = 0;
    QString error;  // when not ok: the list and the database are unchanged

    int red() const { return total - green; }
};

// Checks every entry of the model against the disk, updates the database (missing marks
// cleared, the bound list's rows given the file found) and redraws. The loading check
// stays installed afterwards.
OfflineOutcome run_offline_check(PlaylistModel &model, const QString &bound_id,
                                 const QString &db_path);

}  // namespace availability
