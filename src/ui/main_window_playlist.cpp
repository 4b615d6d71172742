// The window's part around the dance list: the availability of its entries, the info
// window of "ℹ" and the playlist browser behind "💾  Gem som..." and "📂  Hent...".

#include "core/settings_store.h"
#include "event/availability_check.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "ui/dialogs/share_dialog.h"
#include "ui/main_window.h"
#include "ui/playlist/playlist_browser_dialog.h"
#include "ui/playlist/playlist_info_window.h"
#include "ui/playlist/playlist_panel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

void MainWindow::_setup_playlist_surroundings()
{
    availability::install(*_playlist, _playlist_store->db_path());
    _playlist_panel->set_timings(_settings.between_seconds, _settings.workshop_minutes * 60);
    connect(_playlist_panel, &PlaylistPanel::info_requested, this,
            &MainWindow::_show_playlist_info);
    connect(_playlist_panel, &PlaylistPanel::save_as_requested, this,
            [this](const QString &suggested) { open_playlist_browser(true, suggested); });
    connect(_playlist_panel, &PlaylistPanel::load_requested, this,
            [this] { open_playlist_browser(false); });
    connect(_playlist_store, &PlaylistStore::status_message, this, &MainWindow::_set_status);
}

void MainWindow::set_online_credentials(CredentialsProvider provider)
{
    _online_credentials = std::move(provider);
}

PlaylistInfoWindow *MainWindow::playlist_info_window() const
{
    return _info_window.data();
}

void MainWindow::_show_playlist_info()
{
    if (_info_window && _info_window->isVisible()) {
        _close_playlist_info();
        return;
    }
    // A window closed by the user is gone already; forget it.
    _close_playlist_info();

    // The timings come from the settings as they are now.
    const SettingsValues settings = load_settings_without_password();
    _playlist_panel->set_timings(settings.between_seconds, settings.workshop_minutes * 60);

    auto *window = new PlaylistInfoWindow(_playlist_panel, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(qApp, &QCoreApplication::aboutToQuit, window, &QWidget::close);
    _info_window = window;

    const QSettings store(QString::fromLatin1(SETTINGS_ORGANISATION),
                          QString::fromLatin1(SETTINGS_APPLICATION));
    const QVariant stored = store.value(QString::fromLatin1(PlaylistInfoWindow::POSITION_KEY));
    const QPoint stored_point = stored.toPoint();
    window->adjustSize();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    window->move(PlaylistInfoWindow::initial_position(stored.isValid() ? &stored_point : nullptr,
                                                      frameGeometry(),
                                                      window->frameGeometry().size(), available));
    window->show();
}

void MainWindow::_close_playlist_info()
{
    if (_info_window)
        _info_window->close();
    _info_window.clear();
}

void MainWindow::open_playlist_browser(bool save_mode, const QString &suggested_name)
{
    const auto mode =
        save_mode ? PlaylistBrowserDialog::Mode::Save : PlaylistBrowserDialog::Mode::Load;
    const CredentialsProvider offline = [] { return OnlineCredentials{}; };
    PlaylistBrowserDialog dialog(
        mode, _playlist->get_songs(), suggested_name, _playlist_store->db_path(),
        _online_credentials ? _online_credentials : offline, this, _playlist->get_statuses());
    if (save_mode)
        connect(&dialog, &PlaylistBrowserDialog::playlist_selected, _playlist_store,
                &PlaylistStore::bind_saved_playlist);
    else
        connect(&dialog, &PlaylistBrowserDialog::playlist_selected, _playlist_panel,
                &PlaylistPanel::_load_playlist_by_id);
    connect(&dialog, &PlaylistBrowserDialog::sync_requested, _playlist_store,
            &PlaylistStore::_request_sync);
    connect(&dialog, &PlaylistBrowserDialog::share_requested, &dialog,
            [&dialog](const QString &api_id, const QString &name,
                      const OnlineCredentials &credentials) {
                ShareDialog share(api_id, name, credentials, &dialog);
                share.exec();
            });
    dialog.exec();
}
