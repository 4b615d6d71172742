#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class EventController;
class PlaylistModel;
struct SongRecord;

// One dance as the floor sees it: the dance (its chosen one, else its first; the song's title
// when it has none), its level as the program names it, its choreographer, the workshop mark,
// and the song that plays for it.
struct FloorDance {
    QString dance;
    QString level;
    QString choreographer;
    bool workshop = false;
    QString title;
    QString artist;
    // The tempo it plays at, in whole per cent of the recording.
    int tempo_percent = 100;

    static FloorDance from_song(const SongRecord &song);
    QJsonObject to_json() const;
    bool operator==(const FloorDance &) const = default;
};

// One entry of the evening's list as the floor sees it; state is "done" (played), "skipped",
// "now", "next" or empty (still to come).
struct FloorRow {
    FloorDance dance;
    QString state;
    bool operator==(const FloorRow &) const = default;
};

// What the dance floor is shown, on the floor window and on the dancers' phones: the current
// dance, what comes next and when, whether the evening runs, and the DJ's message. It is
// derived from the event controller and the dance list whenever either says something
// changed; a burst of their signals becomes one look and at most one `changed`.
//
// The countdown is not part of what `changed` reports second by second: it is given as the
// seconds left at the moment of asking, and `changed` comes when it jumps (a pause, a seek,
// a new song), so that a reader counts down by itself between changes.
//
// Nothing here names a file, a folder or a user. GUI thread only.
class FloorState : public QObject {
    Q_OBJECT
public:
    enum class Phase { Waiting, Running, Paused, Finished };
    // What the countdown leads to: the start of the current dance (it is ready, and starts by
    // itself) or of the next one (the current song ends then).
    enum class Target { Now, Next };
    struct Countdown {
        Target target = Target::Next;
        int seconds = 0;
        // False while the hall is paused: the figure stands still.
        bool running = true;
        bool operator==(const Countdown &) const = default;
    };
    // The longest message the DJ can put on the floor.
    static constexpr int MESSAGE_MAX_CHARS = 200;

    FloorState(EventController *controller, PlaylistModel *playlist, QObject *parent = nullptr);

    Phase phase() const { return _phase; }
    // The dance loaded in the hall player (none before the first and after the last).
    const std::optional<FloorDance> &current() const { return _current; }
    // Whether the current dance's song has started (false while it waits to be started).
    bool current_started() const { return _current_started; }
    const std::optional<FloorDance> &next() const { return _next; }
    // Automatic playback stopped at a file that could not be played: no dance is on, the
    // evening goes on soon.
    bool starting_soon() const { return _starting_soon; }
    // The countdown as it stands now; none when no start is in sight.
    std::optional<Countdown> countdown() const;
    const QString &message() const { return _message; }
    const QList<FloorRow> &rows() const { return _rows; }

    // The DJ's message, trimmed to one line of at most MESSAGE_MAX_CHARS; empty takes it down.
    void set_message(const QString &text);

    // Everything above, for the phones' page: no paths, no ids, no user names.
    QJsonObject to_json() const;
    static QString phase_name(Phase phase);

    // Looks again at once instead of at the next turn of the event loop (tests, benchmarks).
    void update_now();

signals:
    void changed();

private:
    void _schedule();
    // The seconds left as the controller gives them, without the pause.
    std::optional<Countdown> _compute_countdown() const;

    EventController *_controller;
    PlaylistModel *_playlist;
    QTimer _coalesce;
    bool _paused = false;
    // The list's rows must be read again at the next look.
    bool _rows_dirty = true;

    Phase _phase = Phase::Waiting;
    std::optional<FloorDance> _current;
    bool _current_started = false;
    bool _starting_soon = false;
    std::optional<FloorDance> _next;
    QString _message;
    QList<FloorRow> _rows;
    // The countdown as last reported, and when: a reader counting down from it is right
    // until it jumps.
    std::optional<Countdown> _reported_countdown;
    QElapsedTimer _reported_at;
};
