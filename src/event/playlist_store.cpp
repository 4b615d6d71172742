#include "event/playlist_store.h"

#include "core/background.h"
#include "core/settings_store.h"
#include "event/playlist_model.h"
#include "local/entries_ops.h"
#include "local/event_state_ops.h"
#include "local/sync_pull_ops.h"
#include "translations/translations.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <utility>

#include <exception>

Q_LOGGING_CATEGORY(lcPlaylistStore, "event.playlist_store")

using translations::_;

namespace {

QString named_tooltip(const QString &name)
{
    return _("playlist.save_named_tip", {{QStringLiteral("name"), name}});
}

// A linked list's right on the server; none counts as "view".
QString permission_of(const PlaylistHeader &header)
{
    return header.server_permission.isEmpty() ? QStringLiteral("view") : header.server_permission;
}

}  // namespace

PlaylistStore::PlaylistStore(PlaylistModel *model, const QString &db_path, QObject *parent)
    : QObject(parent), _model(model), _db_path(db_path), _save_tooltip(_("playlist.save_tip"))
{
    _autosave_timer.setSingleShot(true);
    _autosave_timer.setInterval(AUTOSAVE_MS);
    _event_state_timer.setSingleShot(true);
    _event_state_timer.setInterval(EVENT_STATE_MS);
    connect(&_autosave_timer, &QTimer::timeout, this, &PlaylistStore::_autosave);
    connect(&_event_state_timer, &QTimer::timeout, this, &PlaylistStore::_save_event_state);
    _retry_timer.setSingleShot(true);
    _retry_timer.setInterval(SAVE_RETRY_MS);
    connect(&_retry_timer, &QTimer::timeout, this, [this] {
        _retrying = true;
        _autosave();
    });

    // One writer thread, so the writes reach the database in the order they were asked for.
    _writer.setMaxThreadCount(1);

    connect(_model, &PlaylistModel::autosave_requested, this, &PlaylistStore::_trigger_autosave);
    connect(_model, &PlaylistModel::event_state_save_requested, this,
            &PlaylistStore::_trigger_event_state_save);
    connect(_model, &PlaylistModel::event_reset, this, &PlaylistStore::_on_event_reset);
    // Any normal end of the program, not only closing the window, keeps what was changed.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &PlaylistStore::flush);
}

PlaylistStore::~PlaylistStore()
{
    flush();
}

// --- Writer ----------------------------------------------------------------------------

void PlaylistStore::_write(const char *what, std::function<void()> work,
                           std::function<void(bool, const QString &)> done)
{
    _writer.start([this, what, work = std::move(work), done = std::move(done)]() {
        bool ok = true;
        QString error;
        try {
            work();
        } catch (...) {
            ok = false;
            error = background::error_text(std::current_exception());
            qCWarning(lcPlaylistStore, "%s: %s", what, qUtf8Printable(error));
        }
        // Queued to this object: dropped by Qt if the store is gone by then.
        QMetaObject::invokeMethod(
            this, [done, ok, error] { done(ok, error); }, Qt::QueuedConnection);
    });
}

void PlaylistStore::wait_for_writes()
{
    _writer.waitForDone();
    // Their outcomes are waiting as queued calls; take them now, so that whoever waited
    // sees the labels and ids of the writes.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

bool PlaylistStore::flush()
{
    // The progress save also writes a list change that is still waiting.
    if (_event_state_timer.isActive())
        _save_event_state();
    if (_autosave_timer.isActive())
        _autosave();
    wait_for_writes();
    if (_save_failing) {
        _retrying = true;
        _autosave();
        wait_for_writes();
    }
    return !_save_failing;
}

namespace {

QList<SavedEntry> saved_entries(const QList<SongRecord> &songs, const QStringList &statuses)
{
    QList<SavedEntry> entries;
    entries.reserve(songs.size());
    for (qsizetype i = 0; i < songs.size(); ++i) {
        const SongRecord &song = songs.at(i);
        entries << SavedEntry{song.id,          song.file_id,      statuses.value(i),
                              song.is_workshop, song.active_dance, song.alt_dance,
                              song.entry_tempo};
    }
    return entries;
}

}  // namespace

QList<SavedEntry> PlaylistStore::_snapshot() const
{
    return saved_entries(_model->get_songs(), _model->get_statuses());
}

// --- Saves -----------------------------------------------------------------------------

void PlaylistStore::_trigger_autosave()
{
    if (_following_sync) {
        _trigger_quiet_autosave();
        return;
    }
    _autosave_timer.start();
    _quiet_autosave = false;
    _edit_pending = true;
    // After a failure the change's own save is the next try.
    _retry_timer.stop();
    // A failure stays on the label until a save succeeds.
    if (!_save_failing)
        _set_save_state(_("playlist.not_saved"));
}

void PlaylistStore::_trigger_quiet_autosave()
{
    // A change of the user's already waiting keeps its label.
    if (!_autosave_timer.isActive())
        _quiet_autosave = true;
    _autosave_timer.start();
}

void PlaylistStore::_autosave()
{
    _autosave_timer.stop();
    // Progress waiting for its own save goes with this one.
    const bool with_progress = _progress_kept || _event_state_timer.isActive();
    _event_state_timer.stop();
    std::optional<EventProgress> progress;
    if (with_progress) {
        _progress_kept = true;
        progress = EventProgress{_model->current_idx(), _model->get_statuses(), _named_playlist_id};
    }
    const bool quiet = _quiet_autosave;
    _quiet_autosave = false;
    const bool edited = std::exchange(_edit_pending, false);
    const bool carried_change = !_retrying;
    _retrying = false;
    _retry_timer.stop();
    auto result = std::make_shared<AutosaveResult>();
    const QList<SongRecord> songs = _model->get_songs();
    _write(
        "Autogem fejlede",
        [entries = saved_entries(songs, _model->get_statuses()), bound = _named_playlist_id,
         progress, path = _db_path, result,
         edited] { *result = write_autosave(entries, bound, progress, edited, path); },
        [this, result, quiet, songs, carried_change, edited](bool ok, const QString &error) {
            if (ok) {
                _active_playlist_id = result->working_copy_id;
                // Written under the new ids already; the list in memory follows.
                if (!result->renamed.isEmpty())
                    follow_song_ids(result->renamed);
                // Refusing the save would lose every later change; the entry is named here.
                for (int position : std::as_const(result->skipped))
                    qCWarning(lcPlaylistStore,
                              "Autogem: række %d (%s) er udeladt — sangen findes ikke længere",
                              position, qUtf8Printable(songs.value(position - 1).title));
                // A change made while this save ran is still waiting for the next one.
                if (!_autosave_timer.isActive() && (!quiet || _save_failing))
                    _set_save_state(_("playlist.saved"));
            } else {
                // The change is still not stored; the next save carries it.
                _edit_pending = _edit_pending || edited;
            }
            _save_done(ok, error, carried_change);
            if (ok) {
                emit playlist_changed();
                if (edited)
                    emit playlist_edited();
            }
            emit autosave_finished(ok);
        });
}

void PlaylistStore::_save_done(bool ok, const QString &error, bool carried_change)
{
    if (ok) {
        _retry_timer.stop();
        if (_save_failing) {
            _save_failing = false;
            _save_error.clear();
            emit status_message(_("playlist.saved_again"), SAVED_AGAIN_MESSAGE_MS,
                                StatusKind::Notice);
        }
        return;
    }
    const bool first = !_save_failing;
    _save_failing = true;
    _save_error = error;
    _set_save_state(_("playlist.save_error"));
    // Said at the first failure and again whenever a change cannot be saved; the retries in
    // between keep quiet, so the evening's own messages are not buried.
    if (first || carried_change)
        emit status_message(_("playlist.cannot_save", {{QStringLiteral("reason"), error}}),
                            SAVE_FAILED_MESSAGE_MS, StatusKind::Notice);
    // A change already waiting for its autosave is the next try.
    if (!_autosave_timer.isActive() && !_event_state_timer.isActive())
        _retry_timer.start();
}

void PlaylistStore::_trigger_event_state_save()
{
    _event_state_timer.start();
    _retry_timer.stop();
}

void PlaylistStore::_save_event_state()
{
    _event_state_timer.stop();
    _progress_kept = true;
    if (_autosave_timer.isActive()) {
        _autosave();
        return;
    }
    // After a failure the whole list goes with the progress, so the next start does not
    // find progress for a list that was never stored.
    if (_save_failing) {
        _autosave();
        return;
    }
    _write(
        "Event-status kunne ikke gemmes",
        [progress =
             EventProgress{_model->current_idx(), _model->get_statuses(), _named_playlist_id},
         path = _db_path] { save_event_progress(progress, path); },
        [this](bool ok, const QString &error) {
            _save_done(ok, error, true);
            emit event_state_save_finished(ok);
        });
}

void PlaylistStore::_end_progress()
{
    // Left on, the quiet save after loading would store progress for the new list with no
    // current entry, and the next start would resume at nothing.
    _event_state_timer.stop();
    _progress_kept = false;
    _write(
        "Event-status kunne ikke ryddes", [path = _db_path] { clear_event_progress(path); },
        [](bool, const QString &) {});
}

void PlaylistStore::_on_event_reset()
{
    // Start event: the stored progress is cleared and follows the list again only from
    // the next progress save on. The reset statuses go with the next autosave.
    _event_state_timer.stop();
    _progress_kept = false;
    _write(
        "Event-status kunne ikke ryddes", [path = _db_path] { clear_event_progress(path); },
        [](bool, const QString &) {});
}

void PlaylistStore::save_event_status(bool with_progress,
                                      std::function<void(bool, const QString &)> done)
{
    const QString bound = _named_playlist_id;
    if (bound.isEmpty() && !with_progress)
        return;
    // The rows are addressed by position: a move still waiting for its autosave reaches
    // them first.
    if (with_progress)
        _progress_kept = true;
    if (_autosave_timer.isActive())
        _autosave();
    std::optional<EventProgress> progress;
    if (with_progress) {
        _event_state_timer.stop();
        progress = EventProgress{_model->current_idx(), _model->get_statuses(), bound};
    }
    auto api_id = std::make_shared<QString>();
    _write(
        "Event-status kunne ikke gemmes",
        [bound, statuses = _model->get_statuses(), progress, path = _db_path, api_id] {
            *api_id = write_event_status(bound, statuses, progress, path);
        },
        [api_id, done = std::move(done)](bool ok, const QString &) {
            if (done)
                done(ok, ok ? *api_id : QString());
        });
}

void PlaylistStore::_save_named_playlist_id(const QString &id)
{
    if (id.isEmpty())
        remove_state(state_keys::NAMED_PLAYLIST_ID);
    else
        write_state(state_keys::NAMED_PLAYLIST_ID, id);
}

// --- Restores --------------------------------------------------------------------------

bool PlaylistStore::restore_active_playlist()
{
    bool restored = false;
    background::guarded(lcPlaylistStore(), "Danselisten kunne ikke gendannes", [&] {
        const QString id = read_state(state_keys::NAMED_PLAYLIST_ID).value_or(QString());
        if (id.isEmpty())
            return;
        // A list deleted since (a soft delete) still comes back: the evening goes on.
        const std::optional<PlaylistHeader> header = get_playlist_header(id, _db_path);
        if (!header)
            return;
        const SavedPlaylist list = read_saved_playlist(id, true, _db_path);
        if (list.songs.isEmpty())
            return;
        _show_restored(list, [&] {
            _named_playlist_id = id;
            _named_playlist_name = header->name;
            _apply_permissions(*header);
        });
        restored = true;
    });
    return restored;
}

bool PlaylistStore::restore_working_copy()
{
    bool restored = false;
    background::guarded(lcPlaylistStore(), "Arbejdskopien kunne ikke gendannes", [&] {
        const QString id = working_copy_id(_db_path);
        if (id.isEmpty())
            return;
        const SavedPlaylist list = read_saved_playlist(id, true, _db_path);
        if (list.songs.isEmpty())
            return;
        _show_restored(list, [&] { _active_playlist_id = id; });
        restored = true;
    });
    return restored;
}

void PlaylistStore::_show_restored(const SavedPlaylist &list, const std::function<void()> &bind)
{
    // Nothing plays yet at start-up: what was playing is pending again.
    QStringList statuses = list.statuses;
    for (QString &status : statuses) {
        if (status == playlist_status::PLAYING)
            status = playlist_status::PENDING;
    }
    _model->replace_entries(list.songs, statuses);
    _as_read.reset();
    bind();
    _set_save_state(_("playlist.restored"));
    _model->run_availability_check();
    if (const std::optional<int> next = _model->next_playable_idx())
        _model->set_current_idx(*next);
    _model->refresh();
}

bool PlaylistStore::restore_event_state()
{
    bool applied = false;
    background::guarded(lcPlaylistStore(), "Event-status kunne ikke gendannes", [&] {
        const std::optional<StoredEventProgress> stored = load_event_progress(_db_path);
        if (!stored)
            return;
        // Progress of another list must not be laid over this one, even when the two
        // happen to have the same number of entries.
        if (stored->owner_known && stored->progress.playlist_id != _named_playlist_id)
            return;
        if (stored->progress.statuses.size() != _model->count())
            return;
        _model->apply_progress(stored->progress.statuses, stored->progress.current_idx);
        _progress_kept = true;
        applied = true;
    });
    return applied;
}

StartupRestore PlaylistStore::restore_at_startup()
{
    StartupRestore outcome;
    background::guarded(lcPlaylistStore(), "Gendannelse ved start fejlede", [&] {
        if (!restore_active_playlist() && !restore_working_copy())
            return;
        outcome.restored = true;
        const int noted_idx = _model->current_idx();
        const std::optional<SongRecord> noted_song = _model->get_song(noted_idx);
        if (restore_event_state()) {
            outcome.resumed = true;
            const int idx = _model->current_idx();
            if (const std::optional<SongRecord> song = _model->get_song(idx)) {
                _model->set_current(idx);
                outcome.current_idx = idx;
                outcome.song = song;
                outcome.message =
                    _("player.event_resumed", {{QStringLiteral("title"), song->title}});
                outcome.message_ms = RESUMED_MESSAGE_MS;
                return;
            }
            // Progress stored with no current entry (the playing one was removed, say): the
            // next playable entry is ready, as when no progress was stored.
            const std::optional<int> next = _model->next_playable_idx();
            if (const std::optional<SongRecord> song =
                    next ? _model->get_song(*next) : std::nullopt) {
                _model->set_current(*next);
                outcome.current_idx = *next;
                outcome.song = song;
                outcome.message = _("playlist.ready", {{QStringLiteral("title"), song->title}});
                outcome.message_ms = READY_MESSAGE_MS;
            }
            return;
        }
        if (noted_song) {
            _model->set_current(noted_idx);
            outcome.current_idx = noted_idx;
            outcome.song = noted_song;
            outcome.message = _("playlist.ready", {{QStringLiteral("title"), noted_song->title}});
            outcome.message_ms = READY_MESSAGE_MS;
        }
    });
    return outcome;
}

// --- Toolbar commands ------------------------------------------------------------------

void PlaylistStore::_new_playlist()
{
    _end_progress();
    _model->replace_entries({}, {});
    _as_read.reset();
    _named_playlist_id.clear();
    _named_playlist_name.clear();
    _can_edit_server = false;
    _set_save_action(false, _("playlist.save_tip"));
    _save_named_playlist_id(QString());
    _model->set_playlist_name(_("playlist.new_name"));
    _model->refresh();
    _trigger_autosave();
}

void PlaylistStore::bind_saved_playlist(const QString &playlist_id, const QString &name)
{
    // The list saved over may be a linked one this user may only view: its own rights hold,
    // not those of the list shown before.
    std::optional<PlaylistHeader> header;
    try {
        header = get_playlist_header(playlist_id, _db_path);
    } catch (...) {
        qCWarning(lcPlaylistStore, "Listens rettigheder kunne ikke læses: %s",
                  qUtf8Printable(background::error_text(std::current_exception())));
    }
    PlaylistHeader shown = header.value_or(PlaylistHeader{});
    shown.name = name;
    _as_read.reset();
    _bind(playlist_id, name);
    _apply_permissions(shown);
    _set_save_state(_("playlist.saved_as", {{QStringLiteral("name"), name}}));
}

void PlaylistStore::_bind(const QString &playlist_id, const QString &name)
{
    _named_playlist_id = playlist_id;
    _named_playlist_name = name;
    _save_named_playlist_id(playlist_id);
}

PlaylistStore::SaveOutcome PlaylistStore::_save_current()
{
    if (_named_playlist_id.isEmpty())
        return SaveOutcome::NotBound;
    if (_model->count() == 0)
        return SaveOutcome::Empty;
    const QString id = _named_playlist_id;
    const bool push = _can_edit_server;
    const QList<SongRecord> songs = _model->get_songs();
    auto vanished = std::make_shared<QList<int>>();
    _write(
        "Danselisten kunne ikke gemmes",
        [id, entries = _snapshot(), path = _db_path, vanished] {
            try {
                write_playlist_entries(id, entries, path);
            } catch (const VanishedSongsError &error) {
                *vanished = error.positions();
                throw;
            }
        },
        [this, id, push, songs, vanished](bool ok, const QString &error) {
            if (!ok) {
                emit save_failed(vanished->isEmpty() ? error
                                                     : vanished_entries_text(*vanished, songs));
                return;
            }
            _set_save_state(_("playlist.saved"));
            if (push)
                emit server_push_requested(id);
        });
    return SaveOutcome::Started;
}

std::optional<QString> PlaylistStore::_load_playlist_by_id(const QString &playlist_id,
                                                           const QString &name)
{
    // The list is read as the writes asked for so far have left it.
    wait_for_writes();
    std::optional<PlaylistHeader> header;
    SavedPlaylist list;
    try {
        header = get_playlist_header(playlist_id, _db_path);
        // The alternative dance chosen for an entry is read too: the save that follows
        // loading writes what the list holds.
        list = read_saved_playlist(playlist_id, true, _db_path);
    } catch (...) {
        const QString error = background::error_text(std::current_exception());
        qCWarning(lcPlaylistStore, "Listen kunne ikke indlæses: %s", qUtf8Printable(error));
        return error;
    }
    PlaylistHeader shown = header.value_or(PlaylistHeader{});
    shown.name = name;
    _end_progress();
    _model->replace_entries(list.songs, list.statuses);
    _as_read = _snapshot();
    _named_playlist_id = playlist_id;
    _named_playlist_name = name;
    _apply_permissions(shown);

    QString state = list.repaired > 0 ? _("playlist.loaded_repaired",
                                          {{QStringLiteral("repaired"), list.repaired}})
                                      : _("playlist.loaded");
    if (shown.is_linked)
        state += QStringLiteral("  (") + permission_of(shown) + QLatin1Char(')');
    if (shown.unsent && (shown.is_linked || !shown.api_project_id.isEmpty()))
        state += _("playlist.unsent_suffix");
    _set_save_state(state);
    _save_named_playlist_id(playlist_id);
    _model->refresh();
    // The working copy follows the loaded list; the label keeps saying what was loaded.
    _trigger_quiet_autosave();
    if (shown.is_linked && !shown.api_project_id.isEmpty())
        emit linked_pull_requested(playlist_id, shown.api_project_id);
    return std::nullopt;
}

QString PlaylistStore::vanished_entries_text(const QList<int> &positions,
                                             const QList<SongRecord> &songs)
{
    QStringList lines;
    for (int position : positions)
        lines << _("playlist.song_gone",
                   {{QStringLiteral("position"), position},
                    {QStringLiteral("title"), songs.value(position - 1).title}});
    return lines.join(QLatin1Char('\n'));
}

void PlaylistStore::_apply_permissions(const PlaylistHeader &header)
{
    const bool editable = !header.is_linked || permission_of(header) == QLatin1String("edit");
    _can_edit_server = header.is_linked && !header.api_project_id.isEmpty() && editable;
    _model->set_playlist_name(header.name, header.is_linked);
    if (editable)
        _set_save_action(true, named_tooltip(header.name));
    else
        _set_save_action(false, _("playlist.read_only_tip"));
}

void PlaylistStore::_request_sync()
{
    emit sync_requested();
}

// --- The list on the online service ----------------------------------------------------

bool PlaylistStore::_unchanged_since_read() const
{
    return _as_read && _model->current_idx() == -1 && _snapshot() == *_as_read;
}

bool PlaylistStore::_reload_if_unchanged(const QString &playlist_id)
{
    if (playlist_id != _named_playlist_id || !_unchanged_since_read())
        return false;
    SavedPlaylist list;
    try {
        list = read_saved_playlist(playlist_id, true, _db_path);
    } catch (...) {
        qCWarning(lcPlaylistStore, "Listen kunne ikke læses igen: %s",
                  qUtf8Printable(background::error_text(std::current_exception())));
        return false;
    }
    const QList<SavedEntry> read = saved_entries(list.songs, list.statuses);
    if (read == *_as_read)
        return false;
    _model->replace_entries(list.songs, list.statuses);
    _as_read = read;
    return true;
}

void PlaylistStore::apply_linked_pull(const QString &playlist_id, const QJsonArray &songs)
{
    const bool shown = playlist_id == _named_playlist_id;
    if (shown && !_unchanged_since_read()) {
        qCInfo(lcPlaylistStore, "Den linkede liste er ændret her; serverens version bruges ikke");
        emit linked_pull_finished(playlist_id, false);
        return;
    }
    // The save that loading asked for holds the rows read before the pull; it would write
    // them over the server's version. It runs again once the list has been read anew.
    const bool save_was_due = shown && _autosave_timer.isActive();
    const bool save_was_quiet = _quiet_autosave;
    if (save_was_due)
        _autosave_timer.stop();
    auto written = std::make_shared<bool>(false);
    _write(
        "Serverens version af listen kunne ikke gemmes",
        [path = _db_path, playlist_id, songs, written] {
            *written = sync_pull_ops::apply_linked_playlist(playlist_id, songs, path);
        },
        [this, playlist_id, save_was_due, save_was_quiet, written](bool ok, const QString &) {
            ok = ok && *written;
            const bool reloaded = ok && _reload_if_unchanged(playlist_id);
            // The working copy follows what the list now shows; a change made meanwhile has
            // started its own save.
            if ((reloaded || save_was_due) && !_autosave_timer.isActive()) {
                _autosave_timer.start();
                _quiet_autosave = !save_was_due || save_was_quiet;
            }
            emit linked_pull_finished(playlist_id, ok);
        });
}

void PlaylistStore::server_push_finished(const QString &playlist_id, bool accepted)
{
    if (playlist_id != _named_playlist_id)
        return;
    // Not taken: the list keeps its unsent mark and goes with the next synchronisation.
    _set_save_state(accepted ? _("playlist.saved_synced") : _("playlist.saved_not_sent"));
}

void PlaylistStore::follow_song_ids(const QHash<QString, QString> &song_id_map)
{
    _following_sync = true;
    _model->replace_song_ids(song_id_map);
    _following_sync = false;
}

void PlaylistStore::follow_renamed_songs()
{
    auto renamed = std::make_shared<QHash<QString, QString>>();
    _write(
        "Sangenes nye id'er kunne ikke læses",
        [entries = _snapshot(), path = _db_path, renamed] {
            *renamed = renamed_song_ids(entries, path);
        },
        [this, renamed](bool ok, const QString &) {
            if (!ok || renamed->isEmpty())
                return;
            qCInfo(lcPlaylistStore,
                   "Danselisten følger %lld sange, som en synkronisering gav nye id'er",
                   static_cast<long long>(renamed->size()));
            follow_song_ids(*renamed);
        });
}

void PlaylistStore::reload_after_sync()
{
    if (_named_playlist_id.isEmpty() || !_unchanged_since_read())
        return;
    // Read what the synchronisation left, not what a save still on its way will write.
    wait_for_writes();
    if (_reload_if_unchanged(_named_playlist_id) && !_autosave_timer.isActive())
        _trigger_quiet_autosave();
}

// --- Labels ----------------------------------------------------------------------------

void PlaylistStore::_set_save_state(const QString &text)
{
    if (_save_state == text)
        return;
    _save_state = text;
    emit save_state_changed(text);
}

void PlaylistStore::_set_save_action(bool enabled, const QString &tooltip)
{
    _can_save = enabled;
    _save_tooltip = tooltip;
    emit save_action_changed(enabled, tooltip);
}
