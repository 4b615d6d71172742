#include "cli/cli_commands.h"
#include "core/play_adjustments.h"
#include "core/settings_store.h"
#include "local/adjustments_ops.h"
#include "local/db/local_db.h"
#include "local/loudness_ops.h"
#include "player/renderer.h"

#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <exception>

// Writes what the hall would hear of a song, as an adjusted copy beside the untouched original
// and for checking the audio by ear or by a test.

namespace {

int render_usage()
{
    std::fputs("usage: quavera-cli render FILE OUT.wav [--tempo F] [--start S] [--end S]\n"
               "         [--fade-in S] [--fade-out S] [--gain DB] [--song [--level LUFS]]\n"
               "         [--db FILE]\n"
               "       (times in seconds; --song starts from the song's stored adjustments,\n"
               "       which the other options then override, and levels the song as the\n"
               "       settings say or to --level)\n",
               stderr);
    return 2;
}

// A number option: absent leaves *value alone; false for a missing or unreadable value.
bool take_number(QStringList &args, const char *name, double *value)
{
    QString text;
    if (!take_option_value(args, QString::fromLatin1(name), &text))
        return false;
    if (text.isNull())
        return true;
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return false;
    *value = number;
    return true;
}

qint64 ms_of(double seconds)
{
    return std::llround(seconds * 1000.0);
}

int run_render(const QStringList &arguments)
{
    QStringList args = arguments;
    QString db_path = DB_PATH();
    const bool from_song = args.removeAll(QStringLiteral("--song")) > 0;
    if (!take_option_value(args, QStringLiteral("--db"), &db_path))
        return render_usage();
    // NaN marks an option that was not given.
    double tempo = NAN, start = NAN, end = NAN, fade_in = NAN, fade_out = NAN, gain = NAN,
           level = NAN;
    if (!take_number(args, "--level", &level) || (!std::isnan(level) && !from_song))
        return render_usage();
    if (!take_number(args, "--tempo", &tempo) || !take_number(args, "--start", &start) ||
        !take_number(args, "--end", &end) || !take_number(args, "--fade-in", &fade_in) ||
        !take_number(args, "--fade-out", &fade_out) || !take_number(args, "--gain", &gain) ||
        args.size() != 2)
        return render_usage();
    const QString source = QFileInfo(args[0]).absoluteFilePath();
    const QString target = args[1];
    if (!QFileInfo(source).isFile()) {
        std::fprintf(stderr, "Filen findes ikke: %s\n", qUtf8Printable(args[0]));
        return 1;
    }

    SongAdjustments adjustments;
    double levelling = 0.0;
    if (from_song) {
        try {
            init_db(db_path);
            const std::optional<SongAdjustments> stored =
                get_file_song_adjustments(source, db_path);
            if (!stored) {
                std::fprintf(stderr, "Filen er ikke i biblioteket: %s\n", qUtf8Printable(source));
                return 1;
            }
            adjustments = *stored;
            // The hall's levelling: the target the settings give, or the one asked for.
            const SettingsValues settings = load_settings_without_password();
            const std::optional<double> target =
                !std::isnan(level)        ? std::optional<double>(level)
                : settings.loudness_level ? std::optional<double>(settings.loudness_target)
                                          : std::nullopt;
            if (target) {
                if (const std::optional<LoudnessMeasure> measure =
                        get_file_loudness(source, db_path))
                    levelling = levelling_gain_db(*target, measure->lufs, measure->peak);
            }
        } catch (const std::exception &error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    if (!std::isnan(tempo))
        adjustments.tempo = tempo;
    if (!std::isnan(start))
        adjustments.start_ms = ms_of(start);
    if (!std::isnan(end))
        adjustments.end_ms = ms_of(end);
    if (!std::isnan(fade_in))
        adjustments.fade_in_ms = ms_of(fade_in);
    if (!std::isnan(fade_out))
        adjustments.fade_out_ms = ms_of(fade_out);
    if (!std::isnan(gain))
        adjustments.gain_db = gain;
    const PlayAdjustments play = play_adjustments(adjustments, 0.0, levelling);
    if (levelling != 0.0)
        std::fprintf(stderr, "Udlignet %+.2f dB\n", levelling);

    const RenderOutcome outcome = render_to_wav(source, target, play);
    if (!outcome.ok) {
        std::fprintf(stderr, "Kunne ikke skrive %s: %s\n", qUtf8Printable(target),
                     qUtf8Printable(outcome.error));
        return 1;
    }
    const double seconds = double(outcome.frames) / RENDER_SAMPLE_RATE;
    // Standard error, so standard output stays free for a pipe; the speed says what to expect.
    std::fprintf(stderr, "%s: %.2f s lyd på %.2f s (%.2fx realtid); tempo %.2f, %.3f-%s s\n",
                 qUtf8Printable(target), seconds, outcome.elapsed_ms / 1000.0,
                 outcome.elapsed_ms > 0 ? seconds * 1000.0 / outcome.elapsed_ms : 0.0, play.tempo,
                 play.start_ms / 1000.0,
                 play.end_ms > 0 ? qUtf8Printable(QString::number(play.end_ms / 1000.0, 'f', 3))
                                 : "slut");
    return 0;
}

const CliCommand RENDER(
    "render",
    "render FILE OUT.wav [--tempo F] [--start S] [--end S] [--fade-in S] [--fade-out S] "
    "[--gain DB] [--song [--level LUFS]] [--db FILE]",
    "Writes what the hall would hear of FILE to a WAV file: at the tempo (the pitch kept), from "
    "the start to the end, with the fades and the gain, through the player itself; --song takes "
    "the song's stored adjustments first and levels it to the settings' loudness target (or "
    "--level's) by its stored loudness. The original is never changed. It takes as long as "
    "the part it plays.",
    run_render);

}  // namespace
