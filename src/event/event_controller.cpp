#include "event/event_controller.h"

#include "core/background.h"
#include "core/player_state.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "online/api_error.h"
#include "online/server_api.h"
#include "translations/translations.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <utility>

Q_LOGGING_CATEGORY(lcEventController, "event.event_controller")

using translations::_;

namespace {

const QString MODE_MANUAL = QStringLiteral("manual");
const QString MODE_AUTO_DEMO = QStringLiteral("auto_demo");
const QString MODE_AUTO_PLAY = QStringLiteral("auto_play");
const QString MODE_DEMO_THEN_PLAY = QStringLiteral("demo_then_play");

const QString SEPARATOR = QStringLiteral("  ·  ");

QString title_or_dash(const QString &title)
{
    return title.isEmpty() ? _("app.no_song") : title;
}

bool is_automatic(const QString &mode)
{
    return mode == MODE_AUTO_DEMO || mode == MODE_AUTO_PLAY || mode == MODE_DEMO_THEN_PLAY;
}

QString countdown_label(const QString &mode)
{
    return mode == MODE_AUTO_PLAY ? _("event.label_auto_play") : _("event.label_auto_demo");
}

}  // namespace

EventController::EventController(PlaylistModel *playlist, PlaylistStore *store, QObject *parent)
    : QObject(parent), _playlist(playlist), _store(store)
{
    _countdown_timer.setInterval(_second_ms);
    connect(&_countdown_timer, &QTimer::timeout, this, &EventController::_countdown_tick);
    // The gap between two songs is what the DJ set, to the tenth of a second: a coarse timer
    // may be late by 5 % of its interval.
    _auto_start_timer.setSingleShot(true);
    _auto_start_timer.setTimerType(Qt::PreciseTimer);
    connect(&_auto_start_timer, &QTimer::timeout, this, &EventController::_countdown_finished);
    _after_demo_timer.setSingleShot(true);
    _after_demo_timer.setTimerType(Qt::PreciseTimer);
    connect(&_after_demo_timer, &QTimer::timeout, this, &EventController::_auto_play_after_demo);
    _library_play_timer.setSingleShot(true);
    _library_play_timer.setInterval(LIBRARY_PLAY_DELAY_MS);
    connect(&_library_play_timer, &QTimer::timeout, this, &EventController::_start_playing);
    _fade_timer.setInterval(FADE_OUT_SECONDS * _second_ms / FADE_OUT_STEPS);
    connect(&_fade_timer, &QTimer::timeout, this, &EventController::_fade_step);

    connect(_playlist, &PlaylistModel::song_selected, this, &EventController::_load_song_by_idx);
    connect(_playlist, &PlaylistModel::song_dropped, this, &EventController::_on_song_dropped);
    connect(_playlist, &PlaylistModel::event_started, this, &EventController::_on_event_started);
    connect(_playlist, &PlaylistModel::next_song_ready, this,
            &EventController::_on_next_song_ready);
    connect(_playlist, &PlaylistModel::status_changed, this, &EventController::_on_status_changed);
    connect(_playlist, &PlaylistModel::current_removed, this,
            &EventController::_on_current_removed);
    connect(_playlist, &PlaylistModel::refreshed, this, &EventController::_update_next_up);
}

EventController::~EventController() = default;

void EventController::apply_settings(const SettingsValues &settings)
{
    _after_song_mode = settings.after_song_mode;
    _after_song_delay = settings.after_song_delay;
    _demo_seconds = settings.demo_seconds;
    _demo_fade_seconds = settings.demo_fade_seconds;
    // New demo lengths move the markers of the song in the player at once.
    if (_loaded_duration_sec > 0)
        _emit_markers(_loaded_duration_sec);
    _end_fade();
    _volume = settings.volume;
    _player.set_volume(settings.volume);
}

void EventController::set_credentials_provider(CredentialsProvider provider)
{
    _credentials = std::move(provider);
}

void EventController::set_second_ms(int ms)
{
    _second_ms = std::max(ms, 1);
    _countdown_timer.setInterval(_second_ms);
    _fade_timer.setInterval(std::max(FADE_OUT_SECONDS * _second_ms / FADE_OUT_STEPS, 1));
}

// --- Texts ---------------------------------------------------------------------------------

QString EventController::time_text(int seconds)
{
    seconds = std::max(seconds, 0);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString EventController::meta_text(const SongRecord &song)
{
    return meta_text(song, play_adjustments(song).tempo);
}

QString EventController::meta_text(const SongRecord &song, double tempo)
{
    PlayAdjustments heard = play_adjustments(song);
    heard.tempo = tempo;
    const QString bpm =
        song.bpm > 0 ? QString::number(heard.heard_bpm(song.bpm)) : QStringLiteral("?");
    QString text = song.artist + SEPARATOR + bpm + QStringLiteral(" BPM") + SEPARATOR +
                   time_text(heard.heard_seconds(song.duration_sec));
    if (tempo_percent(tempo) != 100)
        text += SEPARATOR + _("tempo.mark",
                              {{QStringLiteral("percent"), QString::number(tempo_percent(tempo))}});
    return text;
}

QString EventController::dances_text(const SongRecord &song)
{
    if (song.dances.isEmpty())
        return _("app.no_dance_tagged");
    QStringList names;
    for (const QString &dance : song.dances)
        names << QLatin1Char('[') + dance + QLatin1Char(']');
    return names.join(SEPARATOR);
}

QString EventController::next_up_text(const SongRecord &song)
{
    const QString dance = !song.active_dance.isEmpty() ? song.active_dance
                          : song.dances.isEmpty()      ? QString()
                                                       : song.dances.first();
    if (dance.isEmpty())
        return _("event.next_up", {{QStringLiteral("dance"), title_or_dash(song.title)}});
    const qsizetype at = song.dances.indexOf(dance);
    const QString level =
        translations::translate_present_level(at >= 0 ? song.dance_levels.value(at) : QString());
    if (level.isEmpty())
        return _("event.next_up", {{QStringLiteral("dance"), dance}});
    return _("event.next_up_level",
             {{QStringLiteral("dance"), dance}, {QStringLiteral("level"), level}});
}

QJsonObject EventController::live_payload(const QList<SongRecord> &songs,
                                          const QStringList &statuses)
{
    QJsonArray rows;
    for (qsizetype i = 0; i < songs.size(); ++i) {
        const SongRecord &song = songs.at(i);
        const QString dance = !song.active_dance.isEmpty() ? song.active_dance
                              : song.dances.isEmpty()      ? QString()
                                                           : song.dances.first();
        rows.append(QJsonObject{
            {QStringLiteral("title"), song.title},
            {QStringLiteral("artist"), song.artist},
            {QStringLiteral("status"),
             i < statuses.size() ? statuses.at(i) : QString(playlist_status::PENDING)},
            {QStringLiteral("position"), static_cast<int>(i + 1)},
            {QStringLiteral("dance"), dance},
            {QStringLiteral("duration"), song.duration_sec},
            {QStringLiteral("is_workshop"), song.is_workshop},
        });
    }
    return QJsonObject{{QStringLiteral("songs"), rows}};
}

// --- Display helpers -----------------------------------------------------------------------

void EventController::_set_playing_button(bool playing)
{
    emit play_button_playing(playing);
}

void EventController::_set_demo(bool active)
{
    _demo_active = active;
    emit demo_checked(active);
    _update_demo_lock();
}

void EventController::_update_demo_lock()
{
    const bool locked = demo_locked();
    if (locked == _demo_was_locked)
        return;
    _demo_was_locked = locked;
    emit demo_lock_changed(locked);
}

// --- Loading -------------------------------------------------------------------------------

void EventController::_cancel_pending_starts()
{
    // A start scheduled earlier must never stop and restart a song that something newer has
    // started or loaded meanwhile.
    _after_demo_timer.stop();
    _library_play_timer.stop();
}

void EventController::_load_song(const SongRecord &song, bool from_list)
{
    _cancel_pending_starts();
    // A countdown belongs to the song that was made ready; another song loaded by hand ends it.
    _cancel_countdown();

    const bool faded = _end_fade();
    _halted_at_failure = false;
    _current_song = song;
    _from_list = from_list;
    _song_ended = false;
    _song_started = false;
    _elapsed_sec = 0;
    _total_sec = song.duration_sec;
    _set_demo(false);
    _loaded_levelling_db = _levelling && !song.id.isEmpty() ? _levelling(song.id) : 0.0;
    _loaded_adjustments = play_adjustments(song, _loaded_levelling_db);
    _live_tempo = _loaded_adjustments.tempo;
    _player.load(song.local_path, song.duration_sec, _loaded_adjustments);
    if (faded)
        _player.set_volume(_volume);
    emit preview_stop_requested();

    _emit_now_playing();
    emit tempo_changed(_live_tempo, _loaded_adjustments.tempo);
    if (song.duration_sec > 0)
        _emit_markers(_loaded_adjustments.heard_seconds(song.duration_sec));
    emit status_message(_("player.loaded", {{QStringLiteral("title"), title_or_dash(song.title)}}),
                        LOADED_MESSAGE_MS);
    // A library song changes what comes next without touching the list.
    _update_next_up();
}

void EventController::library_song_changed(const SongRecord &song)
{
    if (!_current_song || _current_song->id != song.id || song.id.isEmpty())
        return;
    if (_current_song->take_library_fields(song))
        _emit_now_playing();
}

void EventController::_emit_now_playing()
{
    if (!_current_song)
        return;
    emit now_playing(title_or_dash(_current_song->title), meta_text(*_current_song, _live_tempo),
                     dances_text(*_current_song));
}

void EventController::set_live_tempo(double tempo)
{
    if (!_current_song)
        return;
    const double limited = std::clamp(std::round(tempo * 100.0) / 100.0, SongAdjustments::MIN_TEMPO,
                                      SongAdjustments::MAX_TEMPO);
    if (limited == _live_tempo)
        return;
    _live_tempo = limited;
    _player.set_tempo(_live_tempo);
    _emit_now_playing();
    emit tempo_changed(_live_tempo, _loaded_adjustments.tempo);
}

void EventController::step_live_tempo(int percent)
{
    set_live_tempo((tempo_percent(_live_tempo) + percent) / 100.0);
}

void EventController::reset_live_tempo()
{
    set_live_tempo(_loaded_adjustments.tempo);
}

bool EventController::keep_tempo_for_entry()
{
    if (!_from_list || !_current_song)
        return false;
    const int idx = _playlist->current_idx();
    std::optional<SongRecord> entry = _playlist->get_song(idx);
    if (!entry || entry->id != _current_song->id)
        return false;
    // The song's own tempo needs no entry tempo of its own.
    const double own = entry_tempo_of(entry->adjustments.tempo);
    const double kept = tempo_percent(_live_tempo) == tempo_percent(own) ? 0.0 : _live_tempo;
    _playlist->set_entry_tempo(idx, kept);
    _current_song->entry_tempo = kept;
    _loaded_adjustments.tempo = _live_tempo;
    emit tempo_changed(_live_tempo, _loaded_adjustments.tempo);
    return true;
}

void EventController::_load_song_by_idx(int idx)
{
    const std::optional<SongRecord> song = _playlist->get_song(idx);
    if (!song)
        return;
    // A pick while the hall plays never cuts the song: the entry comes after it.
    if (music_playing()) {
        _ready_as_next(idx);
        return;
    }
    const int current = _playlist->current_idx();
    if (current != idx && current >= 0 && current < _playlist->count() &&
        _playlist->get_statuses().value(current) == playlist_status::PLAYING)
        _playlist->set_status(current, QString(playlist_status::PENDING));
    _load_song(*song, true);
    _playlist->set_current(idx);
}

void EventController::_ready_as_next(int idx)
{
    const int current = _playlist->current_idx();
    if (idx == current && !_playlist->song_ended()) {
        // The ready entry behind a library song is next already; an earlier choice yields.
        if (!_from_list)
            _playlist->choose_next(-1);
        return;
    }
    if (!_playlist->choose_next(idx))
        return;
    const std::optional<SongRecord> song = _playlist->get_song(idx);
    emit status_message(_("event.chosen_next", {{QStringLiteral("title"),
                                                 title_or_dash(song ? song->title : QString())}}),
                        CHOSEN_NEXT_MESSAGE_MS, StatusKind::Notice);
}

std::optional<int> EventController::upcoming_idx() const
{
    const int chosen = _playlist->chosen_next_idx();
    const int current = _playlist->current_idx();
    if (chosen < 0 && _current_song && !_from_list && current >= 0 &&
        current < _playlist->count() && !_playlist->song_ended()) {
        const QString status = _playlist->get_statuses().value(current);
        if (status != playlist_status::PLAYED && status != playlist_status::SKIPPED)
            return current;
    }
    return _playlist->next_playable_idx();
}

std::optional<int> EventController::seconds_left() const
{
    if (!_current_song || _total_sec <= 0)
        return std::nullopt;
    return std::max(_total_sec - _elapsed_sec, 0);
}

void EventController::_update_next_up()
{
    const std::optional<int> next = upcoming_idx();
    const std::optional<SongRecord> song = next ? _playlist->get_song(*next) : std::nullopt;
    const QString text = song ? next_up_text(*song) : QString();
    if (text == _next_up_text)
        return;
    _next_up_text = text;
    emit next_up(text);
}

void EventController::_on_next_song_ready(const SongRecord &song)
{
    const int idx = _playlist->current_idx();
    _playlist->set_song_ended(false);
    _load_song(song, true);
    _playlist->set_current(idx);
}

void EventController::_on_event_started()
{
    if (_playlist->count() == 0)
        return;
    _stop();
    // Start event has already made the first playable entry current.
    int idx = _playlist->current_idx();
    if (idx < 0 || idx >= _playlist->count())
        idx = 0;
    _song_ended = false;
    _load_song(*_playlist->get_song(idx), true);
    _event_armed = true;
    emit status_message(_("playlist.event_ready"), EVENT_READY_MESSAGE_MS);
}

void EventController::restore_entry(int idx, const SongRecord &song, const QString &message,
                                    int message_ms)
{
    _playlist->set_song_ended(false);
    _load_song(song, true);
    _playlist->set_current(idx);
    _event_armed = true;
    if (!message.isEmpty())
        emit status_message(message, message_ms);
}

void EventController::_on_library_song_selected(const SongRecord &song)
{
    _load_song(song, false);
    _library_play_timer.start();
}

void EventController::_add_song_to_playlist(const SongRecord &song)
{
    _playlist->append_song(song);
    emit status_message(_("playlist.added", {{QStringLiteral("title"), song.title}}),
                        ADDED_MESSAGE_MS, StatusKind::Notice);
}

void EventController::_on_song_dropped(const SongRecord &song)
{
    emit status_message(_("playlist.dropped", {{QStringLiteral("title"), song.title}}),
                        DROPPED_MESSAGE_MS, StatusKind::Notice);
}

// --- Transport -----------------------------------------------------------------------------

void EventController::_start_playing()
{
    // The message that asked for ▶ (ready, resumed, a countdown) has been answered.
    emit status_message(QString(), 0);
    _halted_at_failure = false;
    _song_ended = false;
    _song_started = true;
    _player.play();
    _set_playing_button(true);
}

bool EventController::_list_entry_loaded() const
{
    const int idx = _playlist->current_idx();
    return _from_list && idx >= 0 && idx < _playlist->count() && !_playlist->song_ended();
}

void EventController::_cancel_countdown()
{
    _waiting_for_auto = false;
    _countdown_timer.stop();
    _auto_start_timer.stop();
}

void EventController::_toggle_play()
{
    const bool faded = _end_fade();
    const auto restore = qScopeGuard([this, faded] {
        if (faded)
            _player.set_volume(_volume);
    });
    if (_demo_active) {
        _player.stop();
        _set_demo(false);
        _set_playing_button(false);
        return;
    }
    // ▶ during a countdown starts the waiting song now, and nothing starts after it; the
    // countdown's text must not stay behind as if it still ran.
    if (_waiting_for_auto)
        emit status_message(QString(), 0);
    _cancel_countdown();
    if (_player_playing) {
        _player.pause();
        return;
    }
    _cancel_pending_starts();
    // The entry that starts is "playing" in the list, the bound list's rows and the live view,
    // and it is the one current after a restart.
    const bool list_entry = _list_entry_loaded();
    if (list_entry)
        _playlist->set_current(_playlist->current_idx());
    _start_playing();
    if (list_entry)
        _save_progress();
    else
        _sync_event_status_to_playlist();
}

void EventController::_stop()
{
    _set_event_running(false);
    const bool faded = _end_fade();
    const auto restore = qScopeGuard([this, faded] {
        if (faded)
            _player.set_volume(_volume);
    });
    _cancel_pending_starts();
    if (_waiting_for_auto) {
        _cancel_countdown();
        emit status_message(_("event.auto_cancelled"), CANCELLED_MESSAGE_MS);
        return;
    }
    _player.stop();
    _song_ended = false;
    _song_started = false;
    _set_demo(false);
    _set_playing_button(false);
    emit levels_reset();
}

void EventController::_toggle_demo()
{
    const bool faded = _end_fade();
    const auto restore = qScopeGuard([this, faded] {
        if (faded)
            _player.set_volume(_volume);
    });
    if (_demo_active) {
        _player.stop();
        _set_demo(false);
        _set_playing_button(false);
        return;
    }
    // A demo restarts the loaded song: never while it plays in the hall.
    if (!_live_lock.allow(LiveAction::Demo))
        return;
    _cancel_pending_starts();
    // "tryk ▶ for at starte" is not what a demo in the hall asks for; a countdown goes on
    // and keeps its own message.
    if (!_waiting_for_auto)
        emit status_message(QString(), 0);
    _halted_at_failure = false;
    _set_demo(true);
    _player.play_demo(_demo_seconds, _demo_fade_seconds);
    _set_playing_button(true);
}

void EventController::_on_seek(double value)
{
    _player.set_position(value);
    emit seeked(value);
}

void EventController::_on_volume(int volume)
{
    // The DJ's own change wins over a fade that runs.
    _end_fade();
    _volume = std::clamp(volume, 0, 100);
    _player.set_volume(volume);
    save_volume(volume);
    emit volume_set(_volume);
}

void EventController::_skip_to_next()
{
    if (!_current_song)
        return;
    _cancel_pending_starts();
    // A countdown for the entry being skipped is over; the next one gets its own.
    if (_waiting_for_auto)
        emit status_message(QString(), 0);
    _cancel_countdown();
    const bool faded = _end_fade();
    _song_ended = true;
    _song_started = false;
    _player.stop();
    if (faded)
        _player.set_volume(_volume);
    _set_demo(false);
    _set_playing_button(false);
    emit levels_reset();
    _advance(_from_list, QString(playlist_status::SKIPPED));
}

void EventController::_fade_out_and_stop()
{
    if (!_player_playing || _fade_timer.isActive()) {
        _stop();
        return;
    }
    _fade_steps_done = 0;
    _fade_timer.start();
}

bool EventController::_end_fade()
{
    const bool down = std::exchange(_faded_down, false);
    if (!_fade_timer.isActive())
        return down;
    _fade_timer.stop();
    return true;
}

void EventController::_fade_step()
{
    ++_fade_steps_done;
    if (_fade_steps_done >= FADE_OUT_STEPS) {
        if (_demo_active) {
            // _stop ends the fade and brings the volume back once the hall is silent.
            _stop();
            return;
        }
        // The song rests where the fade got to, so ▶ goes on from there; the volume comes
        // back with the next start, never before the hall is silent.
        _fade_timer.stop();
        _faded_down = true;
        _player.pause();
        return;
    }
    _player.set_volume(_volume * (FADE_OUT_STEPS - _fade_steps_done) / FADE_OUT_STEPS);
}

// --- What the player reports ---------------------------------------------------------------

void EventController::_on_position(double value)
{
    emit fraction(value);
}

void EventController::_emit_markers(int duration_sec)
{
    const double duration = duration_sec;
    emit markers(std::min(_demo_seconds / duration, 1.0),
                 std::min((_demo_seconds + _demo_fade_seconds) / duration, 1.0));
}

void EventController::_on_time(int current_sec, int total_sec)
{
    _loaded_duration_sec = total_sec;
    _elapsed_sec = current_sec;
    _total_sec = total_sec;
    emit times(time_text(current_sec), time_text(total_sec));
    emit time_left(total_sec > 0 ? QStringLiteral("−") + time_text(total_sec - current_sec)
                                 : QString());
}

void EventController::_on_levels(double left, double right)
{
    emit levels(left, right);
}

void EventController::_on_state_changed(const QString &state)
{
    _player_playing = state == player_state::PLAYING;
    emit paused(state == player_state::PAUSED);
    if (state == player_state::PLAYING) {
        _set_playing_button(true);
        if (_event_armed)
            _set_event_running(true);
    } else if (state == player_state::PAUSED) {
        _set_playing_button(false);
    } else if (state == player_state::STOPPED) {
        _set_playing_button(false);
        if (!_song_ended)
            emit levels_reset();
    } else if (state == player_state::DEMO_ENDED) {
        _set_demo(false);
        _set_playing_button(false);
        emit levels_reset();
    }
    _update_demo_lock();
}

void EventController::_on_song_ended()
{
    const bool faded = _end_fade();
    if (faded)
        _player.set_volume(_volume);
    _song_ended = true;
    _set_demo(false);
    _set_playing_button(false);
    emit levels_reset();
    // The end of a demo of a song shorter than the demo: the scheduled start will play it.
    if (_after_demo_timer.isActive())
        return;
    _advance(_from_list, QString(playlist_status::PLAYED));
}

void EventController::_on_playback_failed(const QString &path)
{
    // A file that cannot be played is passed over like a song that ended, so one bad file
    // never stalls the evening, and its entry is "skipped" so it is never chosen again.
    if (_end_fade())
        _player.set_volume(_volume);
    _cancel_pending_starts();
    _song_ended = true;
    _set_demo(false);
    _set_playing_button(false);
    emit levels_reset();
    const QString title = _current_song && !_current_song->title.isEmpty()
                              ? _current_song->title
                              : QFileInfo(path).fileName();
    // Its dot says so from now on, not the green of a file that is merely there.
    if (_list_entry_loaded()) {
        const int idx = _playlist->current_idx();
        std::optional<SongRecord> entry = _playlist->get_song(idx);
        if (entry && entry->availability != QLatin1String(AVAILABILITY_UNPLAYABLE)) {
            entry->availability = QLatin1String(AVAILABILITY_UNPLAYABLE);
            _playlist->update_song(idx, *entry);
        }
    }
    // Nothing starts by itself after a failure: when a share has dropped, every next file
    // fails too, and counting down through them would mark the whole list skipped.
    const std::optional<SongRecord> ready =
        _advance(_from_list, QString(playlist_status::SKIPPED), false);
    if (ready && is_automatic(_after_song_mode)) {
        _halted_at_failure = true;
        emit status_message(_("event.cannot_play_halted", {{QStringLiteral("title"), title},
                                                           {QStringLiteral("next"), ready->title}}),
                            0);
        return;
    }
    // The player says why: a file it cannot open, or one of which nothing was heard.
    const QString key = _player.failure_key ? _player.failure_key() : QString();
    const QString reason = key.isEmpty() ? QStringLiteral("event.cannot_play") : key;
    emit status_message(_(reason, {{QStringLiteral("title"), title}}), CANNOT_PLAY_MESSAGE_MS,
                        StatusKind::Notice);
}

std::optional<SongRecord> EventController::_advance(bool list_entry_done,
                                                    const QString &done_status, bool count_down)
{
    std::optional<int> next;
    if (list_entry_done) {
        const int idx = _playlist->current_idx();
        if (done_status == playlist_status::PLAYED) {
            _playlist->mark_played(idx);
        } else if (idx >= 0 && idx < _playlist->count()) {
            _playlist->set_status(idx, done_status);
            _playlist->refresh();
            emit _playlist->autosave_requested();
            emit _playlist->event_state_save_requested();
        }
        next = _playlist->next_playable_idx();
    } else {
        // A library song leaves the list as it was: the entry that was ready stays ready,
        // unless the DJ chose another one to come after the library song.
        const int idx = _playlist->current_idx();
        const QString status = _playlist->get_statuses().value(idx);
        const int chosen = _playlist->chosen_next_idx();
        if (chosen >= 0 && chosen != idx)
            next = _playlist->next_playable_idx();
        else if (idx >= 0 && idx < _playlist->count() && status != playlist_status::PLAYED &&
                 status != playlist_status::SKIPPED)
            next = idx;
        else
            next = _playlist->next_playable_idx();
    }

    const std::optional<SongRecord> song = next ? _playlist->get_song(*next) : std::nullopt;
    if (!song) {
        if (list_entry_done)
            _finish_list();
        return std::nullopt;
    }
    const bool same_entry = *next == _playlist->current_idx();
    if (same_entry) {
        // The entry that was ready before the library song stays as it is.
        _playlist->set_song_ended(false);
        _playlist->refresh();
    } else {
        _playlist->set_next_ready(*next);
    }
    _load_song(*song, true);
    // Stored at once with the entry now ready as the current one, so a crash right after the
    // end resumes at the next song, never at the one that has just been played.
    if (list_entry_done || !same_entry)
        _save_progress();

    const QString mode = _after_song_mode;
    const int delay = _after_song_delay;
    if (mode == MODE_MANUAL || !count_down) {
        _waiting_for_auto = false;
        emit status_message(_("playlist.ready", {{QStringLiteral("title"), song->title}}), 0);
    } else if (is_automatic(mode)) {
        _start_countdown(mode, delay, song->title);
    }
    return song;
}

void EventController::_ready_another_entry()
{
    _cancel_pending_starts();
    _cancel_countdown();
    if (_demo_active) {
        _player.stop();
        _set_demo(false);
        _set_playing_button(false);
    }
    const std::optional<int> next = _playlist->next_playable_idx();
    const std::optional<SongRecord> song = next ? _playlist->get_song(*next) : std::nullopt;
    if (!song) {
        // What stays loaded belongs to no entry now; its end changes no status.
        _from_list = false;
        _finish_list();
        return;
    }
    _playlist->set_next_ready(*next);
    _load_song(*song, true);
    _save_progress();
    emit status_message(_("playlist.ready", {{QStringLiteral("title"), song->title}}), 0);
}

void EventController::_on_status_changed(int idx, const QString &status)
{
    // The entry that is ready but has not started was set aside by hand: it must not be
    // started by the countdown or by ▶.
    if (idx != _playlist->current_idx() || !_list_entry_loaded() || _song_started)
        return;
    if (status == playlist_status::SKIPPED || status == playlist_status::PLAYED)
        _ready_another_entry();
}

void EventController::_on_current_removed()
{
    if (!_from_list)
        return;
    // A song that plays on is now like a song from the library: its end marks nothing.
    _from_list = false;
    if (!_song_started)
        _ready_another_entry();
}

void EventController::_finish_list()
{
    _event_armed = false;
    _set_event_running(false);
    _playlist->set_current_idx(-1);
    _playlist->set_song_ended(false);
    _playlist->refresh();
    _save_progress();
    emit now_playing(_("playlist.done"), QString(), QString());
    // The last song stays loaded, but nothing of the evening is left to count down.
    emit time_left(QString());
    emit status_message(_("app.playlist_done"), 0);
}

// --- Countdown and automatic starts --------------------------------------------------------

void EventController::_start_countdown(const QString &mode, int delay, const QString &title)
{
    _waiting_for_auto = true;
    _countdown_secs = delay;
    _countdown_mode = mode;
    _countdown_title = title;
    emit status_message(_("event.countdown", {{QStringLiteral("label"), countdown_label(mode)},
                                              {QStringLiteral("n"), delay},
                                              {QStringLiteral("title"), title}}),
                        0);
    // The text counts down by the second; the start itself comes at the exact moment, early
    // by the time the output needs to bring out its first sound.
    _countdown_timer.start();
    const int lead = delay > 0 ? START_LEAD_MS * _second_ms / 1000 : 0;
    _auto_start_timer.start(std::max(delay * _second_ms - lead, 0));
}

void EventController::_countdown_tick()
{
    if (!_waiting_for_auto) {
        _countdown_timer.stop();
        return;
    }
    --_countdown_secs;
    if (_countdown_secs > 0) {
        emit status_message(
            _("event.countdown", {{QStringLiteral("label"), countdown_label(_countdown_mode)},
                                  {QStringLiteral("n"), _countdown_secs},
                                  {QStringLiteral("title"), _countdown_title}}),
            0);
        return;
    }
    _countdown_timer.stop();
}

void EventController::_countdown_finished()
{
    if (!_waiting_for_auto)
        return;
    _countdown_timer.stop();
    if (_countdown_mode == MODE_AUTO_PLAY)
        _auto_play_next();
    else
        _auto_demo_next();
}

void EventController::_auto_demo_next()
{
    if (!_waiting_for_auto)
        return;
    _waiting_for_auto = false;
    emit status_message(QString(), 0);
    _playlist->set_current(_playlist->current_idx());
    _player.play_demo(_demo_seconds, _demo_fade_seconds);
    _set_demo(true);
    _set_playing_button(true);
    _song_ended = false;
    _save_progress();
    if (_countdown_mode == MODE_DEMO_THEN_PLAY) {
        const int delay = _after_song_delay;
        _after_demo_timer.start((_demo_seconds + _demo_fade_seconds + delay) * _second_ms);
    }
}

void EventController::_auto_play_after_demo()
{
    _song_ended = false;
    _song_started = true;
    _player.stop();
    _set_demo(false);
    _playlist->set_current(_playlist->current_idx());
    _player.play();
    _set_playing_button(true);
    _save_progress();
}

void EventController::_auto_play_next()
{
    if (!_waiting_for_auto)
        return;
    _waiting_for_auto = false;
    emit status_message(QString(), 0);
    _playlist->set_current(_playlist->current_idx());
    // A demo started by hand during the countdown is over now that the song plays.
    _set_demo(false);
    _song_started = true;
    _player.play();
    _set_playing_button(true);
    _song_ended = false;
    _save_progress();
}

void EventController::_set_event_running(bool running)
{
    if (running == _event_running)
        return;
    _event_running = running;
    emit event_running(running);
}

// --- Status sync and live push -------------------------------------------------------------

void EventController::_sync_event_status_to_playlist()
{
    _sync(false);
}

void EventController::_save_progress()
{
    _sync(true);
}

void EventController::_sync(bool with_progress)
{
    if (!_store)
        return;
    if (!with_progress && _store->get_named_playlist_id().isEmpty())
        return;
    // The payload is the list as it is now; the write goes after every write asked for
    // before it, in the store's one writer, so a later state is never overtaken.
    const QJsonObject payload = live_payload(_playlist->get_songs(), _playlist->get_statuses());
    const OnlineCredentials credentials = _credentials ? _credentials() : OnlineCredentials{};
    ++_syncs_running;
    _store->save_event_status(with_progress, [guard = QPointer<EventController>(this), payload,
                                              credentials](bool ok, const QString &api_id) {
        if (!guard)
            return;
        --guard->_syncs_running;
        emit guard->status_sync_finished(ok);
        if (ok && !api_id.isEmpty() && credentials.is_online())
            guard->_start_push({api_id, payload, credentials});
    });
}

void EventController::_start_push(PushJob job)
{
    if (_push_running) {
        _push_waiting = std::move(job);
        return;
    }
    if (_last_pushed && _last_pushed->same_as(job))
        return;
    _push_running = true;
    const ServerApi api(job.credentials.server_url, job.credentials.token);
    const QString api_id = job.api_id;
    const QJsonObject payload = job.payload;
    background::run(
        this, lcEventController(), "Live-status",
        [api, api_id, payload] {
            try {
                api.post_live_status(api_id, payload);
                return true;
            } catch (const ApiError &error) {
                qCInfo(lcEventController, "Live-status ikke sendt: %s", error.what());
                return false;
            }
        },
        [this, job](bool ok) {
            if (ok)
                _last_pushed = job;
            emit live_push_finished(ok);
            _push_done();
        },
        [this] {
            emit live_push_finished(false);
            _push_done();
        });
}

void EventController::_push_done()
{
    _push_running = false;
    if (_push_waiting) {
        PushJob waiting = std::move(*_push_waiting);
        _push_waiting.reset();
        _start_push(std::move(waiting));
    }
}
