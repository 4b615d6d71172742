#include "cli/cli_commands.h"
#include "core/play_adjustments.h"
#include "core/settings_store.h"
#include "local/adjustments_ops.h"
#include "local/db/local_db.h"
#include "local/loudness_ops.h"
#include "player/renderer.h"
#include "translations/translations.h"

#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <exception>

// Writes what the hall would hear of a song, as an adjusted copy beside the untouched original
// and for checking the audio by ear or by a test.

namespace {

using translations::_;

int render_usage()
{
    return cli_usage_error("render");
}

// "+6.00", as the gain is written.
QString db_text(double db)
{
    return QString::asprintf("%+.2f", db);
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
    const bool force = args.removeAll(QStringLiteral("--force")) > 0;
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
    if (!QFileInfo::exists(source)) {
        print_error(_("cli.file_missing", {{QStringLiteral("path"), args[0]}}));
        return 1;
    }
    if (!QFileInfo(source).isFile()) {
        print_error(_("cli.not_a_file", {{QStringLiteral("path"), args[0]}}));
        return 1;
    }
    // An existing file is only replaced when asked; the input itself never is (render_to_wav
    // refuses it by the file, whatever its name).
    if (QFileInfo::exists(target) && !force) {
        print_error(_("cli.out_exists", {{QStringLiteral("path"), target}}));
        return 1;
    }

    SongAdjustments adjustments;
    Levelling levelled;
    if (from_song) {
        try {
            init_db(db_path);
            const std::optional<SongAdjustments> stored =
                get_file_song_adjustments(source, db_path);
            if (!stored) {
                print_error(_("cli.not_in_library", {{QStringLiteral("path"), source}}));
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
                    levelled = levelling_for(*target, measure->lufs, measure->peak);
            }
        } catch (const std::exception &error) {
            print_error(
                _("cli.error", {{QStringLiteral("error"), QString::fromUtf8(error.what())}}));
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
    const PlayAdjustments play = play_adjustments(adjustments, 0.0, levelled.gain_db);
    // The gain applied, and what held it back when it is less than the target asks for.
    if (levelled.gain_db != 0.0 || levelled.limited()) {
        const QVariantHash values{{QStringLiteral("gain"), db_text(levelled.gain_db)},
                                  {QStringLiteral("wanted"), db_text(levelled.wanted_db)}};
        print_error(levelled.limit == Levelling::Limit::Peak    ? _("loudness.gain_peak", values)
                    : levelled.limit == Levelling::Limit::Range ? _("loudness.gain_range", values)
                                                                : _("loudness.gain", values));
    }

    const RenderOutcome outcome = render_to_wav(source, target, play);
    if (outcome.same_file) {
        print_error(_("cli.out_is_input", {{QStringLiteral("path"), target}}));
        return 1;
    }
    if (!outcome.ok) {
        print_error(_("cli.render_failed", {{QStringLiteral("path"), target}}));
        return 1;
    }
    const double seconds = double(outcome.frames) / RENDER_SAMPLE_RATE;
    // Standard error, so standard output stays free for a pipe; the speed says what to expect.
    print_error(
        _("cli.rendered",
          {{QStringLiteral("path"), target},
           {QStringLiteral("seconds"), QString::number(seconds, 'f', 3)},
           {QStringLiteral("elapsed"), QString::number(outcome.elapsed_ms / 1000.0, 'f', 2)},
           {QStringLiteral("tempo"), QString::number(play.tempo, 'f', 2)},
           {QStringLiteral("start"), QString::number(play.start_ms / 1000.0, 'f', 3)},
           {QStringLiteral("end"), play.end_ms > 0 ? QString::number(play.end_ms / 1000.0, 'f', 3)
                                                   : _("cli.render_to_end")}}));
    return 0;
}

const CliCommand RENDER("render",
                        "render FILE OUT.wav [--force] [--tempo F] [--start S] [--end S] "
                        "[--fade-in S] [--fade-out S] [--gain DB] [--song [--level LUFS]] "
                        "[--db FILE]",
                        run_render);

}  // namespace
