#pragma once

#include "core/song_adjustments.h"
#include "core/song_record.h"

#include <QtGlobal>

// What a player applies to one song: the song's stored adjustments with the dance-list entry's
// own tempo over them, and every gain summed into one figure. Built only by play_adjustments(),
// so the main player, the headphone player and the renderer all play a song the same way.
struct PlayAdjustments {
    double tempo = 1.0;
    qint64 start_ms = 0;  // in the file's own time
    qint64 end_ms = 0;    // in the file's own time; 0 = the file's end
    qint64 fade_in_ms = 0;
    qint64 fade_out_ms = 0;
    double gain_db = 0.0;

    // The part of a file of this length that plays, in the file's own time (file_ms 0 = not
    // known: 0 when no end is set either).
    qint64 file_span_ms(qint64 file_ms) const;
    // How long that part lasts as heard, at the tempo.
    qint64 heard_ms(qint64 file_ms) const;
    // A point of the file as heard from the start position, and back.
    qint64 heard_from_file(qint64 file_pos_ms) const;
    qint64 file_from_heard(qint64 heard_pos_ms) const;
    // How far the fades have the song down at a point as heard (0 silent .. 1 full), for a song
    // that lasts heard_total_ms as heard (0 = not known: no fade-out yet).
    double fade_factor(qint64 heard_pos_ms, qint64 heard_total_ms) const;
    // A song's BPM as heard (0 stays 0).
    int heard_bpm(int bpm) const;
    // Seconds of a song of duration_sec as heard (0 stays 0).
    int heard_seconds(int duration_sec) const;

    bool operator==(const PlayAdjustments &) const = default;
};

// The one place where a song's adjustments and an entry's tempo (0 = none) become what is played;
// levelling_db, the gain that brings the song to the hall's loudness, adds to the song's own.
PlayAdjustments play_adjustments(const SongAdjustments &stored, double entry_tempo,
                                 double levelling_db = 0.0);
// The same for a record: the song's adjustments and the entry's tempo it carries.
PlayAdjustments play_adjustments(const SongRecord &song, double levelling_db = 0.0);
