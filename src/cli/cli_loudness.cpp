/*
 * Measures the loudness of files named on the command line, or with --scan runs the scan worker
 * over a whole database. Measuring prints one JSON array on standard output, with an object for
 * each file that holds either its values or an error. Scanning starts a worker thread, shows its
 * progress on standard error and waits for it, then prints the number stored. Both ways begin from
 * the saved settings, and a --target given for files takes the place of the saved one.
 */
#include "cli/cli_commands.h"
#include "core/settings_store.h"
#include "local/db/local_db.h"
#include "local/loudness.h"
#include "local/loudness_scan_worker.h"
#include "translations/translations.h"

#include <QFileInfo>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>
#include <exception>

// quavera-cli loudness: the loudness analysis without the window.

namespace {

using translations::_;

// The targets the settings offer; a target outside them is a typing error.
constexpr double MIN_TARGET_LUFS = -40.0;
constexpr double MAX_TARGET_LUFS = -5.0;

int loudness_usage()
{
    return cli_usage_error("loudness");
}

// None gives nullptr, which is no text to print, so run_loudness asks for the name only after
// limited() has said yes.
const char *limit_name(Levelling::Limit limit)
{
    switch (limit) {
    case Levelling::Limit::Peak:
        return "peak";
    case Levelling::Limit::Range:
        return "range";
    case Levelling::Limit::None:
        break;
    }
    return nullptr;
}

// Rounds to two decimals: -14.237 becomes -1423.7, then -1424, then -14.24. JSON has no infinity
// or NaN, so such a value is written as null.
QJsonValue number_or_null(double value)
{
    return std::isfinite(value) ? QJsonValue(std::round(value * 100.0) / 100.0) : QJsonValue();
}

int run_scan(QStringList args)
{
    QString db_path = DB_PATH();
    if (!take_option_value(args, QStringLiteral("--db"), &db_path))
        return loudness_usage();
    const SettingsValues settings = load_settings_without_password();
    LoudnessScanWorker::Options options;
    options.trust_tags = settings.loudness_trust_tags;
    options.write_tags = settings.loudness_write_tags;
    if (args.removeAll(QStringLiteral("--no-pause")) > 0)
        options.pause_ms = 0;
    // The known options are gone by now, so whatever is left is an error: a scan takes no file
    // names, and --target is refused here too.
    if (!args.isEmpty())
        return loudness_usage();
    try {
        init_db(db_path);
    } catch (const std::exception &e) {
        print_error(_("cli.db_failed", {{QStringLiteral("error"), QString::fromUtf8(e.what())}}));
        return 1;
    }
    LoudnessScanWorker worker(db_path, options);
    int stored = 0;
    // Not valid until its first start(), so the first report is always shown. After that a report
    // is dropped if it comes within 100 ms of the last one shown, unless it is the final one.
    // Reports at 0, 40 and 120 ms show the first and the third.
    QElapsedTimer shown;
    // Printed from the worker's own thread; nothing else writes to standard error meanwhile.
    QObject::connect(
        &worker, &LoudnessScanWorker::progress, &worker,
        [&shown](int done, int total) {
            if (shown.isValid() && shown.elapsed() < 100 && done < total)
                return;
            shown.start();
            // The \r goes back to the start of the line and \033[K clears the rest of it, so a
            // shorter text leaves nothing of a longer one behind.
            std::fprintf(
                stderr, "\r%s\033[K",
                qUtf8Printable(_("loudness.progress", {{QStringLiteral("done"), done},
                                                       {QStringLiteral("total"), total}})));
        },
        Qt::DirectConnection);
    // A direct connection runs the lambda in the emitting thread. A queued call would need an
    // event loop here, and this thread sits in wait() instead. stored and shown are locals
    // captured by reference, so the worker must have ended before this function returns.
    QObject::connect(
        &worker, &LoudnessScanWorker::loudness_finished, &worker,
        [&stored](int count) { stored = count; }, Qt::DirectConnection);
    worker.start(QThread::LowestPriority);
    worker.wait();
    std::fputs("\n", stderr);
    std::printf("stored %d\n", stored);
    return 0;
}

int run_loudness(const QStringList &arguments)
{
    QStringList args = arguments;
    // Looked for before anything else, because the two ways take different options; run_scan gets
    // the arguments without --scan.
    if (args.removeAll(QStringLiteral("--scan")) > 0)
        return run_scan(args);
    const SettingsValues settings = load_settings_without_password();
    double target = settings.loudness_target;
    QString target_text;
    if (!take_option_value(args, QStringLiteral("--target"), &target_text))
        return loudness_usage();
    if (!target_text.isEmpty()) {
        bool ok = false;
        target = target_text.toDouble(&ok);
        if (!ok || !std::isfinite(target) || target < MIN_TARGET_LUFS || target > MAX_TARGET_LUFS) {
            print_error(_("cli.target_range", {{QStringLiteral("value"), target_text},
                                               {QStringLiteral("min"), MIN_TARGET_LUFS},
                                               {QStringLiteral("max"), MAX_TARGET_LUFS}}));
            return 2;
        }
    }
    if (args.isEmpty())
        return loudness_usage();

    QJsonArray results;
    bool all_measured = true;
    for (const QString &path : args) {
        QJsonObject entry{{QStringLiteral("file"), path}};
        // A path that does not exist gets an empty result, which has no measure and so takes the
        // error branch below like a file that could not be measured.
        const LoudnessResult result =
            QFileInfo::exists(path) ? measure_loudness(path) : LoudnessResult{};
        if (result.measure) {
            const LoudnessMeasure &measure = *result.measure;
            const Levelling levelled = levelling_for(target, measure.lufs, measure.peak);
            entry.insert(QStringLiteral("lufs"), number_or_null(measure.lufs));
            // Six decimals here, as against two for the other values; a measure without a peak is
            // written as null.
            entry.insert(QStringLiteral("peak"),
                         measure.peak ? QJsonValue(std::round(*measure.peak * 1e6) / 1e6)
                                      : QJsonValue());
            // The gain the hall applies; when the peak or the range holds it back, also the
            // gain the target asked for and what held it back.
            entry.insert(QStringLiteral("gain"), number_or_null(levelled.gain_db));
            if (levelled.limited()) {
                entry.insert(QStringLiteral("wanted_gain"), number_or_null(levelled.wanted_db));
                entry.insert(QStringLiteral("limited_by"),
                             QString::fromLatin1(limit_name(levelled.limit)));
            }
            entry.insert(QStringLiteral("target"), target);
            // The real length, decoded to the end (a header's length may promise more).
            entry.insert(QStringLiteral("duration"), std::round(result.duration_ms / 10.0) / 100.0);
        } else {
            const QString reason =
                QFileInfo::exists(path) ? _(result.error_key) : _("cli.does_not_exist");
            entry.insert(QStringLiteral("error"), reason);
            print_error(_("cli.loudness_failed",
                          {{QStringLiteral("path"), path}, {QStringLiteral("error"), reason}}));
            // One failing file does not stop the others; it is remembered for the exit code, and
            // its entry stays in the array.
            all_measured = false;
        }
        results.append(entry);
    }
    std::fputs(QJsonDocument(results).toJson(QJsonDocument::Indented).constData(), stdout);
    return all_measured ? 0 : 1;
}

const CliCommand
    loudness_command("loudness",
                     "loudness FILE... [--target LUFS] | loudness --scan [--db FILE] [--no-pause]",
                     run_loudness);

}  // namespace
