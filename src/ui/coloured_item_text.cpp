/*
 * Draws an item view row in two passes: the style paints the row without its text, then the text
 * is drawn on top in the caller's colour. The option must already be filled in for the row, as
 * DanseButtonDelegate does with initStyleOption, since text, font, alignment and state are read
 * from it.
 */
#include "ui/coloured_item_text.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>

void paint_item_in_colour(QPainter *painter, const QStyleOptionViewItem &option,
                          const QColor &colour)
{
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The same inner margin the standard painting leaves on both sides of an item's text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // Measured from the untouched option, because the style may base the layout on the text that
    // is cleared below. With a metric of 2 the margin is 3, so a 200 pixel wide area leaves 194
    // for the text.
    const QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget)
                                .adjusted(margin, 0, -margin, 0);

    QStyleOptionViewItem background(option);
    // Cleared on a copy, or the style would draw the text too, in the theme's colour beneath ours.
    background.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    // Eliding treats its input as a single line, so a row of several lines is split, each line
    // shortened to the width by itself, and the lines joined again for drawing.
    QStringList lines = option.text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = option.fontMetrics.elidedText(line, option.textElideMode, text_rect.width());
    // The caller goes on using this painter, for the button in DanseButtonDelegate, so the font
    // and pen set here must not leak out.
    painter->save();
    painter->setFont(option.font);
    painter->setPen(colour);
    painter->drawText(text_rect, int(option.displayAlignment), lines.join(QLatin1Char('\n')));
    painter->restore();
}
