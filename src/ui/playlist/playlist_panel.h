#pragma once

#include "core/song_record.h"
#include "event/evening_check.h"
#include "event/live_lock.h"
#include "online/online_credentials.h"
#include "ui/elided_label.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class DanceListUndo;
class EveningCheckDialog;
class PlaylistContextMenu;
class PlaylistListView;
class QCheckBox;
class PlaylistModel;
class PlaylistStore;
class QLabel;
class QMimeData;
class QModelIndex;
class QPushButton;

// The left half of the main window: the dance list of the evening ("DANSELISTE") with its
// toolbar and Start event. It draws the PlaylistModel, forwards what the user does to the
// model and the PlaylistStore, and asks the questions those need; the list's state and
// its saving live there.
class PlaylistPanel : public QWidget {
    Q_OBJECT
public:
    PlaylistPanel(PlaylistModel *model, PlaylistStore *store, QWidget *parent = nullptr);

    PlaylistModel *model() const { return _model; }
    PlaylistStore *store() const { return _store; }
    PlaylistListView *list() const { return _list; }
    QLabel *title_label() const { return _title; }
    QLabel *save_state_label() const { return _save_state; }
    QLabel *progress_label() const { return _progress; }
    QPushButton *new_button() const { return _new_button; }
    QPushButton *save_as_button() const { return _save_as_button; }
    QPushButton *save_button() const { return _save_button; }
    QPushButton *load_button() const { return _load_button; }
    QPushButton *offline_button() const { return _offline_button; }
    QPushButton *start_button() const { return _start_button; }
    QPushButton *info_button() const { return _info_button; }
    QCheckBox *compact_check() const { return _compact_check; }
    PlaylistContextMenu *context_menu() const { return _context_menu; }
    // The user's edits of the list, to be undone and redone.
    DanceListUndo *undo() const { return _undo; }

    // A payload dropped on the panel: a library song is appended. False when it holds no
    // song (the list is unchanged).
    bool accept_drop(const QMimeData *mime);

    // The panel's commands under the names the rest of the program knows them by.
    void _refresh();
    void _start_event();
    void _scroll_to(int idx);
    void _on_double_click(const QModelIndex &index);
    void _append_song(const SongRecord &song);
    void _new_playlist();
    void _save_as();
    void _save_current();
    void _load_dialog();
    void _load_playlist_by_id(const QString &playlist_id, const QString &name);
    // The playlist browser, modal: save mode with the suggested name ("💾  Gem som...") or
    // load mode ("📂  Hent..."); its "↗  Del..." opens the share dialog over it.
    void open_playlist_browser(bool save_mode, const QString &suggested_name = QString());
    // Where the browser's server calls go; offline until the window gives the session's.
    void set_online_credentials(CredentialsProvider provider);
    // What keeps the music in the hall from being cut: starting the event, "Ny", loading and
    // an import in place of the list ask it first. None: nothing plays that could be cut.
    void set_live_lock(LiveLock *lock) { _live_lock = lock; }
    // Whether the action may go ahead now (asked while music plays); true without a lock.
    bool live_allows(LiveAction action) const;
    // Music plays in the hall now.
    bool music_playing() const { return _live_lock && _live_lock->music_playing(); }
    void _request_sync();
    // A right click on the list: the row's menu, none over empty space.
    void _show_context_menu(const QPoint &pos);

    // --- "Tjek aftenen" ---------------------------------------------------------------------
    // Checks the list off the GUI thread, then shows what it found (the dialog stays open).
    void show_evening_check();
    EveningCheckDialog *evening_check_dialog() const;
    // START EVENT offers the check, once, when it finds something; the window turns it on.
    void set_offer_check_at_start(bool on) { _offer_check_at_start = on; }
    // Levelling is on: an entry whose loudness is not measured is a finding.
    void set_levelling_on(bool on) { _levelling_on = on; }
    // Shows and selects the entry's row.
    void go_to_entry(int idx);

    // --- Availability, messages and timings (around the list) ---------------------------
    static constexpr int STATUS_MSG_MS = 3000;
    static constexpr int ALL_AVAILABLE_MS = 4000;
    static constexpr int SOME_MISSING_MS = 6000;
    // Checks every entry against the disk and the library and redraws: (green, total), or
    // nothing when the database could not be used (the list is then unchanged).
    std::optional<std::pair<int, int>> check_offline_availability();
    // "⬤  Offline tjek": the check, with its outcome shown in place of the title.
    void _check_offline();
    // Shows the message in place of the list title; when the most recent message's time is
    // over, the title of that moment comes back.
    void _set_status_msg(const QString &message, int duration_ms = STATUS_MSG_MS);
    bool is_status_msg_showing() const { return _status_msg_timer.isActive(); }
    // The pause between two songs and the time reserved per workshop entry, in seconds.
    int pause_seconds() const { return _pause_seconds; }
    int workshop_seconds() const { return _workshop_seconds; }
    void set_timings(int pause_seconds, int workshop_seconds);

signals:
    void song_selected(int idx);
    void status_changed(int idx, const QString &status);
    void song_dropped(const SongRecord &song);
    void playlist_changed();
    // The user changed the list (an autosave of the user's change, or a workshop mark).
    void playlist_edited();
    void event_started();
    void next_song_ready(const SongRecord &song);
    void sync_requested();
    // Said as the playlist browser opens (save mode with the suggested name, or load mode);
    // it reports back through PlaylistStore::bind_saved_playlist or _load_playlist_by_id.
    void save_as_requested(const QString &suggested_name);
    void load_requested();
    // "⬤  Offline tjek" and "ℹ".
    void offline_check_requested();
    void info_requested();
    // "ℹ  Dans-info..." of an entry's menu.
    void dance_info_requested(const SongRecord &song);
    void tempo_requested(const SongRecord &song, int idx);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    using CheckDone = std::function<void(const QList<SongRecord> &songs,
                                         const QList<evening_check::Finding> &findings)>;
    void _run_evening_check(CheckDone done);
    void _show_findings(const QList<SongRecord> &songs,
                        const QList<evening_check::Finding> &findings);
    bool _ask(const QString &title, const QString &text);
    void _inform(const QString &title, const QString &text, bool warning);
    void _update_progress();
    void _show_title(const QString &title);

    PlaylistModel *_model;
    PlaylistStore *_store;
    QLabel *_title = nullptr;
    ElidedLabel *_save_state = nullptr;
    ElidedLabel *_progress = nullptr;
    QPushButton *_new_button = nullptr;
    QPushButton *_save_as_button = nullptr;
    QPushButton *_save_button = nullptr;
    QPushButton *_load_button = nullptr;
    QPushButton *_offline_button = nullptr;
    QPushButton *_start_button = nullptr;
    QPushButton *_info_button = nullptr;
    QCheckBox *_compact_check = nullptr;
    PlaylistListView *_list = nullptr;
    QTimer _status_msg_timer;
    int _pause_seconds = 60;
    int _workshop_seconds = 600;
    PlaylistContextMenu *_context_menu = nullptr;
    DanceListUndo *_undo = nullptr;
    CredentialsProvider _online_credentials;
    LiveLock *_live_lock = nullptr;
    bool _offer_check_at_start = false;
    bool _check_offered = false;
    bool _levelling_on = false;
    QPointer<EveningCheckDialog> _evening_dialog;
};
