#include "ui/wheel_guard.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace {

class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        const auto *field = qobject_cast<QWidget *>(watched);
        if (!field || field->hasFocus())
            return false;
        // Not the field's: the event goes on to the page around it, which scrolls.
        event->ignore();
        return true;
    }
};

}  // namespace

void wheel_only_when_focused(QWidget *root)
{
    auto *guard = new WheelGuard(root);
    QList<QWidget *> fields;
    for (QAbstractSpinBox *box : root->findChildren<QAbstractSpinBox *>())
        fields << box;
    for (QComboBox *box : root->findChildren<QComboBox *>())
        fields << box;
    for (QWidget *field : fields) {
        // A wheel turn alone must not give it the focus (and with it the wheel).
        field->setFocusPolicy(Qt::StrongFocus);
        field->installEventFilter(guard);
    }
}
