#pragma once

#include "core/song_record.h"
#include "local/entries_ops.h"
#include "ui/background_call.h"

#include <QObject>
#include <QPoint>

#include <memory>

class PlaylistModel;
class PlaylistStore;
class QAbstractItemView;
class QMenu;
class QWidget;

// The dance list's right-click menu and the commands behind it: play an entry, set its
// status, choose its dance, alternative dance and workshop mark (kept per position in the
// list's rows, not on the song), dance info, the offline check, matching a missing file by
// hand, and removal.
class DanceListUndo;

class PlaylistContextMenu : public QObject {
    Q_OBJECT
public:
    // Dialogs open over dialog_parent's window.
    PlaylistContextMenu(PlaylistModel *model, PlaylistStore *store, QWidget *dialog_parent);

    // The menu for entry idx, with its entries enabled as they apply now; none for an
    // index outside the list.
    std::unique_ptr<QMenu> build(int idx);
    // A right click at pos of the view: the menu of the row there, nothing over empty
    // space. False when no menu opened.
    bool open_at(QAbstractItemView *view, const QPoint &pos);

    // "Afspil denne" (while the hall plays it readies the entry to come next), "Spil som
    // næste" (the entry comes after the song that is loaded), the statuses and removal.
    void play(int idx);
    void play_next(int idx);
    void set_status(int idx, const QString &status);
    void remove(int idx);

    // The choices: the dialog, then what its answer does.
    void _change_dance(int idx);
    void apply_dance(int idx, const QString &dance);
    void _change_alt_dance(int idx);
    void apply_alt_dance(int idx, const QString &alt_dance);
    void toggle_workshop(int idx);
    void _manual_match(int idx);
    void apply_match(int idx, const MatchCandidate &file);

    // Writing a choice to the list's rows at position idx + 1, off the GUI thread.
    void _sync_dance_to_db(int idx);
    void _sync_alt_dance_to_db(int idx);
    void _sync_ws_to_db(int idx);

    // "🔍  Kontrollér offline afvikling" applies while an entry is not known to be here;
    // "📂  Manuel match af fil..." while this entry is not.
    bool offline_check_applies() const;
    bool manual_match_applies(int idx) const;

    // Where the edits are recorded to be undone; without it they are simply made.
    void set_undo(DanceListUndo *undo) { _undo = undo; }

signals:
    // A menu is about to be shown (for tests, which close it).
    void menu_opened(QMenu *menu);
    void dance_info_requested(const SongRecord &song);
    // "Tempo og klip" for the entry at idx.
    void tempo_requested(const SongRecord &song, int idx);
    void offline_check_requested();
    // The workshop mark changed: the list's timings change.
    void workshop_changed();

private:
    // The edit under its name, recorded when an undo is set.
    void _choose(int idx, const SongRecord &song);
    void _edit(const char *key, int idx, const std::function<void()> &edit);
    DanceListUndo *_undo = nullptr;
    QWidget *_window() const;
    // A write of the entry's data, in order with the list's saves.
    BackgroundCall _write_call(const char *what);

    PlaylistModel *_model;
    PlaylistStore *_store;
    QWidget *_dialog_parent;
};
