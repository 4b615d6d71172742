#pragma once

#include <QStyledItemDelegate>

// Paints a library row and the orange "Danse" button at its right end. The button is
// only painted; the list reacts to presses in its zone.
class DanseButtonDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int BUTTON_W = 54;
    static constexpr int BUTTON_H = 22;
    static constexpr int BUTTON_RIGHT_GAP = 8;

    explicit DanseButtonDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

    // Where the button lies in a row's rectangle.
    static QRect button_rect(const QRect &row);
};
