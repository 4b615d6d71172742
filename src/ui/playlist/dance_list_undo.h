#pragma once

#include "event/playlist_model.h"

#include <QObject>
#include <QString>
#include <QUndoStack>

#include <functional>

class PlaylistStore;
class QAction;

// Undo and redo of the user's edits of the dance list. Each edit runs through record(),
// which keeps the list as it was before and after; going back restores the entries through
// the model (PlaylistModel::restore), so the autosave writes the undone state like any edit,
// and the event's own changes (a song played to its end, the entry that plays) are left as
// they are. Replacing the list ("Ny", loading one) also brings back the list it was bound to.
class DanceListUndo : public QObject {
    Q_OBJECT
public:
    DanceListUndo(PlaylistModel *model, PlaylistStore *store, QObject *parent = nullptr);

    // Runs edit as one step that can be undone under the name text ("Flyt 'Boots & Spurs'").
    // An edit that changes nothing leaves no step.
    void record(const QString &text, const std::function<void()> &edit);
    // The same for an edit that replaces the whole list and may change what it is bound to.
    void record_list(const QString &text, const std::function<void()> &edit);

    QUndoStack *stack() { return &_stack; }
    // The menu's entries, their texts naming the step ("Fortryd: Flyt 'Boots & Spurs'"),
    // with Ctrl+Z and Ctrl+Shift+Z.
    QAction *undo_action() const { return _undo_action; }
    QAction *redo_action() const { return _redo_action; }

    // The name an edit of one entry carries: the song's title in quotes.
    static QString entry_text(const char *action_key, const SongRecord &song);

    struct State {
        PlaylistModel::Snapshot list;
        QString bound_id;
        QString bound_name;
    };
    State state() const;
    // Brings the list (and its binding) to target from the state `from` was taken in.
    void apply(const State &target, const State &from);

private:
    void _update_actions();

    PlaylistModel *_model;
    PlaylistStore *_store;
    QUndoStack _stack;
    QAction *_undo_action = nullptr;
    QAction *_redo_action = nullptr;
    // Set while a step is applied, so nothing it does is recorded again.
    bool _applying = false;
};
