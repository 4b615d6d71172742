#pragma once

#include <QListView>

class PlaylistModel;

// The dance list's rows: a view on the PlaylistModel, drawn by AvailabilityDelegate. Rows
// are dragged within the list to move them and library songs are dropped on it; the model
// carries out both.
class PlaylistListView : public QListView {
    Q_OBJECT
public:
    explicit PlaylistListView(PlaylistModel *model, QWidget *parent = nullptr);

    PlaylistModel *playlist_model() const { return _model; }

protected:
    void startDrag(Qt::DropActions supported_actions) override;

private:
    PlaylistModel *_model;
};
