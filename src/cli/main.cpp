#include "app/version.h"
#include "cli/cli_commands.h"
#include "core/app_logger.h"
#include "local/loudness.h"
#include "translations/translations.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <memory>

namespace {

int usage()
{
    std::fputs(qUtf8Printable(cli_help_text()), stderr);
    return 2;
}

bool asks_for_help(const QString &arg)
{
    return arg == QLatin1String("--help") || arg == QLatin1String("-h");
}

}  // namespace

int main(int argc, char *argv[])
{
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    // Painting needs fonts, which only a QGuiApplication gives; without a display it runs on
    // the offscreen platform.
    std::unique_ptr<QCoreApplication> owned;
    if (cli_needs_painting(raw)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        owned = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        owned = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication &app = *owned;
    QCoreApplication::setApplicationName(QStringLiteral("Quavera Player"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quavera"));
    const QStringList args = app.arguments().mid(1);
    translations::load_language(cli_language());
    // Decoders report what they cannot read in their own words, dozens of lines for one file;
    // each command says it once, in the run's language.
    silence_ffmpeg_log();
    if (args.isEmpty())
        return usage();
    if (asks_for_help(args.first())) {
        std::fputs(qUtf8Printable(cli_help_text()), stdout);
        return 0;
    }
    if (args.first() == QLatin1String("--version")) {
        std::printf("quavera-cli %s\n", APP_VERSION);
        return 0;
    }
    // The build makes the manual page from the same texts as the usage message.
    if (args.first() == QLatin1String("--manpage")) {
        std::fputs(qUtf8Printable(cli_manual_page()), stdout);
        return 0;
    }
    setup_logging();
    install_qt_message_filter();
    const int result = run_cli_command(args.first(), args.mid(1));
    return result < 0 ? usage() : result;
}
