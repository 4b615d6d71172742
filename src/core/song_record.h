#pragma once

#include "core/song_adjustments.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The availability of a file that is there but that the hall cannot play (it failed, or it
// could not be decoded).
inline constexpr char AVAILABILITY_UNPLAYABLE[] = "unplayable";

// One song as the panels, players and dialogs pass it around. Every key has a default
// (empty, 0, false or an empty list), which is what a producer that does not know a key
// leaves; the JSON form omits nothing and accepts any subset of the keys.
struct SongRecord {
    QString id;
    QString title;
    QString artist;
    QString album;
    int bpm = 0;           // 0 = none found yet
    int duration_sec = 0;  // 0 = not read yet
    QString file_id;       // null QString = no file chosen on this machine
    QString local_path;
    QString file_format;  // lower-case extension without the dot
    bool file_missing = false;
    QStringList dances;
    QStringList dance_levels;          // aligned with dances
    QStringList dance_choreographers;  // aligned with dances
    QStringList alt_dances;
    QString active_dance;  // empty = the first of dances
    QString alt_dance;
    bool is_workshop = false;
    // "green", "yellow", "red", AVAILABILITY_UNPLAYABLE or empty
    QString availability;
    // How the library plays the song (its stored tempo, start and end, fades, gain).
    SongAdjustments adjustments;
    // This entry's own tempo factor in a dance list, over the song's; 0 = the song's own.
    double entry_tempo = 0.0;

    QJsonObject to_json() const;
    static SongRecord from_json(const QJsonObject &json);

    // Takes what the library knows of the same song (its tags, BPM, length and dances) and
    // keeps what belongs to this use of it (the file chosen, the dance chosen, the workshop
    // mark, the entry's tempo, the availability). Returns whether anything changed.
    bool take_library_fields(const SongRecord &library);

    bool operator==(const SongRecord &) const = default;
};

// An entry's own tempo as it may be kept: 0 (none) for anything not above 0, else limited to the
// tempo range.
double entry_tempo_of(double tempo);
