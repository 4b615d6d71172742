#include "app/app_logger.h"
#include "core/settings_store.h"
#include "local/local_db.h"
#include "player/vlc_environment.h"
#include "translations/translations.h"
#include "ui/main_window.h"
#include "ui/themes.h"

#include <QApplication>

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

    // The password follows from the keyring in the background (the start-up sequence).
    const SettingsValues settings = load_settings_without_password();
    translations::load_language(settings.language);
    translations::install_qt_translations(&app);
    apply_theme(&app, settings.dark_theme);

    MainWindow window(settings, MainWindowParts::create(settings, DB_PATH()));
    window.show();
    return app.exec();
}
