#include "ui/playlist/playlist_list_view.h"

#include "event/playlist_model.h"
#include "ui/playlist/availability_delegate.h"

#include "core/song_drag.h"
#include "ui/playlist/dance_list_undo.h"

#include <QDrag>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QScrollBar>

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
    _clock = [] {
        static QElapsedTimer since_start = [] {
            QElapsedTimer timer;
            timer.start();
            return timer;
        }();
        return since_start.elapsed();
    };
    // Only what the user does to the scroll bar (drag, wheel, page keys, arrows) triggers an
    // action; the list's own scrolling to an entry does not.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            &PlaylistListView::note_user_scroll);
}

void PlaylistListView::note_user_scroll()
{
    _user_scrolled_at = _clock();
}

bool PlaylistListView::follow(int row)
{
    const QModelIndex index = model()->index(row, 0);
    if (!index.isValid())
        return false;
    if (_user_scrolled_at && _clock() - *_user_scrolled_at < FOLLOW_PAUSE_MS)
        return false;
    scrollTo(index, QAbstractItemView::PositionAtCenter);
    return true;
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

void PlaylistListView::dropEvent(QDropEvent *event)
{
    if (!_undo) {
        QListView::dropEvent(event);
        return;
    }
    // A row of this list is moved (the one the drag started from); anything else adds a song.
    const bool move = PlaylistModel::is_own_row(event->mimeData());
    const SongRecord song = move ? _model->get_song(currentIndex().row()).value_or(SongRecord())
                                 : song_from_mime(event->mimeData()).value_or(SongRecord());
    _undo->record(DanceListUndo::entry_text(move ? "undo.move" : "undo.add", song),
                  [&] { QListView::dropEvent(event); });
}
