#include "ui/library/preview_bar.h"

#include "core/play_adjustments.h"
#include "core/player_state.h"
#include "player/player.h"
#include "player/preview_player.h"
#include "translations/translations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using translations::_;

PreviewBar::PreviewBar(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("track_display"));
    setFixedHeight(62);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(10);

    _play_button = new QPushButton(_("player.btn_play"));
    _play_button->setObjectName(QStringLiteral("btn_play_small"));
    _play_button->setFixedSize(36, 36);
    _play_button->setToolTip(_("library.preview_play_tip"));
    _stop_button = new QPushButton(_("player.btn_stop"));
    _stop_button->setObjectName(QStringLiteral("btn_stop_small"));
    _stop_button->setFixedSize(30, 30);
    _stop_button->setToolTip(_("library.preview_stop_tip"));
    row->addWidget(_play_button);
    row->addWidget(_stop_button);

    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    _title = new QLabel(_("player.no_song"));
    _title->setObjectName(QStringLiteral("track_meta"));
    _title->setTextFormat(Qt::PlainText);
    _position = new QSlider(Qt::Horizontal);
    _position->setRange(0, SLIDER_MAX);
    column->addWidget(_title);
    column->addWidget(_position);
    row->addLayout(column, 1);

    _time = new QLabel(QStringLiteral("0:00"));
    _time->setObjectName(QStringLiteral("track_meta"));
    // At least 70 px, and wide enough that "12:34 / 12:34" in the sheet's font is not cut.
    _time->ensurePolished();
    _time->setFixedWidth(
        std::max(70, _time->fontMetrics().horizontalAdvance(QStringLiteral("00:00 / 00:00")) + 4));
    _time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(_time);

    _volume = new QSlider(Qt::Horizontal);
    _volume->setRange(0, 100);
    // The player starts at the same volume, so the start value needs no call.
    _volume->setValue(PreviewPlayer::DEFAULT_VOLUME);
    _volume->setFixedWidth(70);
    _volume->setToolTip(_("library.preview_volume_tip"));
    row->addWidget(_volume);

    _timer = new QTimer(this);
    _timer->setInterval(TICK_MS);
    connect(_timer, &QTimer::timeout, this, &PreviewBar::tick);
    connect(_play_button, &QPushButton::clicked, this, &PreviewBar::_toggle_pause);
    connect(_stop_button, &QPushButton::clicked, this, &PreviewBar::stop);
    // sliderMoved comes only from the user's drag; the timer's setValue does not seek.
    connect(_position, &QSlider::sliderMoved, this, [this](int value) {
        if (_player)
            _player->seek(static_cast<double>(value) / SLIDER_MAX);
    });
    connect(_volume, &QSlider::valueChanged, this, [this](int value) {
        if (_player)
            _player->set_volume(value);
    });

    hide();
}

void PreviewBar::set_preview_player(PreviewPlayer *player)
{
    _player = player;
}

void PreviewBar::set_hall_player(Player *player)
{
    if (_hall)
        disconnect(_hall, nullptr, this, nullptr);
    _hall = player;
    _hall_playing = false;
    if (!player)
        return;
    // As the hall player reports it: a demo plays too, a pause does not.
    connect(player, &Player::state_changed, this,
            [this](const QString &state) { _hall_playing = state == player_state::PLAYING; });
}

bool PreviewBar::start(const SongRecord &song)
{
    if (!_player)
        return false;
    if (song.local_path.isEmpty())
        return true;
    if (heard_in_hall())
        _ask_before_playing_in_hall(song);
    else
        _play(song);
    return true;
}

bool PreviewBar::start(const SongRecord &song, const PlayAdjustments &adjustments,
                       QWidget *ask_over)
{
    if (!_player)
        return false;
    if (song.local_path.isEmpty())
        return true;
    if (heard_in_hall())
        _ask_before_playing_in_hall(song, adjustments, ask_over);
    else
        _play(song, adjustments);
    return true;
}

bool PreviewBar::heard_in_hall() const
{
    return _player && _hall && _hall_playing && _hall->audio_device() == _player->audio_device();
}

QMessageBox *PreviewBar::hall_question() const
{
    return _hall_question;
}

void PreviewBar::_ask_before_playing_in_hall(const SongRecord &song,
                                             const std::optional<PlayAdjustments> &adjustments,
                                             QWidget *ask_over)
{
    // One question at a time: a second preview asked for meanwhile replaces the first.
    if (_hall_question)
        _hall_question->deleteLater();
    // Not modal to the application's event loop: the evening's timers and the hall's
    // display run on while it waits.
    auto *box = new QMessageBox(QMessageBox::Warning, _("library.preview_hall_title"),
                                _("library.preview_hall_text"), QMessageBox::NoButton,
                                ask_over ? ask_over : window());
    box->setObjectName(QStringLiteral("preview_hall_box"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *play = box->addButton(_("library.preview_hall_play"), QMessageBox::AcceptRole);
    play->setObjectName(QStringLiteral("preview_hall_play"));
    // An Enter by habit must not put the preview into the hall.
    box->setDefaultButton(box->addButton(_("btn.cancel"), QMessageBox::RejectRole));
    connect(box, &QDialog::finished, this, [this, box, play, song, adjustments] {
        if (box->clickedButton() == play && _player)
            _play(song, adjustments);
    });
    _hall_question = box;
    box->open();
}

void PreviewBar::_play(const SongRecord &song, const std::optional<PlayAdjustments> &adjustments)
{
    _song = song;
    // The headphones hear the song as the hall would: its tempo, start and end, its gain and
    // the levelling to the hall's loudness.
    const double levelling = _levelling && !song.id.isEmpty() ? _levelling(song.id) : 0.0;
    PlayAdjustments heard = play_adjustments(song.adjustments, 0.0, levelling);
    if (adjustments) {
        heard = *adjustments;
        heard.gain_db += levelling;
    }
    _player->play(song.local_path, heard);
    const QString title = song.title.isEmpty() ? _("player.no_song") : song.title;
    _title->setText(title + QStringLiteral("  ·  ") + song.artist);
    _play_button->setText(_("library.btn_pause"));
    show();
    _timer->start();
}

void PreviewBar::toggle(const SongRecord &song)
{
    if (!_player)
        return;
    if (_player->is_playing())
        stop();
    else
        start(song);
}

void PreviewBar::stop()
{
    if (_player)
        _player->stop();
    _timer->stop();
    hide();
    _play_button->setText(_("player.btn_play"));
}

bool PreviewBar::is_previewing() const
{
    return _player && _player->is_playing();
}

void PreviewBar::_toggle_pause()
{
    if (!_player)
        return;
    if (_player->is_playing()) {
        _player->pause();
        _play_button->setText(_("player.btn_play"));
    } else {
        _player->resume();
        _play_button->setText(_("library.btn_pause"));
    }
}

void PreviewBar::tick()
{
    if (!_player)
        return;
    if (!_player->is_playing()) {
        // Paused or at the end: the slider and the time stay where they were.
        _play_button->setText(_("player.btn_play"));
        return;
    }
    // Not while the user holds the handle, or the tick would pull it back under the mouse.
    if (!_position->isSliderDown())
        _position->setValue(static_cast<int>(_player->get_position() * SLIDER_MAX));
    _time->setText(format_time(_player->get_time()) + QStringLiteral(" / ") +
                   format_time(_player->get_duration()));
}

QString PreviewBar::format_time(int seconds)
{
    seconds = std::max(seconds, 0);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
