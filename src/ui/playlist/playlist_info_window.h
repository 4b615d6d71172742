#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

class PlaylistPanel;
class QLabel;

// A small tool window on top of the main window that sums up the dance list for planning
// the evening: counts, music, pause and workshop time in total and from now on, how far
// the evening has come and when it will end. It only reads the panel and recomputes when
// the list is saved or a status changes; it has no timer.
class PlaylistInfoWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int FIXED_WIDTH = 440;
    static constexpr int MINIMUM_WIDTH = 380;
    static constexpr int GAP = 10;

    // The captions of the figures, in their rows (the line sits between rows 4 and 6).
    enum Row {
        TOTAL = 0,
        PLAYED,
        WORKSHOPS,
        SKIPPED,
        REMAINING,
        MUSIC_TOTAL = 6,
        MUSIC_REMAINING,
        PAUSE_TOTAL,
        WORKSHOP_TIME_TOTAL,
        TIME_TOTAL,
        TIME_REMAINING,
    };

    // Takes the panel's two timings now; later changes of the settings reach a new window.
    PlaylistInfoWindow(PlaylistPanel *panel, QWidget *parent);

    // Whole seconds as "m:ss", or "h:mm:ss" from one hour; negative counts as 0.
    static QString fmt_time(int seconds);

    // Where the window goes: the stored point, else GAP px right of the main window's top
    // right corner, else GAP px left of its top left corner, else (a window that fills the
    // screen) over the main window's lower right corner; then kept inside the available
    // area of the primary screen.
    static QPoint initial_position(const QPoint *stored, const QRect &main_frame,
                                   const QSize &frame_size, const QRect &available);

    void _update();

    int pause_seconds() const { return _pause_seconds; }
    int workshop_seconds() const { return _workshop_seconds; }
    QString value_text(Row row) const;
    QString progress_text() const;
    QString end_time_text() const;

protected:
    void moveEvent(QMoveEvent *event) override;
    // Esc closes the window, as it does a dialog.
    void keyPressEvent(QKeyEvent *event) override;

private:
    PlaylistPanel *_panel;
    int _pause_seconds = 60;
    int _workshop_seconds = 600;
    QLabel *_values[TIME_REMAINING + 1] = {};
    QLabel *_progress = nullptr;
    QLabel *_end_time = nullptr;
};
