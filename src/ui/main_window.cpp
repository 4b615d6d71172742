#include "ui/main_window.h"

#include "app/version.h"
#include "core/app_logger.h"
#include "event/event_controller.h"
#include "event/floor_page.h"
#include "event/linked_playlists.h"
#include "event/loudness_run.h"
#include "event/media_remote.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "event/sleep_inhibitor.h"
#include "event/startup_sequence.h"
#include "online/online_session.h"
#include "player/player.h"
#include "player/preview_player.h"
#include "player/simulated_backend.h"
#include "translations/translations.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/dance_info_dialog.h"
#include "ui/dialogs/keyboard_help_dialog.h"
#include "ui/dialogs/tag_editor_dialog.h"
#include "ui/floor/floor_window.h"
#include "ui/library_panel.h"
#include "ui/palette.h"
#include "ui/playlist/list_transfer.h"
#include "ui/playlist/playlist_panel.h"
#include "ui/progress_bar.h"
#include "ui/tempo_control.h"
#include "ui/themes.h"
#include "ui/transport_button.h"
#include "ui/vu_meter.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcMainWindow, "ui.main_window")

using translations::_;

namespace {

QLabel *meta_label(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("track_meta"));
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

MainWindowParts MainWindowParts::create(const SettingsValues &settings, const QString &db_path,
                                        bool simulated_audio)
{
    MainWindowParts parts;
    if (simulated_audio) {
        parts.player = new Player(std::make_unique<SimulatedBackend>());
        parts.preview_player = new PreviewPlayer(std::make_unique<SimulatedBackend>());
    } else {
        parts.player = new Player;
        parts.preview_player = new PreviewPlayer;
    }
    parts.startup = new StartupSequence(settings, db_path);
    parts.playlist = new PlaylistModel;
    parts.playlist_store = new PlaylistStore(parts.playlist, db_path);
    parts.session = new OnlineSession(settings, db_path);
    parts.controller = new EventController(parts.player, parts.playlist, parts.playlist_store);
    parts.linked_playlists = new LinkedPlaylists(
        parts.playlist_store, [session = QPointer<OnlineSession>(parts.session)] {
            return session ? session->credentials() : OnlineCredentials{};
        });
    // On the desktop's buses; tests and benchmarks hand in their own, or none.
    if (!simulated_audio) {
        parts.sleep_inhibitor = new SleepInhibitor;
        parts.media_remote = new MediaRemote(parts.controller);
        parts.media_remote->publish(QDBusConnection::sessionBus());
    }
    parts.loudness = new LoudnessRun(db_path);
    return parts;
}

MainWindow::MainWindow(const SettingsValues &settings, MainWindowParts parts, QWidget *parent)
    : QMainWindow(parent), _settings(settings), _player(parts.player),
      _preview_player(parts.preview_player), _startup(parts.startup), _playlist(parts.playlist),
      _playlist_store(parts.playlist_store), _session(parts.session)
{
    Q_ASSERT(_player && _preview_player && _startup && _playlist && _playlist_store && _session &&
             parts.linked_playlists);
    _session->setParent(this);
    _player->setParent(this);
    _preview_player->setParent(this);
    _startup->setParent(this);
    // Children go in the order they were added: the store before the model, so its last
    // save can still read the list.
    _playlist_store->setParent(this);
    _playlist->setParent(this);
    parts.linked_playlists->setParent(this);

    setWindowTitle(_("app.title"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/org.quavera.Player.svg")));
    setMinimumSize(1000, 680);
    // A laptop screen lower or narrower than the usual size gets a window that fits on it.
    QSize size(1600, 820);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size()).expandedTo(minimumSize());
    resize(size);

    _dark_theme = _settings.dark_theme;

    // Results of the background start-up arrive here, always on the GUI thread.
    connect(_startup, &StartupSequence::db_ready, this, &MainWindow::_db_ready);
    connect(_startup, &StartupSequence::db_failed, this, &MainWindow::_on_db_failed);
    connect(_startup, &StartupSequence::library_loaded, this, &MainWindow::_library_loaded);
    connect(_startup, &StartupSequence::status_message, this,
            [this](const QString &text, int timeout_ms) { _set_status(text, timeout_ms); });
    // The window's copy learns the stored password only from the store's answer, so a
    // save of its settings can never mistake "not read yet" for "no password".
    connect(_startup, &StartupSequence::password_loaded, this,
            [this](const QString &password) { _settings.password = password; });
    connect(this, &MainWindow::_db_ready, this, &MainWindow::_on_db_ready);
    connect(this, &MainWindow::_library_loaded, this, &MainWindow::_apply_library);
    connect(
        this, &MainWindow::_status_signal, this,
        [this](const QString &text, int timeout_ms) { _set_status(text, timeout_ms); },
        Qt::QueuedConnection);

    _build_menus();
    _build_central();
    // The dance list in and out, and its undo, as a menu of its own before "Hjælp".
    _list_transfer = new ListTransfer(_playlist_panel);
    menuBar()->insertMenu(menuBar()->actions().constLast(), _list_transfer->build_menu(this));
    connect(_list_transfer, &ListTransfer::folders_added, this, &MainWindow::start_background_scan);
    _build_status_bar();
    _connect_event_controller(parts.controller);
    _connect_guards(parts.sleep_inhibitor);
    _connect_media_remote(parts.media_remote);
    _setup_playlist_surroundings();
    _connect_online_session();
    _connect_settings_commands();
    _connect_floor();
    _connect_loudness(parts.loudness);
    if (!_settings.audio_device_main.isEmpty())
        _player->set_audio_device(_settings.audio_device_main);
    if (!_settings.audio_device_preview.isEmpty())
        _preview_player->set_audio_device(_settings.audio_device_preview);

    _apply_current_theme();
    _restore_window_state();

    _connect_acoustid();
    // The evening's keys work wherever the focus is in this window.
    qApp->installEventFilter(this);
    _startup->start();
}

MainWindow::~MainWindow()
{
    qApp->removeEventFilter(this);
}

void MainWindow::_build_menus()
{
    QMenu *file_menu = menuBar()->addMenu(_("menu.file"));
    // The online, settings and dance commands are created with their texts and shortcuts
    // now and switched on when their dialogs and session control are part of the window.
    _online_action = file_menu->addAction(_("menu.go_online"));
    _online_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    _sync_action = file_menu->addAction(_("menu.sync_now"));
    _sync_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    file_menu->addSeparator();
    // The first thing a new library needs; the folder manager asks for the folder at once.
    _add_folder_action = file_menu->addAction(_("menu.add_folder"));
    connect(_add_folder_action, &QAction::triggered, this,
            [this] { _library_panel->open_folder_manager(true); });
    file_menu->addSeparator();
    _settings_action = file_menu->addAction(_("menu.settings"));
    _settings_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    _settings_action->setEnabled(false);
    file_menu->addSeparator();
    _quit_action = file_menu->addAction(_("menu.quit"));
    _quit_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(_quit_action, &QAction::triggered, this, &QWidget::close);

    QMenu *dance_menu = menuBar()->addMenu(_("menu.dances"));
    dance_menu->setToolTipsVisible(true);
    _new_dance_action = dance_menu->addAction(_("menu.new_dance"));
    _new_dance_action->setToolTip(_("menu.new_dance_tip"));
    _new_dance_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
    _new_dance_action->setEnabled(false);

    QMenu *help_menu = menuBar()->addMenu(_("menu.help"));
    _setup_floor(help_menu);
    _keyboard_action = help_menu->addAction(_("menu.keyboard"));
    connect(_keyboard_action, &QAction::triggered, this, &MainWindow::_show_keyboard_help);
    _about_action = help_menu->addAction(_("menu.about"));
    connect(_about_action, &QAction::triggered, this, &MainWindow::_show_about);
}

QList<QPair<QString, QString>> MainWindow::menu_shortcut_rows() const
{
    QList<QPair<QString, QString>> rows;
    for (const QAction *menu : menuBar()->actions()) {
        if (!menu->menu())
            continue;
        for (const QAction *action : menu->menu()->actions()) {
            if (action->shortcut().isEmpty())
                continue;
            rows.append({action->shortcut().toString(QKeySequence::NativeText),
                         action->text().remove(QLatin1Char('&')).trimmed()});
        }
    }
    return rows;
}

void MainWindow::_show_keyboard_help()
{
    KeyboardHelpDialog dialog(transport_key_rows(), menu_shortcut_rows(), this);
    dialog.exec();
}

void MainWindow::_show_about()
{
    AboutDialog dialog(_startup->db_path(), log_file_path(), this);
    dialog.exec();
}

void MainWindow::_build_central()
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("root"));
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(10, 6, 10, 10);
    layout->setSpacing(4);

    layout->addWidget(_build_top_bar());
    layout->addWidget(_build_now_playing());
    layout->addWidget(_build_progress_row());
    layout->addWidget(_build_transport());

    _splitter = new QSplitter(Qt::Horizontal);
    _playlist_panel = new PlaylistPanel(_playlist, _playlist_store);
    _library_panel = new LibraryPanel;
    _library_panel->set_preview_player(_preview_player);
    _library_panel->set_db_path(_startup->db_path());
    connect(_library_panel, &LibraryPanel::library_reload_requested, this,
            &MainWindow::_reload_library);
    connect(_library_panel, &LibraryPanel::background_scan_requested, this,
            &MainWindow::start_background_scan);
    _splitter->addWidget(_playlist_panel);
    _splitter->addWidget(_library_panel);
    // The dance list's toolbar and its save state fit side by side on a laptop's screen.
    _splitter->setSizes({760, 840});
    layout->addWidget(_splitter, 1);
    connect(_library_panel, &LibraryPanel::edit_tags_requested, this,
            &MainWindow::_open_tag_editor);
    connect(_library_panel, &LibraryPanel::dance_info_requested, this,
            &MainWindow::open_dance_info);
    connect(_library_panel, &LibraryPanel::tempo_requested, this,
            [this](const SongRecord &song) { open_tempo_dialog(song, -1); });
    connect(_playlist_panel, &PlaylistPanel::tempo_requested, this, &MainWindow::open_tempo_dialog);
    connect(_playlist_panel, &PlaylistPanel::dance_info_requested, this,
            &MainWindow::open_dance_info);

    setCentralWidget(root);
}

QWidget *MainWindow::_build_top_bar()
{
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("topbar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 6, 12, 6);

    auto *logo = new QLabel(
        QStringLiteral("QUA<span style='color:#9aa0b0;font-weight:400'>VERA</span> PLAYER"));
    logo->setObjectName(QStringLiteral("logo"));
    logo->setTextFormat(Qt::RichText);
    row->addWidget(logo);
    row->addStretch();

    _conn_label = new QLabel(_("app.offline"));
    _conn_label->setObjectName(QStringLiteral("conn_label"));
    row->addWidget(_conn_label);

    _theme_button = new QPushButton(_("app.theme_light"));
    _theme_button->setFixedHeight(26);
    connect(_theme_button, &QPushButton::clicked, this, &MainWindow::_toggle_theme);
    row->addWidget(_theme_button);
    return bar;
}

QWidget *MainWindow::_build_now_playing()
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("now_playing_frame"));
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 10, 12, 10);

    auto *display = new QFrame;
    display->setObjectName(QStringLiteral("track_display"));
    auto *inside = new QHBoxLayout(display);
    inside->setContentsMargins(10, 8, 10, 8);
    inside->setSpacing(16);
    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    _track_title = new QLabel(_("app.no_song"));
    _track_title->setObjectName(QStringLiteral("track_title"));
    _track_title->setTextFormat(Qt::PlainText);
    _track_meta = meta_label(_("app.no_song"));
    _track_dances = meta_label(QString());
    _track_dances->setWordWrap(true);
    // What the DJ looks for from across the room: what comes next, and on the right how
    // long the song has left, with "PAUSE" under it while it is paused.
    _next_up = new QLabel;
    _next_up->setObjectName(QStringLiteral("next_up"));
    _next_up->setTextFormat(Qt::PlainText);
    column->addWidget(_track_title);
    column->addWidget(_track_meta);
    column->addWidget(_track_dances);
    column->addWidget(_next_up);
    column->addStretch();
    inside->addLayout(column, 1);

    auto *clock = new QVBoxLayout;
    clock->setSpacing(0);
    _time_left = new QLabel;
    _time_left->setObjectName(QStringLiteral("time_left"));
    _time_left->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _pause_label = new QLabel(_("event.paused"));
    _pause_label->setObjectName(QStringLiteral("pause_label"));
    _pause_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Its room is kept while it is hidden, so the time never jumps when a pause begins.
    QSizePolicy keep = _pause_label->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    _pause_label->setSizePolicy(keep);
    _pause_label->hide();
    clock->addWidget(_time_left);
    clock->addWidget(_pause_label);
    clock->addStretch();
    inside->addLayout(clock);
    row->addWidget(display, 1);

    _vu_meter = new VUMeter;
    row->addWidget(_vu_meter);
    return frame;
}

QWidget *MainWindow::_build_progress_row()
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("progress_frame"));
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);

    _time_elapsed = meta_label(QStringLiteral("0:00"));
    _time_elapsed->setFixedWidth(36);
    _progress_bar = new ProgressBar;
    _progress_bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _time_total = meta_label(QStringLiteral("0:00"));
    _time_total->setFixedWidth(36);
    _time_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(_time_elapsed);
    row->addWidget(_progress_bar, 1);
    row->addWidget(_time_total);
    return frame;
}

QWidget *MainWindow::_build_transport()
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("transport_frame"));
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(8);

    _play_button = new TransportButton(_("player.btn_play"));
    _play_button->setObjectName(QStringLiteral("btn_play"));
    _play_button->setFixedSize(72, 72);
    _stop_button = new QPushButton(_("player.btn_stop"));
    _stop_button->setObjectName(QStringLiteral("btn_stop"));
    _stop_button->setFixedSize(72, 72);
    _next_button = new TransportButton(_("player.next_btn"));
    _next_button->setObjectName(QStringLiteral("btn_next"));
    // Two lines like the demo button's, in its smaller type.
    _next_button->setStyleSheet(
        QStringLiteral("QPushButton { padding: 4px 2px; font-size: 12px; }"));
    _next_button->setToolTip(_("player.next_tip"));
    _next_button->setFixedSize(72, 72);
    row->addWidget(_play_button);
    row->addWidget(_stop_button);
    row->addWidget(_next_button);

    row->addSpacing(24);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFixedWidth(1);
    row->addWidget(line);
    row->addSpacing(24);

    _demo_button = new QPushButton(
        _("player.demo_btn", {{QStringLiteral("seconds"), _settings.demo_seconds}}));
    _demo_button->setObjectName(QStringLiteral("btn_demo"));
    _demo_button->setCheckable(true);
    _demo_button->setFixedSize(64, 64);
    row->addWidget(_demo_button);
    row->addSpacing(24);
    _tempo_control = new TempoControl;
    row->addWidget(_tempo_control);
    row->addStretch();

    auto *vol_label = new QLabel(_("player.vol"));
    vol_label->setObjectName(QStringLiteral("vol_label"));
    _vol_slider = new QSlider(Qt::Horizontal);
    _vol_slider->setObjectName(QStringLiteral("vol_slider"));
    _vol_slider->setRange(0, 100);
    _vol_slider->setValue(_settings.volume);
    _vol_slider->setFixedSize(160, 36);
    _vol_val = new QLabel(QString::number(_settings.volume));
    _vol_val->setObjectName(QStringLiteral("vol_val"));
    row->addWidget(vol_label);
    row->addWidget(_vol_slider);
    row->addWidget(_vol_val);
    return frame;
}

void MainWindow::_build_status_bar()
{
    _status_messages = new StatusMessages(this);
    connect(_status_messages, &StatusMessages::text_changed, this, [this](const QString &text) {
        // The rule keeps the time; the bar only shows.
        if (text.isEmpty())
            statusBar()->clearMessage();
        else
            statusBar()->showMessage(text);
    });
    auto *version = new QLabel(QStringLiteral("v") + QString::fromLatin1(APP_VERSION));
    version->setObjectName(QStringLiteral("result_count"));
    version->setContentsMargins(0, 0, 8, 0);
    statusBar()->addPermanentWidget(version);
    _set_status(_("app.ready"), 0);
}

void MainWindow::_on_db_failed(const QString &reason)
{
    // The status stays until the next try: an empty library must not pass for the real one.
    _set_status(_("db.failed_status", {{QStringLiteral("reason"), reason}}), 0, StatusKind::Notice);
    _db_failure_shown = true;
    // Not modal: the rest of the window (playing files by hand, the settings) still works.
    auto *box = new QMessageBox(QMessageBox::Warning, _("db.failed_title"),
                                _("db.failed_text", {{QStringLiteral("file"), _startup->db_path()},
                                                     {QStringLiteral("reason"), reason}}),
                                QMessageBox::Close, this);
    box->setObjectName(QStringLiteral("db_failed_box"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *retry = box->addButton(_("db.retry"), QMessageBox::AcceptRole);
    retry->setObjectName(QStringLiteral("db_retry"));
    connect(retry, &QPushButton::clicked, _startup, &StartupSequence::retry_db_init);
    box->open();
}

void MainWindow::_set_status(const QString &text, int timeout_ms, StatusKind kind)
{
    _status_messages->show(text, timeout_ms, kind);
}

void MainWindow::_style_now_playing(bool dark)
{
    // Sizes and colours of the across-the-room labels; the colours follow the theme's text
    // and accent, which the sheets do not name for these labels.
    const QString text = dark ? QStringLiteral("#e8eaf0") : QStringLiteral("#1a1c22");
    const QString accent = palette::on_theme(palette::ACCENT, dark).name();
    _time_left->setStyleSheet(QStringLiteral("font-size: 40px; font-weight: bold; color: %1; "
                                             "font-family: 'Rajdhani', 'Segoe UI', sans-serif;")
                                  .arg(text));
    _pause_label->setStyleSheet(
        QStringLiteral("font-size: 18px; font-weight: bold; letter-spacing: 3px; color: %1;")
            .arg(accent));
    _next_up->setStyleSheet(
        QStringLiteral("font-size: 16px; font-weight: bold; color: %1;").arg(accent));
}

void MainWindow::_apply_current_theme()
{
    apply_theme(qApp, _dark_theme);
    _style_now_playing(_dark_theme);
    _theme_button->setText(_dark_theme ? _("app.theme_light") : _("app.theme_dark"));
}

void MainWindow::_toggle_theme()
{
    // Only for this run: the theme at start comes from the settings.
    _dark_theme = !_dark_theme;
    _apply_current_theme();
}

void MainWindow::_restore_window_state()
{
    const QByteArray geometry = read_state(state_keys::WINDOW_GEOMETRY).value_or(QByteArray());
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    const QByteArray splitter = read_state(state_keys::WINDOW_SPLITTER).value_or(QByteArray());
    if (!splitter.isEmpty())
        _splitter->restoreState(splitter);
}

void MainWindow::_save_window_state()
{
    write_state(state_keys::WINDOW_GEOMETRY, saveGeometry());
    write_state(state_keys::WINDOW_SPLITTER, _splitter->saveState());
}

void MainWindow::_on_db_ready()
{
    // A retry succeeded: the message that the database could not be opened is over.
    if (_db_failure_shown) {
        _db_failure_shown = false;
        _set_status(QString(), 0, StatusKind::Notice);
    }
    _post_init();
}

void MainWindow::_post_init()
{
    // The library read, the background scan and the fingerprinting are started by the
    // start-up sequence. Here the last dance list comes back, and the entry the evening
    // stopped at (or the first one) is loaded, ready for ▶.
    const StartupRestore restored = _playlist_store->restore_at_startup();
    if (!restored.song)
        return;
    _controller->restore_entry(restored.current_idx, *restored.song, restored.message,
                               restored.message_ms);
}

void MainWindow::_reload_library()
{
    _startup->reload_library();
}

void MainWindow::start_background_scan()
{
    _startup->start_background_scan();
}

int MainWindow::running_scan_count() const
{
    return _startup->running_scan_count();
}

void MainWindow::_apply_library(const QList<SongRecord> &songs)
{
    _library_panel->load_songs(songs);
    _songs_changed_in_library(songs);
    const qsizetype count = songs.size();
    _set_status(_(count == 1 ? "app.library_song" : "app.library_songs",
                  {{QStringLiteral("count"), count}}),
                StartupSequence::LIBRARY_MESSAGE_MS);
    _library_shown = true;
    if (!_pending_open.isEmpty())
        _open_now(std::exchange(_pending_open, {}));
}

bool MainWindow::_confirm_while_playing(const QString &title, const QString &text,
                                        const QString &object_name)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(object_name);
    box.button(QMessageBox::Yes)->setText(_("btn.yes"));
    box.button(QMessageBox::No)->setText(_("btn.no"));
    // Enter or Space on a reflex must not stop the hall.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Ctrl+Q, "Afslut" and the window's close button all come here: none of them may end
    // the music in the hall without a word.
    if (!_controller->live_lock().allow(LiveAction::Quit)) {
        event->ignore();
        return;
    }
    // A change made just before closing is written before the program ends, and a list
    // that cannot be written is not lost without a word.
    while (!_playlist_store->flush()) {
        QMessageBox box(
            QMessageBox::Warning, _("app.unsaved_title"),
            _("app.unsaved_text", {{QStringLiteral("reason"), _playlist_store->save_error()}}),
            QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("unsaved_box"));
        QPushButton *retry = box.addButton(_("db.retry"), QMessageBox::AcceptRole);
        box.addButton(_("app.close_anyway"), QMessageBox::DestructiveRole);
        box.exec();
        if (box.clickedButton() != retry)
            break;
    }
    _close_playlist_info();
    _save_window_state();
    _save_floor_state();
    // The floor display would keep the program running, and the page its port.
    if (_floor_window)
        _floor_window->hide();
    _floor_page->stop();
    _player->stop();
    _startup->cancel_scans();
    _stop_acoustid();
    event->accept();
}

void MainWindow::_open_tag_editor(const SongRecord &song)
{
    TagEditorDialog dialog(song, this, _startup->db_path());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The database holds the dances now; a file that could not take them must not look as if
    // it did.
    const DanceFileResult file = dialog.file_result();
    if (file.outcome == DanceFileOutcome::Refused || file.outcome == DanceFileOutcome::Failed)
        _set_status(_("tags.file_not_written",
                      {{QStringLiteral("file"), QFileInfo(song.local_path).fileName()}}),
                    0, StatusKind::Notice);
    QTimer::singleShot(200, this, &MainWindow::_reload_library);
    // What was tagged goes to the service too, once the editor has closed.
    QTimer::singleShot(500, _session, &OnlineSession::manual_sync);
}

void MainWindow::open_dance_info(const SongRecord &song)
{
    DanceInfoDialog dialog(song, this, _startup->db_path());
    dialog.exec();
}
