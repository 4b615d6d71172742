#pragma once

#include "core/library_search.h"
#include "core/song_record.h"

#include <QAbstractListModel>

#include <memory>
#include <vector>

// The rows of the library list: the entries that match the search, each a reference to
// the panel's entry, so a change made through a row (a BPM found later) is seen in the
// full list. A search replaces the rows in one reset, and a row's two-line text is built
// only when the view asks for it, which keeps large libraries fast.
class LibraryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int ROW_HEIGHT = 52;
    // A row's RowTint, as an int; the delegate chooses the colour.
    static constexpr int TINT_ROLE = Qt::UserRole + 1;

    explicit LibraryListModel(QObject *parent = nullptr);

    // The full list the rows point into; clears the rows.
    void set_entries(std::vector<std::shared_ptr<SongRecord>> entries);
    // Positions in the full list, in list order, with the tint of each.
    void set_rows(std::vector<int> rows, std::vector<RowTint> tints);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The entry of a row, or null for an invalid index.
    std::shared_ptr<SongRecord> song_at(const QModelIndex &index) const;

    // "Title" and "  artist  ·  BPM  ·  FORMAT  ·  dances" joined by a line break.
    static QString row_text(const SongRecord &song);

private:
    std::vector<std::shared_ptr<SongRecord>> _entries;
    std::vector<int> _rows;
    std::vector<RowTint> _tints;
};
