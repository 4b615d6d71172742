#pragma once

#include "core/song_record.h"
#include "core/status_messages.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <optional>

class PlaylistModel;
struct PlaylistHeader;
struct SavedEntry;
struct SavedPlaylist;

// What the start-up restore found: the entry to load into the main player and the message
// to show, when there is one.
struct StartupRestore {
    bool restored = false;  // the remembered named list was reopened
    bool resumed = false;   // and the stored progress of that list was applied
    int current_idx = -1;
    std::optional<SongRecord> song;  // load this into the main player
    QString message;                 // "Klar: ..." or "Event genoptaget ved: ..."
    int message_ms = 0;
};

// Keeps the dance list safe: every change is written shortly after it is made (the
// autosave, 800 ms after the last change), the progress of a running event even sooner
// (300 ms), and the named list the dance list is bound to is remembered in the settings
// so that the next start reopens it where the evening stopped. Also the list commands of
// the toolbar without their dialogs (new, save, load, the binding after "save as").
//
// The writes run one after another on a writer thread of their own, in the order they
// were asked for, so the window never waits for the database and a slow lock cannot
// freeze it; reads run on the caller's thread. A pending save is carried out when the
// program quits (flush), so a change made just before closing is not lost.
class PlaylistStore : public QObject {
    Q_OBJECT
public:
    static constexpr int AUTOSAVE_MS = 800;
    static constexpr int EVENT_STATE_MS = 300;
    static constexpr int READY_MESSAGE_MS = 4000;
    static constexpr int RESUMED_MESSAGE_MS = 6000;
    // A save that failed is tried again this often until one succeeds.
    static constexpr int SAVE_RETRY_MS = 5000;
    static constexpr int SAVE_FAILED_MESSAGE_MS = 10000;
    static constexpr int SAVED_AGAIN_MESSAGE_MS = 4000;

    // Listens to the model's requests for saves and its Start event reset.
    PlaylistStore(PlaylistModel *model, const QString &db_path, QObject *parent = nullptr);
    // Carries out pending saves and waits for the writes.
    ~PlaylistStore() override;

    PlaylistModel *model() const { return _model; }
    const QString &db_path() const { return _db_path; }

    // The bound named list's id, or empty when the list is bound to none.
    QString get_named_playlist_id() const { return _named_playlist_id; }
    // The working copy "__aktiv__" written by the last autosave.
    QString active_playlist_id() const { return _active_playlist_id; }
    bool can_edit_server() const { return _can_edit_server; }
    // The save-state label's text.
    QString save_state() const { return _save_state; }
    // Whether "💾  Gem" can be pressed, and its tooltip.
    bool can_save() const { return _can_save; }
    QString save_tooltip() const { return _save_tooltip; }

    // --- Restores (never fail outwardly: any failure gives false) ------------------------

    // Reopens the named list remembered in the settings, deleted or not, with "playing"
    // turned into "pending", and makes its first playable entry current. No save.
    bool restore_active_playlist();
    // The same for the working copy the last autosave wrote, for a list never saved under a
    // name (or whose named list is gone): it comes back unbound.
    bool restore_working_copy();
    // Applies the stored event progress when it belongs to the bound list (progress
    // stored by older versions names no list and is applied to any list) and has one
    // status per entry.
    bool restore_event_state();
    // The start-up order once the database is ready: the named list (or else the working
    // copy), then its progress; marks the entry to resume at (or the first playable one)
    // current and says what to load.
    StartupRestore restore_at_startup();

    // --- Saves ---------------------------------------------------------------------------

    // (Re)starts the 800 ms autosave; the label shows "● ikke gemt" until it has run.
    void _trigger_autosave();
    // The autosave now: working copy, bound list and (when an event's progress is being
    // kept) the progress, all in one transaction.
    void _autosave();
    // (Re)starts the 300 ms event-progress save.
    void _trigger_event_state_save();
    // The progress save now. A list change still waiting for its autosave is written with
    // it, so the stored progress never describes a list that is not stored.
    void _save_event_state();
    // The event has moved on (a song started, ended or failed): the statuses go to the bound
    // list's rows at once, after the writes already asked for, and with_progress stores the
    // progress in the same transaction. A list change still waiting for its autosave is
    // written first, so the statuses land on the rows of the list as it stands. done gets
    // whether it was written and the bound list's server id (empty when none).
    void save_event_status(bool with_progress,
                           std::function<void(bool ok, const QString &api_id)> done);
    // Remembers the bound list for the next start; an empty id forgets it.
    void _save_named_playlist_id(const QString &id);

    bool is_autosave_pending() const { return _autosave_timer.isActive(); }
    bool is_event_state_save_pending() const { return _event_state_timer.isActive(); }
    // The last save of the list or the progress failed and none has succeeded since; it is
    // tried again every SAVE_RETRY_MS and at every change.
    bool is_save_failing() const { return _save_failing; }
    QString save_error() const { return _save_error; }
    bool is_retry_pending() const { return _retry_timer.isActive(); }
    void set_retry_ms(int ms) { _retry_timer.setInterval(ms); }
    // Carries out whatever save is pending (and, after a failure, tries once more) and
    // waits until every write has finished. False when the list is still not saved. The
    // program calls it when it quits.
    bool flush();
    // Waits until every write asked for so far has finished (their outcomes arrive on
    // this object's thread afterwards).
    void wait_for_writes();
    // The thread the list's writes run on, one at a time. A write of another part queued
    // here comes after every save asked for before it, and flush() waits for it too.
    QThreadPool *writer() { return &_writer; }

    // --- Toolbar commands, after their questions ------------------------------------------

    // "✚  Ny": an empty, unbound list titled "DANSELISTE — NY"; asks for an autosave.
    void _new_playlist();
    // "Gem som..." has saved the list under a name: bind the list to it.
    void bind_saved_playlist(const QString &playlist_id, const QString &name);
    enum class SaveOutcome { NotBound, Empty, Started };
    // "💾  Gem": rewrites the bound list's rows; a failure arrives as save_failed. An entry
    // whose song has left the library refuses the save, and the failure names it.
    SaveOutcome _save_current();
    // "Række 3: "Title" findes ikke længere i biblioteket", one line per position.
    static QString vanished_entries_text(const QList<int> &positions,
                                         const QList<SongRecord> &songs);
    // Loads a named list and binds it; the error text on failure, which leaves the list
    // as it was.
    std::optional<QString> _load_playlist_by_id(const QString &playlist_id, const QString &name);
    void _request_sync();

    // --- The list on the online service ---------------------------------------------------

    // The server's version of a linked list has arrived: it is written into the local list
    // (after the writes already asked for) and, when that list is shown and has not been
    // changed since it was read, the dance list shows it. A shown list that was changed in
    // the meantime keeps the user's version, which its own save writes.
    void apply_linked_pull(const QString &playlist_id, const QJsonArray &songs);
    // The push after "💾  Gem" has ended: "✓ gemt og synkroniseret" when the server took it.
    void server_push_finished(const QString &playlist_id, bool accepted);
    // A synchronisation has written the database: the bound list is read again when the
    // dance list still shows it as it was read and nothing has been played or chosen since.
    void reload_after_sync();
    // A synchronisation gave songs new ids (old to new): the dance list takes them and saves
    // them, which counts as no change of the user's.
    void follow_song_ids(const QHash<QString, QString> &song_id_map);
    // A synchronisation may have run without this player hearing of it (the command line's,
    // while this one waited for the database): the entries whose songs it re-keyed take the
    // new ids, read from the database after the writes already asked for.
    void follow_renamed_songs();

signals:
    // For the status bar: a save that keeps failing, and the save that succeeds after it.
    void status_message(const QString &text, int ms, StatusKind kind);
    // An autosave succeeded.
    void playlist_changed();
    // An autosave succeeded that holds a change the user made (not only what loading a list
    // or a synchronisation's answer changed): the change is for the online service too.
    void playlist_edited();
    void sync_requested();
    void save_state_changed(const QString &text);
    void save_action_changed(bool enabled, const QString &tooltip);
    // "💾  Gem" could not write; the error text.
    void save_failed(const QString &error);
    // Each finished write, for whoever waits for one (the crash test, benchmarks).
    void autosave_finished(bool ok);
    void event_state_save_finished(bool ok);
    // A linked list was loaded; its rows are to be pulled from the server.
    void linked_pull_requested(const QString &playlist_id, const QString &api_project_id);
    // "💾  Gem" wrote a list this user may edit on the server; it is to be pushed there.
    void server_push_requested(const QString &playlist_id);
    // A server's version of a linked list was handled: written (and shown when it could be),
    // or left because the shown list had been changed or the write failed.
    void linked_pull_finished(const QString &playlist_id, bool written);

private:
    // An autosave that leaves the label alone: the list was just loaded as it is stored.
    void _trigger_quiet_autosave();
    void _set_save_state(const QString &text);
    // Lays a list read at start-up into the model; bind records which list it is.
    void _show_restored(const SavedPlaylist &list, const std::function<void()> &bind);
    void _set_save_action(bool enabled, const QString &tooltip);
    void _bind(const QString &playlist_id, const QString &name);
    // Title, save action and server rights of a list as its header describes it.
    void _apply_permissions(const PlaylistHeader &header);
    // Whether the dance list is still what was last read from the database, with no
    // entry current (nothing played or loaded from it).
    bool _unchanged_since_read() const;
    // Reads the bound list again when it is unchanged since read; whether the list changed.
    bool _reload_if_unchanged(const QString &playlist_id);
    void _on_event_reset();
    // Another list replaces this one: the stored progress belonged to the list that goes.
    void _end_progress();
    // The outcome of a save of the list or the progress; retried until one succeeds.
    void _save_done(bool ok, const QString &error, bool carried_change);
    QList<SavedEntry> _snapshot() const;
    // The list as last read from the database (load or reload); none once it was replaced.
    std::optional<QList<SavedEntry>> _as_read;
    // Runs work on the writer thread, then done(ok, error) on this object's thread.
    void _write(const char *what, std::function<void()> work,
                std::function<void(bool ok, const QString &error)> done);

    PlaylistModel *_model;
    const QString _db_path;
    QString _named_playlist_id;
    QString _named_playlist_name;
    QString _active_playlist_id;
    bool _can_edit_server = false;
    // Whether the stored progress follows the list: from the first progress save (or its
    // restore) until Start event clears it.
    bool _progress_kept = false;
    bool _quiet_autosave = false;
    // The pending autosave holds a change of the user's.
    bool _edit_pending = false;
    // Changes made now come from a synchronisation's answer.
    bool _following_sync = false;
    QString _save_state;
    bool _can_save = false;
    QString _save_tooltip;
    QTimer _autosave_timer;
    QTimer _event_state_timer;
    QTimer _retry_timer;
    bool _save_failing = false;
    QString _save_error;
    // The next save that runs is a retry, with no new change of its own.
    bool _retrying = false;
    QThreadPool _writer;
};
