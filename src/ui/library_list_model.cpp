/*
 * Feeds the view the songs that a search found, in the chosen order, without copying a record.
 * set_entries() comes first and leaves the list without rows; set_rows() then gives positions in
 * those entries, so a lookup goes from view row through _rows to the entry, with the tint at the
 * same row in _tints. The order is made in two steps outside the model's state: sort_ranks() does
 * the costly comparing of texts, and order_rows() then sorts a search's rows by number.
 */
#include "ui/library_list_model.h"

#include "core/play_adjustments.h"
#include "translations/translations.h"

#include <QCollator>
#include <QSize>

#include <algorithm>
#include <climits>
#include <numeric>
#include <optional>

namespace {

const QString DASH = QStringLiteral("—");
const QString SEP = QStringLiteral("  ·  ");

}  // namespace

LibraryListModel::LibraryListModel(QObject *parent) : QAbstractListModel(parent) {}

void LibraryListModel::set_compact(bool compact)
{
    // A reset makes the view drop its selection and current row, so an unchanged setting must not
    // cause one.
    if (compact == _compact)
        return;
    beginResetModel();
    _compact = compact;
    endResetModel();
}

void LibraryListModel::set_entries(std::vector<std::shared_ptr<SongRecord>> entries)
{
    beginResetModel();
    _entries = std::move(entries);
    // The rows are positions in the old entries and could point at other songs or past the end, so
    // they go within the same reset.
    _rows.clear();
    _tints.clear();
    endResetModel();
}

void LibraryListModel::set_rows(std::vector<int> rows, std::vector<RowTint> tints)
{
    beginResetModel();
    _rows = std::move(rows);
    _tints = std::move(tints);
    // Makes the tints exactly as long as the rows, since data() reads _tints at a row without a
    // check of its own.
    _tints.resize(_rows.size(), RowTint::Theme);
    endResetModel();
}

void LibraryListModel::entry_changed(int entry)
{
    // The mapping runs from row to entry, so the way back is a search through the rows. An entry
    // that the current search left out has no row and signals nothing.
    for (size_t row = 0; row < _rows.size(); ++row) {
        if (_rows[row] == entry) {
            const QModelIndex at = index(static_cast<int>(row), 0);
            emit dataChanged(at, at, {Qt::DisplayRole});
        }
    }
}

int LibraryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

Qt::ItemFlags LibraryListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

std::shared_ptr<SongRecord> LibraryListModel::song_at(const QModelIndex &index) const
{
    // An index of another model, or one kept from before the rows shrank, gives null. The position
    // found in _rows is used as it is, so set_rows() must get positions that lie within the
    // entries.
    if (!index.isValid() || index.model() != this || index.row() >= rowCount())
        return nullptr;
    return _entries[static_cast<size_t>(_rows[static_cast<size_t>(index.row())])];
}

QVariant LibraryListModel::data(const QModelIndex &index, int role) const
{
    const std::shared_ptr<SongRecord> song = song_at(index);
    if (!song)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return row_text(*song, _compact);
    case TINT_ROLE:
        return static_cast<int>(_tints[static_cast<size_t>(index.row())]);
    case Qt::SizeHintRole:
        return QSize(0, row_height());
    default:
        return QVariant();
    }
}

QString LibraryListModel::row_text(const SongRecord &song, bool compact)
{
    QStringList parts;
    for (qsizetype i = 0; i < song.dances.size(); ++i) {
        QString part = song.dances.at(i);
        // The level is translated for display here, while sort_ranks() hands level_rank the text
        // as stored.
        const QString level = translations::translate_present_level(song.dance_levels.value(i));
        const QString choreographer = song.dance_choreographers.value(i);
        if (!level.isEmpty())
            part += QStringLiteral(" / ") + level;
        if (!choreographer.isEmpty())
            part += QStringLiteral(" · ") + choreographer;
        parts << part;
    }

    QString line1;
    if (song.file_missing)
        line1 = QStringLiteral("⚠  ");
    line1 += song.title.isEmpty() ? DASH : song.title;

    // BPM and length as the song is played (its tempo, start and end), the tempo marked.
    const PlayAdjustments heard = play_adjustments(song.adjustments, 0.0);
    const int percent = tempo_percent(heard.tempo);
    const int seconds = heard.heard_seconds(song.duration_sec);
    QString line2 = QStringLiteral("  ") + (song.artist.isEmpty() ? DASH : song.artist) + SEP +
                    (song.bpm ? QString::number(heard.heard_bpm(song.bpm)) : QStringLiteral("?")) +
                    QStringLiteral(" BPM");
    if (percent != 100)
        line2 +=
            QLatin1Char(' ') +
            translations::_("tempo.mark", {{QStringLiteral("percent"), QString::number(percent)}});
    // A length of 0 is left out. The seconds are padded to two digits: 185 gives 3:05.
    if (seconds > 0)
        line2 +=
            SEP +
            QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    line2 += SEP + song.file_format.toUpper();
    if (!parts.isEmpty())
        line2 += SEP + parts.join(QStringLiteral("  |  "));
    // Drops the two spaces that line2 begins with, which indent it under the title and are not
    // needed after the separator.
    if (compact)
        return line1 + SEP + line2.mid(2);
    return line1 + QLatin1Char('\n') + line2;
}

std::vector<int>
LibraryListModel::sort_ranks(const std::vector<std::shared_ptr<SongRecord>> &entries, Sort sort,
                             const std::function<int(const QString &)> &level_rank)
{
    // Not the system's locale, which may be "C" (plain code points: "Z" before "a"); the
    // Danish rules put æ, ø and å where a Danish reader looks for them.
    QCollator collator{QLocale(QLocale::Danish, QLocale::Denmark)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare as numbers, so "Song 2" comes before "Song 10".
    collator.setNumericMode(true);
    // A sort fills either number or text; the other keeps its default, compares as equal and so
    // does not affect the order.
    struct Key {
        bool missing = false;
        int number = 0;
        std::optional<QCollatorSortKey> text;
    };
    std::vector<Key> keys(entries.size());
    const auto text_key = [&collator](Key &key, const QString &text) {
        key.missing = text.isEmpty();
        // A sort key is made once per entry; comparing two of them is cheap.
        if (!key.missing)
            key.text = collator.sortKey(text);
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        const SongRecord &song = *entries[i];
        Key &key = keys[i];
        switch (sort) {
        case Sort::Artist:
            // The library is read by artist, then title: its own order.
            break;
        case Sort::Title:
            text_key(key, song.title);
            break;
        case Sort::Bpm:
            key.number = song.bpm;
            key.missing = song.bpm <= 0;
            break;
        case Sort::Dance:
            text_key(key, song.dances.value(0));
            break;
        case Sort::Level:
            // INT_MAX stands for no level found yet. With levels ranked 3 and 1 the song gets 1,
            // and with only empty levels it stays at INT_MAX and counts as missing.
            key.number = INT_MAX;
            for (const QString &level : song.dance_levels) {
                if (!level.isEmpty())
                    key.number = std::min(key.number, level_rank(level));
            }
            key.missing = key.number == INT_MAX;
            break;
        }
    }
    std::vector<int> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Key &ka = keys[static_cast<size_t>(a)];
        const Key &kb = keys[static_cast<size_t>(b)];
        // This test comes before the values, as a missing key still has a number, such as a BPM of
        // 0, that would sort first. Two missing keys count as equal and keep their order.
        if (ka.missing != kb.missing)
            return kb.missing;
        if (ka.missing)
            return false;
        if (ka.number != kb.number)
            return ka.number < kb.number;
        return ka.text && kb.text && ka.text->compare(*kb.text) < 0;
    });
    // Turns the order around, from place to entry into entry to place: the order 2, 0, 1 gives the
    // ranks 1, 2, 0.
    std::vector<int> ranks(entries.size());
    for (size_t place = 0; place < order.size(); ++place)
        ranks[static_cast<size_t>(order[place])] = static_cast<int>(place);
    return ranks;
}

void LibraryListModel::order_rows(std::vector<int> &rows, std::vector<RowTint> &tints,
                                  const std::vector<int> &ranks)
{
    tints.resize(rows.size(), RowTint::Theme);
    std::vector<size_t> order(rows.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Sorts positions rather than the rows themselves, so that each tint can follow its row. With
    // ranks 1, 2, 0 the rows 0, 2 become 2, 0. Ranks from sort_ranks() differ for each entry, so
    // no stable sort is needed.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return ranks[static_cast<size_t>(rows[a])] < ranks[static_cast<size_t>(rows[b])];
    });
    std::vector<int> sorted_rows;
    std::vector<RowTint> sorted_tints;
    sorted_rows.reserve(rows.size());
    sorted_tints.reserve(rows.size());
    for (const size_t i : order) {
        sorted_rows.push_back(rows[i]);
        sorted_tints.push_back(tints[i]);
    }
    rows = std::move(sorted_rows);
    tints = std::move(sorted_tints);
}
