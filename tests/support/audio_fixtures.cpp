/*
 * Synthesises short audio files by giving ffmpeg a formula or tone source through its lavfi input,
 * and runs Python snippets the same way. Each generator builds an argument list for run_tool,
 * which blocks until the child ends and reduces the outcome to one number; the generators return
 * true only for 0. Nothing is kept between calls, and -y lets a repeated call overwrite the same
 * path.
 */
#include "audio_fixtures.h"

#include <QProcess>

namespace fixtures {

int run_tool(const QString &program, const QStringList &args, QString *output, int timeout_ms)
{
    QProcess process;
    // Folds standard error into standard output, so *output also carries messages such as a Python
    // traceback.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return -1;
    // The limits add up: 10 s to start, then timeout_ms to finish. When either runs out, *output
    // stays as the caller had it.
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool make_chirp(const QString &path, int seconds, const QStringList &codec_args)
{
    // The formula sets the phase, and its derivative is the pitch: 200 + 20*t Hz, so 300 Hz at t =
    // 5.
    return run_tool(QStringLiteral("ffmpeg"),
                    QStringList{QStringLiteral("-nostdin"), QStringLiteral("-y"),
                                QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("aevalsrc=0.5*sin(2*PI*(200*t+10*t*t)):"
                                               "s=44100:d=%1")
                                    .arg(seconds),
                                QStringLiteral("-ac"), QStringLiteral("2")} +
                        codec_args + QStringList{path}) == 0;
}

bool make_tone(const QString &path, double seconds, int frequency_hz, const QStringList &extra_args)
{
    QStringList args = {QStringLiteral("-nostdin"),
                        QStringLiteral("-y"),
                        QStringLiteral("-loglevel"),
                        QStringLiteral("error"),
                        QStringLiteral("-f"),
                        QStringLiteral("lavfi"),
                        QStringLiteral("-i"),
                        QStringLiteral("sine=frequency=%1:duration=%2:sample_rate=44100")
                            .arg(frequency_hz)
                            .arg(seconds)};
    args << extra_args << path;
    return run_tool(QStringLiteral("ffmpeg"), args) == 0;
}

int run_python(const QString &script, const QStringList &args, QString *output)
{
    // The absolute path keeps another python3 found earlier in PATH from being used.
    return run_tool(QStringLiteral("/usr/bin/python3"),
                    QStringList{QStringLiteral("-c"), script} + args, output);
}

bool make_clicks(const QString &path, int seconds)
{
    // mod(t, 0.5) restarts the decay every half second. At 20 ms exp(-200*0.02) is about 0.018, so
    // the blip has nearly faded when it is cut to 0.
    return run_tool(QStringLiteral("ffmpeg"),
                    {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                     QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("aevalsrc='if(lt(mod(t\\,0.5)\\,0.02)\\,sin(2*PI*1000*t)*"
                                    "exp(-mod(t\\,0.5)*200)\\,0)':s=44100:d=%1")
                         .arg(seconds),
                     path}) == 0;
}

bool make_clicks_over_tone(const QString &path, int seconds, int bpm, int tone_hz)
{
    // 60.0 keeps the division in floating point: 128 bpm gives 0.46875 s. bpm must not be 0.
    const double beat = 60.0 / bpm;
    // One arg call fills both places of %2. The peaks add to at most 0.25 + 0.6 = 0.85, below full
    // scale, so the mix does not clip.
    return run_tool(QStringLiteral("ffmpeg"),
                    {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                     QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("aevalsrc='0.25*sin(2*PI*%1*t)+if(lt(mod(t\\,%2)\\,0.02)"
                                    "\\,0.6*sin(2*PI*1000*t)*exp(-mod(t\\,%2)*200)\\,0)':"
                                    "s=44100:d=%3")
                         .arg(tone_hz)
                         .arg(beat)
                         .arg(seconds),
                     QStringLiteral("-ac"), QStringLiteral("2"), path}) == 0;
}

}  // namespace fixtures
