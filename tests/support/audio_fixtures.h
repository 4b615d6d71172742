#pragma once

#include <QString>
#include <QStringList>

namespace fixtures {

// Runs a program with arguments (no shell), waits up to timeout_ms; returns its exit
// code, or -1 when it could not start or did not finish. Output is kept in *output.
int run_tool(const QString &program, const QStringList &args, QString *output = nullptr,
             int timeout_ms = 60000);

// Writes an audio file of a sine tone with ffmpeg; the container and codec follow the
// file's extension unless extra_args say otherwise (they go before the output path, so
// "-metadata", "title=X" works). Returns false when ffmpeg failed.
bool make_tone(const QString &path, double seconds, int frequency_hz = 440,
               const QStringList &extra_args = {});

// Writes a stereo tone whose pitch rises steadily, 200 Hz plus 20 Hz per second, so the pitch
// of any stretch of it tells where in the file the stretch comes from; codec_args choose the
// format (they go before the output path).
bool make_chirp(const QString &path, int seconds, const QStringList &codec_args = {});

// Writes a WAV click track at 120 BPM (a 20 ms 1 kHz blip every half second) with ffmpeg.
bool make_clicks(const QString &path, int seconds);

// Writes a stereo WAV click track at bpm (a 20 ms 1 kHz blip on every beat) over a steady sine
// tone of tone_hz, with ffmpeg: a tempo to measure and a pitch to keep.
bool make_clicks_over_tone(const QString &path, int seconds, int bpm, int tone_hz);

// Runs a short Python script with Debian's interpreter (which has mutagen); the
// arguments follow as sys.argv[1:]. Returns the exit code; output in *output.
int run_python(const QString &script, const QStringList &args = {}, QString *output = nullptr);

}  // namespace fixtures
