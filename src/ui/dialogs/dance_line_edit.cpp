/*
 * Feeds each change of the text, typed or set, into the tooltip.
 */
#include "ui/dialogs/dance_line_edit.h"

DanceLineEdit::DanceLineEdit(const QString &placeholder, QWidget *parent) : QLineEdit(parent)
{
    setPlaceholderText(placeholder);
    connect(this, &QLineEdit::textChanged, this, &QWidget::setToolTip);
}
