#pragma once

#include <QStyledItemDelegate>

// Paints a dance list row in its status colour (bold for the current and the next entry)
// and, when the entry's availability is known, a filled dot at the row's right end.
class AvailabilityDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int DOT_DIAMETER = 10;
    // The dot's centre lies this far left of the row's right edge.
    static constexpr int DOT_RIGHT_OFFSET = 10;

    explicit AvailabilityDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // Where the dot lies in a row's rectangle.
    static QRectF dot_rect(const QRect &row);
    // The colours of a row's text and dot, as the dark theme has them (the light theme
    // darkens the text's); the dot's is invalid when the row has none.
    static QColor text_colour(const QModelIndex &index);
    static QColor dot_colour(const QModelIndex &index);
};
