/*
 * Checks the bar's drawing by rendering it 200 pixels wide and comparing single pixels with four
 * known colours, so a fraction f falls at pixel 200 * f. The played part and the two markers are
 * set as fractions, and values outside 0 to 1 are clamped. In the other direction, a left click
 * becomes a fraction that is handed to the top-level window, so the seek tests need a window that
 * is really on screen.
 */
#include "ui/progress_bar.h"

#include <QImage>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// The four colours differ from each other, so one pixel is enough to tell which layer was drawn
// last at that spot.
const QColor TRACK(0x2c, 0x30, 0x38);
const QColor PLAYED(0xe8, 0xa0, 0x20);
const QColor FADE(0x6a, 0x70, 0x80);
const QColor DEMO(0x3b, 0x8f, 0xd4);

// Renders without showing the bar. The pixel positions in the tests hold for this width of 200 and
// a device pixel ratio of 1.
QImage paint(ProgressBar &bar)
{
    bar.resize(200, bar.height());
    return bar.grab().toImage();
}

}  // namespace

// Stands in for the main window: the bar looks for a seek handler on its top-level window.
class SeekWindow : public QWidget {
    Q_OBJECT
public:
    QList<double> seeks;
public slots:
    // The bar does not know this class, so the slot's name and its double parameter are what
    // connects the two; rename one side and clicks are lost.
    void _on_seek(double fraction) { seeks << fraction; }
};

class TestProgressBar : public QObject {
    Q_OBJECT
private slots:
    void geometry_and_cursor()
    {
        ProgressBar bar;
        QCOMPARE(bar.height(), 10);
        QCOMPARE(bar.maximumHeight(), 10);
        QCOMPARE(bar.cursor().shape(), Qt::PointingHandCursor);
    }

    void played_part()
    {
        ProgressBar bar;
        bar.set_fraction(0.5);
        const QImage image = paint(bar);
        QCOMPARE(image.pixelColor(0, 5), PLAYED);
        // 0.5 * 200 = 100, so pixels 0 to 99 are played and 100 is the first of the track.
        QCOMPARE(image.pixelColor(99, 9), PLAYED);
        QCOMPARE(image.pixelColor(100, 0), TRACK);
        QCOMPARE(image.pixelColor(199, 5), TRACK);
    }

    void markers_data()
    {
        QTest::addColumn<double>("demo");
        QTest::addColumn<double>("fade");
        QTest::addColumn<QList<int>>("blue");
        QTest::addColumn<QList<int>>("grey");
        QTest::addColumn<QList<int>>("track");
        // A marker is two pixels wide around its position: 0.25 * 200 = 50 gives 49 and 50, and
        // 0.5 gives 99 and 100.
        QTest::newRow("demo and fade") << 0.25 << 0.5 << QList<int>{49, 50} << QList<int>{99, 100}
                                       << QList<int>{0, 48, 51, 98, 101, 199};
        // A fraction of zero means no marker, not one at the left edge.
        QTest::newRow("zero draws nothing")
            << 0.0 << 0.0 << QList<int>{} << QList<int>{} << QList<int>{0, 1, 100, 199};
        QTest::newRow("demo lies over the fade")
            << 0.5 << 0.5 << QList<int>{99, 100} << QList<int>{} << QList<int>{98, 101};
        // Position 200 gives pixels 199 and 200, and the second lies outside the bar.
        QTest::newRow("one at the right edge")
            << 1.0 << 0.0 << QList<int>{199} << QList<int>{} << QList<int>{0, 198};
        // Both values become 1.0, and the demo covers the fade, so no grey is left.
        QTest::newRow("clamped above one")
            << 1.7 << 2.0 << QList<int>{199} << QList<int>{} << QList<int>{198};
    }

    void markers()
    {
        QFETCH(double, demo);
        QFETCH(double, fade);
        QFETCH(QList<int>, blue);
        QFETCH(QList<int>, grey);
        QFETCH(QList<int>, track);
        ProgressBar bar;
        bar.set_demo_marker(demo, fade);
        const QImage image = paint(bar);
        for (int x : blue)
            QCOMPARE(image.pixelColor(x, 4), DEMO);
        for (int x : grey)
            QCOMPARE(image.pixelColor(x, 4), FADE);
        for (int x : track)
            QCOMPARE(image.pixelColor(x, 4), TRACK);
    }

    void fraction_clamped()
    {
        ProgressBar bar;
        bar.set_fraction(-0.5);
        QCOMPARE(bar.fraction(), 0.0);
        bar.set_fraction(1.5);
        QCOMPARE(bar.fraction(), 1.0);
        // With the fade left out, it must read back as 0.
        bar.set_demo_marker(-1.0);
        QCOMPARE(bar.demo_fraction(), 0.0);
        QCOMPARE(bar.demo_fade_fraction(), 0.0);
    }

    void keeps_dark_colours_under_a_light_sheet()
    {
        QWidget host;
        // A sheet on the parent also reaches its children, so a bar that took its background from
        // the style would turn light here.
        host.setStyleSheet(QStringLiteral("QWidget { background-color: #d8dae0; }"));
        auto *bar = new ProgressBar(&host);
        bar->set_fraction(0.25);
        bar->resize(200, 10);
        const QImage image = bar->grab().toImage();
        QCOMPARE(image.pixelColor(10, 5), PLAYED);
        QCOMPARE(image.pixelColor(150, 5), TRACK);
    }

    void click_seeks_through_the_window()
    {
        SeekWindow window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *bar = new ProgressBar;
        layout->addWidget(bar);
        window.resize(200, 10);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The fraction below depends on this width: 50 / 200 = 0.25.
        QCOMPARE(bar->width(), 200);

        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(50, 5));
        // A right click must not seek; if it did, 0.75 would follow in the list.
        QTest::mouseClick(bar, Qt::RightButton, {}, QPoint(150, 5));
        QCOMPARE(window.seeks, QList<double>{0.25});
    }

    void click_without_a_seek_handler_is_ignored()
    {
        // The bar is its own top-level window here and has no slot to call; the test passes if the
        // click does no harm.
        ProgressBar bar;
        bar.resize(200, 10);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(50, 5));
    }
};

QTEST_MAIN(TestProgressBar)
#include "test_progress_bar.moc"
