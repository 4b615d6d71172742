#pragma once

#include <QJsonObject>

// What a song is played with instead of the file as it is: its tempo (time-stretched, the
// pitch kept), where it starts and ends, how it fades in and out, and a gain. Kept per song on
// this machine only; the file itself is never changed.
struct SongAdjustments {
    static constexpr double MIN_TEMPO = 0.50;
    static constexpr double MAX_TEMPO = 1.50;
    static constexpr double MIN_GAIN_DB = -20.0;
    static constexpr double MAX_GAIN_DB = 12.0;

    double tempo = 1.0;   // playback speed factor, 1.0 = as recorded
    qint64 start_ms = 0;  // where the song starts, in the file's own time
    qint64 end_ms = 0;    // where it ends, in the file's own time; 0 = at the file's end
    qint64 fade_in_ms = 0;
    qint64 fade_out_ms = 0;
    double gain_db = 0.0;

    // Every value inside its range (tempo and gain limited, times not negative, an end before
    // the start dropped).
    SongAdjustments clamped() const;
    // Nothing differs from playing the file as it is.
    bool is_default() const { return *this == SongAdjustments{}; }

    QJsonObject to_json() const;
    static SongAdjustments from_json(const QJsonObject &json);

    bool operator==(const SongAdjustments &) const = default;
};

// A tempo factor rounded to whole per cent for showing and storing live changes ("85 %").
int tempo_percent(double tempo);
