#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

// "Tastatur": the keys that run the evening without the mouse, and the menus' shortcuts,
// each a key and what it does. The window hands both lists in, so the page always shows the
// shortcuts the menus really have.
class KeyboardHelpDialog : public QDialog {
    Q_OBJECT
public:
    using Rows = QList<QPair<QString, QString>>;

    KeyboardHelpDialog(const Rows &transport_keys, const Rows &menu_shortcuts,
                       QWidget *parent = nullptr);

    // The texts shown, as "key — action" lines in order (for tests and tools).
    QStringList lines() const { return _lines; }

private:
    QStringList _lines;
};
