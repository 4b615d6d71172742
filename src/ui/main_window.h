#pragma once

#include "core/settings_store.h"
#include "core/song_record.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

class LibraryPanel;
class Player;
class PreviewPlayer;
class ProgressBar;
class ScanWorker;
class QAction;
class QLabel;
class QPushButton;
class QSlider;
class QSplitter;
class VUMeter;

// The program's only top-level window. It composes the panels, players and controllers
// and starts the background work after it opens; the pieces do their own jobs.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Start-up passes the settings it has just read, so the store and the keyring are
    // read once; without them the window reads its own copy.
    explicit MainWindow(const SettingsValues &settings, QWidget *parent = nullptr);
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Starts one background read of the library; the result reaches the library panel
    // through _library_loaded. Several reads may run at once.
    void _reload_library();

    // Starts one lowest-priority scan per active library folder that exists on disk.
    void start_background_scan();

    // Shows a message in the status bar; 0 keeps it until the next message replaces it.
    void _set_status(const QString &text, int timeout_ms);

    bool is_dark_theme() const { return _dark_theme; }
    LibraryPanel *library_panel() const { return _library_panel; }
    VUMeter *level_meter() const { return _vu_meter; }
    ProgressBar *progress_bar() const { return _progress_bar; }
    QPushButton *theme_button() const { return _theme_button; }
    QSplitter *splitter() const { return _splitter; }
    Player *player() const { return _player; }
    PreviewPlayer *preview_player() const { return _preview_player; }
    int running_scan_count() const;

signals:
    void _db_ready();
    void _library_loaded(const QList<SongRecord> &songs);
    void _status_signal(const QString &text, int timeout_ms);

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void _on_db_ready();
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
    void _start_db_init();
    void _post_init();
    void _on_scan_finished(int count);

    SettingsValues _settings;
    bool _dark_theme = true;
    int _demo_seconds = 10;
    int _demo_fade_seconds = 5;
    QString _db_path;
    Player *_player = nullptr;
    PreviewPlayer *_preview_player = nullptr;
    // Workers are not children of the window: it asks them to cancel when it closes but
    // does not wait, and a thread object must outlive its thread. Each deletes itself.
    QList<QPointer<ScanWorker>> _scan_workers;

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
    QWidget *_playlist_side = nullptr;
    LibraryPanel *_library_panel = nullptr;
};
