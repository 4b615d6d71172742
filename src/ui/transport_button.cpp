/*
 * Paints a push button whose pause and skip symbols are shapes instead of font glyphs. The text
 * stays the button's normal text and is split at line breaks; a line that is exactly one of the
 * two symbols is drawn from rectangles and triangles, other lines as centred text. Without such a
 * line the ordinary button painting takes over.
 */
#include "ui/transport_button.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace {

const QString PAUSE = QStringLiteral("⏸");
const QString SKIP = QStringLiteral("⏭");

// The symbol in a square of side `size` centred on `centre`.
void draw_symbol(QPainter &painter, const QString &symbol, QPointF centre, qreal size)
{
    const QRectF box(centre.x() - size / 2, centre.y() - size / 2, size, size);
    if (symbol == PAUSE) {
        // With size 100 the bars cover 12 to 42 and 58 to 88, leaving a gap of 16.
        const qreal bar = size * 0.3;
        painter.drawRect(QRectF(box.left() + size * 0.12, box.top(), bar, size));
        painter.drawRect(QRectF(box.right() - size * 0.12 - bar, box.top(), bar, size));
        return;
    }
    // Two triangles and a bar: to the next one.
    const qreal half = size * 0.4;
    // With size 100 the triangles span 0 to 40 and 40 to 80, and the bar after them fills 80 to
    // 94.
    for (int i = 0; i < 2; ++i) {
        const qreal left = box.left() + i * half;
        QPainterPath triangle;
        triangle.moveTo(left, box.top());
        triangle.lineTo(left + half, centre.y());
        triangle.lineTo(left, box.bottom());
        triangle.closeSubpath();
        painter.drawPath(triangle);
    }
    painter.drawRect(QRectF(box.left() + 2 * half, box.top(), size * 0.14, size));
}

}  // namespace

TransportButton::TransportButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
}

bool TransportButton::is_drawn_symbol(const QString &line)
{
    return line == PAUSE || line == SKIP;
}

void TransportButton::paintEvent(QPaintEvent *event)
{
    const QStringList lines = text().split(QLatin1Char('\n'));
    bool drawn = false;
    for (const QString &line : lines)
        drawn = drawn || is_drawn_symbol(line);
    if (!drawn) {
        QPushButton::paintEvent(event);
        return;
    }
    // The button itself as the style draws it, without its text; then the lines.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Left in, the text would be drawn by the style as well and show under the lines painted
    // below.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);

    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour =
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    painter.setPen(colour);
    const QFontMetricsF metrics(font());
    const qreal line_height = metrics.height();
    // Over a caption the symbol is the line's full height, alone a little less than a letter.
    const qreal symbol = std::max<qreal>(metrics.ascent() * (lines.size() > 1 ? 1.1 : 0.8), 8.0);
    // These heights must match what the drawing loop adds to y, or the block of lines is no longer
    // centred.
    qreal total = 0;
    for (const QString &line : lines)
        total += is_drawn_symbol(line) ? symbol + metrics.descent() : line_height;
    qreal y = rect().center().y() - total / 2 + 0.5;
    for (const QString &line : lines) {
        if (is_drawn_symbol(line)) {
            painter.save();
            // The shapes are only filled; an outline would make them larger than symbol. restore()
            // then brings back the pen that the caption text needs.
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            draw_symbol(painter, line, QPointF(rect().center().x() + 0.5, y + symbol / 2), symbol);
            painter.restore();
            y += symbol + metrics.descent();
        } else {
            painter.drawText(QRectF(0, y, width(), line_height), Qt::AlignCenter, line);
            y += line_height;
        }
    }
}
