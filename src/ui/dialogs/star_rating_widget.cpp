/*
 * Shows a star rating, either as plain text or as a row of flat buttons. The widget keeps the
 * rating, two colours and a read-only flag, and _redraw alone turns them into characters and style
 * sheets, so a method that changes one of them has to call it. A click goes from its button
 * through _click to the stored rating, then the drawing, then the signal.
 */
#include "ui/dialogs/star_rating_widget.h"

#include "ui/palette.h"
#include "ui/themes.h"

#include <QHBoxLayout>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace {

const QString FULL = QStringLiteral("★");
const QString EMPTY = QStringLiteral("☆");
constexpr int STAR_SIZE = 18;

}  // namespace

QString make_stars(std::optional<double> rating, int stars)
{
    // A missing, zero or negative rating stays at 0 full stars. The clamp keeps stars - full from
    // going below zero: 7.2 with 5 stars gives 5 full and 0 empty.
    int full = 0;
    if (rating && *rating > 0) {
        // nearbyint rounds in the default mode, halves to the even neighbour (2.5 gives 2,
        // 3.5 gives 4); std::round would give 3 and 4.
        full = std::clamp(static_cast<int>(std::nearbyint(*rating)), 0, stars);
    }
    return FULL.repeated(full) + EMPTY.repeated(stars - full);
}

StarRatingWidget::StarRatingWidget(std::optional<int> rating, int stars, const QColor &colour,
                                   QWidget *parent)
    : QWidget(parent), _rating(rating), _colour(colour),
      _empty_colour(palette::on_theme(palette::PICK_MUTED, ThemeNotifier::instance()->is_dark()))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(1);
    for (int i = 1; i <= stars; ++i) {
        auto *button = new QPushButton;
        button->setFixedSize(STAR_SIZE, STAR_SIZE);
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, [this, i] { _click(i); });
        row->addWidget(button);
        _buttons << button;
    }
    _redraw();
}

QString StarRatingWidget::text() const
{
    QString shown;
    for (const QPushButton *button : _buttons)
        shown += button->text();
    return shown;
}

void StarRatingWidget::set_read_only(bool read_only)
{
    _read_only = read_only;
    for (QPushButton *button : _buttons) {
        // Mouse events then pass through the stars to the widget behind them.
        button->setAttribute(Qt::WA_TransparentForMouseEvents, read_only);
        button->setCursor(read_only ? Qt::ArrowCursor : Qt::PointingHandCursor);
    }
    _redraw();
}

void StarRatingWidget::set_colours(const QColor &full, const QColor &empty)
{
    _colour = full;
    _empty_colour = empty;
    _redraw();
}

void StarRatingWidget::_click(int i)
{
    // QAbstractButton::click() called from code still emits clicked on a star the mouse cannot
    // reach, so the flag is tested here too.
    if (_read_only)
        return;
    _rating = i;
    _redraw();
    // Sent last, so a receiver that reads rating() or text() gets the new state. Clicking the star
    // that is already set sends it again.
    emit rating_changed(i);
}

void StarRatingWidget::_redraw()
{
    for (int i = 1; i <= _buttons.size(); ++i) {
        // With rating 3 of 5, stars 1 to 3 are full and 4 and 5 empty.
        const bool full = _rating && i <= *_rating;
        QPushButton *button = _buttons.at(i - 1);
        button->setText(full ? FULL : EMPTY);
        const QString colour = full ? _colour.name() : _empty_colour.name();
        // A read-only row does not light up under the mouse: nothing would happen on a click.
        const QString hover = _read_only ? colour : _colour.name();
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: none; "
                                             "padding: 0px; font-size: 13px; color: %1; }"
                                             "QPushButton:hover { color: %2; }")
                                  .arg(colour, hover));
    }
}
