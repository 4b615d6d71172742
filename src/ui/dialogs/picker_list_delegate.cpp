#include "ui/dialogs/picker_list_delegate.h"

#include "ui/coloured_item_text.h"
#include "ui/palette.h"
#include "ui/themes.h"

#include <QBrush>
#include <QColor>

void PickerListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const QVariant foreground = index.data(Qt::ForegroundRole);
    // A chosen row takes the theme's selected text: its own green or orange would vanish
    // into the light theme's orange selection.
    if (!foreground.isValid() || (option.state & QStyle::State_Selected)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // Separators cannot be chosen, but are drawn in their colour, not greyed out.
    opt.state |= QStyle::State_Enabled;
    paint_item_in_colour(painter, opt,
                         palette::on_theme(foreground.value<QBrush>().color(),
                                           ThemeNotifier::instance()->is_dark()));
}
