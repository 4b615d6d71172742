#include "cli/cli_commands.h"
#include "core/settings_store.h"
#include "local/db/local_db.h"
#include "local/loudness.h"
#include "local/loudness_scan_worker.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>
#include <exception>

// quavera-cli loudness: the loudness analysis without the window.

namespace {

int loudness_usage()
{
    std::fputs("usage: quavera-cli loudness FILE... [--target LUFS]\n"
               "       quavera-cli loudness --scan [--db FILE] [--no-pause]\n",
               stderr);
    return 2;
}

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
    if (!args.isEmpty())
        return loudness_usage();
    try {
        init_db(db_path);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Databasen kan ikke åbnes: %s\n", e.what());
        return 1;
    }
    LoudnessScanWorker worker(db_path, options);
    int stored = 0;
    QElapsedTimer shown;
    // Printed from the worker's own thread; nothing else writes to standard error meanwhile.
    QObject::connect(
        &worker, &LoudnessScanWorker::progress, &worker,
        [&shown](int done, int total) {
            if (shown.isValid() && shown.elapsed() < 100 && done < total)
                return;
            shown.start();
            std::fprintf(stderr, "\rLydstyrke: %d/%d\033[K", done, total);
        },
        Qt::DirectConnection);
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
        if (!ok || !std::isfinite(target))
            return loudness_usage();
    }
    if (args.isEmpty())
        return loudness_usage();

    QJsonArray results;
    bool all_measured = true;
    for (const QString &path : args) {
        QJsonObject entry{{QStringLiteral("file"), path}};
        const LoudnessResult result = measure_loudness(path);
        if (result.measure) {
            const LoudnessMeasure &measure = *result.measure;
            entry.insert(QStringLiteral("lufs"), number_or_null(measure.lufs));
            entry.insert(QStringLiteral("peak"),
                         measure.peak ? QJsonValue(std::round(*measure.peak * 1e6) / 1e6)
                                      : QJsonValue());
            entry.insert(QStringLiteral("gain"),
                         number_or_null(levelling_gain_db(target, measure.lufs, measure.peak)));
            entry.insert(QStringLiteral("target"), target);
        } else {
            entry.insert(QStringLiteral("error"), result.error);
            std::fprintf(stderr, "Lydstyrken af %s kan ikke måles: %s\n", qUtf8Printable(path),
                         qUtf8Printable(result.error));
            all_measured = false;
        }
        results.append(entry);
    }
    std::fputs(QJsonDocument(results).toJson(QJsonDocument::Indented).constData(), stdout);
    return all_measured ? 0 : 1;
}

const CliCommand loudness_command(
    "loudness", "loudness FILE... [--target LUFS] | loudness --scan [--db FILE] [--no-pause]",
    "Measures each file's integrated loudness (EBU R128) and sample peak and prints a JSON "
    "array with lufs, peak and the levelling gain for the target (the settings' target unless "
    "--target gives one); exit status 1 when a file cannot be decoded. With --scan, measures "
    "the library's songs that have no measurement yet, with progress on standard error.",
    run_loudness);

}  // namespace
