#include "ui/danse_button_delegate.h"

#include "core/library_search.h"
#include "translations/translations.h"
#include "ui/library_list_model.h"
#include "ui/palette.h"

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
        _paint_coloured_text(painter, opt,
                             tint == RowTint::Missing ? palette::MUTED : palette::ACCENT);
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

void DanseButtonDelegate::_paint_coloured_text(QPainter *painter,
                                               const QStyleOptionViewItem &option,
                                               const QColor &color) const
{
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The same inner margin the standard painting leaves on both sides of an item's text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget)
                                .adjusted(margin, 0, -margin, 0);
    const QString text = option.text;

    QStyleOptionViewItem background(option);
    background.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = option.fontMetrics.elidedText(line, option.textElideMode, text_rect.width());
    painter->save();
    painter->setFont(option.font);
    painter->setPen(color);
    painter->drawText(text_rect, int(option.displayAlignment), lines.join(QLatin1Char('\n')));
    painter->restore();
}
