#pragma once

#include <QListView>

#include <functional>
#include <optional>

class DanceListUndo;
class PlaylistModel;

// The dance list's rows: a view on the PlaylistModel, drawn by AvailabilityDelegate. Rows
// are dragged within the list to move them and library songs are dropped on it; the model
// carries out both.
class PlaylistListView : public QListView {
    Q_OBJECT
public:
    explicit PlaylistListView(PlaylistModel *model, QWidget *parent = nullptr);

    PlaylistModel *playlist_model() const { return _model; }
    // Where a drop (a move within the list, a library song) is recorded to be undone.
    void set_undo(DanceListUndo *undo) { _undo = undo; }

    // After the DJ scrolled the list, it is left where the DJ put it this long.
    static constexpr qint64 FOLLOW_PAUSE_MS = 10000;
    // Brings the row (the playing or next entry) to the middle of the list, unless the DJ
    // scrolled it within FOLLOW_PAUSE_MS. True when it was brought into view.
    bool follow(int row);
    // The clock the pause is measured on, in ms (tests give their own).
    void set_clock(std::function<qint64()> clock) { _clock = std::move(clock); }
    // The DJ scrolled the list now (the scroll bar, the wheel, the keys).
    void note_user_scroll();

protected:
    void startDrag(Qt::DropActions supported_actions) override;
    void dropEvent(QDropEvent *event) override;

private:
    PlaylistModel *_model;
    std::function<qint64()> _clock;
    // When the DJ last scrolled, on _clock; none yet.
    std::optional<qint64> _user_scrolled_at;
    DanceListUndo *_undo = nullptr;
};
