#pragma once

#include <QListView>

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

protected:
    void startDrag(Qt::DropActions supported_actions) override;
    void dropEvent(QDropEvent *event) override;

private:
    PlaylistModel *_model;
    DanceListUndo *_undo = nullptr;
};
