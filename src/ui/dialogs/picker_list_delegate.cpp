#include "ui/dialogs/picker_list_delegate.h"

#include "ui/coloured_item_text.h"

#include <QBrush>
#include <QColor>

void PickerListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const QVariant foreground = index.data(Qt::ForegroundRole);
    if (!foreground.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // Separators cannot be chosen, but are drawn in their colour, not greyed out.
    opt.state |= QStyle::State_Enabled;
    paint_item_in_colour(painter, opt, foreground.value<QBrush>().color());
}
