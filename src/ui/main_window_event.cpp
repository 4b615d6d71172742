// The window's side of event playback: the transport controls, the now-playing display, the
// progress row and the level meter are connected to the event controller, which runs the event.
#include "event/event_controller.h"
#include "player/player.h"
#include "translations/translations.h"
#include "ui/library/preview_bar.h"
#include "ui/library_panel.h"
#include "ui/main_window.h"
#include "ui/progress_bar.h"
#include "ui/vu_meter.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>

using translations::_;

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
    connect(_controller, &EventController::markers, _progress_bar, &ProgressBar::set_demo_marker);
    connect(_controller, &EventController::fraction, _progress_bar, &ProgressBar::set_fraction);
    connect(_controller, &EventController::times, this,
            [this](const QString &elapsed, const QString &total) {
                _time_elapsed->setText(elapsed);
                _time_total->setText(total);
            });
    connect(_controller, &EventController::levels, _vu_meter, &VUMeter::set_levels);
    connect(_controller, &EventController::levels_reset, _vu_meter, &VUMeter::reset);
    connect(_controller, &EventController::preview_stop_requested, this, [this] {
        if (_library_panel->preview_bar()->is_previewing())
            _library_panel->preview_bar()->stop();
    });

    connect(_play_button, &QPushButton::clicked, _controller, &EventController::_toggle_play);
    connect(_stop_button, &QPushButton::clicked, _controller, &EventController::_stop);
    connect(_demo_button, &QPushButton::clicked, _controller, &EventController::_toggle_demo);
    connect(_vol_slider, &QSlider::valueChanged, this, [this](int volume) {
        _vol_val->setText(QString::number(volume));
        _settings.volume = volume;
        _controller->_on_volume(volume);
    });

    connect(_library_panel, &LibraryPanel::song_selected, _controller,
            &EventController::_on_library_song_selected);
    connect(_library_panel, &LibraryPanel::add_to_playlist, _controller,
            &EventController::_add_song_to_playlist);
    // A saved settings dialog changes the after-song mode, the delay and the demo lengths.
    connect(this, &MainWindow::settings_applied, _controller, &EventController::apply_settings);
}

void MainWindow::_on_seek(double fraction)
{
    _controller->_on_seek(fraction);
}
