#pragma once

#include "core/song_record.h"

#include <QListWidget>

class QMimeData;

// The library's list: drags songs out (never in) and turns a press in the row's right-hand
// "Danse" zone into danse_clicked instead of a selection.
class DraggableLibraryList : public QListWidget {
    Q_OBJECT
public:
    // The zone is wider than the painted button, so a slightly-off click still counts.
    static constexpr int DANSE_ZONE_W = 75;

    explicit DraggableLibraryList(QWidget *parent = nullptr);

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
};
