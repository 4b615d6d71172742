#pragma once

#include "core/play_adjustments.h"
#include "core/settings_store.h"
#include "core/song_record.h"
#include "core/status_messages.h"
#include "event/live_lock.h"
#include "online/online_credentials.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class PlaylistModel;
class PlaylistStore;

// Runs a dance event: loads entries of the dance list into the main player, plays, pauses,
// stops and demos them, and when a song ends marks its entry played, makes the next playable
// entry ready and, by the after-song mode, waits for ▶ or counts down to an automatic demo or
// play. After each step that changes the event's progress the statuses go to the bound named
// list's rows and, when that list is on the server and someone is signed in, to the live view.
//
// The entry it works on is always the dance list's current entry, which the list keeps on the
// same entry across removals and moves; there is no second index that could drift from it.
// What it shows leaves through the signals below, so a window (or a test) draws it.
// GUI thread only.
class EventController : public QObject {
    Q_OBJECT
public:
    static constexpr int LIBRARY_PLAY_DELAY_MS = 150;
    static constexpr int LOADED_MESSAGE_MS = 3000;
    static constexpr int CANCELLED_MESSAGE_MS = 3000;
    static constexpr int EVENT_READY_MESSAGE_MS = 5000;
    static constexpr int DROPPED_MESSAGE_MS = 2000;
    static constexpr int ADDED_MESSAGE_MS = 2000;
    static constexpr int CANNOT_PLAY_MESSAGE_MS = 5000;
    static constexpr int CHOSEN_NEXT_MESSAGE_MS = 3000;
    // Esc fades the hall out over this many seconds before it stops.
    static constexpr int FADE_OUT_SECONDS = 2;
    static constexpr int FADE_OUT_STEPS = 40;
    // How long the hall player takes from the start of a song to its first sound (measured
    // with bench/event); an automatic start after a delay is made that much earlier.
    static constexpr int START_LEAD_MS = 80;

    // The player below the core is reached through these calls, so the core never depends on
    // the playback layer; attach() fills them from the main player.
    struct PlayerCalls {
        std::function<void(const QString &path, int duration_sec, const PlayAdjustments &)> load;
        std::function<void()> play;
        std::function<void(int stop_at_sec, int fade_sec)> play_demo;
        std::function<void()> pause;
        std::function<void()> stop;
        std::function<void(int volume)> set_volume;
        std::function<void(double fraction)> set_position;
        std::function<void(double tempo)> set_tempo;
        // The key of the status text saying why the last playback failed.
        std::function<QString()> failure_key;
    };

    // The store gives the bound list and the database the statuses are written to. The player
    // is the main player (Player); it must outlive the controller.
    template <typename MainPlayer>
    EventController(MainPlayer *player, PlaylistModel *playlist, PlaylistStore *store,
                    QObject *parent = nullptr)
        : EventController(playlist, store, parent)
    {
        _attach(player);
    }
    ~EventController() override;

    // The settings the event runs by: after-song mode and delay, demo and fade lengths and
    // the volume. Called at start and after the settings change; modes and delay are read
    // from here at the moment they are needed. New demo lengths move the loaded song's
    // markers.
    void apply_settings(const SettingsValues &settings);
    int demo_seconds() const { return _demo_seconds; }
    int demo_fade_seconds() const { return _demo_fade_seconds; }

    // Who is signed in, asked at the moment a live status is pushed; none means offline.
    void set_credentials_provider(CredentialsProvider provider);

    // The gain in dB that levels a song (by its id) to the hall's loudness, asked when a song is
    // loaded; none levels nothing.
    void set_levelling(std::function<double(const QString &song_id)> levelling)
    {
        _levelling = std::move(levelling);
    }
    // The levelling gain the loaded song plays with.
    double loaded_levelling_db() const { return _loaded_levelling_db; }

    // How long one second of the countdown and of the wait after a demo lasts, in ms (tests
    // shorten it; the hall always runs on 1000).
    void set_second_ms(int ms);

    // --- What the window's controls and the lists call -----------------------------------

    void _toggle_play();
    void _stop();
    void _toggle_demo();
    // "Næste": the song in the hall ends as a skip (its entry "skipped"), the next playable
    // entry is made ready and, in the automatic after-song modes, started as the mode starts
    // a song after an end. Nothing when no song is loaded.
    void _skip_to_next();
    // Esc: the hall fades out over FADE_OUT_SECONDS and pauses where it got to (▶ goes on from
    // there); a second Esc, or Esc when nothing plays, stops at once. Any other transport
    // command ends the fade and brings the volume back.
    void _fade_out_and_stop();
    void _on_seek(double fraction);
    // Sets the player's volume and saves the volume setting, and nothing else.
    void _on_volume(int volume);
    void _load_song_by_idx(int idx);
    void _on_song_dropped(const SongRecord &song);
    void _on_event_started();
    void _on_next_song_ready(const SongRecord &song);
    void _on_library_song_selected(const SongRecord &song);
    // Appends the song to the dance list, keeping every status and the current entry.
    void _add_song_to_playlist(const SongRecord &song);
    // The start-up restore: the restored current entry becomes the one the event works on,
    // loaded and "playing" in the list, with the restore's message.
    void restore_entry(int idx, const SongRecord &song, const QString &message, int message_ms);

    // Writes the statuses to the bound list and pushes the live status; nothing when unbound.
    void _sync_event_status_to_playlist();
    // The same, with the event's progress stored in the same write (also for an unbound
    // list): run at every step that moves the event on.
    void _save_progress();

    // --- The tempo of the loaded song, changed while it plays ------------------------------

    // Sets the loaded song's tempo at once, without a restart (limited to its range); the
    // entry and the song keep theirs until keep_tempo_for_entry. Nothing when none is loaded.
    void set_live_tempo(double tempo);
    // One step of whole per cent up or down.
    void step_live_tempo(int percent);
    // Back to the tempo the song was loaded with.
    void reset_live_tempo();
    // The dance-list entry that plays keeps the live tempo as its own (1.00 and the song's own
    // as none); false when the loaded song is not a list entry.
    bool keep_tempo_for_entry();
    // The tempo the loaded song plays at (1.0 when none is loaded).
    double live_tempo() const { return _live_tempo; }
    // The tempo it was loaded with.
    double loaded_tempo() const { return _loaded_adjustments.tempo; }

    // --- State, for the window and tests ---------------------------------------------------

    const std::optional<SongRecord> &current_song() const { return _current_song; }
    // The library's record of a song changed (a BPM measured, dances tagged): when it is the
    // loaded song, the now-playing display shows the new values at once.
    void library_song_changed(const SongRecord &song);
    bool song_ended() const { return _song_ended; }
    bool demo_active() const { return _demo_active; }
    bool waiting_for_auto() const { return _waiting_for_auto; }
    int countdown_secs() const { return _countdown_secs; }
    bool demo_then_play_pending() const { return _after_demo_timer.isActive(); }
    // No status sync or live push is running or waiting.
    bool status_sync_idle() const { return _syncs_running == 0; }
    bool live_push_idle() const { return !_push_running && !_push_waiting; }
    // The loaded song came from the library, not from the dance list.
    bool library_song_loaded() const { return _current_song && !_from_list; }
    // Music is coming out of the hall player (a song or a demo, not paused).
    bool music_playing() const { return _player_playing; }
    // What may not cut the music: every action that would stop or replace the song in the
    // hall asks it first. The window gives it its question and its status message.
    LiveLock &live_lock() { return _live_lock; }
    // A demo would restart the song that plays: the demo button is locked.
    bool demo_locked() const { return _player_playing && !_demo_active; }
    // Automatic playback stopped at a file that could not be played, and nothing has been
    // started since: the floor says the evening starts again soon.
    bool halted_at_failure() const { return _halted_at_failure; }
    // An Esc fade ended in a pause, with the volume still down until the next start.
    bool faded_to_pause() const { return _faded_down; }
    bool fading_out() const { return _fade_timer.isActive(); }
    int volume() const { return _volume; }
    // The length of the loaded song as the player last said it; 0 before it has.
    int loaded_duration_sec() const { return _loaded_duration_sec; }
    // What the floor's countdown is made of: the mode and delay in force, whether the evening
    // runs, whether the loaded song itself has started, and the seconds left of it (none while
    // its length is unknown).
    const QString &after_song_mode() const { return _after_song_mode; }
    int after_song_delay() const { return _after_song_delay; }
    bool event_is_running() const { return _event_running; }
    bool song_started() const { return _song_started; }
    std::optional<int> seconds_left() const;
    // The entry that comes after what is loaded now: the chosen one, the ready entry behind
    // a library song, or the next playable one; none at the end of the list.
    std::optional<int> upcoming_idx() const;
    // "Næste: Tush Push · Begynder": the entry's dance (its chosen one, else its first) and
    // that dance's level; its title when it has no dance.
    static QString next_up_text(const SongRecord &song);

    // The live status payload of the list as it stands.
    static QJsonObject live_payload(const QList<SongRecord> &songs, const QStringList &statuses);
    // "Artist  ·  120 BPM  ·  3:05" ("? BPM" before a tempo is measured) and "[A]  ·  [B]" (or
    // "ingen danse tagget"). BPM and length are as heard at the tempo (and between the start
    // and end), with "⏱ 85 %" added when the tempo is not the recorded one.
    static QString meta_text(const SongRecord &song);
    static QString meta_text(const SongRecord &song, double tempo);
    static QString dances_text(const SongRecord &song);
    static QString time_text(int seconds);

signals:
    // What the window shows. ms 0 keeps a message until the next one of its kind. The
    // controller's messages say where the evening stands; warnings and answers to a drop
    // are notices, over which the evening's message comes back.
    void status_message(const QString &text, int ms, StatusKind kind = StatusKind::Evening);
    void now_playing(const QString &title, const QString &meta, const QString &dances);
    void play_button_playing(bool playing);
    void demo_checked(bool checked);
    void markers(double demo_fraction, double fade_fraction);
    void levels(double left, double right);
    void levels_reset();
    void fraction(double value);
    void times(const QString &elapsed, const QString &total);
    // The time left of the loaded song, "−2:31" (empty when its length is unknown).
    void time_left(const QString &text);
    // The hall player was paused (true) or left the pause (false).
    void paused(bool paused);
    // The demo button may not be used now (music plays), or may again.
    void demo_lock_changed(bool locked);
    // What comes next, for the now-playing display (empty when nothing does); sent when it
    // changes.
    void next_up(const QString &text);
    // A song is going into the hall player: headphone listening ends.
    void preview_stop_requested();
    // The statuses of one sync are in the database (ok false: the write failed); for tests
    // and tools, the event never waits for it.
    void status_sync_finished(bool ok);
    // One live push has ended (ok false: it failed and was dropped).
    void live_push_finished(bool ok);
    // The evening runs: from the first start after Start event (or the start-up restore) until
    // the list is finished or ■ stops it; a start after ■ runs it again. The window keeps the
    // screen on and the machine awake meanwhile.
    void event_running(bool running);
    // The DJ (or a remote) set the volume, or moved the loaded song to a new place.
    void volume_set(int volume);
    void seeked(double fraction);
    // The loaded song's tempo changed (loaded, or changed live); loaded_tempo is what it was
    // loaded with, so a control can say whether it differs.
    void tempo_changed(double tempo, double loaded_tempo);

private:
    EventController(PlaylistModel *playlist, PlaylistStore *store, QObject *parent);
    template <typename MainPlayer> void _attach(MainPlayer *player);

    void _on_song_ended();
    void _on_playback_failed(const QString &path);
    void _on_state_changed(const QString &state);
    void _on_position(double value);
    void _on_time(int current_sec, int total_sec);
    // The demo and fade markers for a song of this length.
    void _emit_markers(int duration_sec);
    void _on_levels(double left, double right);

    void _load_song(const SongRecord &song, bool from_list);
    // After the end (or the failure) of a list entry or a library song: the next entry is
    // made ready and, when count_down, the after-song mode's countdown starts. Returns the
    // song made ready, none when the list is finished or nothing was readied.
    std::optional<SongRecord> _advance(bool list_entry_done, const QString &done_status,
                                       bool count_down = true);
    void _finish_list();
    // The ready entry was set aside (its status changed by hand, or removed) before it
    // started: the next playable entry becomes ready instead, with no countdown.
    void _ready_another_entry();
    void _on_status_changed(int idx, const QString &status);
    void _on_current_removed();
    // The loaded song is the list's current entry, which has not ended.
    bool _list_entry_loaded() const;
    void _cancel_countdown();
    void _start_countdown(const QString &mode, int delay, const QString &title);
    void _countdown_tick();
    void _countdown_finished();
    void _auto_demo_next();
    void _auto_play_next();
    void _auto_play_after_demo();
    void _cancel_pending_starts();
    void _start_playing();
    void _set_playing_button(bool playing);
    void _set_demo(bool active);
    // A double click (or "Afspil denne") while music plays: the entry comes after the song.
    void _ready_as_next(int idx);
    // Ends a running fade-out; true when one ran (the caller brings the volume back after
    // its own step, so the hall never jumps to full volume before a stop).
    bool _end_fade();
    void _fade_step();
    void _update_next_up();

    void _sync(bool with_progress);
    void _set_event_running(bool running);

    PlayerCalls _player;
    PlaylistModel *_playlist;
    PlaylistStore *_store;
    CredentialsProvider _credentials;

    std::optional<SongRecord> _current_song;
    bool _from_list = false;
    bool _song_ended = false;
    bool _demo_active = false;
    // The loaded song itself has been started (a demo does not count) and not stopped since.
    bool _song_started = false;
    bool _player_playing = false;
    // Start event or a restore has happened, and the list has not finished since.
    bool _event_armed = false;
    bool _event_running = false;
    bool _waiting_for_auto = false;
    int _countdown_secs = 0;
    QString _countdown_mode;
    QString _countdown_title;
    QTimer _countdown_timer;
    // The automatic start at the end of the countdown.
    QTimer _auto_start_timer;
    QTimer _after_demo_timer;
    QTimer _library_play_timer;
    int _second_ms = 1000;
    // The volume the DJ set; a fade-out lowers the player's, never this one.
    int _volume = 78;
    QTimer _fade_timer;
    int _fade_steps_done = 0;
    // A fade ended in a pause: the player's volume is still down.
    bool _faded_down = false;
    bool _halted_at_failure = false;
    bool _demo_was_locked = false;
    void _update_demo_lock();
    LiveLock _live_lock{[this] { return _player_playing; }};
    QString _next_up_text;

    QString _after_song_mode = QStringLiteral("manual");
    int _after_song_delay = 2;
    int _demo_seconds = 10;
    int _demo_fade_seconds = 5;
    // The length of the song in the player, as it last said; 0 when none is loaded.
    int _loaded_duration_sec = 0;
    // Where the loaded song stands, for seconds_left(): from its record at load, then as the
    // player says.
    int _elapsed_sec = 0;
    int _total_sec = 0;
    PlayAdjustments _loaded_adjustments;
    std::function<double(const QString &)> _levelling;
    double _loaded_levelling_db = 0.0;
    double _live_tempo = 1.0;
    void _emit_now_playing();

    // Status writes handed to the store and not yet answered.
    int _syncs_running = 0;
    bool _push_running = false;
    struct PushJob {
        QString api_id;
        QJsonObject payload;
        OnlineCredentials credentials;

        bool same_as(const PushJob &other) const
        {
            return api_id == other.api_id && payload == other.payload &&
                   credentials.server_url == other.credentials.server_url;
        }
    };
    std::optional<PushJob> _push_waiting;
    // The last state the server took; the same state again is not sent again.
    std::optional<PushJob> _last_pushed;
    void _start_push(PushJob job);
    void _push_done();
};

template <typename MainPlayer> void EventController::_attach(MainPlayer *player)
{
    _player.load = [player](const QString &path, int duration, const PlayAdjustments &adjustments) {
        player->load(path, duration, adjustments);
    };
    _player.set_tempo = [player](double tempo) { player->set_tempo(tempo); };
    _player.play = [player] { player->play(); };
    _player.play_demo = [player](int stop_at, int fade) { player->play_demo(stop_at, fade); };
    _player.pause = [player] { player->pause(); };
    _player.stop = [player] { player->stop(); };
    _player.set_volume = [player](int volume) { player->set_volume(volume); };
    _player.set_position = [player](double fraction) { player->set_position(fraction); };
    _player.failure_key = [player] { return player->failure_key(); };
    connect(player, &MainPlayer::position_changed, this, &EventController::_on_position);
    connect(player, &MainPlayer::time_changed, this, &EventController::_on_time);
    connect(player, &MainPlayer::levels_changed, this, &EventController::_on_levels);
    connect(player, &MainPlayer::song_ended, this, &EventController::_on_song_ended);
    connect(player, &MainPlayer::state_changed, this, &EventController::_on_state_changed);
    connect(player, &MainPlayer::playback_failed, this, &EventController::_on_playback_failed);
}
