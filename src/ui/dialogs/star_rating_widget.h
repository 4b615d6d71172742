#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;

// A rating as text: that many "★" (the rating rounded to the nearest whole, halves to the
// even neighbour, at most `stars`) followed by "☆" up to `stars` characters. None and 0 give
// only empty stars.
QString make_stars(std::optional<double> rating, int stars = 5);

// A row of clickable stars: a click on star i sets the rating to i and tells rating_changed.
// Clicking never clears the rating. A read-only row only shows its rating.
class StarRatingWidget : public QWidget {
    Q_OBJECT
public:
    explicit StarRatingWidget(std::optional<int> rating = std::nullopt, int stars = 5,
                              const QColor &colour = QColor(0xe8, 0xa0, 0x20),
                              QWidget *parent = nullptr);

    std::optional<int> rating() const { return _rating; }
    // The stars as they are shown, e.g. "★★★☆☆".
    QString text() const;
    // The button of star i (1 to the number of stars).
    QPushButton *star(int i) const { return _buttons.value(i - 1); }
    void set_read_only(bool read_only);
    // The colours of the full and the empty stars.
    void set_colours(const QColor &full, const QColor &empty);
    bool is_read_only() const { return _read_only; }

signals:
    void rating_changed(int rating);

private:
    void _click(int i);
    void _redraw();

    std::optional<int> _rating;
    QColor _colour;
    QColor _empty_colour;
    bool _read_only = false;
    QList<QPushButton *> _buttons;
};
