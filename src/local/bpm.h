#pragma once

#include <QString>
#include <optional>

// The tempo of the first 60 seconds of an audio file, mixed to mono at the file's own
// rate, in beats per minute rounded to one decimal; nothing when no tempo was found or
// the file could not be decoded (a warning is logged). Stateless; any thread.
std::optional<double> analyze_bpm(const QString &path);

// Whole-number BPM as the catalogue stores it: halfway values go to the even neighbour
// (120.5 gives 120, 121.5 gives 122).
int round_bpm(double bpm);
