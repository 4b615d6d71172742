/*
 * Limits one song's playback settings and carries them to and from JSON. Reading ends in
 * clamped(), so parsed values come out in range, while to_json() writes the fields as they stand.
 */
#include "core/song_adjustments.h"

#include <algorithm>
#include <cmath>

SongAdjustments SongAdjustments::clamped() const
{
    SongAdjustments a = *this;
    // A NaN from a broken payload counts as "as recorded".
    a.tempo = std::isfinite(a.tempo) ? std::clamp(a.tempo, MIN_TEMPO, MAX_TEMPO) : 1.0;
    // An infinite gain becomes 0.0 too, not MAX_GAIN_DB.
    a.gain_db = std::isfinite(a.gain_db) ? std::clamp(a.gain_db, MIN_GAIN_DB, MAX_GAIN_DB) : 0.0;
    a.start_ms = std::max<qint64>(0, a.start_ms);
    a.end_ms = std::max<qint64>(0, a.end_ms);
    // Compared after both are raised to at least 0: start 30000 with end 20000 gives end 0, the
    // file's own end.
    if (a.end_ms > 0 && a.end_ms <= a.start_ms)
        a.end_ms = 0;
    a.fade_in_ms = std::max<qint64>(0, a.fade_in_ms);
    a.fade_out_ms = std::max<qint64>(0, a.fade_out_ms);
    return a;
}

QJsonObject SongAdjustments::to_json() const
{
    return QJsonObject{
        {QStringLiteral("tempo"), tempo},
        {QStringLiteral("start_ms"), start_ms},
        {QStringLiteral("end_ms"), end_ms},
        {QStringLiteral("fade_in_ms"), fade_in_ms},
        {QStringLiteral("fade_out_ms"), fade_out_ms},
        {QStringLiteral("gain_db"), gain_db},
    };
}

SongAdjustments SongAdjustments::from_json(const QJsonObject &json)
{
    SongAdjustments a;
    // Without the 1.0 a missing tempo would read as 0 and be clamped to 0.50.
    a.tempo = json.value(QStringLiteral("tempo")).toDouble(1.0);
    a.start_ms = qint64(json.value(QStringLiteral("start_ms")).toDouble());
    a.end_ms = qint64(json.value(QStringLiteral("end_ms")).toDouble());
    a.fade_in_ms = qint64(json.value(QStringLiteral("fade_in_ms")).toDouble());
    a.fade_out_ms = qint64(json.value(QStringLiteral("fade_out_ms")).toDouble());
    a.gain_db = json.value(QStringLiteral("gain_db")).toDouble();
    return a.clamped();
}

// Rounds to the nearest per cent: 0.847 gives 85.
int tempo_percent(double tempo)
{
    return int(std::lround(tempo * 100.0));
}
