#pragma once

#include "core/song_record.h"

#include <QColor>
#include <QListWidgetItem>

#include <memory>

// One row of the library list. It holds a reference to the panel's entry, so a change
// made through the row (a BPM found later) is seen in the full list, and it builds its
// two-line text only when the view asks, which keeps large libraries fast.
class LibraryListItem : public QListWidgetItem {
public:
    static constexpr int TYPE = QListWidgetItem::UserType + 1;
    static constexpr int ROW_HEIGHT = 52;

    explicit LibraryListItem(std::shared_ptr<SongRecord> song);

    QVariant data(int role) const override;

    const std::shared_ptr<SongRecord> &song() const { return _song; }
    // An invalid colour leaves the theme's colour.
    void set_text_color(const QColor &color) { _color = color; }

    // The entry behind a row, or null for a row of another kind.
    static std::shared_ptr<SongRecord> song_of(const QListWidgetItem *item);

    // "Title" and "  artist  ·  BPM  ·  FORMAT  ·  dances" joined by a line break.
    static QString row_text(const SongRecord &song);

private:
    std::shared_ptr<SongRecord> _song;
    QColor _color;
};
