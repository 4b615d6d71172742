#include "ui/elided_label.h"

#include <QEvent>
#include <QFontMetrics>

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    set_full_text(text);
}

void ElidedLabel::set_full_text(const QString &text)
{
    _full_text = text;
    setToolTip(text);
    updateGeometry();
    _elide();
}

QSize ElidedLabel::sizeHint() const
{
    // QLabel's own hint for the text shown, widened to the whole text: it counts every
    // margin and a style sheet's padding.
    const QFontMetrics metrics = fontMetrics();
    const QSize shown = QLabel::sizeHint();
    return QSize(shown.width() - metrics.horizontalAdvance(text()) +
                     metrics.horizontalAdvance(_full_text),
                 shown.height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const QSize shown = QLabel::sizeHint();
    return QSize(shown.width() - metrics.horizontalAdvance(text()) +
                     metrics.horizontalAdvance(QStringLiteral("…")),
                 QLabel::minimumSizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    _elide();
}

void ElidedLabel::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    _elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // The theme's font arrives after construction and changes what fits.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        _elide();
}

void ElidedLabel::_elide()
{
    // Until it is shown it has no room of its own yet: the whole text, not a guess.
    if (!isVisible()) {
        if (text() != _full_text)
            setText(_full_text);
        return;
    }
    const int room = contentsRect().width() - 2 * margin();
    const QString shown = fontMetrics().elidedText(_full_text, Qt::ElideRight, room);
    if (shown != text())
        setText(shown);
}
