#pragma once

#include <QStyledItemDelegate>

// Draws a picker's rows in their own colours (sections, separators, markers): the themes'
// list rules would otherwise paint every row's text in one colour.
class PickerListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
