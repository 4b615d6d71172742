#pragma once

#include "core/play_adjustments.h"
#include "core/song_record.h"

#include <QAbstractListModel>
#include <QHash>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The statuses of an entry, stored as these texts. NEXT is only ever drawn, never stored.
namespace playlist_status {
inline constexpr QLatin1String PENDING("pending");
inline constexpr QLatin1String PLAYING("playing");
inline constexpr QLatin1String PLAYED("played");
inline constexpr QLatin1String SKIPPED("skipped");
inline constexpr QLatin1String NEXT("next");
}  // namespace playlist_status

// The availability dot at a row's right end, named here and coloured where it is drawn.
enum class EntryDot : quint8 { None, Green, Red, Unplayable };

// The evening's dance list: the entries in order, one status per entry, the current entry
// and whether its song has ended, and the list's title. Everything the list shows is
// derived here (drawn status, row text, colours, the availability dot), so a view only
// paints it. The event controller drives it through the operations below; the persistence
// (PlaylistStore) listens to autosave_requested and event_state_save_requested.
//
// GUI thread only. Every operation that changes what is drawn redraws (refreshed, and a
// dataChanged over the rows) before it returns.
class PlaylistModel : public QAbstractListModel {
    Q_OBJECT
public:
    // A row dragged within the list: "<process id> <row>", so a row of another running
    // player is taken for what it carries (a song), never for a move here.
    static constexpr char ROW_MIME_TYPE[] = "application/x-quavera-playlist-row";

    enum Role {
        // The entry's index in the list (the row itself: the view is always current).
        ENTRY_INDEX_ROLE = Qt::UserRole,
        // The availability dot (an EntryDot); the delegate gives it its colour.
        DOT_ROLE = Qt::UserRole + 1,
        // "pending", "playing", "next", "played" or "skipped", as drawn; the delegate colours
        // the row's text by it.
        DRAWN_STATUS_ROLE,
        // Whether the row is drawn bold (current and next).
        BOLD_ROLE,
    };

    // Turns the records into what the list holds, e.g. with their availability set. Run
    // by load_songs and by the restore at start-up; none is installed by default.
    using AvailabilityCheck = std::function<QList<SongRecord>(const QList<SongRecord> &)>;

    explicit PlaylistModel(QObject *parent = nullptr);

    // --- The list's operations ---------------------------------------------------------

    // Replaces the entries. With reset_statuses every entry becomes "pending"; without, the
    // statuses are kept, so the caller gives the same number of entries (missing ones are
    // "pending", surplus ones dropped). A non-empty name becomes the title. Runs the
    // availability check and asks for an autosave.
    void load_songs(const QList<SongRecord> &songs, bool reset_statuses = true,
                    const QString &name = QString());
    // The current entry; a valid idx that has not ended becomes "playing". No save.
    void set_current(int idx, bool song_ended = false);
    // A valid idx becomes "played"; asks for an autosave and an event-state save either way.
    void mark_played(int idx);
    // Makes idx the current entry without losing recorded outcomes (a previous "playing"
    // entry goes back to "pending"; idx keeps "played" and "skipped"). No save.
    void set_next_ready(int idx);
    // The entry chosen to come next (choose_next) while it is still there to come; else the
    // first entry from the top that is not skipped, played or playing and is not the current
    // entry (unless its song has ended); none when there is none.
    std::optional<int> next_playable_idx() const;
    // The DJ picked the entry to come after the song that plays: it goes ahead of the scan
    // from the top until it becomes current, is removed, is set to skipped or played by hand,
    // or the list is replaced or started again. Its status stays as it is. -1 clears the
    // choice; the current entry (while its song has not ended) cannot be chosen. No save: a
    // choice is a moment's intention, not part of the evening's record.
    bool choose_next(int idx);
    int chosen_next_idx() const { return _chosen_next_idx; }

    std::optional<SongRecord> get_song(int idx) const;
    QList<SongRecord> get_songs() const;
    QStringList get_statuses() const;
    int count() const { return static_cast<int>(_entries.size()); }

    // Title "DANSELISTE — " and the name in capitals, with " 🔗" for a linked list.
    void set_playlist_name(const QString &name, bool linked = false);
    // Back to the plain title "DANSELISTE".
    void clear_playlist_name();
    QString title() const;
    // The name as it follows the title's prefix (capitals, no link mark); empty when none.
    QString playlist_name() const { return _name.toUpper(); }
    // The name as it was given.
    QString name() const { return _name; }

    // Appends a dropped library song as "pending" and tells song_dropped. No availability
    // check. Asks for an autosave.
    void drop_song(const SongRecord &song);
    // Appends without telling anyone but the persistence (asks for an autosave).
    void append_song(const SongRecord &song);

    // Moves the entry at `from` so that it lands before the entry now at `to` (to = count
    // moves it to the end). The current entry stays the same entry. Asks for an autosave.
    bool move_entry(int from, int to);
    // Rebuilds the list in the given order of present indices (invalid ones are dropped).
    // The current entry stays the same entry, or there is none when it was dropped. Asks
    // for an autosave.
    void reorder(const QList<int> &order);

    // Start event after the user has confirmed: every status "pending", no current entry,
    // the stored progress reset (event_reset), then the first playable entry becomes
    // current (next_song_ready) and event_started. False (and nothing changes) when empty.
    bool start_event();

    // A double click or "▶  Afspil denne": tells song_selected with the index.
    void select_entry(int idx);

    // The user set an entry's status by hand: tells status_changed and asks for an
    // autosave and an event-state save. False (nothing changes) for an invalid idx.
    bool change_status(int idx, const QString &status);
    // Removes an entry and its status. A current entry after it moves up one, so the same
    // entry stays current; when the current entry itself goes there is none (current_removed).
    // Asks for an autosave.
    bool remove_entry(int idx);
    // The entry's own tempo (0 = its song's own), shown in its row; asks for an autosave, which
    // keeps it like any other entry field.
    bool set_entry_tempo(int idx, double tempo);
    // Replaces an entry's record with what the library says of its song now, redraws; no
    // save (nothing the user changed).
    bool update_song(int idx, const SongRecord &song);
    // A choice the user made for this entry (its dance, alternative, workshop mark, file):
    // replaced, redrawn and saved as any edit of the list is, so a crash does not lose it.
    bool choose_for_entry(int idx, const SongRecord &song);

    // --- What the event controller and the persistence use directly --------------------

    int current_idx() const { return _current_idx; }
    bool song_ended() const { return _song_ended; }
    // The current index without touching any status; call refresh() afterwards.
    void set_current_idx(int idx);
    void set_song_ended(bool ended);
    // One entry's status without asking for any save; call refresh() afterwards.
    void set_status(int idx, const QString &status);
    // Replaces entries and statuses as a restore or a load does: no availability check,
    // no save, no current entry. Missing statuses are "pending".
    void replace_entries(const QList<SongRecord> &songs, const QStringList &statuses);
    // Replaces statuses and the current entry, as stored progress is applied. The caller
    // gives one status per entry.
    void apply_progress(const QStringList &statuses, int current_idx);
    void set_availability_check(AvailabilityCheck check) { _availability_check = std::move(check); }
    // Runs the installed availability check over every entry (no save).
    void run_availability_check();
    // A synchronisation gave songs new ids (old id to new id): the entries take them, and the
    // list is saved under them. Returns how many entries changed.
    int replace_song_ids(const QHash<QString, QString> &song_id_map);
    // Redraws: the rows, the progress and the next entry are derived again.
    void refresh();
    // One line per entry (its dance and title) instead of two, so about twice the rows fit.
    void set_compact(bool compact);
    bool compact() const { return _compact; }

    // --- Snapshots for undoing the user's edits -------------------------------------------

    // The list as it stands: whole records, statuses and each entry's key, which follows the
    // entry through moves and tells it from another entry of the same song.
    struct Snapshot {
        QList<SongRecord> songs;
        QStringList statuses;
        QList<quint64> keys;
        QString name;
        bool linked = false;
        int current_key_index = -1;  // the current entry's place in the lists, or -1
    };
    Snapshot snapshot() const;
    // Goes back (or forth) to target from the state `from` was taken in. Only what the
    // edit changed is changed back: a status the event has set since `from` was taken (a
    // song played to its end) stays, availability stays as last checked, and the current
    // entry stays the entry it is, kept in the list at its place even when target does
    // not hold it. Asks for an autosave, and for an event-state save when a status changed.
    void restore(const Snapshot &target, const Snapshot &from);

    // --- Drawing rules -------------------------------------------------------------------

    // "playing" for the current entry, "next" for the next playable one, else as stored.
    QString drawn_status(int idx) const;
    // The next playable entry as last drawn.
    std::optional<int> drawn_next_idx() const;
    // "{played} / {total} afspillet".
    QString progress_text() const;
    static QString dance_line(const SongRecord &song);
    static QString row_text(const QString &drawn_status, int idx, const SongRecord &song,
                            bool compact = false);
    static QString status_icon(const QString &drawn_status);
    static bool status_bold(const QString &drawn_status);
    // Green and red for "green" and "red", its own for a file the hall cannot play; none for
    // "yellow" and an unchecked entry.
    static EntryDot dot(const SongRecord &song);
    static QString availability_tooltip(const SongRecord &song);

    // --- QAbstractItemModel ---------------------------------------------------------------

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Dragging a row carries the entry's song payload (SONG_MIME_TYPE) and its row under
    // ROW_MIME_TYPE; a drop with a row of this list moves that entry, a drop with only a
    // song appends it as a dropped library song.
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool moveRows(const QModelIndex &source_parent, int source_row, int count,
                  const QModelIndex &destination_parent, int destination_child) override;
    // Whether a payload is a row dragged out of this list (of this running program), which
    // is only ever moved within the list, never added as a song.
    static bool is_own_row(const QMimeData *data);

signals:
    // The list's signals, in the order the product names them.
    void song_selected(int idx);
    void status_changed(int idx, const QString &status);
    void song_dropped(const SongRecord &song);
    void event_started();
    void next_song_ready(const SongRecord &song);
    // The current entry was removed from the list; the song loaded for it belongs to no
    // entry any more.
    void current_removed();

    // For the persistence: a change that the autosave (800 ms) or the event-state save
    // (300 ms) must pick up; Start event's reset of the stored progress.
    void autosave_requested();
    void event_state_save_requested();
    void event_reset();

    // After every redraw; the panel updates its progress label and title from here.
    void refreshed();
    void title_changed(const QString &title);
    // A row to bring to the middle of the view.
    void scroll_requested(int idx);

private:
    struct Entry {
        SongRecord song;
        QString status;
        quint64 key = 0;
    };

    bool _valid(int idx) const { return idx >= 0 && idx < count(); }
    // The row a payload drags within this list, or none.
    std::optional<int> _dragged_row(const QMimeData *data) const;
    void _set_entries(std::vector<Entry> entries);
    void _apply_order(const std::vector<int> &order, bool as_move, int first, int last, int to);

    quint64 _new_key() { return ++_last_key; }

    std::vector<Entry> _entries;
    quint64 _last_key = 0;
    int _current_idx = -1;
    bool _song_ended = false;
    bool _compact = false;
    // The entry choose_next put ahead of the others, or -1.
    int _chosen_next_idx = -1;
    QString _name;
    bool _linked = false;
    AvailabilityCheck _availability_check;
    // The next playable entry as of the last change; derived on demand.
    mutable std::optional<std::optional<int>> _next_cache;
};
