/*
 * Edits how a song is played through spin boxes: percent for tempo, seconds for times, dB for
 * gain. The constructor fills them from the song's clamped adjustments, and adjustments() and
 * entry_tempo() turn them back into stored units on demand, so the widgets hold the only copy of
 * the edits. The preview and the summary line both pass those two results through
 * play_adjustments(). The playing position and the preview are callbacks looked up at the click,
 * so the opener may set them any time after construction.
 */
#include "ui/dialogs/tempo_dialog.h"

#include "event/event_controller.h"
#include "translations/translations.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>

using translations::_;

namespace {

// One decimal makes a tenth of a second the finest value: a stored 12340 ms shows as 12.3 and
// reads back as 12300. The box has no parent yet; the layout it is added to gives it one.
QDoubleSpinBox *seconds_box(double maximum, const char *name)
{
    auto *box = new QDoubleSpinBox;
    box->setObjectName(QString::fromLatin1(name));
    box->setDecimals(1);
    box->setSingleStep(0.5);
    box->setRange(0.0, maximum);
    box->setSuffix(_("tempo.seconds"));
    return box;
}

}  // namespace

TempoDialog::TempoDialog(const SongRecord &song, bool for_entry, QWidget *parent)
    : QDialog(parent), _song(song), _for_entry(for_entry)
{
    setObjectName(QStringLiteral("tempo_dialog"));
    setWindowTitle(_("tempo.dialog_title"));
    const SongAdjustments stored = song.adjustments.clamped();
    // A length not read yet leaves room for any song.
    const double length_s = song.duration_sec > 0 ? song.duration_sec : 3600.0;

    auto *layout = new QVBoxLayout(this);
    auto *title =
        new QLabel(song.title.isEmpty() ? QStringLiteral("—")
                                        : song.title + QStringLiteral("  ·  ") + song.artist);
    title->setObjectName(QStringLiteral("dialog_heading"));
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(title);
    auto *form = new QFormLayout;
    layout->addLayout(form);

    _tempo = new QSpinBox;
    _tempo->setObjectName(QStringLiteral("tempo_percent"));
    _tempo->setRange(tempo_percent(SongAdjustments::MIN_TEMPO),
                     tempo_percent(SongAdjustments::MAX_TEMPO));
    _tempo->setSuffix(QStringLiteral(" %"));
    _tempo->setValue(tempo_percent(stored.tempo));
    form->addRow(_("tempo.field_tempo"), _tempo);

    if (_for_entry) {
        // One below the range stands for "the song's own".
        _entry = new QSpinBox;
        _entry->setObjectName(QStringLiteral("tempo_entry"));
        // QSpinBox shows its special text at the minimum, so the extra step below MIN_TEMPO gives
        // that text a place without taking one from a real tempo.
        _entry->setRange(tempo_percent(SongAdjustments::MIN_TEMPO) - 1,
                         tempo_percent(SongAdjustments::MAX_TEMPO));
        _entry->setSuffix(QStringLiteral(" %"));
        _entry->setSpecialValueText(_("tempo.song_own"));
        _entry->setValue(song.entry_tempo > 0 ? tempo_percent(song.entry_tempo)
                                              : _entry->minimum());
        form->addRow(_("tempo.field_entry"), _entry);
    }

    _start = seconds_box(length_s, "tempo_start");
    _start->setValue(stored.start_ms / 1000.0);
    auto *start_row = new QHBoxLayout;
    start_row->addWidget(_start, 1);
    auto *start_here = new QPushButton(_("tempo.start_from_playing"));
    start_here->setObjectName(QStringLiteral("tempo_start_here"));
    start_here->setToolTip(_("tempo.from_playing_tip"));
    start_row->addWidget(start_here);
    form->addRow(_("tempo.field_start"), start_row);

    _end = seconds_box(length_s, "tempo_end");
    // An end_ms of 0 means "to the end": the box then shows the full length, greyed out, and the
    // check box carries the meaning.
    _end->setValue(stored.end_ms > 0 ? stored.end_ms / 1000.0 : length_s);
    _to_end = new QCheckBox(_("tempo.to_end"));
    _to_end->setObjectName(QStringLiteral("tempo_to_end"));
    _to_end->setChecked(stored.end_ms == 0);
    // Set by hand because the toggled connection that keeps the two in step is made further down.
    _end->setEnabled(!_to_end->isChecked());
    auto *end_row = new QHBoxLayout;
    end_row->addWidget(_end, 1);
    end_row->addWidget(_to_end);
    auto *end_here = new QPushButton(_("tempo.end_from_playing"));
    end_here->setObjectName(QStringLiteral("tempo_end_here"));
    end_here->setToolTip(_("tempo.from_playing_tip"));
    end_row->addWidget(end_here);
    form->addRow(_("tempo.field_end"), end_row);

    _fade_in = seconds_box(60.0, "tempo_fade_in");
    _fade_in->setValue(stored.fade_in_ms / 1000.0);
    form->addRow(_("tempo.field_fade_in"), _fade_in);
    _fade_out = seconds_box(60.0, "tempo_fade_out");
    _fade_out->setValue(stored.fade_out_ms / 1000.0);
    form->addRow(_("tempo.field_fade_out"), _fade_out);

    _gain = new QDoubleSpinBox;
    _gain->setObjectName(QStringLiteral("tempo_gain"));
    _gain->setDecimals(1);
    _gain->setSingleStep(0.5);
    _gain->setRange(SongAdjustments::MIN_GAIN_DB, SongAdjustments::MAX_GAIN_DB);
    _gain->setSuffix(QStringLiteral(" dB"));
    _gain->setValue(stored.gain_db);
    form->addRow(_("tempo.field_gain"), _gain);

    _summary = new QLabel;
    _summary->setObjectName(QStringLiteral("tempo_summary"));
    layout->addWidget(_summary);
    _notice = new QLabel;
    _notice->setObjectName(QStringLiteral("tempo_notice"));
    layout->addWidget(_notice);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    auto *preview = buttons->addButton(_("tempo.preview"), QDialogButtonBox::ActionRole);
    preview->setObjectName(QStringLiteral("tempo_preview"));
    preview->setToolTip(_("tempo.preview_tip"));
    auto *reset = buttons->addButton(_("tempo.reset_all"), QDialogButtonBox::ResetRole);
    reset->setObjectName(QStringLiteral("tempo_reset_all"));
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(_to_end, &QCheckBox::toggled, _end, [this](bool to_end) { _end->setEnabled(!to_end); });
    connect(start_here, &QPushButton::clicked, this, [this] { _take_position(true); });
    connect(end_here, &QPushButton::clicked, this, [this] { _take_position(false); });
    // Without a callback the button does nothing. The entry's tempo goes along, so the preview
    // uses the unsaved value of every field.
    connect(preview, &QPushButton::clicked, this, [this] {
        if (_preview)
            _preview(play_adjustments(adjustments(), entry_tempo()));
    });
    // Only the fields change; nothing is stored. The lambda copies length_s, a constructor local
    // that is gone by the time of the click.
    connect(reset, &QPushButton::clicked, this, [this, length_s] {
        _tempo->setValue(100);
        if (_entry)
            _entry->setValue(_entry->minimum());
        _start->setValue(0);
        _end->setValue(length_s);
        _to_end->setChecked(true);
        _fade_in->setValue(0);
        _fade_out->setValue(0);
        _gain->setValue(0);
    });
    // _entry is null unless the dialog was opened for an entry.
    for (QSpinBox *box : {_tempo, _entry})
        if (box)
            connect(box, &QSpinBox::valueChanged, this, &TempoDialog::_update_summary);
    for (QDoubleSpinBox *box : {_start, _end})
        connect(box, &QDoubleSpinBox::valueChanged, this, &TempoDialog::_update_summary);
    connect(_to_end, &QCheckBox::toggled, this, &TempoDialog::_update_summary);
    // The fields got their values before the connections existed, so the first text must be asked
    // for.
    _update_summary();
}

void TempoDialog::set_playing_position(std::function<std::optional<qint64>()> position)
{
    _position = std::move(position);
}

void TempoDialog::set_preview(std::function<void(const PlayAdjustments &)> preview)
{
    _preview = std::move(preview);
}

// Converts the fields to stored units: 85 becomes 0.85 and 12.3 s becomes 12300 ms. llround
// matters because a decimal such as 12.3 has no exact binary form, and plain truncation could lose
// a millisecond. While "to the end" is checked, end_ms is 0 whatever the disabled box holds.
SongAdjustments TempoDialog::adjustments() const
{
    SongAdjustments a;
    a.tempo = _tempo->value() / 100.0;
    a.start_ms = std::llround(_start->value() * 1000.0);
    a.end_ms = _to_end->isChecked() ? 0 : std::llround(_end->value() * 1000.0);
    a.fade_in_ms = std::llround(_fade_in->value() * 1000.0);
    a.fade_out_ms = std::llround(_fade_out->value() * 1000.0);
    a.gain_db = _gain->value();
    return a.clamped();
}

// Only the tempo is always present; each other part is added when it differs from its neutral
// value.
QString TempoDialog::summary(const SongAdjustments &adjustments)
{
    const SongAdjustments a = adjustments.clamped();
    QStringList parts{QStringLiteral("%1 %").arg(tempo_percent(a.tempo))};
    // One bound is enough to show the range. Integer division drops the fraction, so 12900 ms
    // counts as 12 s.
    if (a.start_ms > 0 || a.end_ms > 0)
        parts << EventController::time_text(int(a.start_ms / 1000)) + QStringLiteral("–") +
                     (a.end_ms > 0 ? EventController::time_text(int(a.end_ms / 1000))
                                   : _("tempo.to_end"));
    // Both fades appear once either is set. Three significant digits without trailing zeros: 2000
    // and 2500 ms give "fade 2/2.5 s".
    if (a.fade_in_ms > 0 || a.fade_out_ms > 0)
        parts << QStringLiteral("fade %1/%2 s")
                     .arg(a.fade_in_ms / 1000.0, 0, 'g', 3)
                     .arg(a.fade_out_ms / 1000.0, 0, 'g', 3);
    if (a.gain_db != 0.0)
        parts << QStringLiteral("%1 dB").arg(a.gain_db, 0, 'f', 1);
    return parts.join(QStringLiteral("  ·  "));
}

// Returns 0 both when there is no entry field and when it stands on its lowest step, so callers
// need not tell the two apart; 85 gives 0.85.
double TempoDialog::entry_tempo() const
{
    if (!_entry || _entry->value() == _entry->minimum())
        return 0.0;
    return _entry->value() / 100.0;
}

// A missing callback and a song that is not playing end the same way: a notice, with the fields
// untouched. The notice stays until a later click finds a position.
void TempoDialog::_take_position(bool as_start)
{
    const std::optional<qint64> at = _position ? _position() : std::nullopt;
    if (!at) {
        _notice->setText(_("tempo.not_playing"));
        return;
    }
    _notice->clear();
    if (as_start) {
        _start->setValue(*at / 1000.0);
    } else {
        // Unchecked first, since adjustments() would ignore the new end while the box is checked;
        // this also enables the field.
        _to_end->setChecked(false);
        _end->setValue(*at / 1000.0);
    }
}

// Works from the clamped adjustments rather than the raw fields, so the line describes what would
// be kept. A song without a bpm above 0 shows "?".
void TempoDialog::_update_summary()
{
    const PlayAdjustments heard = play_adjustments(adjustments(), entry_tempo());
    const int seconds = heard.heard_seconds(_song.duration_sec);
    _summary->setText(
        _("tempo.heard",
          {{QStringLiteral("length"), EventController::time_text(seconds)},
           {QStringLiteral("bpm"),
            _song.bpm > 0 ? QString::number(heard.heard_bpm(_song.bpm)) : QStringLiteral("?")}}));
}
