#include "ui/progress_bar.h"

#include "ui/palette.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int HEIGHT = 10;
// The bar keeps its dark colours in both themes.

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
    painter.fillRect(0, 0, w, h, palette::TRACK);

    const int played = static_cast<int>(w * _fraction);
    if (played > 0)
        painter.fillRect(0, 0, played, h, palette::ACCENT);

    if (_demo_fade_fraction > 0.0) {
        const int fx = static_cast<int>(w * _demo_fade_fraction);
        painter.fillRect(fx - 1, 0, 2, h, palette::FADE);
    }
    // The demo marker goes last so it lies over the fade marker where they meet.
    if (_demo_fraction > 0.0) {
        const int dx = static_cast<int>(w * _demo_fraction);
        painter.fillRect(dx - 1, 0, 2, h, palette::DEMO);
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
