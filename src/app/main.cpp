#include "core/app_logger.h"
#include "core/settings_store.h"
#include "core/single_instance.h"
#include "event/playlist_store.h"
#include "local/db/local_db.h"
#include "player/vlc_environment.h"
#include "translations/translations.h"
#include "ui/main_window.h"
#include "ui/themes.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

int main(int argc, char *argv[])
{
    prepare_vlc_plugin_path();
    setup_logging();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quavera Player"));
    QApplication::setOrganizationName(QStringLiteral("Quavera"));
    // The desktop entry's name: a desktop matches the window to its menu entry and icon by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quavera.Player"));
    install_qt_message_filter();

    // Files named on the command line (a file manager's "Open with"): songs to add to the dance
    // list, or playlists to bring in.
    QStringList files;
    for (const QString &argument : QCoreApplication::arguments().mid(1)) {
        if (!argument.startsWith(QLatin1Char('-')))
            files << QFileInfo(argument).absoluteFilePath();
    }

    // One player per database: a second start brings the running one's window to the front,
    // hands it the files, and ends here, before it has a window or opens the database.
    SingleInstance instance(DB_PATH());
    const SingleInstance::Outcome outcome = instance.start(files);
    if (outcome == SingleInstance::Outcome::HandedOver)
        return 0;

    // The password follows from the keyring in the background (the start-up sequence).
    const SettingsValues settings = load_settings_without_password();
    translations::load_language(settings.language);
    translations::install_qt_translations(&app);
    apply_theme(&app, settings.dark_theme);

    if (outcome == SingleInstance::Outcome::NoAnswer) {
        // A player that hangs still has the library: a second one must not open it too.
        QMessageBox::warning(nullptr, translations::_("app.title"),
                             translations::_("app.running_not_answering",
                                             {{QStringLiteral("pid"), instance.holder_pid()}}));
        return 1;
    }

    MainWindow window(settings, MainWindowParts::create(settings, DB_PATH()));
    QObject::connect(&instance, &SingleInstance::activation_requested, &window,
                     &MainWindow::bring_to_front);
    QObject::connect(&instance, &SingleInstance::files_handed_over, &window,
                     &MainWindow::open_files);
    // A command-line sync held the database while this start waited: it may have given songs
    // new ids, which the dance list and the library read before it must follow.
    QObject::connect(&instance, &SingleInstance::lock_taken, &window, [&window] {
        window.playlist_store()->follow_renamed_songs();
        window._reload_library();
    });
    if (!files.isEmpty())
        window.open_files(files);
    window.show();
    return app.exec();
}
