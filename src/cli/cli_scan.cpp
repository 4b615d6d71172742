#include "cli/cli_commands.h"
#include "local/bpm.h"
#include "local/local_db.h"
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
        const int count = scan_library(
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
        std::printf("%d\n", count);
        return 0;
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
    const std::optional<double> bpm = analyze_bpm(args.first());
    if (!bpm)
        return 1;
    std::printf("%.1f\n", *bpm);
    return 0;
}

const CliCommand scan_command("scan", "scan FOLDER [--db FILE] [--no-pause]", run_scan);
const CliCommand bpm_command("bpm", "bpm FILE", run_bpm);

}  // namespace
