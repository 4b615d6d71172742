#pragma once

#include <QPushButton>

// A transport button that draws the pause and skip symbols itself. Those characters exist
// only in the colour emoji font on many systems, which puts a small coloured picture on the
// button instead of a symbol in the button's own colour, unreadable on the accent. The text
// stays what it is (for screen readers and tests); any other line is drawn as text.
class TransportButton : public QPushButton {
    Q_OBJECT
public:
    explicit TransportButton(const QString &text, QWidget *parent = nullptr);

    // Whether a line of a button's text is one of the symbols drawn as shapes.
    static bool is_drawn_symbol(const QString &line);

protected:
    void paintEvent(QPaintEvent *event) override;
};
