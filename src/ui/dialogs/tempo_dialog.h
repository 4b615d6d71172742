#pragma once

#include "core/play_adjustments.h"
#include "core/song_record.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;

// "Tempo og klip": how a song is played (its tempo, start and end, fades and gain) and, opened
// from a dance-list entry, that entry's own tempo. Start and end can be taken from where the
// song plays in the hall, and the settings can be heard on the headphones before they are
// kept. The dialog only edits values; its opener stores them.
class TempoDialog : public QDialog {
    Q_OBJECT
public:
    TempoDialog(const SongRecord &song, bool for_entry, QWidget *parent = nullptr);

    // Where the song plays now in the hall, in the file's own time; none when it does not.
    void set_playing_position(std::function<std::optional<qint64>()> position);
    // Plays the song on the headphones with the given settings.
    void set_preview(std::function<void(const PlayAdjustments &)> preview);

    SongAdjustments adjustments() const;
    // The adjustments in a few words ("85 %  ·  0:12–3:05  ·  fade 2/4 s  ·  −3 dB"), "100 %"
    // for none.
    static QString summary(const SongAdjustments &adjustments);
    // The entry's own tempo; 0 = the song's own.
    double entry_tempo() const;

private:
    void _update_summary();
    void _take_position(bool as_start);

    SongRecord _song;
    bool _for_entry = false;
    std::function<std::optional<qint64>()> _position;
    std::function<void(const PlayAdjustments &)> _preview;
    QSpinBox *_tempo = nullptr;
    QSpinBox *_entry = nullptr;
    QDoubleSpinBox *_start = nullptr;
    QDoubleSpinBox *_end = nullptr;
    QCheckBox *_to_end = nullptr;
    QDoubleSpinBox *_fade_in = nullptr;
    QDoubleSpinBox *_fade_out = nullptr;
    QDoubleSpinBox *_gain = nullptr;
    QLabel *_summary = nullptr;
    QLabel *_notice = nullptr;
};
