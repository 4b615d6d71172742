#include "ui/danse_button_delegate.h"

#include "core/library_search.h"
#include "translations/translations.h"
#include "ui/coloured_item_text.h"
#include "ui/library_list_model.h"
#include "ui/palette.h"
#include "ui/themes.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace {

constexpr int BUTTON_RADIUS = 4;

}  // namespace

DanseButtonDelegate::DanseButtonDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QRect DanseButtonDelegate::button_rect(const QRect &row)
{
    const int right = row.x() + row.width() - BUTTON_RIGHT_GAP;
    const int top = row.top() + (row.height() - BUTTON_H) / 2;
    return QRect(right - BUTTON_W, top, BUTTON_W, BUTTON_H);
}

void DanseButtonDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const auto tint = static_cast<RowTint>(index.data(LibraryListModel::TINT_ROLE).toInt());
    // A style sheet that colours list items overrides an item's own colour, so the grey
    // and orange rows draw their text themselves; a selected row keeps the theme's
    // selected colours, which the orange would vanish into in the light theme.
    if (tint != RowTint::Theme && !(opt.state & QStyle::State_Selected))
        paint_item_in_colour(
            painter, opt,
            palette::on_theme(tint == RowTint::Missing ? palette::MUTED : palette::ACCENT,
                              ThemeNotifier::instance()->is_dark()));
    else
        QStyledItemDelegate::paint(painter, option, index);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = button_rect(option.rect);
    painter->setPen(Qt::NoPen);
    painter->setBrush(palette::ACCENT);
    painter->drawRoundedRect(rect, BUTTON_RADIUS, BUTTON_RADIUS);
    QFont font = painter->font();
    font.setPointSize(8);
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(palette::ON_ACCENT);
    painter->drawText(rect, Qt::AlignCenter, translations::_("library.btn_danse"));
    painter->restore();
}
