#include "app/app_logger.h"
#include "core/instance_lock.h"
#include "core/settings_store.h"
#include "local/local_db.h"
#include "player/vlc_environment.h"
#include "translations/translations.h"
#include "ui/main_window.h"
#include "ui/themes.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcMain, "app.main")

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

    // Tells the command-line tools that rewrite song ids that the player is running.
    InstanceLock instance_lock(DB_PATH());
    QTimer lock_retry;
    if (!instance_lock.try_lock()) {
        // A command-line sync holds it for a while; the player takes it once that is done.
        qCWarning(lcMain, "Player-låsen holdes af %s (proces %lld); prøver igen",
                  qUtf8Printable(instance_lock.holder_program()),
                  static_cast<long long>(instance_lock.holder_pid()));
        QObject::connect(&lock_retry, &QTimer::timeout, &lock_retry, [&] {
            if (instance_lock.try_lock())
                lock_retry.stop();
        });
        lock_retry.start(5000);
    }

    // The password follows from the keyring in the background (the start-up sequence).
    const SettingsValues settings = load_settings_without_password();
    translations::load_language(settings.language);
    translations::install_qt_translations(&app);
    apply_theme(&app, settings.dark_theme);

    MainWindow window(settings, MainWindowParts::create(settings, DB_PATH()));
    window.show();
    return app.exec();
}
