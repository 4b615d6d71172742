/*
 * Paints a VU meter off screen and compares single pixels of the picture with colours worked out
 * from the widget's own geometry and colour constants. A segment's expected colour is mixed with
 * the background found in the same picture and compared with a small tolerance. The remaining
 * tests check the fixed size, the clamping and reset of levels, and the ink of the channel
 * letters.
 */
#include "ui/vu_meter.h"

#include <QImage>
#include <QtTest>

namespace {

// A segment is painted at alpha 220 over the widget's background.
QColor blend(const QColor &over, const QColor &under)
{
    // The weights 220 and 35 add up to 255, and the 127 makes the integer division round to
    // nearest: 200 over 20 gives (44000 + 700 + 127) / 255 = 175.
    auto mix = [](int a, int b) { return (a * 220 + b * 35 + 127) / 255; };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()),
                  mix(over.blue(), under.blue()));
}

// Alpha is not compared, and a difference of exactly 3 in a colour channel still passes, which
// leaves room for the painter's own rounding.
bool close_to(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

QPoint segment_centre(int channel, int index)
{
    const int x =
        VUMeter::PADDING + channel * (VUMeter::BAR_W + VUMeter::CHAN_GAP) + VUMeter::BAR_W / 2;
    // Index 0 is the bottom segment while y grows downwards, so rows are counted from the other
    // end: index NUM_BARS - 1 lands in the top row.
    const int y = VUMeter::PADDING +
                  (VUMeter::NUM_BARS - 1 - index) * (VUMeter::BAR_H + VUMeter::BAR_GAP) +
                  VUMeter::BAR_H / 2;
    return {x, y};
}

}  // namespace

class TestVuMeter : public QObject {
    Q_OBJECT
private slots:
    void fixed_size()
    {
        VUMeter meter;
        QCOMPARE(meter.size(), QSize(48, 108));
        QCOMPARE(meter.minimumSize(), meter.maximumSize());
    }

    void lit_segments_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<int>("lit");
        QTest::addColumn<bool>("dark");
        // With 14 segments, 0.7 comes to 9.8 and 0.07 to 0.98, so the expected 9 and 0 require the
        // count to be rounded down.
        QTest::newRow("full") << 1.0 << 14 << true;
        QTest::newRow("0.7 lights nine") << 0.7 << 9 << true;
        QTest::newRow("0.07 lights none") << 0.07 << 0 << true;
        QTest::newRow("full, light theme") << 1.0 << 14 << false;
        QTest::newRow("0.7, light theme") << 0.7 << 9 << false;
        QTest::newRow("above 1 is clamped") << 3.0 << 14 << true;
    }

    void lit_segments()
    {
        QFETCH(double, level);
        QFETCH(int, lit);
        QFETCH(bool, dark);

        VUMeter meter;
        meter.set_dark(dark);
        // The right channel stays silent, so both colours are checked in one picture.
        meter.set_levels(level, 0.0);
        const QImage image = meter.grab().toImage();
        // Read from the picture itself, so the same comparison serves both themes.
        const QColor background = image.pixelColor(1, 1);
        const QColor off = dark ? VUMeter::COLOR_OFF : VUMeter::COLOR_OFF_LIGHT;

        for (int i = 0; i < VUMeter::NUM_BARS; ++i) {
            QColor expected = off;
            // At full level 0 to 9 are green, 10 and 11 yellow, 12 and 13 red; at 0.7 only 0 to 8
            // are lit, all green.
            if (i < lit)
                expected = i >= 12   ? VUMeter::COLOR_RED
                           : i >= 10 ? VUMeter::COLOR_YELLOW
                                     : VUMeter::COLOR_GREEN;
            const QColor left = image.pixelColor(segment_centre(0, i));
            QVERIFY2(close_to(left, blend(expected, background)),
                     qPrintable(QStringLiteral("left segment %1: %2, expected %3")
                                    .arg(i)
                                    .arg(left.name(), blend(expected, background).name())));
            const QColor right = image.pixelColor(segment_centre(1, i));
            QVERIFY2(close_to(right, blend(off, background)),
                     qPrintable(QStringLiteral("right segment %1 is lit").arg(i)));
        }
        // Between segments the background shows.
        QVERIFY(close_to(image.pixelColor(segment_centre(0, 0) + QPoint(0, 3)), background));
    }

    void levels_clamped_and_reset()
    {
        VUMeter meter;
        meter.set_levels(1.5, -0.2);
        QCOMPARE(meter.left(), 1.0);
        QCOMPARE(meter.right(), 0.0);
        // Both levels are raised above zero first, otherwise a reset() that does nothing could
        // pass.
        meter.set_levels(0.4, 0.6);
        meter.reset();
        QCOMPARE(meter.left(), 0.0);
        QCOMPARE(meter.right(), 0.0);
    }

    void channel_letters_below_the_columns()
    {
        VUMeter meter;
        const QImage image = meter.grab().toImage();
        const QColor background = image.pixelColor(1, 1);
        // Each letter leaves ink in the band above its baseline (y 102), below the columns.
        for (const int left_edge : {7, 27}) {
            bool ink = false;
            // The search stops at the first pixel that differs from the background, so it proves
            // that something is drawn there, not which letter.
            for (int y = 92; y <= 102 && !ink; ++y)
                for (int x = left_edge; x < left_edge + 8 && !ink; ++x)
                    ink = !close_to(image.pixelColor(x, y), background);
            QVERIFY2(ink, qPrintable(QStringLiteral("no letter at x=%1").arg(left_edge)));
        }
    }
};

QTEST_MAIN(TestVuMeter)
#include "test_vu_meter.moc"
