/*
 * Turns the signals of the event controller and the playlist into one snapshot of the evening and
 * tells readers when it differs from the last one. A signal does little more than mark what is
 * stale and start a zero-length timer; update_now then reads both sources afresh, compares the
 * result with the stored fields and emits changed at most once. The getters and to_json hand out
 * those stored fields, while the countdown is worked out at each call from them and the
 * controller's clock. The DJ's message takes a shorter way: set_message stores it and emits
 * directly.
 */
#include "event/floor_state.h"

#include "core/play_adjustments.h"
#include "core/song_record.h"
#include "event/event_controller.h"
#include "event/playlist_model.h"
#include "translations/translations.h"

#include <QJsonArray>

#include <cstdlib>

namespace {

// A countdown that differs this much from where the last report would have counted down
// to has jumped, and readers hear of it.
constexpr int COUNTDOWN_JUMP_SECS = 2;

// Everything but "manual" counts as automatic, an empty or unknown mode included, and so adds the
// after-song wait to the countdown.
bool is_automatic(const QString &mode)
{
    return mode != QLatin1String("manual");
}

QJsonValue dance_json(const std::optional<FloorDance> &dance)
{
    return dance ? QJsonValue(dance->to_json()) : QJsonValue(QJsonValue::Null);
}

}  // namespace

FloorDance FloorDance::from_song(const SongRecord &song)
{
    FloorDance out;
    const QString dance = !song.active_dance.isEmpty() ? song.active_dance
                          : song.dances.isEmpty()      ? QString()
                                                       : song.dances.first();
    // Levels and choreographers are lists parallel to song.dances, so the chosen dance's place
    // there picks its own: with dances A and B and B active, both are read at 1. A chosen dance
    // missing from the list gives -1; its name is still shown, with level and choreographer left
    // empty.
    const qsizetype at = song.dances.indexOf(dance);
    out.dance = dance.isEmpty() ? song.title : dance;
    if (at >= 0) {
        // value() gives an empty default where a parallel list is shorter than the dances, instead
        // of reading past its end.
        out.level = translations::translate_present_level(song.dance_levels.value(at));
        out.choreographer = song.dance_choreographers.value(at);
    }
    out.workshop = song.is_workshop;
    out.title = song.title;
    out.artist = song.artist;
    // The leading :: is needed: inside FloorDance the plain name means the member, which hides the
    // free function.
    out.tempo_percent = ::tempo_percent(play_adjustments(song).tempo);
    return out;
}

QJsonObject FloorDance::to_json() const
{
    return QJsonObject{
        {QStringLiteral("dance"), dance},
        {QStringLiteral("level"), level},
        {QStringLiteral("choreographer"), choreographer},
        {QStringLiteral("workshop"), workshop},
        {QStringLiteral("title"), title},
        {QStringLiteral("artist"), artist},
        {QStringLiteral("tempo"), tempo_percent},
    };
}

FloorState::FloorState(EventController *controller, PlaylistModel *playlist, QObject *parent)
    : QObject(parent), _controller(controller), _playlist(playlist)
{
    _coalesce.setSingleShot(true);
    // A zero interval fires once control is back in the event loop, so signals sent within one
    // call meet in a single update_now.
    _coalesce.setInterval(0);
    connect(&_coalesce, &QTimer::timeout, this, &FloorState::update_now);

    connect(_controller, &EventController::paused, this, [this](bool paused) {
        // The pause is known only from this signal; it is kept here for both the phase and the
        // countdown's running flag.
        _paused = paused;
        _schedule();
    });
    // Everything else is read from the controller and the list when either speaks; the list's
    // rows only when something that draws them changed, not at the player's every report.
    const auto rows_changed = [this] {
        _rows_dirty = true;
        _schedule();
    };
    connect(_controller, &EventController::now_playing, this, rows_changed);
    connect(_controller, &EventController::next_up, this, rows_changed);
    connect(_controller, &EventController::event_running, this, rows_changed);
    connect(_controller, &EventController::play_button_playing, this, &FloorState::_schedule);
    connect(_controller, &EventController::demo_checked, this, &FloorState::_schedule);
    connect(_controller, &EventController::status_message, this, &FloorState::_schedule);
    // Leaves the rows alone: the times can move the countdown, but a rebuild of the whole list at
    // each report would be wasted.
    connect(_controller, &EventController::times, this, &FloorState::_schedule);
    connect(_playlist, &PlaylistModel::refreshed, this, rows_changed);
    connect(_playlist, &QAbstractItemModel::modelReset, this, rows_changed);
    connect(_playlist, &QAbstractItemModel::rowsInserted, this, rows_changed);
    connect(_playlist, &QAbstractItemModel::rowsRemoved, this, rows_changed);
    connect(_playlist, &QAbstractItemModel::rowsMoved, this, rows_changed);
    connect(_playlist, &QAbstractItemModel::dataChanged, this, rows_changed);
    // Fills the first snapshot, so the getters hold real values as soon as the object exists.
    update_now();
}

void FloorState::_schedule()
{
    // A timer already running is not restarted, so a steady flow of signals cannot keep putting
    // the look off.
    if (!_coalesce.isActive())
        _coalesce.start();
}

void FloorState::set_message(const QString &text)
{
    // Line breaks and runs of spaces shrink to single spaces before the cut, so the limit counts
    // what is shown: 230 characters left after that become 200.
    QString line = text.simplified();
    if (line.size() > MESSAGE_MAX_CHARS)
        line.truncate(MESSAGE_MAX_CHARS);
    if (line == _message)
        return;
    _message = line;
    emit changed();
}

std::optional<FloorState::Countdown> FloorState::_compute_countdown() const
{
    // Works from the stored phase and dances, so update_now must store the new ones before it asks
    // for the countdown.
    if (_phase == Phase::Finished || !_current)
        return std::nullopt;
    // The ready dance starts by itself at the end of the after-song wait.
    if (_controller->waiting_for_auto())
        return Countdown{Target::Now, std::max(_controller->countdown_secs(), 0), true};
    if (!_current_started || !_next)
        return std::nullopt;
    const std::optional<int> left = _controller->seconds_left();
    if (!left)
        return std::nullopt;
    // In the automatic modes the next start follows the end after the wait; by hand it can
    // come no sooner than the end.
    const int wait =
        is_automatic(_controller->after_song_mode()) ? _controller->after_song_delay() : 0;
    // With 40 seconds left and a 15 second wait the next dance is 55 seconds off in an automatic
    // mode, 40 by hand. A pause keeps the figure but marks it as standing still.
    return Countdown{Target::Next, *left + wait, !_paused};
}

std::optional<FloorState::Countdown> FloorState::countdown() const
{
    return _compute_countdown();
}

void FloorState::update_now()
{
    // This look covers whatever the pending one was started for.
    _coalesce.stop();
    Phase phase = Phase::Waiting;
    const int current_idx = _playlist->current_idx();
    const std::optional<int> upcoming = _controller->upcoming_idx();
    // An empty list is never finished, only waiting. The last song must also have fallen silent
    // before the evening counts as over.
    const bool finished = _playlist->count() > 0 && current_idx < 0 &&
                          !_playlist->next_playable_idx() && !_controller->music_playing();
    // The order decides: a pause hides both a finished and a running evening, and music alone
    // counts as running even without an event.
    if (_paused)
        phase = Phase::Paused;
    else if (finished)
        phase = Phase::Finished;
    else if (_controller->event_is_running() || _controller->music_playing())
        phase = Phase::Running;

    std::optional<FloorDance> current;
    const std::optional<SongRecord> &loaded = _controller->current_song();
    // After a failure the ready entry is not on yet, and the failed one is over.
    const bool soon = phase != Phase::Finished && _controller->halted_at_failure();
    // A song that has ended may still be loaded, but it is no longer the current dance.
    if (phase != Phase::Finished && loaded && !_controller->song_ended() && !soon)
        current = FloorDance::from_song(*loaded);
    const bool started = current && _controller->song_started();
    std::optional<FloorDance> next;
    // The entry made ready after the failure is what comes next.
    if (soon && loaded)
        next = FloorDance::from_song(*loaded);
    else if (phase != Phase::Finished && upcoming) {
        if (const std::optional<SongRecord> song = _playlist->get_song(*upcoming))
            next = FloorDance::from_song(*song);
    }

    // Starts from the old rows, so that without a rebuild the comparison below finds them equal.
    QList<FloorRow> rows = _rows;
    if (_rows_dirty) {
        _rows_dirty = false;
        rows.clear();
        const QList<SongRecord> songs = _playlist->get_songs();
        const QStringList statuses = _playlist->get_statuses();
        rows.reserve(songs.size());
        for (qsizetype i = 0; i < songs.size(); ++i) {
            const QString status = statuses.value(i);
            QString state;
            // The first match wins: the current entry is "now" whatever its status says, and the
            // upcoming one is "next" even if it was played or skipped before. With a library song
            // loaded, no row is "now", since the hall's song is not from the list.
            if (i == current_idx && !_controller->library_song_loaded() && phase != Phase::Finished)
                state = QStringLiteral("now");
            else if (upcoming && i == *upcoming)
                state = QStringLiteral("next");
            else if (status == playlist_status::PLAYED)
                state = QStringLiteral("done");
            else if (status == playlist_status::SKIPPED)
                state = QStringLiteral("skipped");
            rows.append(FloorRow{FloorDance::from_song(songs.at(i)), state});
        }
    }

    // Must come before the assignments below, which overwrite the old values and empty the new
    // ones by moving them.
    bool different = phase != _phase || current != _current || started != _current_started ||
                     next != _next || rows != _rows || soon != _starting_soon;
    _phase = phase;
    _starting_soon = soon;
    _current = std::move(current);
    _current_started = started;
    _next = std::move(next);
    _rows = std::move(rows);

    const std::optional<Countdown> countdown = _compute_countdown();
    if (countdown.has_value() != _reported_countdown.has_value()) {
        different = true;
    } else if (countdown) {
        const Countdown &before = *_reported_countdown;
        // A reported 90 seconds should read 60 half a minute later; 59 or 61 passes as rounding,
        // 62 is reported as a jump. A countdown that stood still is expected to stand where it
        // was.
        const int counted = before.running ? static_cast<int>(_reported_at.elapsed() / 1000) : 0;
        if (countdown->target != before.target || countdown->running != before.running ||
            std::abs(countdown->seconds - (before.seconds - counted)) >= COUNTDOWN_JUMP_SECS)
            different = true;
    }
    // The last report stays the yardstick when nothing is sent, so small drifts add up until they
    // reach the limit.
    if (!different)
        return;
    // Any change renews the yardstick, because readers take the countdown anew along with the
    // rest.
    _reported_countdown = countdown;
    _reported_at.start();
    emit changed();
}

QString FloorState::phase_name(Phase phase)
{
    switch (phase) {
    case Phase::Running:
        return QStringLiteral("running");
    case Phase::Paused:
        return QStringLiteral("paused");
    case Phase::Finished:
        return QStringLiteral("finished");
    case Phase::Waiting:
        // Waiting shares the return after the switch, which also gives a value outside the enum a
        // name.
        break;
    }
    return QStringLiteral("waiting");
}

QJsonObject FloorState::to_json() const
{
    QJsonArray list;
    for (const FloorRow &row : _rows) {
        QJsonObject item = row.dance.to_json();
        item.insert(QStringLiteral("state"), row.state);
        list.append(item);
    }
    QJsonValue countdown_json(QJsonValue::Null);
    // Asked for at the moment of writing, so the seconds are fresh even if the last change was
    // long ago. Without a countdown the key stays, with null as its value.
    if (const std::optional<Countdown> countdown = _compute_countdown()) {
        countdown_json = QJsonObject{
            {QStringLiteral("to"),
             countdown->target == Target::Now ? QStringLiteral("now") : QStringLiteral("next")},
            {QStringLiteral("seconds"), countdown->seconds},
            {QStringLiteral("running"), countdown->running},
        };
    }
    return QJsonObject{
        {QStringLiteral("phase"), phase_name(_phase)},
        {QStringLiteral("now"), dance_json(_current)},
        {QStringLiteral("now_started"), _current_started},
        {QStringLiteral("starting_soon"), _starting_soon},
        {QStringLiteral("next"), dance_json(_next)},
        {QStringLiteral("countdown"), countdown_json},
        {QStringLiteral("message"), _message},
        {QStringLiteral("list"), list},
    };
}
