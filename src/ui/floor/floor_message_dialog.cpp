/*
 * Lets the user type a line into FloorState, which holds the message itself. Both buttons write to
 * the state and then hide the dialog, so the same object can be opened again.
 */
#include "ui/floor/floor_message_dialog.h"

#include "event/floor_state.h"
#include "translations/translations.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using translations::_;

FloorMessageDialog::FloorMessageDialog(FloorState *state, QWidget *parent)
    : QDialog(parent), _state(state)
{
    setWindowTitle(_("floor.message_title"));
    setObjectName(QStringLiteral("floor_message_dialog"));
    setModal(false);
    _field = new QLineEdit;
    _field->setMaxLength(FloorState::MESSAGE_MAX_CHARS);
    _field->setPlaceholderText(_("floor.message_hint"));
    _field->setClearButtonEnabled(true);
    _field->setMinimumWidth(420);
    _show = new QPushButton(_("floor.message_show"));
    // As the default button it is also triggered by Enter in the field.
    _show->setDefault(true);
    _clear = new QPushButton(_("floor.message_clear"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(_clear);
    buttons->addWidget(_show);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(_field);
    layout->addLayout(buttons);

    connect(_show, &QPushButton::clicked, this, [this] {
        _state->set_message(_field->text());
        hide();
    });
    connect(_clear, &QPushButton::clicked, this, [this] {
        _field->clear();
        _state->set_message(QString());
        hide();
    });
}

// Reloads the field from the state, so text typed earlier but never shown is dropped. show()
// returns at once, unlike exec(); raise() and activateWindow() bring forward a dialog that is
// already open.
void FloorMessageDialog::open_for_typing()
{
    _field->setText(_state->message());
    _field->selectAll();
    _field->setFocus();
    show();
    raise();
    activateWindow();
}
