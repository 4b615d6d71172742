#pragma once

#include "core/song_record.h"

#include <QList>
#include <QString>

// "Tjek aftenen": what would stop or spoil an entry of the dance list on the night, found
// before the first song rather than in front of the dancers.
namespace evening_check {

enum class Kind {
    // No file, or the file is not on this machine.
    Missing,
    // The file is there, but the loudness run could not decode it: the hall will not play it.
    Undecodable,
    // The start (or end) of its clip lies beyond the song's length.
    StartBeyondEnd,
    EndBeyondEnd,
    // No dance to announce.
    NoDance,
    // Levelling is on, and the song's loudness has not been measured: it plays unlevelled.
    NotMeasured,
};

struct Finding {
    int idx = -1;
    Kind kind = Kind::Missing;
    bool operator==(const Finding &) const = default;
};

// Checks every entry; reads the disk and the database, so it runs off the GUI thread. The
// findings come in list order, those of one entry in the order of Kind.
QList<Finding> check(const QList<SongRecord> &songs, bool levelling_on, const QString &db_path);

// "3. Tush Push — filen findes ikke" for the entry.
QString line(const SongRecord &song, const Finding &finding);

}  // namespace evening_check
