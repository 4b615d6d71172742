/*
 * Shows a small window on top with the dance list's counts, music, pause and workshop times, how
 * far the evening has come and when it should end. The constructor lays out one label per figure,
 * fills them through _update and connects the panel's and the model's signals to it. Each _update
 * recomputes everything from the model's songs and statuses, with no running totals to keep in
 * step. Moving the window stores its position, and initial_position works out where a window fits
 * on the screen, from a stored position if there is one.
 */
#include "ui/playlist/playlist_info_window.h"

#include "core/play_adjustments.h"
#include "core/settings_store.h"
#include "event/playlist_model.h"
#include "translations/translations.h"
#include "ui/playlist/playlist_panel.h"

#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMoveEvent>
#include <QVBoxLayout>

#include <algorithm>

using translations::_;

namespace {

// The object name is what a style sheet can select the box by. The frame has no parent until it is
// added to a layout that belongs to a widget.
QFrame *framed_box()
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("track_display"));
    return frame;
}

}  // namespace

PlaylistInfoWindow::PlaylistInfoWindow(PlaylistPanel *panel, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), _panel(panel)
{
    // Copied before the first _update below, which multiplies with both.
    _pause_seconds = panel->pause_seconds();
    _workshop_seconds = panel->workshop_seconds();

    setWindowTitle(_("info_window.title"));
    setMinimumWidth(MINIMUM_WIDTH);
    setFixedWidth(FIXED_WIDTH);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(8);

    QFrame *figures = framed_box();
    auto *grid = new QGridLayout(figures);
    grid->setContentsMargins(12, 10, 12, 10);
    grid->setSpacing(5);
    grid->setColumnStretch(1, 1);
    // A Row value serves both as the grid row and as the key into _values. _update writes to these
    // labels without checking them, so a row it fills needs an entry here.
    const QList<QPair<Row, const char *>> captions = {
        {TOTAL, "info_window.total"},
        {PLAYED, "info_window.played"},
        {WORKSHOPS, "info_window.workshops"},
        {SKIPPED, "info_window.skipped"},
        {REMAINING, "info_window.remaining"},
        {MUSIC_TOTAL, "info_window.music_total"},
        {MUSIC_REMAINING, "info_window.music_remaining"},
        {PAUSE_TOTAL, "info_window.pause_total"},
        {WORKSHOP_TIME_TOTAL, "info_window.workshop_time_total"},
        {TIME_TOTAL, "info_window.time_total"},
        {TIME_REMAINING, "info_window.time_remaining"},
    };
    for (const auto &[row, key] : captions) {
        auto *caption = new QLabel(_(key));
        caption->setObjectName(QStringLiteral("track_meta"));
        // The dash is only a placeholder until the _update at the end of the constructor.
        auto *value = new QLabel(QStringLiteral("—"));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(caption, row, 0);
        grid->addWidget(value, row, 1);
        _values[row] = value;
    }
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // Spans both columns in the grid row right after REMAINING, parting the counts from the times;
    // that row number has to stay free of figures.
    grid->addWidget(line, REMAINING + 1, 0, 1, 2);
    outer->addWidget(figures);

    QFrame *outlook = framed_box();
    auto *outlook_layout = new QVBoxLayout(outlook);
    outlook_layout->setContentsMargins(12, 8, 12, 8);
    outlook_layout->setSpacing(4);
    for (QLabel **label : {&_progress, &_end_time}) {
        *label = new QLabel;
        (*label)->setObjectName(QStringLiteral("track_title"));
        (*label)->setAlignment(Qt::AlignCenter);
        (*label)->setWordWrap(true);
        outlook_layout->addWidget(*label);
    }
    outer->addWidget(outlook);

    // Only after all labels exist, since _update sets their texts; the connections then keep the
    // window current.
    _update();
    connect(panel, &PlaylistPanel::playlist_changed, this, &PlaylistInfoWindow::_update);
    connect(panel, &PlaylistPanel::status_changed, this, &PlaylistInfoWindow::_update);
    // A song that starts turns "playing" without any save; its music must leave the time
    // still to come at that moment.
    connect(panel->model(), &PlaylistModel::refreshed, this, &PlaylistInfoWindow::_update);
}

// Hours appear only when there are some, and minutes are padded only behind them: 3725 gives
// 1:02:05, 125 gives 2:05. A negative time shows as 0:00.
QString PlaylistInfoWindow::fmt_time(int seconds)
{
    seconds = std::max(0, seconds);
    const int hours = seconds / 3600;
    const int minutes = (seconds % 3600) / 60;
    const int rest = seconds % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

// Tries the stored position, then right of the main window, then left of it, then its lower right
// corner. With a screen and a main window both 1920 wide from x 0 and a frame 300 wide, neither
// side has room, so x becomes 1920 - 300 = 1620. A null stored means that no position is known.
QPoint PlaylistInfoWindow::initial_position(const QPoint *stored, const QRect &main_frame,
                                            const QSize &frame_size, const QRect &available)
{
    // right() and bottom() of a QRect are one short of the edge.
    const int right = available.x() + available.width();
    const int bottom = available.y() + available.height();
    const int main_right = main_frame.x() + main_frame.width();
    const int main_bottom = main_frame.y() + main_frame.height();
    QPoint pos;
    if (stored)
        pos = *stored;
    else if (main_right + GAP + frame_size.width() <= right)
        pos = QPoint(main_right + GAP, main_frame.top());
    else if (main_frame.left() - GAP - frame_size.width() >= available.x())
        pos = QPoint(main_frame.left() - GAP - frame_size.width(), main_frame.top());
    else
        // No room beside a window that fills the screen: over its lower right corner, the
        // library's end, clear of the level meter, the theme button and the dance list.
        pos = QPoint(main_right - frame_size.width(), main_bottom - frame_size.height());
    // Applies to a stored position too, which may come from a larger screen: x 1900 with a right
    // edge at 1280 and a frame 300 wide becomes 980. The limit of 0 is applied last, so a frame
    // larger than the space starts at 0 and keeps its upper left corner in view.
    pos.setX(std::max(0, std::min(pos.x(), right - frame_size.width())));
    pos.setY(std::max(0, std::min(pos.y(), bottom - frame_size.height())));
    return pos;
}

void PlaylistInfoWindow::keyPressEvent(QKeyEvent *event)
{
    // QWidget closes only popups on Escape, and this is a tool window, so it is handled here.
    // Escape with a modifier goes on to the base class like other keys.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PlaylistInfoWindow::_update()
{
    const QList<SongRecord> songs = _panel->model()->get_songs();
    const QStringList statuses = _panel->model()->get_statuses();
    const int total = static_cast<int>(songs.size());
    const int played = static_cast<int>(statuses.count(QString(playlist_status::PLAYED)));
    const int skipped = static_cast<int>(statuses.count(QString(playlist_status::SKIPPED)));
    // Skipped entries count as done, just like played ones, so remaining holds the pending entries
    // and the one playing.
    const int done = played + skipped;
    const int remaining = total - done;

    int workshops = 0;
    int workshops_remaining = 0;
    int music_total = 0;
    int music_remaining = 0;
    for (int i = 0; i < total; ++i) {
        // Played and skipped songs still add to the totals; only pending ones add to what remains.
        // If the statuses were fewer than the songs, value(i) would give an empty string, which is
        // not pending.
        const SongRecord &song = songs.at(i);
        // The playing song counts as remaining, but its music has started.
        const bool pending = statuses.value(i) == playlist_status::PENDING;
        // As the hall hears it: at the entry's tempo, between the song's start and end.
        const int heard = play_adjustments(song).heard_seconds(song.duration_sec);
        music_total += heard;
        if (pending)
            music_remaining += heard;
        if (song.is_workshop) {
            ++workshops;
            if (pending)
                ++workshops_remaining;
        }
    }
    // A pause lies between two songs, not after the last one.
    const int pauses = std::max(0, total - 1);
    const int pause_total = pauses * _pause_seconds;
    const int pause_remaining = std::max(0, remaining - 1) * _pause_seconds;
    const int workshop_total = workshops * _workshop_seconds;
    const int workshop_remaining = workshops_remaining * _workshop_seconds;
    const int time_total = music_total + pause_total + workshop_total;
    const int time_remaining = music_remaining + pause_remaining + workshop_remaining;

    _values[TOTAL]->setText(QString::number(total));
    _values[PLAYED]->setText(QString::number(played));
    _values[WORKSHOPS]->setText(
        QStringLiteral("%1  (%2)").arg(workshops).arg(fmt_time(workshop_total)));
    _values[SKIPPED]->setText(QString::number(skipped));
    _values[REMAINING]->setText(QString::number(remaining));
    _values[MUSIC_TOTAL]->setText(fmt_time(music_total));
    _values[MUSIC_REMAINING]->setText(fmt_time(music_remaining));
    _values[PAUSE_TOTAL]->setText(QStringLiteral("%1  (%2 × %3s)")
                                      .arg(fmt_time(pause_total))
                                      .arg(pauses)
                                      .arg(_pause_seconds));
    _values[WORKSHOP_TIME_TOTAL]->setText(QStringLiteral("%1  (%2 × %3min)")
                                              .arg(fmt_time(workshop_total))
                                              .arg(workshops)
                                              .arg(_workshop_seconds / 60));
    _values[TIME_TOTAL]->setText(fmt_time(time_total));
    _values[TIME_REMAINING]->setText(fmt_time(time_remaining));

    // The empty list is tested first because its remaining is 0 as well and it would otherwise be
    // reported as finished. Past both tests total is above 0, which the division below relies on.
    if (total == 0) {
        _progress->setText(_("info_window.empty"));
        _end_time->clear();
    } else if (remaining == 0) {
        _progress->setText(_("info_window.finished"));
        _end_time->clear();
    } else {
        // Rounded down: 2 of 3 gives 66. It stays below 100, since at least one entry remains
        // here. Before anything is done the full duration is shown instead.
        const int pct = done * 100 / total;
        _progress->setText(
            done > 0
                ? _("info_window.progress", {{QStringLiteral("pct"), QString::number(pct)},
                                             {QStringLiteral("time"), fmt_time(time_remaining)}})
                : _("info_window.duration", {{QStringLiteral("time"), fmt_time(time_total)}}));
        // Counted from the clock at this update: at 21:50 with 4500 seconds left it reads 23:05.
        // Only the time of day is shown, also when the end falls after midnight.
        const QString end =
            QDateTime::currentDateTime().addSecs(time_remaining).toString(QStringLiteral("HH:mm"));
        _end_time->setText(_("info_window.end_time", {{QStringLiteral("time"), end}}));
    }
}

// Gives an empty string for a row without a label.
QString PlaylistInfoWindow::value_text(Row row) const
{
    return _values[row] ? _values[row]->text() : QString();
}

QString PlaylistInfoWindow::progress_text() const
{
    return _progress->text();
}

// Empty while the list is empty or finished, as _update clears the label then.
QString PlaylistInfoWindow::end_time_text() const
{
    return _end_time->text();
}

// Runs for moves made by code as well as by the user, and writes each time. For a window pos() is
// the corner of the frame, the same corner that initial_position computes.
void PlaylistInfoWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    write_state(state_keys::INFO_WINDOW_POSITION, pos());
}
