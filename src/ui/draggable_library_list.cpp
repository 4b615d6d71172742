/*
 * Presents the library model and sorts mouse presses into two kinds. Left presses in the
 * right-hand zone become danse_clicked; the rest go to QListView, which handles selection and
 * calls startDrag() when a drag begins.
 */
#include "ui/draggable_library_list.h"

#include "core/song_drag.h"
#include "ui/library_list_model.h"

#include <QDrag>
#include <QMouseEvent>

DraggableLibraryList::DraggableLibraryList(QWidget *parent)
    : QListView(parent), _model(new LibraryListModel(this))
{
    setModel(_model);
    setDragEnabled(true);
    setAcceptDrops(false);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Every row has the same height; without this each row is measured on every rebuild,
    // which takes half a second for a large library.
    setUniformItemSizes(true);
}

int DraggableLibraryList::count() const
{
    return _model->rowCount();
}

std::shared_ptr<SongRecord> DraggableLibraryList::song_at(int row) const
{
    return _model->song_at(_model->index(row, 0));
}

QRect DraggableLibraryList::row_rect(int row) const
{
    return visualRect(_model->index(row, 0));
}

// Returns true when the event is used up. In a viewport 400 px wide the zone begins at x = 326, as
// 400 - 75 = 325 is still outside. A press there with no entry under it returns false and is
// treated as an ordinary one.
bool DraggableLibraryList::_handle_danse_zone(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const QPoint pos = event->position().toPoint();
    if (pos.x() <= viewport()->width() - DANSE_ZONE_W)
        return false;
    const std::shared_ptr<SongRecord> song = _model->song_at(indexAt(pos));
    if (!song)
        return false;
    event->accept();
    emit danse_clicked(*song);
    return true;
}

void DraggableLibraryList::mousePressEvent(QMouseEvent *event)
{
    if (!_handle_danse_zone(event))
        QListView::mousePressEvent(event);
}

// Qt sends the second press of a quick pair as a double click, so without this override it would
// miss the zone.
void DraggableLibraryList::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!_handle_danse_zone(event))
        QListView::mouseDoubleClickEvent(event);
}

QMimeData *DraggableLibraryList::drag_mime_data() const
{
    const std::shared_ptr<SongRecord> song = _model->song_at(currentIndex());
    return song ? song_mime_data(*song) : nullptr;
}

void DraggableLibraryList::startDrag(Qt::DropActions)
{
    QMimeData *mime = drag_mime_data();
    if (!mime)
        return;
    // QDrag takes ownership of the mime data, so it is not deleted here. Only a copy is offered,
    // whatever actions the view passes in.
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}
