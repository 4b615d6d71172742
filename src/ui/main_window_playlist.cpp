// The window's part around the dance list: the availability of its entries and the info
// window of "ℹ".

#include "core/background.h"
#include "core/settings_store.h"
#include "event/availability_check.h"
#include "event/event_controller.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "local/availability_ops.h"
#include "ui/library_panel.h"
#include "ui/main_window.h"
#include "ui/playlist/playlist_info_window.h"
#include "ui/playlist/playlist_panel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QSet>

#include <utility>

Q_LOGGING_CATEGORY(lcMainWindowPlaylist, "ui.main_window_playlist")

void MainWindow::_setup_playlist_surroundings()
{
    availability::install(*_playlist, _playlist_store->db_path());
    // Queued: the rows are complete (and a load's restore applied) when the check looks.
    connect(_playlist, &QAbstractItemModel::rowsInserted, this,
            &MainWindow::_check_unknown_availability, Qt::QueuedConnection);
    connect(_playlist, &QAbstractItemModel::modelReset, this,
            &MainWindow::_check_unknown_availability, Qt::QueuedConnection);
    connect(_library_panel, &LibraryPanel::song_changed, this,
            [this](const SongRecord &song) { _songs_changed_in_library({song}); });
    // A new info window takes the timings the panel holds; saved settings bring new ones.
    _playlist_panel->set_timings(_settings.between_seconds, _settings.workshop_minutes * 60);
    connect(this, &MainWindow::settings_applied, _playlist_panel, [this](const SettingsValues &v) {
        _playlist_panel->set_timings(v.between_seconds, v.workshop_minutes * 60);
    });
    connect(_playlist_panel, &PlaylistPanel::info_requested, this,
            &MainWindow::_show_playlist_info);
    // START EVENT offers "Tjek aftenen" when it finds something; levelling makes an unmeasured
    // song one of its findings.
    _playlist_panel->set_offer_check_at_start(true);
    _playlist_panel->set_levelling_on(_settings.loudness_level);
    connect(this, &MainWindow::settings_applied, _playlist_panel, [this](const SettingsValues &v) {
        _playlist_panel->set_levelling_on(v.loudness_level);
    });
    connect(_playlist_store, &PlaylistStore::status_message, this, &MainWindow::_set_status);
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

    auto *window = new PlaylistInfoWindow(_playlist_panel, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(qApp, &QCoreApplication::aboutToQuit, window, &QWidget::close);
    _info_window = window;

    const std::optional<QPoint> stored = read_state(state_keys::INFO_WINDOW_POSITION);
    window->adjustSize();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    window->move(PlaylistInfoWindow::initial_position(stored ? &*stored : nullptr, frameGeometry(),
                                                      window->frameGeometry().size(), available));
    window->show();
}

void MainWindow::_close_playlist_info()
{
    if (_info_window)
        _info_window->close();
    _info_window.clear();
}

void MainWindow::_songs_changed_in_library(const QList<SongRecord> &songs)
{
    const QList<SongRecord> entries = _playlist->get_songs();
    if (entries.isEmpty() && !_controller->current_song())
        return;
    // Only the songs the dance list or the player holds are looked up, so a large library
    // costs one pass.
    QSet<QString> wanted;
    for (const SongRecord &entry : entries)
        wanted.insert(entry.id);
    if (_controller->current_song())
        wanted.insert(_controller->current_song()->id);
    QHash<QString, const SongRecord *> found;
    for (const SongRecord &song : songs) {
        if (!song.id.isEmpty() && wanted.contains(song.id))
            found.insert(song.id, &song);
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const SongRecord *library = found.value(entries.at(i).id);
        SongRecord entry = entries.at(i);
        if (library && entry.take_library_fields(*library))
            _playlist->update_song(static_cast<int>(i), entry);
    }
    for (const SongRecord *library : std::as_const(found))
        _controller->library_song_changed(*library);
}

void MainWindow::_check_unknown_availability()
{
    if (_availability_check_running) {
        _availability_check_again = true;
        return;
    }
    QList<int> positions;
    QList<SongRecord> unknown;
    const QList<SongRecord> entries = _playlist->get_songs();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).availability.isEmpty()) {
            positions << static_cast<int>(i);
            unknown << entries.at(i);
        }
    }
    if (unknown.isEmpty())
        return;
    _availability_check_running = true;
    background::run(
        this, lcMainWindowPlaylist(), "Tilgængelighed",
        [unknown, db_path = _playlist_store->db_path()] {
            return check_availability(unknown, db_path);
        },
        [this, positions, unknown](const QList<SongRecord> &checked) {
            _availability_check_running = false;
            // An entry that moved or was replaced meanwhile is left to the next check.
            for (qsizetype i = 0; i < checked.size() && i < positions.size(); ++i) {
                const std::optional<SongRecord> now = _playlist->get_song(positions.at(i));
                if (now && *now == unknown.at(i))
                    _playlist->update_song(positions.at(i), checked.at(i));
            }
            if (std::exchange(_availability_check_again, false))
                _check_unknown_availability();
        },
        [this] {
            _availability_check_running = false;
            _availability_check_again = false;
        });
}
