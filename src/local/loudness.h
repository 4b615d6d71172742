#pragma once

#include <QMap>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <optional>

// A song's loudness: integrated loudness after EBU R128 and its sample peak.
struct LoudnessMeasure {
    double lufs = 0;  // integrated loudness in LUFS; -inf for a file that is silent throughout
    std::optional<double> peak;  // sample peak, 1.0 = full scale; none when a tag gave no peak

    bool operator==(const LoudnessMeasure &) const = default;
};

// What measuring one file gave: a measure, or the reason there is none.
struct LoudnessResult {
    std::optional<LoudnessMeasure> measure;
    QString error;           // why the file could not be decoded, in Danish for the log; empty
                             // with a measure
    QString error_key;       // the same reason as the key of its text, for the user's language
    bool cancelled = false;  // the stop flag was raised before the end of the file
    qint64 duration_ms = 0;  // how long the decoded audio lasts: the file's real length
};

// Keeps FFmpeg's own log (also that of the libraries that decode through it) off standard
// error for the rest of the process.
void silence_ffmpeg_log();

// Decodes the whole first audio stream of the file once and measures it. A file that cannot
// be opened or decoded gives an error, never a crash; a raised stop flag ends the work within
// one packet. Stateless; any thread, several at once.
LoudnessResult measure_loudness(const QString &path, const std::atomic_bool *stop = nullptr);

// The loudness that ReplayGain or Opus gain tags of other programs give, read from the
// further tags as the tag reader keeps them (TXXX descriptions, Vorbis field names and MP4
// freeform atoms; names compare without regard to case). ReplayGain 2.0 refers its track
// gain to -18 LUFS, Opus's R128_TRACK_GAIN (a Q7.8 number of dB) to -23 LUFS. None when the
// file carries no readable track gain.
std::optional<LoudnessMeasure> loudness_from_tags(const QMap<QString, QString> &extra_tags);

// The ReplayGain 2.0 track tags for a measure: "-5.20 dB" and "0.988553".
QString replaygain_gain_text(double lufs);
QString replaygain_peak_text(double peak);
// The Opus R128 track gain for a loudness: "-1331" (Q7.8 dB relative to -23 LUFS).
QString r128_gain_text(double lufs);

// The levelling target of a setting: none when levelling is off.
inline constexpr double DEFAULT_LOUDNESS_TARGET = -18.0;

// The most a song is lifted: beyond it a nearly silent recording would be mostly its noise.
inline constexpr double MAX_LEVELLING_GAIN_DB = 40.0;

// How a song is levelled: the gain it gets, the gain that would bring it to the target, and
// what held it back when the two differ.
struct Levelling {
    enum class Limit { None, Peak, Range };
    double gain_db = 0;    // what is applied
    double wanted_db = 0;  // target minus loudness
    Limit limit = Limit::None;

    bool limited() const { return limit != Limit::None; }
};

// The gain in dB that brings a song of this loudness to the target, held back where it would
// lift the sample peak above full scale or lift more than MAX_LEVELLING_GAIN_DB. Cutting is
// never held back; a silent song, or a measure that is not a number, gets 0.
Levelling levelling_for(double target_lufs, double lufs, std::optional<double> peak);
double levelling_gain_db(double target_lufs, double lufs, std::optional<double> peak);
