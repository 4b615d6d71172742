/*
 * Draws a dance list row in two layers: the item with its text first, then the dot on top. Status,
 * dot and boldness are read from the model's roles at each paint, so nothing is kept here between
 * paints. The text's colour passes through palette::on_theme before use, while the dot keeps one
 * colour in both themes.
 */
#include "ui/playlist/availability_delegate.h"

#include "event/playlist_model.h"
#include "ui/coloured_item_text.h"
#include "ui/palette.h"
#include "ui/themes.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

AvailabilityDelegate::AvailabilityDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

// x() + width() is the true right edge; QRect::right() would be one pixel less. A row at (0, 20),
// 300 wide and 40 high, has its centre at (290, 40), so the dot spans 285 to 295 across and 35 to
// 45 down.
QRectF AvailabilityDelegate::dot_rect(const QRect &row)
{
    const QPointF centre(row.x() + row.width() - DOT_RIGHT_OFFSET, row.top() + row.height() / 2.0);
    return QRectF(centre.x() - DOT_DIAMETER / 2.0, centre.y() - DOT_DIAMETER / 2.0, DOT_DIAMETER,
                  DOT_DIAMETER);
}

QColor AvailabilityDelegate::text_colour(const QModelIndex &index)
{
    const QString status = index.data(PlaylistModel::DRAWN_STATUS_ROLE).toString();
    if (status == playlist_status::PLAYING)
        return palette::STATUS_PLAYING;
    if (status == playlist_status::NEXT)
        return palette::STATUS_NEXT;
    if (status == playlist_status::PLAYED)
        return palette::STATUS_PLAYED;
    if (status == playlist_status::SKIPPED)
        return palette::STATUS_SKIPPED;
    // A status that matches none of the four is drawn as pending.
    return palette::STATUS_PENDING;
}

QColor AvailabilityDelegate::dot_colour(const QModelIndex &index)
{
    switch (static_cast<EntryDot>(index.data(PlaylistModel::DOT_ROLE).toInt())) {
    case EntryDot::Green:
        return palette::DOT_GREEN;
    case EntryDot::Red:
        return palette::DOT_RED;
    case EntryDot::Unplayable:
        return palette::DOT_UNPLAYABLE;
    case EntryDot::None:
        break;
    }
    // An invalid colour is how paint learns that there is no dot.
    return QColor();
}

void AvailabilityDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    if (index.data(PlaylistModel::BOLD_ROLE).toBool()) {
        opt.font.setBold(true);
        // The metrics are a separate value made from the old font; left alone, the wider bold text
        // would be measured as normal text.
        opt.fontMetrics = QFontMetrics(opt.font);
    }
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const QColor colour =
        palette::on_theme(text_colour(index), ThemeNotifier::instance()->is_dark());

    // A style sheet that colours list items overrides an item's own colour, so the row
    // draws its text itself in its status colour; a selected row keeps the theme's
    // selected colours, which the orange would vanish into in the light theme.
    if (!colour.isValid() || (opt.state & QStyle::State_Selected)) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    } else {
        paint_item_in_colour(painter, opt, colour);
    }

    const QColor dot = dot_colour(index);
    if (!dot.isValid())
        return;
    // The view uses one painter for many rows, so the changed pen, brush and render hint must not
    // reach the next one.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(dot);
    painter->drawEllipse(dot_rect(option.rect));
    painter->restore();
}
