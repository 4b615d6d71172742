/*
 * Scans a folder into the database, or works out the tempo of a single file. Both commands check
 * the path before the real work and send errors to standard error, leaving standard output to
 * plain results that a script can read. The scan redraws one progress line while it runs, then
 * prints its counts, and its exit code tells whether every file went through. The tempo command
 * needs no database and prints just a number.
 */
#include "cli/cli_commands.h"
#include "local/bpm.h"
#include "local/db/local_db.h"
#include "local/scanner.h"
#include "translations/translations.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>
#include <exception>

// quavera-cli scan and bpm: the scanner and the tempo analysis without the window.

namespace {

using translations::_;

int scan_usage()
{
    return cli_usage_error("scan");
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
        // Tells a path that exists but is no folder from one that does not exist.
        print_error(_(QFileInfo::exists(folder) ? "cli.not_a_folder" : "cli.folder_missing",
                      {{QStringLiteral("path"), folder}}));
        return 1;
    }
    try {
        init_db(db_path);
        // The timer lives inside the lambda, hence mutable, and is not valid until the first file,
        // which is therefore always shown. done counts from 0, so the last of 10 files comes as 9,
        // passes the test whatever the time and is shown as 10/10.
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
            print_error(_("cli.skipped_after_crash", {{QStringLiteral("path"), file}}));
        // The counts, one per line; the total of examined files last.
        std::printf("stored %d\nunchanged %d\nfailed %d\n", result.stored, result.unchanged,
                    result.failed);
        // This line appears only when there is something to count, so a reader of the output
        // should go by the names and not by the line numbers.
        if (result.bad_names > 0)
            std::printf("bad_names %d\n", result.bad_names);
        std::printf("files %d\n", result.examined);
        // Files skipped after a crash have no count of their own above, but they too turn the exit
        // code to 1.
        const bool all_done =
            result.failed == 0 && result.bad_names == 0 && result.skipped_after_crash.isEmpty();
        return all_done ? 0 : 1;
    } catch (const std::exception &e) {
        // The exception may come while the progress line is still open; the line break keeps the
        // error from being written onto it.
        std::fputs("\n", stderr);
        print_error(_("cli.scan_failed", {{QStringLiteral("error"), QString::fromUtf8(e.what())}}));
        return 1;
    }
}

int run_bpm(const QStringList &args)
{
    if (args.size() != 1)
        return cli_usage_error("bpm");
    if (!QFileInfo::exists(args.first())) {
        print_error(_("cli.file_missing", {{QStringLiteral("path"), args.first()}}));
        return 1;
    }
    if (!QFileInfo(args.first()).isFile()) {
        print_error(_("cli.not_a_file", {{QStringLiteral("path"), args.first()}}));
        return 1;
    }
    // Stays empty when the analysis ends without finding a tempo, which gets its own message,
    // apart from an analysis that throws. Both end in code 1 with nothing on standard output.
    std::optional<double> bpm;
    try {
        bpm = analyze_bpm(args.first());
    } catch (const std::exception &e) {
        print_error(_("cli.bpm_failed", {{QStringLiteral("path"), args.first()}}));
        return 1;
    }
    if (!bpm) {
        print_error(_("cli.no_tempo", {{QStringLiteral("path"), args.first()}}));
        return 1;
    }
    // One decimal, so 127.96 is printed as 128.0.
    std::printf("%.1f\n", *bpm);
    return 0;
}

const CliCommand scan_command("scan", "scan FOLDER [--db FILE] [--no-pause]", run_scan);
const CliCommand bpm_command("bpm", "bpm FILE", run_bpm);

}  // namespace
