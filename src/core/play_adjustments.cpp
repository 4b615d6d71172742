/*
 * Folds a song's clamped adjustments and the entry's tempo into one value. The time conversions
 * rest on one relation: heard time counts from start_ms and is file time divided by tempo, so
 * tempo must stay above zero.
 */
#include "core/play_adjustments.h"

#include <algorithm>
#include <cmath>

PlayAdjustments play_adjustments(const SongAdjustments &stored, double entry_tempo,
                                 double levelling_db)
{
    const SongAdjustments song = stored.clamped();
    PlayAdjustments play;
    const double entry = entry_tempo_of(entry_tempo);
    play.tempo = entry > 0.0 ? entry : song.tempo;
    play.start_ms = song.start_ms;
    play.end_ms = song.end_ms;
    play.fade_in_ms = song.fade_in_ms;
    play.fade_out_ms = song.fade_out_ms;
    play.gain_db = song.gain_db + levelling_db;
    return play;
}

PlayAdjustments play_adjustments(const SongRecord &song, double levelling_db)
{
    return play_adjustments(song.adjustments, song.entry_tempo, levelling_db);
}

qint64 PlayAdjustments::file_span_ms(qint64 file_ms) const
{
    qint64 end = end_ms > 0 ? end_ms : file_ms;
    if (file_ms > 0)
        end = std::min(end, file_ms);
    // An end at or before the start yields 0, not a negative length.
    return std::max<qint64>(0, end - start_ms);
}

qint64 PlayAdjustments::heard_ms(qint64 file_ms) const
{
    // With start 10000, no end set, a 70000 ms file and tempo 1.25, the span is 60000 and the
    // result 48000.
    return heard_from_file(start_ms + file_span_ms(file_ms));
}

qint64 PlayAdjustments::heard_from_file(qint64 file_pos_ms) const
{
    return std::llround(double(std::max<qint64>(0, file_pos_ms - start_ms)) / tempo);
}

qint64 PlayAdjustments::file_from_heard(qint64 heard_pos_ms) const
{
    return start_ms + std::llround(double(std::max<qint64>(0, heard_pos_ms)) * tempo);
}

double PlayAdjustments::fade_factor(qint64 heard_pos_ms, qint64 heard_total_ms) const
{
    double factor = 1.0;
    if (fade_in_ms > 0)
        factor = std::min(factor, double(heard_pos_ms) / double(fade_in_ms));
    if (fade_out_ms > 0 && heard_total_ms > 0)
        factor = std::min(factor, double(heard_total_ms - heard_pos_ms) / double(fade_out_ms));
    // The lower ramp wins where the fades overlap: 1000 ms into a 4000 ms fade-in gives at most
    // 0.25.
    return std::clamp(factor, 0.0, 1.0);
}

int PlayAdjustments::heard_bpm(int bpm) const
{
    return int(std::lround(bpm * tempo));
}

int PlayAdjustments::heard_seconds(int duration_sec) const
{
    // Without this, an unknown duration with end_ms set would give the length up to that end.
    if (duration_sec <= 0)
        return 0;
    return int(std::lround(double(heard_ms(qint64(duration_sec) * 1000)) / 1000.0));
}
