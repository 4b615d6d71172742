#include "ui/playlist/playlist_list_view.h"

#include "event/playlist_model.h"
#include "ui/playlist/availability_delegate.h"

#include <QDrag>
#include <QMimeData>

PlaylistListView::PlaylistListView(PlaylistModel *model, QWidget *parent)
    : QListView(parent), _model(model)
{
    setObjectName(QStringLiteral("playlist_list"));
    setModel(_model);
    setItemDelegate(new AvailabilityDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Every row has two lines of the same font; measuring each row on every change would
    // cost more than the change itself on a long list.
    setUniformItemSizes(true);
}

void PlaylistListView::startDrag(Qt::DropActions)
{
    const QModelIndex index = currentIndex();
    if (!index.isValid())
        return;
    QMimeData *mime = _model->mimeData({index});
    if (!mime)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    // The model has already moved the row when the drop returns; unlike the standard
    // drag, nothing is removed here afterwards.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}
