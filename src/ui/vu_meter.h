/*
 * Declares the level meter widget with its geometry, thresholds and colours as shared constants.
 * The setters change three private fields that painting reads, and the getters return the levels
 * as stored, after limiting to 0 to 1.
 */
#pragma once

#include <QColor>
#include <QWidget>

// Two-channel level meter beside the now-playing display. It shows whatever set_levels
// last gave until reset; it has no timing of its own.
class VUMeter : public QWidget {
    Q_OBJECT
public:
    // Together with the sizes below this fixes the widget's size, so a change here resizes it.
    static constexpr int NUM_BARS = 14;
    static constexpr int BAR_W = 14;
    static constexpr int BAR_H = 4;
    static constexpr int BAR_GAP = 2;
    static constexpr int CHAN_GAP = 6;
    static constexpr int PADDING = 4;
    // Segments count from 0 at the bottom: 0 to 9 are green, 10 and 11 yellow, 12 and 13 red.
    static constexpr int YELLOW_FROM = NUM_BARS - 4;
    static constexpr int RED_FROM = NUM_BARS - 2;
    static inline const QColor COLOR_GREEN{0x28, 0xa0, 0x50};
    static inline const QColor COLOR_YELLOW{0xc8, 0xa0, 0x20};
    static inline const QColor COLOR_RED{0xc8, 0x30, 0x20};
    static inline const QColor COLOR_OFF{0x1a, 0x22, 0x18};
    static inline const QColor COLOR_OFF_LIGHT{0xd0, 0xd8, 0xcc};

    explicit VUMeter(QWidget *parent = nullptr);

    void set_levels(double left, double right);
    void reset();
    void set_dark(bool dark);

    double left() const { return _left; }
    double right() const { return _right; }
    bool is_dark() const { return _dark; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double _left = 0.0;
    double _right = 0.0;
    bool _dark = true;
};
