#include "cli/cli_commands.h"
#include "local/bpm.h"
#include "local/db/local_db.h"
#include "local/scanner.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <exception>

// quavera-cli scan and bpm: the scanner and the tempo analysis without the window.

namespace {

int scan_usage()
{
    std::fputs("usage: quavera-cli scan FOLDER [--db FILE] [--no-pause]\n", stderr);
    return 2;
}

int run_scan(const QStringList &arguments)
{
    QStringList args = arguments;
    QString db_path = DB_PATH();
    ScanOptions options;
    options.errors = stderr;
    if (args.removeAll(QStringLiteral("--no-pause")) > 0)
        options.pause = false;
    if (!take_option_value(args, QStringLiteral("--db"), &db_path))
        return scan_usage();
    if (args.size() != 1)
        return scan_usage();
    const QString folder = QFileInfo(args.first()).absoluteFilePath();
    if (!QFileInfo(folder).isDir()) {
        std::fprintf(stderr, "Mappen findes ikke: %s\n", qUtf8Printable(folder));
        return 1;
    }
    try {
        init_db(db_path);
        const ScanResult result = scan_folder(
            folder, db_path,
            [shown = QElapsedTimer()](int done, int total, const QString &name) mutable {
                // A line for every file would cost more than examining an unchanged one.
                if (shown.isValid() && shown.elapsed() < 100 && done + 1 < total)
                    return;
                shown.start();
                std::fprintf(stderr, "\r%d/%d %s\033[K", done + 1, total, qUtf8Printable(name));
            },
            options);
        std::fputs("\n", stderr);
        for (const QString &file : result.skipped_after_crash)
            std::fprintf(stderr, "Sprunget over efter et nedbrud: %s\n", qUtf8Printable(file));
        // The counts, one per line; the total of examined files last.
        std::printf("stored %d\nunchanged %d\nfailed %d\n", result.stored, result.unchanged,
                    result.failed);
        if (result.bad_names > 0)
            std::printf("bad_names %d\n", result.bad_names);
        std::printf("files %d\n", result.examined);
        const bool all_done =
            result.failed == 0 && result.bad_names == 0 && result.skipped_after_crash.isEmpty();
        return all_done ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "\nScanningen fejlede: %s\n", e.what());
        return 1;
    }
}

int run_bpm(const QStringList &args)
{
    if (args.size() != 1) {
        std::fputs("usage: quavera-cli bpm FILE\n", stderr);
        return 2;
    }
    if (!QFileInfo(args.first()).isFile()) {
        std::fprintf(stderr, "Ikke en almindelig fil: %s\n", qUtf8Printable(args.first()));
        return 1;
    }
    std::optional<double> bpm;
    try {
        bpm = analyze_bpm(args.first());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "BPM-analysen fejlede: %s\n", e.what());
        return 1;
    }
    if (!bpm) {
        std::fprintf(stderr, "Intet tempo fundet: %s\n", qUtf8Printable(args.first()));
        return 1;
    }
    std::printf("%.1f\n", *bpm);
    return 0;
}

const CliCommand scan_command(
    "scan", "scan FOLDER [--db FILE] [--no-pause]",
    "Reads the tags of every audio file in the folder into the library: new and changed files "
    "are stored, unchanged ones skipped, vanished ones marked missing. Prints the counts. "
    "--no-pause drops the short pauses that keep a running player responsive.",
    run_scan);
const CliCommand bpm_command(
    "bpm", "bpm FILE",
    "Measures the tempo of the file's first minute and prints it with one decimal; exit "
    "status 1 when no tempo is found.",
    run_bpm);

}  // namespace
