/*
 * Paints the two level columns and keeps the state behind them. set_levels, reset and set_dark
 * store new values and then call update, which asks Qt for a repaint, so paintEvent is the one
 * place that draws. It works from the stored levels and theme flag alone. The theme flag follows
 * ThemeNotifier through a signal connected in the constructor.
 */
#include "ui/vu_meter.h"

#include "ui/palette.h"
#include "ui/themes.h"

#include <QFont>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int SEGMENT_ALPHA = 220;

}  // namespace

// Reads the theme once, since the signal tells only of later changes. With the present constants
// the fixed size is 48 by 108 pixels, the last 16 being for the letters.
VUMeter::VUMeter(QWidget *parent) : QWidget(parent)
{
    setFixedSize((BAR_W + CHAN_GAP) * 2 + PADDING * 2,
                 NUM_BARS * (BAR_H + BAR_GAP) + PADDING * 2 + 16);
    _dark = ThemeNotifier::instance()->is_dark();
    connect(ThemeNotifier::instance(), &ThemeNotifier::theme_changed, this, &VUMeter::set_dark);
}

void VUMeter::set_levels(double left, double right)
{
    _left = std::clamp(left, 0.0, 1.0);
    _right = std::clamp(right, 0.0, 1.0);
    update();
}

void VUMeter::reset()
{
    _left = 0.0;
    _right = 0.0;
    update();
}

void VUMeter::set_dark(bool dark)
{
    _dark = dark;
    update();
}

void VUMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    const double levels[2] = {_left, _right};
    for (int channel = 0; channel < 2; ++channel) {
        const int x = PADDING + channel * (BAR_W + CHAN_GAP);
        // Rounds down: 0.5 lights 7 of 14 segments, 0.8 gives 11.2 and so 11, the top one yellow.
        const int lit = static_cast<int>(levels[channel] * NUM_BARS);
        for (int i = 0; i < NUM_BARS; ++i) {
            QColor color;
            if (i < lit)
                color = i >= RED_FROM ? COLOR_RED : i >= YELLOW_FROM ? COLOR_YELLOW : COLOR_GREEN;
            else
                color = _dark ? COLOR_OFF : COLOR_OFF_LIGHT;
            color.setAlpha(SEGMENT_ALPHA);
            // Segment 0 is the lowest, as y grows downwards.
            const int y = PADDING + (NUM_BARS - 1 - i) * (BAR_H + BAR_GAP);
            painter.fillRect(QRect(x, y, BAR_W, BAR_H), color);
        }
    }

    QFont font = painter.font();
    font.setPointSize(8);
    font.setFamily(QStringLiteral("Courier New"));
    painter.setFont(font);
    painter.setPen(palette::MUTED);
    const int baseline = PADDING + NUM_BARS * (BAR_H + BAR_GAP) + 4 + 10;
    const char *letters[2] = {"L", "R"};
    for (int channel = 0; channel < 2; ++channel) {
        const int centre = PADDING + channel * (BAR_W + CHAN_GAP) + BAR_W / 2;
        painter.drawText(centre - 4, baseline, QString::fromLatin1(letters[channel]));
    }
}
