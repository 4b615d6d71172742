#pragma once

#include <QDialog>

class FloorState;
class QLineEdit;
class QPushButton;

// "Besked til gulvet": one line the floor display and the phones show under the dances
// ("Pause 10 minutter"). It stays open beside the main window and never blocks it: Enter
// shows the line, "Fjern besked" takes it down.
class FloorMessageDialog : public QDialog {
    Q_OBJECT
public:
    explicit FloorMessageDialog(FloorState *state, QWidget *parent = nullptr);

    // Shows the dialog in front with the current message selected, ready to type over.
    void open_for_typing();

    QLineEdit *field() const { return _field; }
    QPushButton *show_button() const { return _show; }
    QPushButton *clear_button() const { return _clear; }

private:
    FloorState *_state;
    QLineEdit *_field = nullptr;
    QPushButton *_show = nullptr;
    QPushButton *_clear = nullptr;
};
