// Start-up benchmark. "prepare N" fills the database of the current HOME with N songs;
// "run" starts the player as main() does and reports, in milliseconds since main() was
// entered, when the window was first painted and when the library was painted in the
// panel, then the peak resident memory. "run PREFIX" also saves PREFIX-dark.png and,
// after the theme button, PREFIX-light.png of the window once the library is shown.
#include "core/app_logger.h"
#include "core/settings_store.h"
#include "library_db.h"
#include "local/db/local_db.h"
#include "translations/translations.h"
#include "ui/draggable_library_list.h"
#include "ui/library_panel.h"
#include "ui/main_window.h"
#include "ui/themes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPushButton>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace {

QElapsedTimer clock_since_main;

// Notes the first paint of a widget after a condition holds.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget *widget, std::function<bool()> ready, std::function<void(qint64)> done)
        : _ready(std::move(ready)), _done(std::move(done))
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !_fired && _ready()) {
            _fired = true;
            // Report after this paint has finished.
            QTimer::singleShot(0, [this] { _done(clock_since_main.elapsed()); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> _ready;
    std::function<void(qint64)> _done;
    bool _fired = false;
};

long peak_rss_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char *argv[])
{
    clock_since_main.start();
    if (argc >= 3 && std::strcmp(argv[1], "prepare") == 0) {
        QCoreApplication app(argc, argv);
        QList<SongRecord> songs = fixtures::make_library(QByteArray(argv[2]).toInt());
        fixtures::store_library(DB_PATH(), songs);
        std::printf("stored %lld songs in %s (%lld ms)\n", static_cast<long long>(songs.size()),
                    qPrintable(DB_PATH()), static_cast<long long>(clock_since_main.elapsed()));
        return 0;
    }

    // The same steps as the player's main().
    setup_logging();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quavera Player"));
    QApplication::setOrganizationName(QStringLiteral("Quavera"));
    install_qt_message_filter();
    const SettingsValues settings = load_settings_without_password();
    const qint64 settings_ms = clock_since_main.elapsed();
    translations::load_language(settings.language);
    apply_theme(&app, settings.dark_theme);
    MainWindow window(settings, MainWindowParts::create(settings, DB_PATH()));
    const qint64 built_ms = clock_since_main.elapsed();
    window.show();

    qint64 shown_ms = -1;
    PaintWatch shown(
        &window, [] { return true; }, [&](qint64 ms) { shown_ms = ms; });
    DraggableLibraryList *list = window.library_panel()->list();
    PaintWatch library(
        list->viewport(), [list] { return list->count() > 0; },
        [&](qint64 ms) {
            std::printf("settings loaded   %5lld ms\n", static_cast<long long>(settings_ms));
            std::printf("window built      %5lld ms\n", static_cast<long long>(built_ms));
            std::printf("window shown      %5lld ms\n", static_cast<long long>(shown_ms));
            std::printf("library shown     %5lld ms (%d songs)\n", static_cast<long long>(ms),
                        list->count());
            std::printf("peak memory       %5ld MiB\n", peak_rss_kib() / 1024);
            std::fflush(stdout);
            if (argc >= 3) {
                const QString prefix = QString::fromLocal8Bit(argv[2]);
                window.grab().save(prefix + QStringLiteral("-dark.png"));
                window.theme_button()->click();
                QApplication::processEvents();
                window.grab().save(prefix + QStringLiteral("-light.png"));
            }
            app.quit();
        });
    QTimer::singleShot(30000, &app, [&] {
        std::printf("library not shown within 30 s\n");
        app.exit(1);
    });
    return app.exec();
}
