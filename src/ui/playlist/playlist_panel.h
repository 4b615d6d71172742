#pragma once

#include "core/song_record.h"

#include <QWidget>

class PlaylistContextMenu;
class PlaylistListView;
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
    PlaylistContextMenu *context_menu() const { return _context_menu; }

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
    void _request_sync();
    // A right click on the list: the row's menu, none over empty space.
    void _show_context_menu(const QPoint &pos);

signals:
    void song_selected(int idx);
    void status_changed(int idx, const QString &status);
    void song_dropped(const SongRecord &song);
    void playlist_changed();
    void event_started();
    void next_song_ready(const SongRecord &song);
    void sync_requested();
    // The playlist browser opens from these (save mode with the suggested name, or load
    // mode); it reports back through PlaylistStore::bind_saved_playlist or
    // _load_playlist_by_id.
    void save_as_requested(const QString &suggested_name);
    void load_requested();
    // "⬤  Offline tjek" and "ℹ".
    void offline_check_requested();
    void info_requested();
    // "ℹ  Dans-info..." of an entry's menu.
    void dance_info_requested(const SongRecord &song);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool _ask(const QString &title, const QString &text);
    void _inform(const QString &title, const QString &text, bool warning);
    void _update_progress();

    PlaylistModel *_model;
    PlaylistStore *_store;
    QLabel *_title = nullptr;
    QLabel *_save_state = nullptr;
    QLabel *_progress = nullptr;
    QPushButton *_new_button = nullptr;
    QPushButton *_save_as_button = nullptr;
    QPushButton *_save_button = nullptr;
    QPushButton *_load_button = nullptr;
    QPushButton *_offline_button = nullptr;
    QPushButton *_start_button = nullptr;
    QPushButton *_info_button = nullptr;
    PlaylistListView *_list = nullptr;
    PlaylistContextMenu *_context_menu = nullptr;
};
