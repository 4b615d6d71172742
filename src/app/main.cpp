#include "app/app_logger.h"
#include "core/settings_store.h"
#include "core/single_instance.h"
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

    // One player per database: a second start brings the running one's window to the front
    // and ends here, before it has a window or opens the database.
    SingleInstance instance(DB_PATH());
    switch (instance.start()) {
    case SingleInstance::Outcome::HandedOver:
        return 0;
    case SingleInstance::Outcome::NoAnswer:
        return 1;
    case SingleInstance::Outcome::First:
    case SingleInstance::Outcome::WaitingForLock:
        break;
    }

    // The password follows from the keyring in the background (the start-up sequence).
    const SettingsValues settings = load_settings_without_password();
    translations::load_language(settings.language);
    translations::install_qt_translations(&app);
    apply_theme(&app, settings.dark_theme);

    MainWindow window(settings, MainWindowParts::create(settings, DB_PATH()));
    QObject::connect(&instance, &SingleInstance::activation_requested, &window,
                     &MainWindow::bring_to_front);
    window.show();
    return app.exec();
}
