#pragma once

#include "core/song_record.h"

#include <QListView>

#include <memory>

class LibraryListModel;
class QMimeData;

// The library's list: drags songs out (never in) and turns a press in the row's right-hand
// "Danse" zone into danse_clicked instead of a selection. It is a view on a model rather
// than an item widget, because rebuilding 50,000 items on every keystroke is too slow.
class DraggableLibraryList : public QListView {
    Q_OBJECT
public:
    // The zone is wider than the painted button, so a slightly-off click still counts.
    static constexpr int DANSE_ZONE_W = 75;

    explicit DraggableLibraryList(QWidget *parent = nullptr);

    LibraryListModel *library_model() const { return _model; }
    int count() const;
    // The entry of a row, or null.
    std::shared_ptr<SongRecord> song_at(int row) const;
    QRect row_rect(int row) const;

    // What a drag of the current row carries (the caller owns it); null when the row holds
    // no entry.
    QMimeData *drag_mime_data() const;

signals:
    void danse_clicked(const SongRecord &song);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void startDrag(Qt::DropActions supported_actions) override;

private:
    bool _handle_danse_zone(QMouseEvent *event);

    LibraryListModel *_model = nullptr;
};
