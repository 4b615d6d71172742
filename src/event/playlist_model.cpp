/*
 * Keeps the dance list as entries of song, stored status and key, with three marks beside them:
 * the current entry, an entry chosen to come next and whether the current song has ended.
 * Operations change these and then call refresh(), which drops the cached next entry and tells the
 * views; those that change what must be kept also ask for a save by signal. The bare setters only
 * drop the cache and leave the redraw to the caller. What a row shows is derived from marks and
 * statuses together, so it can differ from the stored status.
 */
#include "event/playlist_model.h"

#include "core/song_drag.h"
#include "translations/translations.h"

#include <QCoreApplication>
#include <QMimeData>

#include <algorithm>

using translations::_;

namespace {

const QString DASH = QStringLiteral("—");

// Status lists may be shorter than the song list; value() then gives an empty text, which becomes
// pending here.
QString status_or_pending(const QString &status)
{
    return status.isEmpty() ? QString(playlist_status::PENDING) : status;
}

}  // namespace

PlaylistModel::PlaylistModel(QObject *parent) : QAbstractListModel(parent) {}

// --- Operations ------------------------------------------------------------------------

void PlaylistModel::load_songs(const QList<SongRecord> &songs, bool reset_statuses,
                               const QString &name)
{
    const QList<SongRecord> checked = _availability_check ? _availability_check(songs) : songs;
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(checked.size()));
    for (qsizetype i = 0; i < checked.size(); ++i) {
        // Statuses are kept by position, not by song: row 2 of the new list takes over what row 2
        // had, and rows beyond the old length start as pending. This reads the old entries, so it
        // must come before _set_entries().
        const bool keep = !reset_statuses && i < count();
        entries.push_back(
            {checked.at(i),
             keep ? _entries[static_cast<size_t>(i)].status : QString(playlist_status::PENDING),
             _new_key()});
    }
    _set_entries(std::move(entries));
    _current_idx = -1;
    _chosen_next_idx = -1;
    _song_ended = false;
    // An empty name leaves the present one in place; clear_playlist_name() is the way to remove
    // it.
    if (!name.isEmpty())
        set_playlist_name(name);
    refresh();
    emit autosave_requested();
}

// An index outside the list means that no entry is current. The entry that was current before
// keeps its stored status; set_next_ready() is the one that puts it back to pending.
void PlaylistModel::set_current(int idx, bool song_ended)
{
    _current_idx = idx;
    // The choice is used up once its entry becomes the current one.
    if (idx == _chosen_next_idx)
        _chosen_next_idx = -1;
    _song_ended = song_ended;
    if (_valid(idx) && !song_ended)
        _entries[static_cast<size_t>(idx)].status = playlist_status::PLAYING;
    refresh();
    if (_valid(idx))
        emit scroll_requested(idx);
}

// Only the stored status changes; the entry stays current, and is drawn as playing until the song
// is marked as ended.
void PlaylistModel::mark_played(int idx)
{
    if (_valid(idx))
        _entries[static_cast<size_t>(idx)].status = playlist_status::PLAYED;
    refresh();
    emit autosave_requested();
    emit event_state_save_requested();
}

// Makes an entry current without storing it as playing: it is loaded and waits for its start.
void PlaylistModel::set_next_ready(int idx)
{
    const int previous = _current_idx;
    // An entry left as playing would be passed over by next_playable_idx() from then on, so the
    // one being left goes back to pending.
    if (previous != idx && _valid(previous) &&
        _entries[static_cast<size_t>(previous)].status == playlist_status::PLAYING)
        _entries[static_cast<size_t>(previous)].status = playlist_status::PENDING;
    _current_idx = idx;
    if (idx == _chosen_next_idx)
        _chosen_next_idx = -1;
    _song_ended = false;
    if (_valid(idx)) {
        QString &status = _entries[static_cast<size_t>(idx)].status;
        // An entry already played or skipped keeps that status, even when it is made ready by
        // hand.
        if (status != playlist_status::SKIPPED && status != playlist_status::PLAYED)
            status = playlist_status::PENDING;
    }
    refresh();
    if (_valid(idx))
        emit scroll_requested(idx);
}

std::optional<int> PlaylistModel::next_playable_idx() const
{
    // A chosen entry wins over the list order even if it was played or skipped, so a song can be
    // played again. It does not count while it is itself the current song and has not ended.
    if (_valid(_chosen_next_idx) && !(_chosen_next_idx == _current_idx && !_song_ended) &&
        _entries[static_cast<size_t>(_chosen_next_idx)].status != playlist_status::PLAYING)
        return _chosen_next_idx;
    // Always from the top: an entry set back to "pending" above the current one comes
    // before the entries below it.
    for (int i = 0; i < count(); ++i) {
        // With played, pending, skipped, pending and row 1 current, the answer is row 3. Once the
        // song of row 1 has ended and its status is still pending, the answer is row 1.
        const QString &status = _entries[static_cast<size_t>(i)].status;
        if (status == playlist_status::SKIPPED || status == playlist_status::PLAYED ||
            status == playlist_status::PLAYING)
            continue;
        if (i == _current_idx && !_song_ended)
            continue;
        return i;
    }
    return std::nullopt;
}

// Takes -1 to drop the choice. The current entry is refused until its song has ended, since it
// cannot follow itself while it plays.
bool PlaylistModel::choose_next(int idx)
{
    if (idx != -1 && (!_valid(idx) || (idx == _current_idx && !_song_ended)))
        return false;
    _chosen_next_idx = idx;
    refresh();
    if (_valid(idx))
        emit scroll_requested(idx);
    return true;
}

std::optional<SongRecord> PlaylistModel::get_song(int idx) const
{
    if (!_valid(idx))
        return std::nullopt;
    return _entries[static_cast<size_t>(idx)].song;
}

QList<SongRecord> PlaylistModel::get_songs() const
{
    QList<SongRecord> songs;
    songs.reserve(count());
    for (const Entry &entry : _entries)
        songs << entry.song;
    return songs;
}

QStringList PlaylistModel::get_statuses() const
{
    QStringList statuses;
    statuses.reserve(count());
    for (const Entry &entry : _entries)
        statuses << entry.status;
    return statuses;
}

void PlaylistModel::set_playlist_name(const QString &name, bool linked)
{
    _name = name;
    _linked = linked;
    emit title_changed(title());
}

void PlaylistModel::clear_playlist_name()
{
    set_playlist_name(QString());
}

QString PlaylistModel::title() const
{
    if (_name.isEmpty())
        return _("playlist.title");
    QString text = _("playlist.title_named", {{QStringLiteral("name"), _name.toUpper()}});
    if (_linked)
        text += QStringLiteral(" 🔗");
    return text;
}

void PlaylistModel::drop_song(const SongRecord &song)
{
    // Appended first, so whoever hears song_dropped finds the entry already at the end of the
    // list.
    append_song(song);
    emit song_dropped(song);
}

void PlaylistModel::append_song(const SongRecord &song)
{
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    _entries.push_back({song, QString(playlist_status::PENDING), _new_key()});
    // Dropped before endInsertRows(), as views may read the rows during that call. In a list where
    // all was played the cache says that nothing comes next, which the new entry makes untrue.
    _next_cache.reset();
    endInsertRows();
    refresh();
    emit autosave_requested();
}

// The target is a gap counted before the move, as Qt counts it: moving row 1 to just behind row 3
// takes 4, not 3.
bool PlaylistModel::move_entry(int from, int to)
{
    return moveRows(QModelIndex(), from, 1, QModelIndex(), to);
}

bool PlaylistModel::moveRows(const QModelIndex &source_parent, int source_row, int rows,
                             const QModelIndex &destination_parent, int destination_child)
{
    const int last = source_row + rows - 1;
    // A target inside the block or at either of its edges would change nothing, and
    // beginMoveRows() does not accept it.
    if (source_parent.isValid() || destination_parent.isValid() || rows < 1 || source_row < 0 ||
        last >= count() || destination_child < 0 || destination_child > count() ||
        (destination_child >= source_row && destination_child <= last + 1))
        return false;
    std::vector<int> order;
    order.reserve(_entries.size());
    // Runs one past the last row so that the end is a possible target. Moving rows 1 and 2 of five
    // to gap 4 builds 0, 3, 1, 2, 4.
    for (int i = 0; i <= count(); ++i) {
        if (i == destination_child) {
            for (int moved = source_row; moved <= last; ++moved)
                order.push_back(moved);
        }
        if (i < count() && (i < source_row || i > last))
            order.push_back(i);
    }
    _apply_order(order, true, source_row, last, destination_child);
    return true;
}

// The list holds old row numbers in their new order. It should name each entry exactly once: one
// left out drops from the list, and one named twice would stand there twice with the same key.
// Numbers outside the list are passed over.
void PlaylistModel::reorder(const QList<int> &order)
{
    std::vector<int> valid;
    valid.reserve(static_cast<size_t>(order.size()));
    for (const int idx : order) {
        if (_valid(idx))
            valid.push_back(idx);
    }
    _apply_order(valid, false, 0, 0, 0);
}

void PlaylistModel::_apply_order(const std::vector<int> &order, bool as_move, int first, int last,
                                 int to)
{
    // The current entry is followed as the entry it is, not by its song: a song that is
    // in the list twice must not hand the "current" mark to its other copy.
    int current = -1;
    int chosen = -1;
    // Turns the old row numbers of both marks into new ones: with order 2, 0, 1 and row 0 current,
    // the current row becomes 1. A mark whose entry is not in the order ends as -1.
    for (size_t position = 0; position < order.size(); ++position) {
        if (order[position] == _current_idx)
            current = static_cast<int>(position);
        if (order[position] == _chosen_next_idx)
            chosen = static_cast<int>(position);
    }
    std::vector<Entry> entries;
    entries.reserve(order.size());
    for (const int idx : order)
        entries.push_back(_entries[static_cast<size_t>(idx)]);

    // A move lets views keep their selection and scroll position, while a free reordering is
    // announced as a reset. The entries must be swapped between the begin and end calls.
    if (as_move) {
        beginMoveRows(QModelIndex(), first, last, QModelIndex(), to);
        _entries = std::move(entries);
        endMoveRows();
    } else {
        _set_entries(std::move(entries));
    }
    _current_idx = current;
    _chosen_next_idx = chosen;
    _song_ended = false;
    refresh();
    emit autosave_requested();
}

// Clears all progress and makes the first entry current, though its stored status stays pending.
// Listeners hear event_reset, then next_song_ready, then event_started. An empty list returns
// false and sends nothing.
bool PlaylistModel::start_event()
{
    if (_entries.empty())
        return false;
    for (Entry &entry : _entries)
        entry.status = playlist_status::PENDING;
    _current_idx = -1;
    _chosen_next_idx = -1;
    _song_ended = false;
    emit event_reset();
    refresh();
    emit scroll_requested(0);
    if (const std::optional<int> first = next_playable_idx()) {
        _current_idx = *first;
        refresh();
        emit next_song_ready(_entries[static_cast<size_t>(*first)].song);
    }
    emit event_started();
    return true;
}

void PlaylistModel::select_entry(int idx)
{
    emit song_selected(idx);
}

// The status set by hand: it redraws, tells listeners and asks for both saves, where set_status()
// does none of this. The current mark does not follow the status.
bool PlaylistModel::change_status(int idx, const QString &status)
{
    if (!_valid(idx))
        return false;
    _entries[static_cast<size_t>(idx)].status = status;
    // Set aside by hand after it was chosen: the choice is over.
    if (idx == _chosen_next_idx &&
        (status == playlist_status::SKIPPED || status == playlist_status::PLAYED))
        _chosen_next_idx = -1;
    refresh();
    emit status_changed(idx, status);
    emit autosave_requested();
    emit event_state_save_requested();
    return true;
}

bool PlaylistModel::remove_entry(int idx)
{
    if (!_valid(idx))
        return false;
    const bool was_current = idx == _current_idx;
    beginRemoveRows(QModelIndex(), idx, idx);
    _entries.erase(_entries.begin() + idx);
    // A neighbour never inherits the current mark: the end of the song still loaded would
    // otherwise record it as played. An entry that merely moved up stays current and keeps
    // whether its song has ended.
    if (was_current) {
        _current_idx = -1;
        _song_ended = false;
    } else if (_current_idx > idx) {
        --_current_idx;
    }
    if (idx == _chosen_next_idx)
        _chosen_next_idx = -1;
    else if (_chosen_next_idx > idx)
        --_chosen_next_idx;
    _next_cache.reset();
    endRemoveRows();
    refresh();
    // Sent after the refresh, when rows and marks agree again, so a listener may ask the model for
    // the next entry.
    if (was_current)
        emit current_removed();
    emit autosave_requested();
    return true;
}

bool PlaylistModel::set_entry_tempo(int idx, double tempo)
{
    if (!_valid(idx))
        return false;
    // The tempo goes into this entry's own copy of the song, so the same song elsewhere in the
    // list keeps its own.
    _entries[static_cast<size_t>(idx)].song.entry_tempo = entry_tempo_of(tempo);
    refresh();
    emit autosave_requested();
    return true;
}

// Replaces the song and keeps status and key. It asks for no save; choose_for_entry() is the same
// with one.
bool PlaylistModel::update_song(int idx, const SongRecord &song)
{
    if (!_valid(idx))
        return false;
    _entries[static_cast<size_t>(idx)].song = song;
    refresh();
    return true;
}

bool PlaylistModel::choose_for_entry(int idx, const SongRecord &song)
{
    if (!update_song(idx, song))
        return false;
    emit autosave_requested();
    return true;
}

// Neither redraws nor scrolls, and leaves the ended flag alone. The cache still has to go, since
// the next entry depends on which one is current.
void PlaylistModel::set_current_idx(int idx)
{
    _current_idx = idx;
    if (idx == _chosen_next_idx)
        _chosen_next_idx = -1;
    _next_cache.reset();
}

void PlaylistModel::set_song_ended(bool ended)
{
    _song_ended = ended;
    // The flag decides whether the current entry may itself come next, so the cached answer no
    // longer holds.
    _next_cache.reset();
}

void PlaylistModel::set_status(int idx, const QString &status)
{
    if (!_valid(idx))
        return;
    _entries[static_cast<size_t>(idx)].status = status;
    _next_cache.reset();
}

// Puts in a list with its statuses as given: unlike load_songs() it runs no availability check and
// asks for no save. The entries get new keys, so snapshots taken earlier no longer match them.
void PlaylistModel::replace_entries(const QList<SongRecord> &songs, const QStringList &statuses)
{
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(songs.size()));
    for (qsizetype i = 0; i < songs.size(); ++i)
        entries.push_back({songs.at(i), status_or_pending(statuses.value(i)), _new_key()});
    _set_entries(std::move(entries));
    _current_idx = -1;
    _chosen_next_idx = -1;
    _song_ended = false;
    refresh();
}

// Lays stored progress over the entries already in place, whose songs and keys stay. Expects one
// status for each entry, in row order.
void PlaylistModel::apply_progress(const QStringList &statuses, int current_idx)
{
    for (int i = 0; i < count(); ++i)
        _entries[static_cast<size_t>(i)].status = statuses.value(i);
    _current_idx = current_idx;
    _chosen_next_idx = -1;
    _song_ended = false;
    refresh();
}

void PlaylistModel::run_availability_check()
{
    if (!_availability_check || _entries.empty())
        return;
    const QList<SongRecord> checked = _availability_check(get_songs());
    // Results are matched by position, so the check must return the songs in the order it got
    // them. Statuses, keys and marks are not touched.
    for (int i = 0; i < count() && i < checked.size(); ++i)
        _entries[static_cast<size_t>(i)].song = checked.at(i);
    refresh();
}

// Songs, statuses and keys are parallel lists in row order. The keys let restore() recognise an
// entry that has moved or had its song exchanged since.
PlaylistModel::Snapshot PlaylistModel::snapshot() const
{
    Snapshot shot;
    shot.songs.reserve(count());
    shot.statuses.reserve(count());
    shot.keys.reserve(count());
    for (const Entry &entry : _entries) {
        shot.songs << entry.song;
        shot.statuses << entry.status;
        shot.keys << entry.key;
    }
    shot.name = _name;
    shot.linked = _linked;
    shot.current_key_index = _valid(_current_idx) ? _current_idx : -1;
    return shot;
}

// Goes to target, with from as the state the edit had left behind. Comparing from with the live
// list shows what happened apart from the edit, and that is kept; the rest comes from target.
// Entries are matched by key, so two copies of one song stay apart.
void PlaylistModel::restore(const Snapshot &target, const Snapshot &from)
{
    QHash<quint64, qsizetype> live_of;
    for (size_t i = 0; i < _entries.size(); ++i)
        live_of.insert(_entries[i].key, qsizetype(i));
    QHash<quint64, qsizetype> from_of;
    for (qsizetype i = 0; i < from.keys.size(); ++i)
        from_of.insert(from.keys[i], i);
    // 0 stands for no entry in both keys, so _new_key() must never hand it out.
    const quint64 current_key = _valid(_current_idx) ? _entries[size_t(_current_idx)].key : 0;
    const quint64 chosen_key =
        _valid(_chosen_next_idx) ? _entries[size_t(_chosen_next_idx)].key : 0;

    bool statuses_differ = false;
    std::vector<Entry> entries;
    entries.reserve(size_t(target.keys.size()) + 1);
    bool has_current = false;
    for (qsizetype i = 0; i < target.keys.size(); ++i) {
        Entry entry{target.songs.value(i), status_or_pending(target.statuses.value(i)),
                    target.keys[i]};
        // An entry that is no longer in the list skips this block and comes back just as target
        // recorded it.
        if (const auto live = live_of.constFind(entry.key); live != live_of.constEnd()) {
            const Entry &now = _entries[size_t(*live)];
            const auto before = from_of.constFind(entry.key);
            // A status that moved on since the edit was the event's doing, not the edit's.
            const bool moved_on =
                before == from_of.constEnd() || from.statuses.value(*before) != now.status;
            // Pending in from but played now means it was played since, so played stays. Skipped
            // in both, with pending in target, means the edit set it, so it goes back to pending.
            if (moved_on || entry.key == current_key)
                entry.status = now.status;
            // Likewise a record changed since by something that is no step (a tempo kept for
            // the entry, new ids from a synchronisation) stays as it is now; availability is
            // the last check's either way.
            const auto edited = [](SongRecord song) {
                // Both fields are blanked in the copies compared; otherwise a mere availability
                // check would look like a change to the song and block the way back.
                song.availability.clear();
                song.file_missing = false;
                return song;
            };
            if (before == from_of.constEnd() ||
                edited(from.songs.value(*before)) != edited(now.song))
                entry.song = now.song;
            entry.song.availability = now.song.availability;
            entry.song.file_missing = now.song.file_missing;
            statuses_differ = statuses_differ || entry.status != now.status;
        }
        has_current = has_current || (current_key != 0 && entry.key == current_key);
        entries.push_back(std::move(entry));
    }
    // The entry that plays is never taken away by going back: it stays where it stood.
    if (current_key != 0 && !has_current) {
        // The target may be shorter than the row the entry stood in: with row 6 current and three
        // entries restored, it is put at the end, as row 3.
        const size_t at = std::min(size_t(_current_idx), entries.size());
        entries.insert(entries.begin() + qsizetype(at), _entries[size_t(_current_idx)]);
    }
    int current = -1;
    int chosen = -1;
    // The marks are found again by key, after the insertion above has settled the final row
    // numbers.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (current_key != 0 && entries[i].key == current_key)
            current = int(i);
        if (chosen_key != 0 && entries[i].key == chosen_key)
            chosen = int(i);
    }
    _set_entries(std::move(entries));
    _current_idx = current;
    _chosen_next_idx = chosen;
    if (target.name != _name || target.linked != _linked) {
        if (target.name.isEmpty())
            clear_playlist_name();
        else
            set_playlist_name(target.name, target.linked);
    }
    refresh();
    emit autosave_requested();
    // The progress is saved only if going back changed the status of an entry still in the list.
    if (statuses_differ)
        emit event_state_save_requested();
}

// Swaps the whole list as a model reset, so views drop their selection. The marks are not adjusted
// here; each caller sets them right afterwards.
void PlaylistModel::_set_entries(std::vector<Entry> entries)
{
    beginResetModel();
    _entries = std::move(entries);
    _next_cache.reset();
    endResetModel();
}

// Changes each copy of a song in the list. An entry is looked up once, so with A to B and B to C
// in the map, an A becomes B and not C. An empty new id is passed over.
int PlaylistModel::replace_song_ids(const QHash<QString, QString> &song_id_map)
{
    int changed = 0;
    for (Entry &entry : _entries) {
        const auto found = song_id_map.constFind(entry.song.id);
        if (found == song_id_map.constEnd() || found->isEmpty())
            continue;
        entry.song.id = *found;
        ++changed;
    }
    if (changed > 0) {
        refresh();
        emit autosave_requested();
    }
    return changed;
}

void PlaylistModel::refresh()
{
    // Must come first: views may read data() as soon as dataChanged is sent, and would get the old
    // next entry. An empty list has no index range to report, but refreshed is still sent.
    _next_cache.reset();
    if (!_entries.empty())
        emit dataChanged(index(0), index(count() - 1));
    emit refreshed();
}

// --- Drawing ---------------------------------------------------------------------------

std::optional<int> PlaylistModel::drawn_next_idx() const
{
    // Each row drawn asks for the next entry, so the search is done once and kept until something
    // changes. That there is no next entry is also an answer that is kept.
    if (!_next_cache)
        _next_cache = next_playable_idx();
    return *_next_cache;
}

// The current entry is drawn as playing until its song has ended, even if it is stored as pending.
// The next entry comes second, and the stored status shows only where neither applies.
QString PlaylistModel::drawn_status(int idx) const
{
    if (!_valid(idx))
        return QString();
    const bool current = idx == _current_idx && !_song_ended;
    if (current)
        return playlist_status::PLAYING;
    if (drawn_next_idx() == idx)
        return playlist_status::NEXT;
    return _entries[static_cast<size_t>(idx)].status;
}

QString PlaylistModel::progress_text() const
{
    // Counts stored statuses, so the current song is not included before mark_played(). Skipped
    // entries stay in the total: 3 played and 2 skipped of 10 gives 3 and 10.
    const auto played = std::count_if(_entries.begin(), _entries.end(), [](const Entry &entry) {
        return entry.status == playlist_status::PLAYED;
    });
    return _("playlist.progress", {{QStringLiteral("played"), static_cast<qlonglong>(played)},
                                   {QStringLiteral("total"), count()}});
}

QString PlaylistModel::dance_line(const SongRecord &song)
{
    QString line = song.active_dance;
    if (line.isEmpty())
        line = song.dances.value(0);
    if (line.isEmpty())
        line = _("library.no_dance");
    if (song.is_workshop)
        line += QStringLiteral(" 🎓");
    if (!song.alt_dance.isEmpty())
        line += QStringLiteral("  /  ") + song.alt_dance;
    // The tempo the entry plays at, whether its own or its song's, when it is not the recorded one.
    const int percent = tempo_percent(play_adjustments(song).tempo);
    if (percent != 100)
        line += QStringLiteral("  ") +
                _("tempo.mark", {{QStringLiteral("percent"), QString::number(percent)}});
    return line;
}

QString PlaylistModel::row_text(const QString &drawn_status, int idx, const SongRecord &song,
                                bool compact)
{
    const QString title = song.title.isEmpty() ? DASH : song.title;
    // The number is padded to two places, so rows 1 to 99 line up.
    const QString head = status_icon(drawn_status) + QLatin1Char(' ') +
                         QStringLiteral("%1").arg(idx + 1, 2) + QStringLiteral(".  ") +
                         dance_line(song);
    if (compact)
        return head + QStringLiteral("  ·  ") + title;
    return head + QStringLiteral("\n        ") + title + QStringLiteral("  ·  ") + song.artist;
}

void PlaylistModel::set_compact(bool compact)
{
    if (compact == _compact)
        return;
    _compact = compact;
    // The rows change height: the view lays them out anew.
    emit layoutAboutToBeChanged();
    // No row changes its place, so there are no persistent indexes to update between the two
    // signals.
    emit layoutChanged();
    refresh();
}

// Pending gets three spaces, as many characters as the other marks, so the text after it starts at
// the same place.
QString PlaylistModel::status_icon(const QString &drawn_status)
{
    if (drawn_status == playlist_status::PLAYING)
        return QStringLiteral(" ▶ ");
    if (drawn_status == playlist_status::NEXT)
        return QStringLiteral(" ▷ ");
    if (drawn_status == playlist_status::PLAYED)
        return QStringLiteral(" ✓ ");
    if (drawn_status == playlist_status::SKIPPED)
        return QStringLiteral(" — ");
    return QStringLiteral("   ");
}

bool PlaylistModel::status_bold(const QString &drawn_status)
{
    return drawn_status == playlist_status::PLAYING || drawn_status == playlist_status::NEXT;
}

EntryDot PlaylistModel::dot(const SongRecord &song)
{
    if (song.availability == QLatin1String("green"))
        return EntryDot::Green;
    if (song.availability == QLatin1String("red"))
        return EntryDot::Red;
    if (song.availability == QLatin1String(AVAILABILITY_UNPLAYABLE))
        return EntryDot::Unplayable;
    return EntryDot::None;
}

QString PlaylistModel::availability_tooltip(const SongRecord &song)
{
    if (song.availability == QLatin1String("green"))
        return _("playlist.available_locally");
    if (song.availability == QLatin1String("red"))
        return _("playlist.not_found_locally");
    if (song.availability == QLatin1String(AVAILABILITY_UNPLAYABLE))
        return _("playlist.cannot_play_tip");
    return QString();
}

// --- QAbstractItemModel ----------------------------------------------------------------

int PlaylistModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the root has rows.
    return parent.isValid() ? 0 : count();
}

QVariant PlaylistModel::data(const QModelIndex &index, int role) const
{
    // Turns away an index of another model, such as a proxy's, whose row number would point at the
    // wrong entry.
    if (!index.isValid() || index.model() != this || !_valid(index.row()))
        return QVariant();
    const int row = index.row();
    const SongRecord &song = _entries[static_cast<size_t>(row)].song;
    switch (role) {
    case Qt::DisplayRole:
        return row_text(drawn_status(row), row, song, _compact);
    case Qt::ToolTipRole: {
        const QString tip = availability_tooltip(song);
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case ENTRY_INDEX_ROLE:
        return row;
    case DOT_ROLE:
        return static_cast<int>(dot(song));
    case DRAWN_STATUS_ROLE:
        return drawn_status(row);
    case BOLD_ROLE:
        return status_bold(drawn_status(row));
    default:
        return QVariant();
    }
}

Qt::ItemFlags PlaylistModel::flags(const QModelIndex &index) const
{
    // Drops land between rows (the root accepts them), never onto an entry.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

Qt::DropActions PlaylistModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions PlaylistModel::supportedDragActions() const
{
    // Taking an entry out only ever moves it; copying is offered just for songs dropped in.
    return Qt::MoveAction;
}

QStringList PlaylistModel::mimeTypes() const
{
    return {QLatin1String(ROW_MIME_TYPE), QLatin1String(SONG_MIME_TYPE)};
}

QMimeData *PlaylistModel::mimeData(const QModelIndexList &indexes) const
{
    if (indexes.isEmpty() || !_valid(indexes.first().row()))
        return nullptr;
    const int row = indexes.first().row();
    QMimeData *mime = song_mime_data(_entries[static_cast<size_t>(row)].song);
    // The drag carries the song and also, for this list, the process id and row, as in "4711 3".
    // Only the first index is used, so one entry is dragged at a time.
    mime->setData(QLatin1String(ROW_MIME_TYPE),
                  QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
                      QByteArray::number(row));
    return mime;
}

// The process id tells a row of this program from one dragged out of a second running instance,
// whose row numbers mean nothing here. Such a row can still be taken as a song.
bool PlaylistModel::is_own_row(const QMimeData *data)
{
    if (!data || !data->hasFormat(QLatin1String(ROW_MIME_TYPE)))
        return false;
    const QList<QByteArray> parts = data->data(QLatin1String(ROW_MIME_TYPE)).split(' ');
    bool pid_ok = false;
    return parts.size() == 2 &&
           parts.at(0).toLongLong(&pid_ok) == QCoreApplication::applicationPid() && pid_ok;
}

std::optional<int> PlaylistModel::_dragged_row(const QMimeData *data) const
{
    if (!is_own_row(data))
        return std::nullopt;
    bool row_ok = false;
    // is_own_row() has made sure that there are two parts, so the second can be read directly. The
    // row is checked again, as the list may have become shorter during the drag.
    const int row = data->data(QLatin1String(ROW_MIME_TYPE)).split(' ').at(1).toInt(&row_ok);
    if (!row_ok || !_valid(row))
        return std::nullopt;
    return row;
}

bool PlaylistModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                    const QModelIndex &parent) const
{
    if (parent.isValid() || !data)
        return false;
    // A row of this list only ever moves; one whose entry has gone meanwhile is refused
    // rather than taken for a song to add.
    if (is_own_row(data))
        return action == Qt::MoveAction && _dragged_row(data).has_value();
    return data->hasFormat(QLatin1String(SONG_MIME_TYPE)) &&
           (action == Qt::CopyAction || action == Qt::MoveAction);
}

bool PlaylistModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int,
                                 const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, 0, parent))
        return false;
    if (const std::optional<int> from = _dragged_row(data)) {
        // Qt gives row -1 when the drop hits no gap, and the entry then goes to the end. The row
        // is a gap counted before the move, just what move_entry() expects.
        move_entry(*from, row < 0 || row > count() ? count() : row);
        // The move is done here; nothing is left for the view to remove.
        return false;
    }
    // A library song always goes to the end of the list, wherever it was let go.
    const std::optional<SongRecord> song = song_from_mime(data);
    if (!song)
        return false;
    drop_song(*song);
    return true;
}
