#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace fixtures {

// What a message box or an input box showed when it was answered.
struct SeenBox {
    QString title;
    QString text;  // an input box's label
    QString name;  // the box's object name
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    QStringList choices;  // an input box's items
    bool input = false;   // an input box, not a message box
    // "title|text", the form most checks compare.
    QString summary() const { return title + QLatin1Char('|') + text; }
};

// Answers the modal windows that open while it lives, as a user at the keyboard would: it
// looks at the window on top every 10 ms and answers it. Message boxes and input boxes get
// the answers set for them with boxes() and inputs(); any other window goes to the first rule
// for its type, in the order the rules were given. Each action runs outside the look itself, so a
// window it opens (a dialog over a dialog) is answered in turn. A window no rule takes is left
// alone; wait() reports when the windows the test expects never came.
class ModalAnswerer : public QObject {
public:
    ModalAnswerer();
    ~ModalAnswerer() override;
    ModalAnswerer(const ModalAnswerer &) = delete;
    ModalAnswerer &operator=(const ModalAnswerer &) = delete;

    // Message boxes: noted in seen, then the button with this text (or this standard button)
    // is pressed. A box without a button of that text is rejected; a box without that
    // standard button is closed with it as its answer.
    ModalAnswerer &boxes(const QString &button);
    ModalAnswerer &boxes(QMessageBox::StandardButton button);
    // Input boxes: noted in seen, given this text (empty: its value stays) and accepted; or
    // rejected.
    ModalAnswerer &inputs(const QString &text = {});
    ModalAnswerer &cancel_inputs();

    // Each showing of a Window goes to act once.
    template <typename Window> ModalAnswerer &each(std::function<void(Window *)> act)
    {
        _add(_match<Window>(), _act<Window>(std::move(act)), Times::each_showing);
        return *this;
    }
    // The first Window goes to act and is rejected if it is still open afterwards; any later
    // Window is rejected, so a test that goes wrong cannot hang on it.
    template <typename Window> ModalAnswerer &first(std::function<void(Window *)> act)
    {
        _add(_match<Window>(), _act<Window>(std::move(act)), Times::first_only);
        return *this;
    }
    // Whatever Window is on top goes to act at every look, until the act closes it: for
    // windows that wait on the background before the next step.
    template <typename Window> ModalAnswerer &every_look(std::function<void(Window *)> act)
    {
        _add(_match<Window>(), _act<Window>(std::move(act)), Times::every_look);
        return *this;
    }

    // Waits until count windows in all were answered; false, with a warning saying what came,
    // when fewer came within the time.
    bool wait(int count = 1, int timeout_ms = 5000);

    // The boxes answered, in order.
    QList<SeenBox> seen;
    QStringList summaries() const;
    QStringList titles() const;
    QStringList texts() const;
    // The items of the last input box.
    QStringList choices() const;
    // How many windows went to an action (boxes and input boxes not counted).
    int acted = 0;
    // The rule for the first window of a type: whether it came.
    bool first_seen = false;

    // Presses the button with this text in the box; false when it has none.
    static bool press(QMessageBox *box, const QString &text);

private:
    enum class Times { each_showing, first_only, every_look };
    struct Rule {
        std::function<bool(QWidget *)> matches;
        std::function<void(QWidget *)> act;
        Times times;
        bool used = false;
    };
    template <typename Window> static std::function<bool(QWidget *)> _match()
    {
        return [](QWidget *modal) { return qobject_cast<Window *>(modal) != nullptr; };
    }
    template <typename Window>
    static std::function<void(QWidget *)> _act(std::function<void(Window *)> act)
    {
        return [act = std::move(act)](QWidget *modal) { act(qobject_cast<Window *>(modal)); };
    }
    void _add(std::function<bool(QWidget *)> matches, std::function<void(QWidget *)> act,
              Times times);
    void _look();
    void _answer(QWidget *modal);
    bool _answer_box(QWidget *modal);
    bool _handled(QWidget *modal);

    QList<Rule> _rules;
    QString _box_text;
    QMessageBox::StandardButton _box_button = QMessageBox::NoButton;
    bool _answer_boxes = false;
    bool _answer_inputs = false;
    bool _cancel_inputs = false;
    QString _input_text;
    // The showings answered so far; a window that was hidden and shown again is new.
    QList<QPointer<QWidget>> _answered;
    bool _pending = false;
    int _count = 0;
    QTimer _timer;
};

}  // namespace fixtures
