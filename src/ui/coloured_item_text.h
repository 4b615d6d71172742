#pragma once

class QColor;
class QPainter;
class QStyleOptionViewItem;

// Paints a list row with its text in the given colour. A style sheet that colours list items
// overrides an item's own colour, so rows that must keep theirs (library matches, dance-list
// statuses) draw their text themselves; the background, selection and hover are the theme's.
void paint_item_in_colour(QPainter *painter, const QStyleOptionViewItem &option,
                          const QColor &colour);
