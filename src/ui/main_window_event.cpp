// The window's side of event playback: the transport controls, the now-playing display, the
// progress row and the level meter are connected to the event controller, which runs the event.
#include "core/background.h"
#include "event/event_controller.h"
#include "event/playlist_model.h"
#include "event/startup_sequence.h"
#include "local/adjustments_ops.h"
#include "player/player.h"
#include "player/preview_player.h"
#include "translations/translations.h"
#include "ui/background_call.h"
#include "ui/dialogs/tempo_dialog.h"
#include "ui/floor/floor_message_dialog.h"
#include "ui/floor/floor_window.h"
#include "ui/library/preview_bar.h"
#include "ui/library_panel.h"
#include "ui/main_window.h"
#include "ui/playlist/dance_list_undo.h"
#include "ui/playlist/playlist_info_window.h"
#include "ui/playlist/playlist_panel.h"
#include "ui/progress_bar.h"
#include "ui/tempo_control.h"
#include "ui/vu_meter.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>

using translations::_;

namespace {

constexpr int VOLUME_STEP = 5;
constexpr int LIVE_REFUSED_MESSAGE_MS = 4000;

// A widget where a key types text: there the evening's keys are the user's letters. The menu
// bar, reached by the keyboard, takes its own keys too (Esc leaves it).
bool takes_text(const QWidget *widget)
{
    if (qobject_cast<const QMenuBar *>(widget))
        return true;
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w) ||
            qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
            qobject_cast<const QKeySequenceEdit *>(w))
            return true;
        if (const auto *combo = qobject_cast<const QComboBox *>(w); combo && combo->isEditable())
            return true;
        // A text field's viewport or inner editor has the focus, never a whole panel.
        if (w->isWindow())
            break;
    }
    return false;
}

}  // namespace

QList<QPair<QString, QString>> MainWindow::transport_key_rows()
{
    return {
        {_("keys.space"), _("keys.play_pause")},       {_("keys.next_keys"), _("keys.next")},
        {QStringLiteral("Esc"), _("keys.fade_pause")}, {QStringLiteral("D"), _("keys.demo")},
        {QStringLiteral("+  /  −"), _("keys.volume")},
    };
}

void MainWindow::_connect_event_controller(EventController *controller)
{
    Q_ASSERT(controller);
    _controller = controller;
    _controller->setParent(this);
    _controller->apply_settings(_settings);

    connect(_controller, &EventController::status_message, this, &MainWindow::_set_status);
    connect(_controller, &EventController::now_playing, this,
            [this](const QString &title, const QString &meta, const QString &dances) {
                _track_title->setText(title);
                _track_meta->setText(meta);
                _track_dances->setText(dances);
            });
    connect(_controller, &EventController::play_button_playing, this, [this](bool playing) {
        _play_button->setText(playing ? _("player.btn_pause") : _("player.btn_play"));
    });
    connect(_controller, &EventController::demo_checked, _demo_button, &QPushButton::setChecked);
    // While a song plays the demo button is locked, and its tooltip says why.
    const auto show_demo_lock = [this](bool locked) {
        _demo_button->setEnabled(!locked);
        _demo_button->setToolTip(locked ? LiveLock::refused_text(LiveAction::Demo)
                                        : _("keys.demo"));
    };
    show_demo_lock(_controller->demo_locked());
    connect(_controller, &EventController::demo_lock_changed, this, show_demo_lock);
    LiveLock &lock = _controller->live_lock();
    lock.set_asker([this](LiveAction, const QString &title, const QString &text) {
        return _confirm_while_playing(title, text, QStringLiteral("live_question_box"));
    });
    lock.set_refuser([this](const QString &why) {
        _set_status(why, LIVE_REFUSED_MESSAGE_MS, StatusKind::Notice);
    });
    _playlist_panel->set_live_lock(&lock);
    connect(_controller, &EventController::tempo_changed, _tempo_control,
            &TempoControl::show_tempo);
    connect(_tempo_control, &TempoControl::step_requested, _controller,
            &EventController::step_live_tempo);
    connect(_tempo_control, &TempoControl::reset_requested, _controller,
            &EventController::reset_live_tempo);
    connect(_tempo_control, &TempoControl::keep_requested, this, [this] {
        if (_controller->keep_tempo_for_entry())
            _set_status(_("tempo.kept",
                          {{QStringLiteral("percent"), tempo_percent(_controller->live_tempo())}}),
                        3000);
        else
            _set_status(_("tempo.not_entry"), 3000, StatusKind::Notice);
    });
    connect(_controller, &EventController::markers, _progress_bar, &ProgressBar::set_demo_marker);
    connect(_controller, &EventController::fraction, _progress_bar, &ProgressBar::set_fraction);
    connect(_controller, &EventController::times, this,
            [this](const QString &elapsed, const QString &total) {
                _time_elapsed->setText(elapsed);
                _time_total->setText(total);
            });
    connect(_controller, &EventController::time_left, _time_left, &QLabel::setText);
    connect(_controller, &EventController::paused, _pause_label, &QLabel::setVisible);
    connect(_controller, &EventController::next_up, _next_up, &QLabel::setText);
    connect(_controller, &EventController::levels, _vu_meter, &VUMeter::set_levels);
    connect(_controller, &EventController::levels_reset, _vu_meter, &VUMeter::reset);
    connect(_controller, &EventController::preview_stop_requested, this, [this] {
        if (_library_panel->preview_bar()->is_previewing())
            _library_panel->preview_bar()->stop();
    });

    connect(_play_button, &QPushButton::clicked, _controller, &EventController::_toggle_play);
    connect(_stop_button, &QPushButton::clicked, _controller, &EventController::_stop);
    connect(_demo_button, &QPushButton::clicked, _controller, &EventController::_toggle_demo);
    connect(_next_button, &QPushButton::clicked, _controller, &EventController::_skip_to_next);
    connect(_vol_slider, &QSlider::valueChanged, this, [this](int volume) {
        _vol_val->setText(QString::number(volume));
        _settings.volume = volume;
        _controller->_on_volume(volume);
    });

    // Playing a library song in the hall ends the song that plays there: asked first.
    connect(_library_panel, &LibraryPanel::song_selected, this, [this](const SongRecord &song) {
        if (!_controller->live_lock().allow(LiveAction::LibraryPlay, song.title))
            return;
        _controller->_on_library_song_selected(song);
    });
    connect(_library_panel, &LibraryPanel::add_to_playlist, this, [this](const SongRecord &song) {
        _playlist_panel->undo()->record(DanceListUndo::entry_text("undo.add", song),
                                        [&] { _controller->_add_song_to_playlist(song); });
    });
    // A saved settings dialog changes the after-song mode, the delay and the demo lengths.
    connect(this, &MainWindow::settings_applied, _controller, &EventController::apply_settings);
}

void MainWindow::_on_seek(double fraction)
{
    _controller->_on_seek(fraction);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The small windows of the program that Esc closes, the last shown first.
    if (event->type() == QEvent::Show && watched->isWidgetType() &&
        (watched == _info_window.data() || watched == _floor_message.data()))
        _last_small_window = static_cast<QWidget *>(watched);
    // Only what is typed into this window, not into a dialog or a menu over it; and never
    // into a text field, even when the field passes a key on (Esc in the search field).
    if (event->type() == QEvent::KeyPress) {
        const auto *widget = qobject_cast<QWidget *>(watched);
        const auto *key = static_cast<QKeyEvent *>(event);
        // The floor display has no keys of its own but Esc and F11 (its full screen): the
        // evening's keys pressed on it run the evening as they do here.
        const bool on_floor = widget && _floor_window && widget->window() == _floor_window &&
                              key->key() != Qt::Key_Escape && key->key() != Qt::Key_F11;
        if (widget && (widget->window() == this || on_floor) &&
            !takes_text(QApplication::focusWidget()) && _on_transport_key(key))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::_on_transport_key(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    if (key == Qt::Key_Plus || key == Qt::Key_Minus) {
        if (held != Qt::NoModifier)
            return false;
        _vol_slider->setValue(_vol_slider->value() +
                              (key == Qt::Key_Plus ? VOLUME_STEP : -VOLUME_STEP));
        return true;
    }
    const bool next = (key == Qt::Key_N && held == Qt::NoModifier) ||
                      (key == Qt::Key_Right && held == Qt::ControlModifier);
    if (!next && held != Qt::NoModifier)
        return false;
    if (!next && key != Qt::Key_Space && key != Qt::Key_Escape && key != Qt::Key_D)
        return false;
    // A key held down must not toggle the hall on and off.
    if (event->isAutoRepeat())
        return true;
    if (next)
        _controller->_skip_to_next();
    else if (key == Qt::Key_Space)
        _controller->_toggle_play();
    else if (key == Qt::Key_Escape && !_close_small_window())
        _controller->_fade_out_and_stop();
    else
        _controller->_toggle_demo();
    return true;
}

bool MainWindow::_close_small_window()
{
    QList<QWidget *> open;
    for (QWidget *window : {static_cast<QWidget *>(_info_window.data()),
                            static_cast<QWidget *>(_floor_message.data())}) {
        if (window && window->isVisible())
            open << window;
    }
    if (open.isEmpty())
        return false;
    QWidget *topmost =
        open.contains(_last_small_window.data()) ? _last_small_window.data() : open.constFirst();
    topmost->close();
    return true;
}

void MainWindow::open_tempo_dialog(const SongRecord &song, int entry_idx)
{
    TempoDialog dialog(song, entry_idx >= 0, this);
    dialog.set_playing_position([this, id = song.id]() -> std::optional<qint64> {
        const std::optional<SongRecord> &playing = _controller->current_song();
        if (!playing || playing->id != id || !_controller->music_playing())
            return std::nullopt;
        return _player->file_time_ms();
    });
    // "Lyt" is a preview like the library's: it asks when it would be heard in the hall, and it
    // shows in the preview bar, whose ■ stops it.
    PreviewBar *bar = _library_panel->preview_bar();
    bool previewed = false;
    dialog.set_preview([bar, &dialog, &previewed, song](const PlayAdjustments &adjustments) {
        previewed = bar->start(song, adjustments, &dialog);
    });
    const int answer = dialog.exec();
    // What was heard belonged to the dialog; it ends with it, saved or not.
    if (previewed && !bar->isHidden() && bar->song().id == song.id)
        bar->stop();
    if (answer != QDialog::Accepted)
        return;
    if (entry_idx >= 0) {
        const std::optional<SongRecord> entry = _playlist->get_song(entry_idx);
        if (entry && entry->id == song.id)
            _playlist->set_entry_tempo(entry_idx, dialog.entry_tempo());
    }
    const SongAdjustments adjustments = dialog.adjustments();
    if (song.id.isEmpty() || adjustments == song.adjustments)
        return;
    const QString title = song.title;
    BackgroundCall{.owner = this, .what = "tempo: save"}.run(
        [id = song.id, adjustments, db_path = _startup->db_path()] {
            set_song_adjustments(id, adjustments, db_path);
        },
        [this, title] {
            _set_status(_("tempo.saved", {{QStringLiteral("title"), title}}), 3000);
            // The library's records, the dance list's entries and the loaded song take it.
            _reload_library();
        },
        [this](const std::exception_ptr &error) {
            _set_status(
                _("tempo.save_failed", {{QStringLiteral("error"), background::error_text(error)}}),
                0, StatusKind::Notice);
        });
}
