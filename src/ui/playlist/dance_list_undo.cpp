#include "ui/playlist/dance_list_undo.h"

#include "event/playlist_store.h"
#include "translations/translations.h"

#include <QAction>
#include <QKeySequence>
#include <QLoggingCategory>
#include <QTimer>
#include <QUndoCommand>

using translations::_;

Q_LOGGING_CATEGORY(lcDanceListUndo, "ui.dance_list_undo")

namespace {

// One edit: the list before and after it. The first redo is the edit itself, already done.
class ListEdit : public QUndoCommand {
public:
    ListEdit(DanceListUndo *owner, const QString &text, DanceListUndo::State before,
             DanceListUndo::State after)
        : QUndoCommand(text), _owner(owner), _before(std::move(before)), _after(std::move(after))
    {
    }

    void undo() override { _owner->apply(_before, _after); }
    void redo() override
    {
        if (_done_once)
            _owner->apply(_after, _before);
        _done_once = true;
    }

private:
    DanceListUndo *_owner;
    DanceListUndo::State _before;
    DanceListUndo::State _after;
    bool _done_once = false;
};

bool same_list(const PlaylistModel::Snapshot &a, const PlaylistModel::Snapshot &b)
{
    return a.keys == b.keys && a.songs == b.songs && a.statuses == b.statuses && a.name == b.name &&
           a.linked == b.linked;
}

}  // namespace

DanceListUndo::DanceListUndo(PlaylistModel *model, PlaylistStore *store, QObject *parent)
    : QObject(parent), _model(model), _store(store)
{
    _undo_action = new QAction(this);
    _undo_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
    _undo_action->setObjectName(QStringLiteral("undo_action"));
    connect(_undo_action, &QAction::triggered, &_stack, &QUndoStack::undo);
    _redo_action = new QAction(this);
    _redo_action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    _redo_action->setObjectName(QStringLiteral("redo_action"));
    connect(_redo_action, &QAction::triggered, &_stack, &QUndoStack::redo);
    connect(&_stack, &QUndoStack::indexChanged, this, &DanceListUndo::_update_actions);
    connect(&_stack, &QUndoStack::cleanChanged, this, &DanceListUndo::_update_actions);
    _update_actions();
}

DanceListUndo::State DanceListUndo::state() const
{
    return State{_model->snapshot(), _store->get_named_playlist_id(), _model->name()};
}

void DanceListUndo::record(const QString &text, const std::function<void()> &edit)
{
    if (_applying) {
        edit();
        return;
    }
    State before = state();
    edit();
    State after = state();
    if (same_list(before.list, after.list) && before.bound_id == after.bound_id)
        return;
    _stack.push(new ListEdit(this, text, std::move(before), std::move(after)));
}

void DanceListUndo::record_list(const QString &text, const std::function<void()> &edit)
{
    record(text, edit);
}

void DanceListUndo::apply(const State &target, const State &from)
{
    // A list laid in by something other than the user's edits (a synchronisation's answer,
    // a shared list's new version) holds none of the entries the steps know: going back would
    // throw that list away, so the steps are forgotten instead.
    const PlaylistModel::Snapshot live = _model->snapshot();
    const bool replaced = !live.keys.isEmpty() && !from.list.keys.isEmpty() &&
                          std::none_of(live.keys.begin(), live.keys.end(),
                                       [&](quint64 key) { return from.list.keys.contains(key); });
    if (replaced) {
        qCInfo(lcDanceListUndo, "Listen er skiftet udefra; fortryd-trinnene glemmes");
        // Not from inside the stack's own undo or redo.
        QTimer::singleShot(0, this, [this] { _stack.clear(); });
        return;
    }
    _applying = true;
    // Another list was bound: bind the one the step goes to again, as its rows stand (the
    // autosave wrote them when the list was left), then lay the entries over it.
    if (_store->get_named_playlist_id() != target.bound_id) {
        if (target.bound_id.isEmpty()) {
            _store->_new_playlist();
        } else if (const auto error =
                       _store->_load_playlist_by_id(target.bound_id, target.bound_name)) {
            qCWarning(lcDanceListUndo, "Listen kunne ikke hentes igen: %s", qUtf8Printable(*error));
        }
    }
    _model->restore(target.list, from.list);
    _applying = false;
}

QString DanceListUndo::entry_text(const char *action_key, const SongRecord &song)
{
    return _(action_key, {{QStringLiteral("title"), song.title}});
}

void DanceListUndo::_update_actions()
{
    const auto label = [](const char *key, const QString &step) {
        return step.isEmpty() ? _(key) : _(key) + QStringLiteral(": ") + step;
    };
    _undo_action->setText(label("undo.undo", _stack.canUndo() ? _stack.undoText() : QString()));
    _undo_action->setEnabled(_stack.canUndo());
    _redo_action->setText(label("undo.redo", _stack.canRedo() ? _stack.redoText() : QString()));
    _redo_action->setEnabled(_stack.canRedo());
}
