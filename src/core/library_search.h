#pragma once

#include "core/song_record.h"

#include <QHash>
#include <QString>

#include <memory>
#include <string>
#include <vector>

// How a listed library row is tinted: as the theme draws text, grey for a missing file, or
// the accent colour when the search matched one of its dances.
enum class RowTint : quint8 { Theme, Missing, DanceMatch };

// The library's search: which entries a query lists and how each is tinted. Built once
// per load, so typing never lowers 50,000 titles again.
class LibrarySearchIndex {
public:
    struct Result {
        std::vector<int> rows;  // positions in the indexed list, in list order
        std::vector<RowTint> tints;
    };

    void build(const std::vector<std::shared_ptr<SongRecord>> &songs);

    // Entries whose title, artist, album, format, dances, levels or choreographers contain
    // the query (trimmed, case ignored); with_alt searches the alternative dances too. An
    // empty query lists everything.
    Result search(const QString &query, bool with_alt) const;

private:
    // Where one entry's lower-case search text lies in _haystack. The texts are UTF-8, so a
    // match is found by a byte search and, UTF-8 being self-synchronising, only ever starts
    // on a whole character. The dances come first, so a match that starts before dances_end
    // lies in a dance name; fields are separated by line breaks, which a search text cannot
    // hold, so no match spans two fields. The alternative dances follow, up to alt_end.
    struct Key {
        size_t begin = 0;
        size_t dances_end = 0;
        size_t end = 0;
        size_t alt_end = 0;
        bool missing = false;
    };
    void _append(const SongRecord &song);

    std::vector<Key> _keys;
    std::string _haystack;
    // The shown name of each stored level, looked up once per build: a name that is not a
    // table key is searched for through the whole table.
    QHash<QString, QString> _shown_levels;
};
