#pragma once

#include "core/settings_store.h"
#include "core/song_record.h"

#include <QList>
#include <QMainWindow>

#include <memory>

class AcoustIDWorker;
class LibraryPanel;
class Player;
class PlaylistModel;
class PlaylistPanel;
class PlaylistStore;
class PreviewPlayer;
class ProgressBar;
class StartupSequence;
class QAction;
class QLabel;
class QPushButton;
class QSlider;
class QSplitter;
class VUMeter;

// What the window is composed of, made by whoever starts the program (or a test, with a
// simulated audio backend). The window takes ownership of each.
struct MainWindowParts {
    Player *player = nullptr;
    PreviewPlayer *preview_player = nullptr;
    StartupSequence *startup = nullptr;
    // The dance list and its persistence, on the same database.
    PlaylistModel *playlist = nullptr;
    PlaylistStore *playlist_store = nullptr;

    // The program's own: players on libVLC (simulated when it cannot start), the start-up
    // sequence and the dance list on the user's database. simulated_audio puts both
    // players on the simulated backend (tests, benchmarks).
    static MainWindowParts create(const SettingsValues &settings, const QString &db_path,
                                  bool simulated_audio = false);
};

// The program's only top-level window. It places the panels, players and controllers it is
// given and connects their signals; the pieces do their own jobs.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int SONG_DROPPED_MESSAGE_MS = 2000;

    MainWindow(const SettingsValues &settings, MainWindowParts parts, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Starts one background read of the library; the result reaches the library panel
    // through _library_loaded. Several reads may run at once.
    void _reload_library();

    // Starts one lowest-priority scan per active library folder that exists on disk.
    void start_background_scan();

    // Runs the tag editor for the song; after a save the library is read again 200 ms later,
    // and a file that could not be written is named in the status bar.
    void _open_tag_editor(const SongRecord &song);
    // Runs the dance info dialog for the song (the library's and the dance list's menus).
    void open_dance_info(const SongRecord &song);

    // Shows a message in the status bar; 0 keeps it until the next message replaces it.
    void _set_status(const QString &text, int timeout_ms);

    bool is_dark_theme() const { return _dark_theme; }
    LibraryPanel *library_panel() const { return _library_panel; }
    PlaylistPanel *playlist_panel() const { return _playlist_panel; }
    PlaylistStore *playlist_store() const { return _playlist_store; }
    VUMeter *level_meter() const { return _vu_meter; }
    ProgressBar *progress_bar() const { return _progress_bar; }
    QPushButton *theme_button() const { return _theme_button; }
    QSplitter *splitter() const { return _splitter; }
    Player *player() const { return _player; }
    PreviewPlayer *preview_player() const { return _preview_player; }
    StartupSequence *startup() const { return _startup; }
    int running_scan_count() const;

signals:
    void _db_ready();
    void _library_loaded(const QList<SongRecord> &songs);
    void _status_signal(const QString &text, int timeout_ms);

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void _on_db_ready();
    // Says plainly that the library could not be opened, and offers to try again.
    void _on_db_failed(const QString &reason);
    void _apply_library(const QList<SongRecord> &songs);
    void _toggle_theme();

private:
    void _build_menus();
    void _build_central();
    QWidget *_build_top_bar();
    QWidget *_build_now_playing();
    QWidget *_build_progress_row();
    QWidget *_build_transport();
    void _build_status_bar();
    void _apply_current_theme();
    void _restore_window_state();
    void _save_window_state();
    void _post_init();

    SettingsValues _settings;
    bool _dark_theme = true;
    int _demo_seconds = 10;
    int _demo_fade_seconds = 5;
    Player *_player = nullptr;
    PreviewPlayer *_preview_player = nullptr;
    StartupSequence *_startup = nullptr;
    PlaylistModel *_playlist = nullptr;
    PlaylistStore *_playlist_store = nullptr;

    QAction *_online_action = nullptr;
    QAction *_sync_action = nullptr;
    QAction *_settings_action = nullptr;
    QAction *_quit_action = nullptr;
    QAction *_new_dance_action = nullptr;

    QLabel *_conn_label = nullptr;
    QPushButton *_theme_button = nullptr;
    QLabel *_track_title = nullptr;
    QLabel *_track_meta = nullptr;
    QLabel *_track_dances = nullptr;
    VUMeter *_vu_meter = nullptr;
    QLabel *_time_elapsed = nullptr;
    ProgressBar *_progress_bar = nullptr;
    QLabel *_time_total = nullptr;
    QPushButton *_play_button = nullptr;
    QPushButton *_stop_button = nullptr;
    QPushButton *_demo_button = nullptr;
    QSlider *_vol_slider = nullptr;
    QLabel *_vol_val = nullptr;
    QSplitter *_splitter = nullptr;
    PlaylistPanel *_playlist_panel = nullptr;
    LibraryPanel *_library_panel = nullptr;

    // acoustic identification (main_window_acoustid.cpp)
public:
    // The fingerprinting worker; none until fingerprinting first starts.
    AcoustIDWorker *acoustid_worker() const { return _acoustid_worker.get(); }

private:
    void _connect_acoustid();
    void _start_acoustid();
    void _stop_acoustid();
    // Shared only so this header needs no complete type; the window is its one owner. Last,
    // so it is destroyed first and its thread's progress never meets a half-gone window.
    std::shared_ptr<AcoustIDWorker> _acoustid_worker;
};
