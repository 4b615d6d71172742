// The dance list against a crash: a process that runs an evening on the list and is
// killed at any moment must come back with what it had saved. Driven by run.py.
//
//   crash_list prepare      a library and a named list of 12 songs, remembered for the
//                           next start, with the progress of an evening that has begun
//   crash_list run SEED     restores as the program does at start, then changes the list
//                           step by step: before each step "STEP <state>", after its saves
//                           have been written "SAVED <state>"
//   crash_list quit SEED    the same steps, but the program quits 20 ms after one of them,
//                           before its save is due: "STEP <state>" then nothing
//   crash_list check        restores as the program does at start and prints "STATE <state>"
//
// <state> is one line of JSON: the entries' song ids, their statuses and the current index.
// Everything works on the database and settings of the current HOME.
#include "core/settings_store.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "library_db.h"
#include "local/db/local_db.h"
#include "local/entries_ops.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <random>

namespace {

void print(const char *tag, const PlaylistModel &model)
{
    QJsonArray ids;
    for (const SongRecord &song : model.get_songs())
        ids << song.id;
    const QJsonObject state{
        {QStringLiteral("ids"), ids},
        {QStringLiteral("statuses"), QJsonArray::fromStringList(model.get_statuses())},
        {QStringLiteral("current"), model.current_idx()}};
    std::printf("%s %s\n", tag, QJsonDocument(state).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

int prepare()
{
    QList<SongRecord> songs = fixtures::make_library(40);
    fixtures::store_library(DB_PATH(), songs);
    const QString id = create_playlist(QStringLiteral("Crash"));
    QList<SavedEntry> entries;
    QStringList statuses;
    for (int i = 0; i < 12; ++i) {
        entries << SavedEntry{songs.at(i).id, songs.at(i).file_id, QString(), false, {}, {}};
        statuses << QStringLiteral("pending");
    }
    write_playlist_entries(id, entries);
    save_event_progress({0, statuses, id});
    QSettings(QLatin1String(SETTINGS_ORGANISATION), QLatin1String(SETTINGS_APPLICATION))
        .setValue(QLatin1String(state_keys::NAMED_PLAYLIST_ID.name), id);
    return 0;
}

// The steps of an evening and of a DJ editing the list while it runs.
class Evening : public QObject {
public:
    Evening(PlaylistModel &model, PlaylistStore &store, unsigned seed, bool quit_early)
        : _model(model), _store(store), _random(seed), _quit_early(quit_early)
    {
        connect(&_store, &PlaylistStore::autosave_finished, this, &Evening::_on_saved);
        connect(&_store, &PlaylistStore::event_state_save_finished, this, &Evening::_on_saved);
        // Songs that are in the database: the list's own, so some end up in it twice.
        _known = _model.get_songs();
    }

    void step()
    {
        const int kind = int(_random() % 10);
        const int count = _model.count();
        if (kind < 5) {
            // A song ends: played, and the next playable one is made ready.
            const int current = _model.current_idx();
            _model.mark_played(current);
            if (const std::optional<int> next = _model.next_playable_idx()) {
                _model.set_next_ready(*next);
            } else {
                // The list is finished: no entry is current.
                _model.set_current_idx(-1);
                _model.refresh();
            }
        } else if (kind < 7) {
            // A song dropped from the library (one that is in the database).
            SongRecord song = _known.at(int(_random() % _known.size()));
            _model.drop_song(song);
        } else if (kind < 9 && count > 1) {
            const int from = int(_random() % count);
            int to = int(_random() % (count + 1));
            if (to == from || to == from + 1)
                to = from == 0 ? count : 0;
            _model.move_entry(from, to);
        } else if (count > 0) {
            // The context menu: an entry skipped, with both saves as that menu asks.
            const int idx = int(_random() % count);
            if (idx != _model.current_idx()) {
                _model.set_status(idx, QStringLiteral("skipped"));
                _model.refresh();
                _store._trigger_autosave();
                _store._trigger_event_state_save();
            }
        }
        print("STEP", _model);
        if (_quit_early) {
            QTimer::singleShot(20, qApp, &QCoreApplication::quit);
            return;
        }
        _waiting = true;
        _check_saved();
    }

private:
    void _on_saved() { _check_saved(); }

    void _check_saved()
    {
        if (!_waiting || _store.is_autosave_pending() || _store.is_event_state_save_pending())
            return;
        // The outcome arrives after the write; nothing else is queued once both timers are
        // idle and this outcome is in.
        _store.wait_for_writes();
        _waiting = false;
        print("SAVED", _model);
        QTimer::singleShot(int(_random() % 200), this, &Evening::step);
    }

    PlaylistModel &_model;
    PlaylistStore &_store;
    std::mt19937 _random;
    bool _quit_early;
    bool _waiting = false;
    QList<SongRecord> _known;
};

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quavera Player"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quavera"));
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    init_db(DB_PATH());
    if (mode == "prepare")
        return prepare();

    PlaylistModel model;
    PlaylistStore store(&model, DB_PATH());
    // What the window does once the database is ready.
    const StartupRestore restored = store.restore_at_startup();
    if (mode == "check") {
        print("STATE", model);
        return restored.restored ? 0 : 1;
    }
    if ((mode != "run" && mode != "quit") || argc < 3 || !restored.restored)
        return 2;
    Evening evening(model, store, QByteArray(argv[2]).toUInt(), mode == "quit");
    QTimer::singleShot(0, &evening, &Evening::step);
    return app.exec();
}
