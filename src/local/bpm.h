#pragma once

#include "local/db/db_path.h"

#include <QString>
#include <optional>

// The tempo that fills most of the first 60 seconds of an audio file (a late tempo change or
// a quiet ending does not decide it), mixed to mono at the file's own rate, in beats per
// minute rounded to one decimal; nothing when no tempo was found or the file could not be
// decoded (a warning is logged). Stateless; any thread.
std::optional<double> analyze_bpm(const QString &path);

// Whole-number BPM as the catalogue stores it: halfway values go to the even neighbour
// (120.5 gives 120, 121.5 gives 122).
int round_bpm(double bpm);

// Analyses the file and, when a tempo was found, stores it rounded in the song if the song
// has no BPM yet, as one unit of work. Returns what analyze_bpm returned, also when storing
// failed (that failure is printed as "BPM gem fejl: {error}" on standard output).
std::optional<double> analyze_and_save_bpm(const QString &path, const QString &song_id,
                                           const QString &db_path = DB_PATH());
