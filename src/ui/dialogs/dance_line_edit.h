#pragma once

#include <QLineEdit>

// The name field of a dance row: made with its placeholder, and its tooltip always shows the
// whole name, which the narrow field may cut off.
class DanceLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DanceLineEdit(const QString &placeholder, QWidget *parent = nullptr);
};
