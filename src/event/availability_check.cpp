#include "event/availability_check.h"

#include "event/playlist_model.h"
#include "local/availability_ops.h"

#include <exception>

namespace availability {

void install(PlaylistModel &model, const QString &db_path)
{
    model.set_availability_check(
        [db_path](const QList<SongRecord> &songs) { return check_availability(songs, db_path); });
}

OfflineOutcome run_offline_check(PlaylistModel &model, const QString &bound_id,
                                 const QString &db_path)
{
    OfflineOutcome outcome;
    QList<SongRecord> songs = model.get_songs();
    outcome.total = static_cast<int>(songs.size());
    try {
        outcome.green = check_offline_availability(songs, bound_id, db_path);
    } catch (const std::exception &error) {
        outcome.error = QString::fromUtf8(error.what());
        return outcome;
    }
    outcome.ok = true;
    // The model takes records in place only through its check; hand it the checked ones
    // for this one run and put the loading check back.
    model.set_availability_check([songs](const QList<SongRecord> &) { return songs; });
    model.run_availability_check();
    install(model, db_path);
    return outcome;
}

}  // namespace availability
