/*
 * Answers library queries by a byte search over one large lower-case string. build appends a slice
 * of text for each song and records its offsets in a Key; search then scans the slices in list
 * order and returns rows and tints as parallel lists. The rows are positions in the list given to
 * build, so a changed list needs a new build before they can be used with it.
 */
#include "core/library_search.h"

#include "translations/translations.h"

#include <string_view>

void LibrarySearchIndex::build(const std::vector<std::shared_ptr<SongRecord>> &songs)
{
    _keys.clear();
    _haystack.clear();
    _shown_levels.clear();
    _keys.reserve(songs.size());
    for (const auto &song : songs)
        _append(*song);
}

void LibrarySearchIndex::_append(const SongRecord &song)
{
    const QChar sep = QLatin1Char('\n');
    QString rest;
    for (const QString *field : {&song.title, &song.artist, &song.album, &song.file_format}) {
        rest += sep;
        rest += *field;
    }
    for (const QStringList *list : {&song.dance_choreographers, &song.dance_levels}) {
        for (const QString &item : *list) {
            rest += sep;
            rest += item;
        }
    }
    // A level is found by the name the rows show too, not only by the stored one.
    for (const QString &level : song.dance_levels) {
        auto known = _shown_levels.constFind(level);
        if (known == _shown_levels.constEnd())
            known = _shown_levels.insert(level, translations::translate_present_level(level));
        // Stored and shown names are both searchable, but a level whose shown name is the same is
        // not added twice.
        const QString shown = *known;
        if (shown != level) {
            rest += sep;
            rest += shown;
        }
    }
    Key key;
    key.missing = song.file_missing;
    // Offsets are bytes counted after lowering and UTF-8 conversion, as both can change the
    // length. With the single dance "Vals", begin 0 gives dances_end 4, and rest follows with its
    // own leading line break. A song without dances has dances_end equal to begin, so it cannot
    // get the dance tint.
    key.begin = _haystack.size();
    _haystack += song.dances.join(sep).toLower().toStdString();
    key.dances_end = _haystack.size();
    _haystack += rest.toLower().toStdString();
    key.end = _haystack.size();
    if (!song.alt_dances.isEmpty()) {
        _haystack += '\n';
        _haystack += song.alt_dances.join(sep).toLower().toStdString();
    }
    key.alt_end = _haystack.size();
    _keys.push_back(key);
}

LibrarySearchIndex::Result LibrarySearchIndex::search(const QString &query, bool with_alt) const
{
    const std::string needle = query.trimmed().toLower().toStdString();
    Result result;
    result.rows.reserve(_keys.size());
    result.tints.reserve(_keys.size());
    // One pass decides both whether an entry is listed and its tint.
    for (size_t i = 0; i < _keys.size(); ++i) {
        const Key &key = _keys[i];
        RowTint tint = RowTint::Theme;
        if (!needle.empty()) {
            // The view ends with this entry's slice, so a match cannot run into the next entry,
            // whose text follows without a separator.
            const size_t end = with_alt ? key.alt_end : key.end;
            const size_t found =
                std::string_view(_haystack.data() + key.begin, end - key.begin).find(needle);
            if (found == std::string_view::npos)
                continue;
            // find returns the first match, so a query found in both a dance and the title tints
            // as a dance. A match in an alternative dance lies past dances_end and keeps the theme
            // colour.
            if (key.begin + found < key.dances_end)
                tint = RowTint::DanceMatch;
        }
        // A missing file overrides the dance tint.
        if (key.missing)
            tint = RowTint::Missing;
        result.rows.push_back(static_cast<int>(i));
        result.tints.push_back(tint);
    }
    return result;
}
