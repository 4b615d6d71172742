#pragma once

#include <functional>
#include <optional>

#include "core/song_record.h"
#include "player/preview_player.h"

#include <QFrame>
#include <QPointer>

class Player;
class QLabel;
class QMessageBox;
class QPushButton;
class QSlider;
class QTimer;

// The strip at the bottom of the library panel that plays library songs on the second
// output (headphones) while the event runs on the hall output. The player has no signals,
// so a timer polls it.
class PreviewBar : public QFrame {
    Q_OBJECT
public:
    static constexpr int TICK_MS = 200;
    static constexpr int SLIDER_MAX = 1000;

    explicit PreviewBar(QWidget *parent = nullptr);

    void set_preview_player(PreviewPlayer *player);
    PreviewPlayer *preview_player() const { return _player; }
    // The hall's player: a preview on its output while it plays would be heard in the hall.
    void set_hall_player(Player *player);

    // The gain in dB that levels a song (by its id) to the hall's loudness; none levels nothing.
    void set_levelling(std::function<double(const QString &song_id)> levelling)
    {
        _levelling = std::move(levelling);
    }

    // Plays the song's file on the preview player and shows the bar. Returns false when
    // there is no player (the caller plays it elsewhere); a song without a file is ignored.
    // While the hall plays on the preview's output, it asks first and plays after a yes.
    bool start(const SongRecord &song);
    // The same with the song's tempo and clip as given (a dialog's settings not saved yet),
    // the question shown over ask_over (the dialog) when it comes.
    bool start(const SongRecord &song, const PlayAdjustments &adjustments, QWidget *ask_over);
    // The preview and the hall share an output and the hall plays: a preview would be heard
    // there. Both on the default output counts as sharing.
    bool heard_in_hall() const;
    // The question before a preview in the hall, while it is open.
    QMessageBox *hall_question() const;
    // Stops the preview when one plays, otherwise starts this song.
    void toggle(const SongRecord &song);
    void stop();
    // True when a player is set and reports that it plays.
    bool is_previewing() const;

    const SongRecord &song() const { return _song; }
    QPushButton *play_button() const { return _play_button; }
    QPushButton *stop_button() const { return _stop_button; }
    QLabel *title_label() const { return _title; }
    QLabel *time_label() const { return _time; }
    QSlider *position_slider() const { return _position; }
    QSlider *volume_slider() const { return _volume; }
    QTimer *progress_timer() const { return _timer; }

    // One poll of the player, as the timer does it.
    void tick();

    // m:ss, minutes without a leading zero.
    static QString format_time(int seconds);

private:
    void _toggle_pause();
    void _play(const SongRecord &song, const std::optional<PlayAdjustments> &adjustments = {});
    void _ask_before_playing_in_hall(const SongRecord &song,
                                     const std::optional<PlayAdjustments> &adjustments = {},
                                     QWidget *ask_over = nullptr);

    QPointer<PreviewPlayer> _player;
    QPointer<Player> _hall;
    bool _hall_playing = false;
    QPointer<QMessageBox> _hall_question;
    SongRecord _song;
    std::function<double(const QString &)> _levelling;
    QPushButton *_play_button = nullptr;
    QPushButton *_stop_button = nullptr;
    QLabel *_title = nullptr;
    QSlider *_position = nullptr;
    QLabel *_time = nullptr;
    QSlider *_volume = nullptr;
    QTimer *_timer = nullptr;
};
