/*
 * Builds the right-click menu for one entry of the dance list and carries out what is picked
 * there. The menu's actions hold the entry's index, and the handlers for the choices fetch the
 * song afresh from the model, change that copy and hand it back through _choose, wrapped in _edit
 * so that the step can be undone when an undo is set. Dance, alternative dance, workshop mark and
 * file match are also written to the saved rows on the store's writer, off the GUI thread. Status
 * changes and removal go through the model alone, while info, tempo and the offline check leave as
 * signals.
 */
#include "ui/playlist/playlist_context_menu.h"

#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "translations/translations.h"
#include "ui/background_call.h"
#include "ui/dialogs/alt_dance_picker_dialog.h"
#include "ui/dialogs/dance_picker_dialog.h"
#include "ui/dialogs/manual_match_dialog.h"
#include "ui/playlist/dance_list_undo.h"

#include <QAbstractItemView>
#include <QLoggingCategory>
#include <QMenu>

#include <exception>

using translations::_;

Q_LOGGING_CATEGORY(lcEntryChoices, "ui.playlist_context_menu")

namespace {

// The one availability value that counts as present: both checks below compare against it, and
// apply_match sets it.
const QLatin1String GREEN("green");

}  // namespace

// The dialog parent also becomes the QObject parent and so deletes this object. Model and store
// are plain pointers that are not owned here and must stay alive as long as the menu's commands
// can run.
PlaylistContextMenu::PlaylistContextMenu(PlaylistModel *model, PlaylistStore *store,
                                         QWidget *dialog_parent)
    : QObject(dialog_parent), _model(model), _store(store), _dialog_parent(dialog_parent)
{
}

QWidget *PlaylistContextMenu::_window() const
{
    return _dialog_parent ? _dialog_parent->window() : nullptr;
}

// One entry that is not green is enough, so the scan stops at the first. An empty list gives
// false, and the menu item is then greyed out.
bool PlaylistContextMenu::offline_check_applies() const
{
    // An entry without availability has not been checked, which counts as "yellow".
    for (const SongRecord &song : _model->get_songs()) {
        if (song.availability != GREEN)
            return true;
    }
    return false;
}

// An index outside the list yields no song and therefore false.
bool PlaylistContextMenu::manual_match_applies(int idx) const
{
    const std::optional<SongRecord> song = _model->get_song(idx);
    return song && song->availability != GREEN;
}

// Whether items are enabled, and which workshop text is shown, is settled here once, so a menu
// must be built anew for each opening. The actions are tied to this object as receiver and carry
// idx by value, since the local variables are gone when an action fires.
std::unique_ptr<QMenu> PlaylistContextMenu::build(int idx)
{
    const std::optional<SongRecord> song = _model->get_song(idx);
    if (!song)
        return nullptr;
    auto menu = std::make_unique<QMenu>(_dialog_parent);
    menu->addAction(_("playlist.ctx_play"), this, [this, idx] { play(idx); });
    // The entry that plays now cannot come after itself.
    menu->addAction(_("playlist.ctx_play_next"), this, [this, idx] { play_next(idx); })
        ->setEnabled(idx != _model->current_idx() || _model->song_ended());
    menu->addSeparator();
    menu->addAction(_("playlist.ctx_skip"), this,
                    [this, idx] { set_status(idx, playlist_status::SKIPPED); });
    menu->addAction(_("playlist.ctx_unplay"), this,
                    [this, idx] { set_status(idx, playlist_status::PENDING); });
    menu->addAction(_("playlist.ctx_played"), this,
                    [this, idx] { set_status(idx, playlist_status::PLAYED); });
    menu->addSeparator();
    menu->addAction(_("playlist.ctx_dance"), this, [this, idx] { _change_dance(idx); });
    menu->addAction(_("playlist.ctx_alt_dance"), this, [this, idx] { _change_alt_dance(idx); });
    menu->addAction(song->is_workshop ? _("playlist.ctx_workshop_remove")
                                      : _("playlist.ctx_workshop_mark"),
                    this, [this, idx] { toggle_workshop(idx); });
    menu->addSeparator();
    // The two signals below send this copy, the entry as it was when the menu was built, unlike
    // the other actions, which look it up by idx when they run.
    const SongRecord record = *song;
    menu->addAction(_("library.ctx_info"), this,
                    [this, record] { emit dance_info_requested(record); });
    menu->addAction(_("tempo.menu"), this,
                    [this, record, idx] { emit tempo_requested(record, idx); });
    menu->addSeparator();
    menu->addAction(_("playlist.ctx_offline"), this, &PlaylistContextMenu::offline_check_requested)
        ->setEnabled(offline_check_applies());
    menu->addAction(_("playlist.ctx_match"), this, [this, idx] { _manual_match(idx); })
        ->setEnabled(manual_match_applies(idx));
    menu->addSeparator();
    menu->addAction(_("playlist.ctx_remove"), this, [this, idx] { remove(idx); });
    return menu;
}

// The position is in viewport coordinates, as indexAt expects, and is mapped from the viewport for
// the same reason. True means that a menu was shown, even if it was dismissed without a choice.
bool PlaylistContextMenu::open_at(QAbstractItemView *view, const QPoint &pos)
{
    const QModelIndex index = view->indexAt(pos);
    if (!index.isValid())
        return false;
    std::unique_ptr<QMenu> menu = build(index.row());
    if (!menu)
        return false;
    // Must come before exec, which blocks in its own event loop until the menu closes; a listener
    // told afterwards would find nothing open to act on.
    emit menu_opened(menu.get());
    menu->exec(view->viewport()->mapToGlobal(pos));
    return true;
}

void PlaylistContextMenu::play(int idx)
{
    _model->select_entry(idx);
}

void PlaylistContextMenu::play_next(int idx)
{
    _model->choose_next(idx);
}

void PlaylistContextMenu::set_status(int idx, const QString &status)
{
    // The lambda captures by reference, here and in the other _edit calls, so the edit has to run
    // before _edit returns and must not be stored for later.
    _edit("undo.status", idx, [&] { _model->change_status(idx, status); });
}

void PlaylistContextMenu::remove(int idx)
{
    _edit("undo.remove", idx, [&] { _model->remove_entry(idx); });
}

void PlaylistContextMenu::_change_dance(int idx)
{
    const std::optional<SongRecord> song = _model->get_song(idx);
    if (!song)
        return;
    // The picker starts on the dance in effect: the chosen one, otherwise the first tagged. With
    // dances A and B and no choice it starts on A; without dances value(0) gives an empty string
    // instead of failing.
    const QString current =
        song->active_dance.isEmpty() ? song->dances.value(0) : song->active_dance;
    DancePickerDialog picker(current, song->title, song->dances, _window(), _store->db_path());
    if (picker.exec() == QDialog::Accepted)
        apply_dance(idx, picker.get_dance());
}

// Works on a copy, so nothing changes in the list until _choose hands it to the model. The
// database step reads the dance back from the model and must therefore follow the edit; in the
// reverse order it would save the previous dance.
void PlaylistContextMenu::apply_dance(int idx, const QString &dance)
{
    std::optional<SongRecord> song = _model->get_song(idx);
    if (!song)
        return;
    // An empty choice falls back to the first tagged dance when drawn.
    song->active_dance = dance;
    _edit("undo.dance", idx, [&] { _choose(idx, *song); });
    _sync_dance_to_db(idx);
}

void PlaylistContextMenu::_change_alt_dance(int idx)
{
    const std::optional<SongRecord> song = _model->get_song(idx);
    if (!song)
        return;
    AltDancePickerDialog picker(*song, _window(), _store->db_path());
    // Clearing counts as an accepted answer and is passed on as an empty string, which removes the
    // alternative dance; a cancelled dialog changes nothing.
    if (picker.exec() == QDialog::Accepted)
        apply_alt_dance(idx, picker.was_cleared() ? QString() : picker.get_dance());
}

void PlaylistContextMenu::apply_alt_dance(int idx, const QString &alt_dance)
{
    std::optional<SongRecord> song = _model->get_song(idx);
    if (!song)
        return;
    song->alt_dance = alt_dance;
    _edit("undo.alt_dance", idx, [&] { _choose(idx, *song); });
    _sync_alt_dance_to_db(idx);
}

// Flips the mark, so a second call restores it. The signal comes last, when the model already has
// the new mark; the database write may still be waiting on the writer, so listeners should read
// the model and not the rows.
void PlaylistContextMenu::toggle_workshop(int idx)
{
    std::optional<SongRecord> song = _model->get_song(idx);
    if (!song)
        return;
    song->is_workshop = !song->is_workshop;
    _edit("undo.workshop", idx, [&] { _choose(idx, *song); });
    _sync_ws_to_db(idx);
    emit workshop_changed();
}

void PlaylistContextMenu::_choose(int idx, const SongRecord &song)
{
    // A named list's rows take the choice at once (the writes below); a list without a name
    // lives only in the working copy the autosave writes, so it is asked for, or a crash
    // would lose the choice.
    if (_store->get_named_playlist_id().isEmpty())
        _model->choose_for_entry(idx, song);
    else
        _model->update_song(idx, song);
}

// The entry's text is made before the edit runs. For a removal this matters: afterwards idx would
// point at the next entry, or at none, and the undo step would carry the wrong name.
void PlaylistContextMenu::_edit(const char *key, int idx, const std::function<void()> &edit)
{
    if (!_undo) {
        edit();
        return;
    }
    _undo->record(DanceListUndo::entry_text(key, _model->get_song(idx).value_or(SongRecord())),
                  edit);
}

BackgroundCall PlaylistContextMenu::_write_call(const char *what)
{
    // On the store's writer: after any save of the list already on its way, which would
    // otherwise rewrite the row after this update, and waited for at quit.
    return BackgroundCall{.owner = this, .what = what, .pool = _store->writer()};
}

// Writes to the named list only, while the alternative dance and the workshop mark also go to the
// active list. Rows are numbered from 1 and the model from 0, so entry 0 is written at position 1.
void PlaylistContextMenu::_sync_dance_to_db(int idx)
{
    const QString named = _store->get_named_playlist_id();
    if (named.isEmpty()) {
        // The entry keeps the choice; the first autosave after the list is named writes it.
        qCWarning(lcEntryChoices, "_sync_dance_to_db: ingen named_playlist_id");
        return;
    }
    // Read on the GUI thread and captured by value together with the ids and the path, so the
    // worker never touches the model or the store.
    const QString dance = _model->get_song(idx).value_or(SongRecord()).active_dance;
    _write_call("_sync_dance_to_db")
        .run(
            [named, idx, dance, db_path = _store->db_path()] {
                return set_dance_override(named, idx + 1, dance, db_path);
            },
            [dance, idx](int rows) {
                qCInfo(lcEntryChoices).noquote()
                    << QStringLiteral("dance_override='%1' gemt på position %2, %3 rækker")
                           .arg(dance)
                           .arg(idx + 1)
                           .arg(rows);
            },
            [](const std::exception_ptr &error) {
                qCWarning(lcEntryChoices).noquote() << QStringLiteral("_sync_dance_to_db fejl: %1")
                                                           .arg(background::error_text(error));
            });
}

// Collects the active and the named list, leaving out empty ids and writing once when both are the
// same: active a and named a give one write, active a and named b give two.
void PlaylistContextMenu::_sync_alt_dance_to_db(int idx)
{
    QStringList lists;
    const QString active = _store->active_playlist_id();
    const QString named = _store->get_named_playlist_id();
    if (!active.isEmpty())
        lists << active;
    if (!named.isEmpty() && named != active)
        lists << named;
    if (lists.isEmpty())
        return;
    const QString alt_dance = _model->get_song(idx).value_or(SongRecord()).alt_dance;
    _write_call("alt_dance_to_db")
        .run(
            [lists, idx, alt_dance, db_path = _store->db_path()] {
                // Active list first. If its write throws, the loop ends there, and the named list
                // is not written by this call.
                for (const QString &playlist_id : lists) {
                    set_alt_dance_override(playlist_id, idx + 1, alt_dance, db_path);
                    qCInfo(lcEntryChoices).noquote()
                        << QStringLiteral("alt_dance_override='%1' gemt på pos %2 i %3")
                               .arg(alt_dance)
                               .arg(idx + 1)
                               .arg(playlist_id);
                }
            },
            [] {},
            [](const std::exception_ptr &error) {
                qCWarning(lcEntryChoices).noquote() << QStringLiteral("alt_dance_to_db fejl: %1")
                                                           .arg(background::error_text(error));
            });
}

// The same two lists as for the alternative dance, but named first. With neither id set the list
// is empty and the queued work does nothing.
void PlaylistContextMenu::_sync_ws_to_db(int idx)
{
    const bool is_workshop = _model->get_song(idx).value_or(SongRecord()).is_workshop;
    QStringList lists;
    for (const QString &playlist_id :
         {_store->get_named_playlist_id(), _store->active_playlist_id()}) {
        if (!playlist_id.isEmpty() && !lists.contains(playlist_id))
            lists << playlist_id;
    }
    _write_call("_sync_ws_to_db")
        .run(
            [lists, idx, is_workshop, db_path = _store->db_path()] {
                for (const QString &playlist_id : lists)
                    set_workshop_mark(playlist_id, idx + 1, is_workshop, db_path);
            },
            [] {},
            // The entry keeps the mark and the next autosave writes it.
            [](const std::exception_ptr &) {});
}

void PlaylistContextMenu::_manual_match(int idx)
{
    const std::optional<SongRecord> song = _model->get_song(idx);
    if (!song)
        return;
    ManualMatchDialog dialog(*song, _window(), _store->db_path());
    // Accepting is not enough: the dialog may close without a chosen file, and chosen() must hold
    // one before it is dereferenced.
    if (dialog.exec() == QDialog::Accepted && dialog.chosen())
        apply_match(idx, *dialog.chosen());
}

// Points the entry at the file and marks it green, after which manual_match_applies is false for
// it. Unlike the position writes above, the row is found by the song's id, so an entry without an
// id skips the direct write.
void PlaylistContextMenu::apply_match(int idx, const MatchCandidate &file)
{
    std::optional<SongRecord> song = _model->get_song(idx);
    if (!song)
        return;
    song->local_path = file.local_path;
    song->file_id = file.file_id;
    song->file_missing = false;
    song->availability = GREEN;
    const QString named = _store->get_named_playlist_id();
    if (!named.isEmpty() && !song->id.isEmpty()) {
        // May be queued before the model is changed, because the file id comes from the argument
        // and not from the model as in the _sync methods.
        _write_call("Manuel match")
            .run(
                [named, song_id = song->id, file_id = file.file_id, db_path = _store->db_path()] {
                    set_playlist_song_file(named, song_id, file_id, db_path);
                },
                [] {},
                // The entry holds the file; the next autosave writes it to the list's row.
                [](const std::exception_ptr &error) {
                    qCWarning(lcEntryChoices).noquote() << QStringLiteral("Manuel match fejl: %1")
                                                               .arg(background::error_text(error));
                });
    }
    _edit("undo.match", idx, [&] { _choose(idx, *song); });
}
