#pragma once

#include "core/play_adjustments.h"

#include <QString>
#include <QStringList>

// Writes what the hall would hear of a song to a WAV file (16-bit stereo, 44.1 kHz): the file
// goes through the hall player itself, on libVLC with its samples taken by a callback, so the
// tempo, start and end, fades and gain are applied exactly as in playback. libVLC hands the
// samples out at the pace of playback, so a render takes as long as the part that plays.
struct RenderOutcome {
    bool ok = false;
    QString error;           // why not, when not ok
    bool same_file = false;  // refused: the output is the input itself (under any name)
    qint64 frames = 0;       // sample frames written
    qint64 elapsed_ms = 0;   // how long the render took
};

inline constexpr int RENDER_SAMPLE_RATE = 44100;

// duration_sec is the file's length when known (0 = let libVLC find it). The WAV lasts the
// part that plays as heard, (end - start) / tempo. It is written under a temporary name beside
// wav_path and renamed at the end, replacing a file there; an output that is the input itself
// is refused. Blocks, running a local event loop, until the song has ended or timeout_ms has
// passed.
RenderOutcome render_to_wav(const QString &path, const QString &wav_path,
                            const PlayAdjustments &adjustments, int duration_sec = 0,
                            int timeout_ms = 30 * 60 * 1000);
