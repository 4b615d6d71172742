#pragma once

#include "core/library_search.h"
#include "core/song_record.h"

#include <QAbstractListModel>

#include <functional>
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
    // One line per song, so about twice as many fit on a laptop screen.
    static constexpr int COMPACT_ROW_HEIGHT = 28;
    // A row's RowTint, as an int; the delegate chooses the colour.
    static constexpr int TINT_ROLE = Qt::UserRole + 1;

    // The orders the library can be listed in ("Sortér"); Artist is the order the entries
    // were given in (the library is read by artist, then title).
    enum class Sort { Artist, Title, Bpm, Dance, Level };

    explicit LibraryListModel(QObject *parent = nullptr);

    // One line per row instead of two.
    void set_compact(bool compact);
    bool is_compact() const { return _compact; }

    // The full list the rows point into; clears the rows.
    void set_entries(std::vector<std::shared_ptr<SongRecord>> entries);
    // Positions in the full list, in list order, with the tint of each.
    void set_rows(std::vector<int> rows, std::vector<RowTint> tints);

    // An entry's record changed in place: its rows are drawn again.
    void entry_changed(int entry);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The entry of a row, or null for an invalid index.
    std::shared_ptr<SongRecord> song_at(const QModelIndex &index) const;

    // "Title" and "  artist  ·  BPM  ·  m:ss  ·  FORMAT  ·  dances" joined by a line break
    // (the length left out while it is unknown); compact joins them with "  ·  " instead.
    static QString row_text(const SongRecord &song, bool compact = false);
    int row_height() const { return _compact ? COMPACT_ROW_HEIGHT : ROW_HEIGHT; }

    // Each entry's place in the order (made once per load or choice, so a search only
    // compares numbers). Ties keep the entries' order; songs
    // without the key (no BPM, no dance, no level) come last. level_rank gives a level's
    // place among the levels (lower first); a song sorts by its easiest level.
    static std::vector<int> sort_ranks(const std::vector<std::shared_ptr<SongRecord>> &entries,
                                       Sort sort,
                                       const std::function<int(const QString &)> &level_rank);
    // Puts the rows (positions in the entries) and their tints in the order of the ranks.
    static void order_rows(std::vector<int> &rows, std::vector<RowTint> &tints,
                           const std::vector<int> &ranks);

private:
    std::vector<std::shared_ptr<SongRecord>> _entries;
    std::vector<int> _rows;
    std::vector<RowTint> _tints;
    bool _compact = false;
};
