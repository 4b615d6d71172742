/*
 * Polls for the active modal window and answers it from the event loop. Each look queues at most
 * one answer, which tries the message and input box settings first and then the rules. The
 * showings already answered are remembered, so a window still closing is not counted twice. The
 * boxes seen and the counts are what a test checks afterwards.
 */
#include "support/ui/modal_answerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QPushButton>
#include <QtTest>

namespace fixtures {

ModalAnswerer::ModalAnswerer()
{
    _timer.setInterval(10);
    // The timer also fires inside the nested event loop of a dialog's exec(), which is how a
    // window gets answered while the test's own code is blocked in it.
    connect(&_timer, &QTimer::timeout, this, &ModalAnswerer::_look);
    _timer.start();
}

ModalAnswerer::~ModalAnswerer() = default;

ModalAnswerer &ModalAnswerer::boxes(const QString &button)
{
    _answer_boxes = true;
    _box_text = button;
    return *this;
}

ModalAnswerer &ModalAnswerer::boxes(QMessageBox::StandardButton button)
{
    _answer_boxes = true;
    // _answer_box() looks at the text first, so one left from an earlier call would win over this
    // button.
    _box_text.clear();
    _box_button = button;
    return *this;
}

ModalAnswerer &ModalAnswerer::inputs(const QString &text)
{
    _answer_inputs = true;
    _cancel_inputs = false;
    _input_text = text;
    return *this;
}

ModalAnswerer &ModalAnswerer::cancel_inputs()
{
    _answer_inputs = true;
    _cancel_inputs = true;
    return *this;
}

void ModalAnswerer::_add(std::function<bool(QWidget *)> matches, std::function<void(QWidget *)> act,
                         Times times)
{
    _rules.append(Rule{std::move(matches), std::move(act), times});
}

// The count runs from the answerer's creation, not from the last wait: after wait(1) has
// succeeded, the next window needs wait(2).
bool ModalAnswerer::wait(int count, int timeout_ms)
{
    if (QTest::qWaitFor([&] { return _count >= count; }, timeout_ms))
        return true;
    qWarning("%d modal window(s) answered of %d expected; the boxes said: %s", _count, count,
             qPrintable(summaries().join(QLatin1String(" / "))));
    return false;
}

QStringList ModalAnswerer::summaries() const
{
    QStringList out;
    for (const SeenBox &box : seen)
        out << box.summary();
    return out;
}

QStringList ModalAnswerer::titles() const
{
    QStringList out;
    for (const SeenBox &box : seen)
        out << box.title;
    return out;
}

QStringList ModalAnswerer::texts() const
{
    QStringList out;
    for (const SeenBox &box : seen)
        out << box.text;
    return out;
}

QStringList ModalAnswerer::choices() const
{
    // Goes backwards, so the newest input box decides, even when it had no items.
    for (auto box = seen.crbegin(); box != seen.crend(); ++box)
        if (box->input)
            return box->choices;
    return {};
}

bool ModalAnswerer::press(QMessageBox *box, const QString &text)
{
    // The text is compared whole, mnemonic included: "Save" does not match a button labelled
    // "&Save".
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text) {
            button->click();
            return true;
        }
    }
    return false;
}

// Tells whether this showing was answered before, and if not, records and counts it. Call it just
// where an answer follows, since the call itself raises the count that wait() checks.
bool ModalAnswerer::_handled(QWidget *modal)
{
    // Hidden and destroyed windows are dropped here, which is what makes a window shown again
    // count as new.
    _answered.removeIf([](const QPointer<QWidget> &w) { return !w || !w->isVisible(); });
    if (_answered.contains(modal))
        return true;
    _answered.append(modal);
    ++_count;
    return false;
}

void ModalAnswerer::_look()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (_pending || !modal || !modal->isVisible())
        return;
    // The answer runs on its own turn of the event loop: one that opens another modal window
    // must not block the looks that answer it.
    _pending = true;
    // The window may close or be deleted before this turn comes, hence the QPointer and the second
    // visibility check. With this as the context, the call is dropped if the answerer is destroyed
    // first.
    QTimer::singleShot(0, this, [this, modal = QPointer<QWidget>(modal)] {
        // Cleared before the answer runs: an act that blocks in another dialog's exec() would
        // otherwise stop every further look.
        _pending = false;
        if (modal && modal->isVisible())
            _answer(modal);
    });
}

void ModalAnswerer::_answer(QWidget *modal)
{
    if (_answer_box(modal))
        return;
    // The first matching rule ends the search even when it does nothing, so a second rule for the
    // same type is not reached.
    for (Rule &rule : _rules) {
        if (!rule.matches(modal))
            continue;
        switch (rule.times) {
        case Times::each_showing:
            // Recorded before act runs, so looks made during an event loop inside act do not send
            // the same window in again.
            if (!_handled(modal)) {
                ++acted;
                rule.act(modal);
            }
            return;
        case Times::every_look:
            // A window that stays up for five looks gets five calls of act but adds one to acted.
            if (!_handled(modal))
                ++acted;
            rule.act(modal);
            return;
        case Times::first_only: {
            auto *dialog = qobject_cast<QDialog *>(modal);
            // A later window is rejected without being counted, so wait() does not see it.
            if (rule.used) {
                if (dialog)
                    dialog->reject();
                return;
            }
            // Set before act, so a second window of the type opened by act is rejected. The same
            // holds for this dialog: if act runs the event loop while it is on top, the next look
            // rejects it.
            rule.used = true;
            first_seen = true;
            _handled(modal);
            ++acted;
            rule.act(modal);
            if (dialog && dialog->isVisible())
                dialog->reject();
            return;
        }
        }
    }
}

// True means the window is dealt with and no rule sees it. Rules get message boxes or input boxes
// only while boxes() or inputs() and cancel_inputs() have not been called.
bool ModalAnswerer::_answer_box(QWidget *modal)
{
    if (auto *box = qobject_cast<QMessageBox *>(modal); box && _answer_boxes) {
        if (_handled(modal))
            return true;
        // Noted before the button is pressed, because the press lets the code that opened the box
        // go on and perhaps destroy it.
        seen.append(SeenBox{box->windowTitle(),
                            box->text(),
                            box->objectName(),
                            box->standardButton(box->defaultButton()),
                            {},
                            false});
        if (!_box_text.isEmpty()) {
            if (!press(box, _box_text))
                box->reject();
        } else if (QAbstractButton *button = box->button(_box_button)) {
            button->click();
        } else {
            box->done(_box_button);
        }
        return true;
    }
    if (auto *input = qobject_cast<QInputDialog *>(modal); input && _answer_inputs) {
        if (_handled(modal))
            return true;
        seen.append(SeenBox{input->windowTitle(), input->labelText(), input->objectName(),
                            QMessageBox::NoButton, input->comboBoxItems(), true});
        if (_cancel_inputs) {
            input->reject();
            return true;
        }
        // Since empty means keep, a prefilled value cannot be cleared this way.
        if (!_input_text.isEmpty())
            input->setTextValue(_input_text);
        input->accept();
        return true;
    }
    return false;
}

}  // namespace fixtures
