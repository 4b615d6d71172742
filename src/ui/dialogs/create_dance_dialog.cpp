/*
 * Shows a form with two text fields and a level box, filled from the levels passed in, and keeps
 * no copy of the answers. The getters read the widgets on each call, so they work for as long as
 * the dialog object lives, after it has closed too. OK accepts whatever is there, so the name can
 * come back empty.
 */
#include "ui/dialogs/create_dance_dialog.h"

#include "translations/translations.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using translations::_;

CreateDanceDialog::CreateDanceDialog(const QList<DanceLevel> &levels, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(_("dance.create_title"));
    setFixedWidth(380);
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(8);

    auto *form = new QFormLayout;
    form->setSpacing(8);
    _name = new QLineEdit;
    _name->setPlaceholderText(_("dance.name_placeholder"));
    _level = new QComboBox;
    // The invalid QVariant marks "no level", which level_id() tells from a real id, even an id of
    // 0.
    _level->addItem(_("level.none"), QVariant());
    for (const DanceLevel &level : levels)
        _level->addItem(translations::translate_level(level.name), level.id);
    _choreographer = new QLineEdit;
    _choreographer->setPlaceholderText(_("dance.choreographer_placeholder"));
    form->addRow(_("dance.name"), _name);
    form->addRow(_("dance.level"), _level);
    form->addRow(_("dance.choreographer"), _choreographer);
    layout->addLayout(form);

    _buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    _buttons->button(QDialogButtonBox::Ok)->setText(_("btn.ok"));
    _buttons->button(QDialogButtonBox::Cancel)->setText(_("btn.cancel"));
    connect(_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(_buttons);

    _name->setFocus();
}

QString CreateDanceDialog::dance_name() const
{
    return _name->text().trimmed();
}

// The id travels as the item's data, not its position: a level with id 7 listed first sits at
// index 1 and gives 7, while index 0 gives none.
std::optional<qint64> CreateDanceDialog::level_id() const
{
    const QVariant id = _level->currentData();
    if (!id.isValid())
        return std::nullopt;
    return id.toLongLong();
}

QString CreateDanceDialog::choreographer() const
{
    return _choreographer->text().trimmed();
}
