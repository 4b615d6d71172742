#pragma once

#include "core/settings_store.h"
#include "core/song_record.h"
#include "core/status_messages.h"
#include "player/audio_device.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class AcoustIDWorker;
class EventController;
class FloorMessageDialog;
class FloorPage;
class FloorState;
class FloorWindow;
class LibraryPanel;
class LinkedPlaylists;
class LoudnessRun;
class OnlineSession;
class Player;
class TempoControl;
class PlaylistInfoWindow;
class PlaylistModel;
class ListTransfer;
class PlaylistPanel;
class PlaylistStore;
class PreviewPlayer;
class ProgressBar;
class StartupSequence;
class QAction;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QSplitter;
class SleepInhibitor;
class MediaRemote;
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
    // The session with the online service (offline until a login).
    OnlineSession *session = nullptr;
    // Runs the event on the main player and the dance list.
    EventController *controller = nullptr;
    // A linked list: the server's version when it is loaded, the list back after "💾  Gem"
    // when the user may edit it, on the session's server.
    LinkedPlaylists *linked_playlists = nullptr;
    // Keeps the screen on and the machine awake while the evening runs; none keeps nothing.
    SleepInhibitor *sleep_inhibitor = nullptr;
    // The media keys, the sound menu and phone remotes (MPRIS); none when not on a desktop bus.
    MediaRemote *media_remote = nullptr;
    // Measures the library's loudness in the background after a scan; none measures nothing.
    LoudnessRun *loudness = nullptr;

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
    MainWindow(const SettingsValues &settings, MainWindowParts parts, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Shows the window in front and gives it the focus: a second start of the program asked.
    void bring_to_front();
    // Files handed to the program (its command line, a second start, the desktop's remote):
    // library songs go to the end of the dance list, playlists are brought in. Until the
    // library has loaded they wait.
    void open_files(const QStringList &paths);
    // The progress bar's left click: seeks the main player to the fraction.
    Q_INVOKABLE void _on_seek(double fraction);
    // The keys that run the evening (key, what it does), as "Tastatur" lists them.
    static QList<QPair<QString, QString>> transport_key_rows();

signals:
    // The settings dialog was saved and applied; carries the new record to whoever keeps
    // settings (the controller, the session, the dance list's timings).
    void settings_applied(const SettingsValues &values);
    // The start-up sequence's results, handed on to the GUI thread's handlers.
    void _db_ready();
    void _library_loaded(const QList<SongRecord> &songs);
    // A status message from another thread (fingerprinting progress), queued.
    void _status_signal(const QString &text, int timeout_ms);

protected:
    void closeEvent(QCloseEvent *event) override;
    // The evening's keys, for the whole window, unless a text field has the focus.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // --- building the window (main_window.cpp)
    void _build_menus();
    void _build_central();
    QWidget *_build_top_bar();
    QWidget *_build_now_playing();
    QWidget *_build_progress_row();
    QWidget *_build_transport();
    void _build_status_bar();
    void _style_now_playing(bool dark);
    void _apply_current_theme();
    // The theme button: the other theme, for this run only; the theme at start comes from
    // the settings.
    void _toggle_theme();
    void _restore_window_state();
    void _save_window_state();
    // The menus' shortcuts, read from the menus themselves, for "Tastatur".
    QList<QPair<QString, QString>> menu_shortcut_rows() const;
    // "Tastatur" and "Om Quavera Player" (modal).
    void _show_keyboard_help();
    void _show_about();

    // --- database and library (main_window.cpp)
    void _on_db_ready();
    // Says plainly that the library could not be opened, and offers to try again.
    void _on_db_failed(const QString &reason);
    void _post_init();
    void _apply_library(const QList<SongRecord> &songs);
    // Runs the tag editor for the song; after a save the library is read again 200 ms later,
    // and a file that could not be written is named in the status bar.
    void _open_tag_editor(const SongRecord &song);
    // Runs the dance info dialog for the song (the library's and the dance list's menus).
    void open_dance_info(const SongRecord &song);
    // "Tempo og klip" for a library song (entry_idx -1) or a dance-list entry.
    void open_tempo_dialog(const SongRecord &song, int entry_idx);
    // Asks before something that would cut the music in the hall; the default answer is No.
    bool _confirm_while_playing(const QString &title, const QString &text,
                                const QString &object_name);

    // --- event playback (main_window_event.cpp)
    // Takes the controller and connects it to the controls, displays and lists.
    void _connect_event_controller(EventController *controller);
    // A key of the evening (Space, N, Ctrl+→, Esc, D, +, −); false for any other key.
    bool _on_transport_key(const QKeyEvent *event);
    // Esc closes the topmost of the program's own small windows (the info window, the floor
    // message) before it touches the music; false when none is open.
    bool _close_small_window();

    // --- dance list surroundings: availability and the info window (main_window_playlist.cpp)
    void _setup_playlist_surroundings();
    // "ℹ": opens the info window, or closes it when it is showing.
    void _show_playlist_info();
    void _close_playlist_info();
    // Songs of the library were read again or changed (a BPM measured): the dance list's
    // entries of the same songs and the now-playing display show the new values.
    void _songs_changed_in_library(const QList<SongRecord> &songs);
    // Entries that came without an availability (a drop, a list loaded by id) get theirs
    // from a background check, so their dots appear without a restart.
    void _check_unknown_availability();

    // --- online session (main_window_online.cpp)
    void _connect_online_session();
    void _show_online_state();
    void _on_songs_rekeyed(const QHash<QString, QString> &song_id_map);

    // --- settings dialog, new dance, mail (main_window_settings.cpp)
    void _connect_settings_commands();
    // "Indstillinger..." (Ctrl+,): runs the settings dialog and applies what it saved.
    void _open_settings();
    // The library's "✉  Send som mail": a mail client with the song's file attached.
    void _send_mail(const SongRecord &song);

    // --- one program per database, the machine awake during an evening
    // (main_window_guard.cpp)
    void _connect_guards(SleepInhibitor *inhibitor);
    void _connect_media_remote(MediaRemote *remote);
    void _open_now(const QStringList &paths);

    // --- the floor display, its message and the phones' page (main_window_floor.cpp)
    // The menu is made with the others; the rest once the controller is there.
    void _setup_floor(QMenu *before);
    void _connect_floor();
    // Opens the floor display on its screen (as it was last time), or closes it.
    void _show_floor_window(bool show);
    void _save_floor_state();
    void _fill_floor_screen_menu();

    // --- the library's loudness run after a scan (main_window_loudness.cpp)
    void _connect_loudness(LoudnessRun *run);

    // --- acoustic identification (main_window_acoustid.cpp)
    void _connect_acoustid();
    void _start_acoustid();
    void _stop_acoustid();

    // The current settings, held here once and handed on by settings_applied.
    SettingsValues _settings;
    // The theme on screen; the theme button changes it for this run only.
    bool _dark_theme = true;

    // The parts the window was given.
    Player *_player = nullptr;
    PreviewPlayer *_preview_player = nullptr;
    StartupSequence *_startup = nullptr;
    PlaylistModel *_playlist = nullptr;
    PlaylistStore *_playlist_store = nullptr;
    OnlineSession *_session = nullptr;
    EventController *_controller = nullptr;
    SleepInhibitor *_sleep_inhibitor = nullptr;
    // Files handed over before the library was there.
    QStringList _pending_open;
    bool _library_shown = false;
    LoudnessRun *_loudness = nullptr;

    // Menus
    QAction *_online_action = nullptr;
    QAction *_sync_action = nullptr;
    QAction *_add_folder_action = nullptr;
    QAction *_settings_action = nullptr;
    QAction *_quit_action = nullptr;
    QAction *_new_dance_action = nullptr;
    QAction *_keyboard_action = nullptr;
    QAction *_about_action = nullptr;
    QAction *_floor_action = nullptr;
    QAction *_floor_full_action = nullptr;
    QAction *_floor_message_action = nullptr;
    QMenu *_floor_screen_menu = nullptr;

    // Top bar, now playing and transport
    QLabel *_conn_label = nullptr;
    QPushButton *_theme_button = nullptr;
    QLabel *_track_title = nullptr;
    QLabel *_track_meta = nullptr;
    QLabel *_track_dances = nullptr;
    VUMeter *_vu_meter = nullptr;
    QLabel *_time_elapsed = nullptr;
    ProgressBar *_progress_bar = nullptr;
    QLabel *_time_total = nullptr;
    QLabel *_time_left = nullptr;
    QLabel *_pause_label = nullptr;
    QLabel *_next_up = nullptr;
    QPushButton *_play_button = nullptr;
    QPushButton *_stop_button = nullptr;
    QPushButton *_next_button = nullptr;
    QPushButton *_demo_button = nullptr;
    TempoControl *_tempo_control = nullptr;
    QSlider *_vol_slider = nullptr;
    QLabel *_vol_val = nullptr;

    // The two panels and the status bar
    QSplitter *_splitter = nullptr;
    PlaylistPanel *_playlist_panel = nullptr;
    ListTransfer *_list_transfer = nullptr;
    LibraryPanel *_library_panel = nullptr;
    StatusMessages *_status_messages = nullptr;
    bool _db_failure_shown = false;

    QPointer<PlaylistInfoWindow> _info_window;
    FloorState *_floor_state = nullptr;
    FloorPage *_floor_page = nullptr;
    QPointer<FloorWindow> _floor_window;
    QPointer<FloorMessageDialog> _floor_message;
    QPointer<QWidget> _last_small_window;
    // The floor display is being opened again as it was at the last quit.
    bool _floor_restoring = false;
    bool _availability_check_running = false;
    bool _availability_check_again = false;
    std::function<AudioDeviceList()> _list_audio_devices;
    // Shared only so this header needs no complete type; the window is its one owner. Last,
    // so it is destroyed first and its thread's progress never meets a half-gone window.
    std::shared_ptr<AcoustIDWorker> _acoustid_worker;

public:
    // --- Reached from outside only by tests and benchmarks: the window's parts and controls,
    // and the commands they drive directly.
    const SettingsValues &settings() const { return _settings; }
    bool is_dark_theme() const { return _dark_theme; }
    Player *player() const { return _player; }
    PreviewPlayer *preview_player() const { return _preview_player; }
    StartupSequence *startup() const { return _startup; }
    PlaylistStore *playlist_store() const { return _playlist_store; }
    OnlineSession *online_session() const { return _session; }
    EventController *event_controller() const { return _controller; }
    SleepInhibitor *sleep_inhibitor() const { return _sleep_inhibitor; }
    LoudnessRun *loudness_run() const { return _loudness; }
    // The fingerprinting worker; none until fingerprinting first starts.
    AcoustIDWorker *acoustid_worker() const { return _acoustid_worker.get(); }
    LibraryPanel *library_panel() const { return _library_panel; }
    PlaylistPanel *playlist_panel() const { return _playlist_panel; }
    ListTransfer *list_transfer() const { return _list_transfer; }
    PlaylistInfoWindow *playlist_info_window() const;
    QSplitter *splitter() const { return _splitter; }
    StatusMessages *status_messages() const { return _status_messages; }

    QAction *online_action() const { return _online_action; }
    QAction *sync_action() const { return _sync_action; }
    QAction *settings_action() const { return _settings_action; }
    QAction *new_dance_action() const { return _new_dance_action; }
    QAction *keyboard_action() const { return _keyboard_action; }
    QAction *about_action() const { return _about_action; }
    QAction *floor_action() const { return _floor_action; }
    QAction *floor_full_screen_action() const { return _floor_full_action; }
    QAction *floor_message_action() const { return _floor_message_action; }
    FloorState *floor_state() const { return _floor_state; }
    FloorPage *floor_page() const { return _floor_page; }
    // The floor display; none until it is first shown.
    FloorWindow *floor_window() const;
    FloorMessageDialog *floor_message_dialog() const;
    QLabel *connection_label() const { return _conn_label; }
    QPushButton *theme_button() const { return _theme_button; }
    QLabel *track_title() const { return _track_title; }
    QLabel *track_meta() const { return _track_meta; }
    QLabel *track_dances() const { return _track_dances; }
    // The now-playing display's view from across the room: time left, "PAUSE", what is next.
    QLabel *time_left_label() const { return _time_left; }
    QLabel *pause_label() const { return _pause_label; }
    QLabel *next_up_label() const { return _next_up; }
    VUMeter *level_meter() const { return _vu_meter; }
    QLabel *time_elapsed() const { return _time_elapsed; }
    ProgressBar *progress_bar() const { return _progress_bar; }
    QLabel *time_total() const { return _time_total; }
    QPushButton *play_button() const { return _play_button; }
    QPushButton *stop_button() const { return _stop_button; }
    QPushButton *demo_button() const { return _demo_button; }
    TempoControl *tempo_control() const { return _tempo_control; }
    QPushButton *next_button() const { return _next_button; }
    QSlider *volume_slider() const { return _vol_slider; }
    QLabel *volume_label() const { return _vol_val; }

    // Starts one background read of the library; the result reaches the library panel
    // through _library_loaded. Several reads may run at once.
    void _reload_library();
    // Starts one lowest-priority scan per active library folder that exists on disk.
    void start_background_scan();
    int running_scan_count() const;
    // Shows a message in the status bar by the rule of its kind (StatusMessages): routine
    // messages never wipe what the evening needs read. 0 keeps it until it is replaced.
    void _set_status(const QString &text, int timeout_ms, StatusKind kind = StatusKind::Routine);
    // What the window does with a saved settings record: the theme, the demo button's length,
    // the audio devices, "Indstillinger gemt"; then settings_applied, which gives the
    // controller the new demo lengths (and the progress bar its markers).
    void apply_settings(const SettingsValues &values);
    // "Opret dans..." (Ctrl+D): asks for a dance and stores it.
    void _create_dance_dialog();
    // Where the settings dialog gets its output devices; the players' enumeration unless a
    // test gives its own.
    void set_audio_device_lister(std::function<AudioDeviceList()> lister);
};
