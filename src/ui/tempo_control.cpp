/*
 * Builds a row of tempo buttons around a percentage label and keeps it in step with the tempo it
 * is told. Clicks leave as signals and change nothing here; the label and the enabled states move
 * only when show_tempo is called, so whoever handles a signal has to call it with the result.
 */
#include "ui/tempo_control.h"

#include "core/song_adjustments.h"
#include "translations/translations.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

using translations::_;

TempoControl::TempoControl(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("tempo_control"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto *label = new QLabel(_("tempo.live_label"));
    label->setObjectName(QStringLiteral("vol_label"));
    _slower = new QPushButton(QStringLiteral("−"));
    _slower->setObjectName(QStringLiteral("tempo_slower"));
    _slower->setToolTip(_("tempo.slower_tip"));
    _faster = new QPushButton(QStringLiteral("+"));
    _faster->setObjectName(QStringLiteral("tempo_faster"));
    _faster->setToolTip(_("tempo.faster_tip"));
    _factor = new QLabel(QStringLiteral("100 %"));
    _factor->setObjectName(QStringLiteral("tempo_factor"));
    _factor->setAlignment(Qt::AlignCenter);
    _factor->setMinimumWidth(64);
    _reset = new QPushButton(QStringLiteral("↺"));
    _reset->setObjectName(QStringLiteral("tempo_reset"));
    _reset->setToolTip(_("tempo.reset_tip"));
    _keep = new QPushButton(_("tempo.keep"));
    _keep->setObjectName(QStringLiteral("tempo_keep"));
    _keep->setToolTip(_("tempo.keep_tip"));
    // Square buttons: the theme's padding would leave no room for their one sign.
    for (QPushButton *button : {_slower, _faster, _reset}) {
        button->setFixedSize(36, 36);
        button->setStyleSheet(QStringLiteral("QPushButton { padding: 0px; }"));
    }
    _keep->setFixedHeight(36);

    layout->addWidget(label);
    layout->addWidget(_slower);
    layout->addWidget(_factor);
    layout->addWidget(_faster);
    layout->addWidget(_reset);
    layout->addWidget(_keep);

    connect(_slower, &QPushButton::clicked, this, [this] { emit step_requested(-1); });
    connect(_faster, &QPushButton::clicked, this, [this] { emit step_requested(1); });
    connect(_reset, &QPushButton::clicked, this, &TempoControl::reset_requested);
    connect(_keep, &QPushButton::clicked, this, &TempoControl::keep_requested);
    // Last, because show_tempo writes to the label and the four buttons made above. Equal tempos
    // start the row with reset and keep disabled.
    show_tempo(1.0, 1.0);
}

void TempoControl::show_tempo(double tempo, double loaded_tempo)
{
    const int percent = tempo_percent(tempo);
    // Both sides are compared as percentages, so a difference too small to alter the percentage
    // counts as no change.
    const bool changed = percent != tempo_percent(loaded_tempo);
    _factor->setText(QStringLiteral("%1 %").arg(percent));
    // A tempo other than the recorded one is marked, so the hall's speed is never a surprise.
    QFont font = _factor->font();
    // Bold follows 100, not the loaded tempo: a song loaded at 95 % and played at 95 % shows bold
    // while reset and keep stay disabled.
    font.setBold(percent != 100);
    _factor->setFont(font);
    _reset->setEnabled(changed);
    _keep->setEnabled(changed);
    // The limits go through the same conversion as the shown value, so a button goes dead exactly
    // when the label reaches its limit.
    _slower->setEnabled(percent > tempo_percent(SongAdjustments::MIN_TEMPO));
    _faster->setEnabled(percent < tempo_percent(SongAdjustments::MAX_TEMPO));
}

QString TempoControl::factor_text() const
{
    return _factor->text();
}
