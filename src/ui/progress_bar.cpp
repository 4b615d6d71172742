#include "ui/progress_bar.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int HEIGHT = 10;
// The bar keeps its dark colours in both themes.
const QColor COLOR_TRACK(0x2c, 0x30, 0x38);
const QColor COLOR_PLAYED(0xe8, 0xa0, 0x20);
const QColor COLOR_FADE(0x6a, 0x70, 0x80);
const QColor COLOR_DEMO(0x3b, 0x8f, 0xd4);

double clamp01(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

}  // namespace

ProgressBar::ProgressBar(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(HEIGHT);
    setCursor(Qt::PointingHandCursor);
}

void ProgressBar::set_fraction(double fraction)
{
    _fraction = clamp01(fraction);
    update();
}

void ProgressBar::set_demo_marker(double demo_fraction, double fade_fraction)
{
    _demo_fraction = clamp01(demo_fraction);
    _demo_fade_fraction = clamp01(fade_fraction);
    update();
}

void ProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.fillRect(0, 0, w, h, COLOR_TRACK);

    const int played = static_cast<int>(w * _fraction);
    if (played > 0)
        painter.fillRect(0, 0, played, h, COLOR_PLAYED);

    if (_demo_fade_fraction > 0.0) {
        const int fx = static_cast<int>(w * _demo_fade_fraction);
        painter.fillRect(fx - 1, 0, 2, h, COLOR_FADE);
    }
    // The demo marker goes last so it lies over the fade marker where they meet.
    if (_demo_fraction > 0.0) {
        const int dx = static_cast<int>(w * _demo_fraction);
        painter.fillRect(dx - 1, 0, 2, h, COLOR_DEMO);
    }
}

void ProgressBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || width() <= 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    const double fraction = event->position().x() / width();
    // The seek handler belongs to the main window; a bar placed elsewhere just ignores clicks.
    QWidget *top = window();
    if (top && top->metaObject()->indexOfMethod("_on_seek(double)") >= 0)
        QMetaObject::invokeMethod(top, "_on_seek", Q_ARG(double, fraction));
}
