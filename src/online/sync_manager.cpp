/*
 * Runs the exchange between the local database and the online service, one run at a time. A
 * request goes through _request to _start, which has a worker thread do the whole of run; the
 * outcome comes back to _finish on the manager's thread, which calls the callbacks and starts the
 * next batch. _running, _current and _waiting carry the state between these steps. Within run the
 * order is push, save the server's ids, pull, merge, purge; a failure at one step is thrown and
 * skips the later ones.
 */
#include "online/sync_manager.h"

#include "core/background.h"
#include "core/secret_text.h"
#include "local/sync_pull_ops.h"
#include "local/sync_push_ops.h"
#include "online/api_error.h"
#include "online/http_client.h"
#include "online/server_api.h"

#include <QJsonArray>

#include <exception>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcSyncManager, "online.sync_manager")

namespace {

// A failure of the run, with the text the caller is given.
class SyncFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The service's answer to an error as it came, so that the user sees what the server said;
// only its start, as the text goes into the log and the status bar.
QString failure_text(const ApiError &error)
{
    // Only a Status error is shown with its code and body, as "HTTP 403: " and the start of what
    // the server sent; the other kinds use their own description.
    if (error.kind() == ApiError::Status) {
        return QStringLiteral("HTTP %1: %2")
            .arg(error.status())
            .arg(secret_text::quoted_body(error.body()));
    }
    return error.description();
}

template <typename Call> QJsonObject request(Call call)
{
    try {
        return call();
    } catch (const ApiError &error) {
        throw SyncFailure(failure_text(error).toStdString());
    }
}

QString text_or(const QJsonObject &answer, const char *key, const QString &missing)
{
    // A count may come as text or as a number: "12" and 12 both give "12", while null, a boolean
    // or an absent key gives missing.
    const QJsonValue value = answer.value(QLatin1String(key));
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toInteger());
    return missing;
}

QStringList texts(const QJsonArray &values)
{
    QStringList list;
    for (const QJsonValue &value : values)
        list << value.toString();
    return list;
}

// One of the push answer's two maps; a missing or null map counts as empty, anything else
// that is not an object makes the whole answer unreadable, before anything is written.
QJsonObject id_map(const QJsonObject &answer, const char *key)
{
    const QJsonValue map = answer.value(QLatin1String(key));
    if (map.isObject())
        return map.toObject();
    if (map.isUndefined() || map.isNull())
        return {};
    throw SyncFailure(QStringLiteral("unreadable answer: %1 is not an object")
                          .arg(QLatin1String(key))
                          .toStdString());
}

}  // namespace

QJsonObject SyncResult::answer() const
{
    if (!pulled)
        return push;
    return {{QStringLiteral("push"), push}, {QStringLiteral("pull"), pull}};
}

SyncManager::SyncManager(const QString &server_url, const QString &token, const QString &db_path,
                         QObject *parent)
    : QObject(parent), _server_url(http_client::base_address(server_url)), _token(token),
      _db_path(db_path)
{
}

void SyncManager::push(DoneCallback on_done, ErrorCallback on_error)
{
    _request({false, std::move(on_done), std::move(on_error)});
}

void SyncManager::push_and_pull(DoneCallback on_done, ErrorCallback on_error)
{
    _request({true, std::move(on_done), std::move(on_error)});
}

void SyncManager::_request(Request request)
{
    // _finish changes these members on the manager's thread and nothing locks them, so requests
    // must be made on that thread too.
    if (_running) {
        // Whatever changed meanwhile goes out with one more run after this one.
        _waiting.append(std::move(request));
        return;
    }
    _start({std::move(request)});
}

void SyncManager::_start(QList<Request> batch)
{
    bool with_pull = false;
    // One caller who wants the pull gets it for the whole batch: a waiting push, push_and_pull and
    // push become one run with the pull, and all three callers get its result with pulled true.
    for (const Request &request : std::as_const(batch))
        with_pull = with_pull || request.with_pull;
    _running = true;
    _current = std::move(batch);
    // The worker gets copies and no pointer to the manager, which may be destroyed while the run
    // is going; only the second lambda uses this.
    background::run(
        this, lcSyncManager(), with_pull ? "push_and_pull" : "push",
        [server_url = _server_url, token = _token, db_path = _db_path, with_pull]() {
            Outcome outcome;
            // Failures must come back as an outcome: without one _finish would not run, _running
            // would stay true and later requests would wait in _waiting for good.
            try {
                outcome.result = run(server_url, token, db_path, with_pull);
                outcome.ok = true;
            } catch (...) {
                outcome.error = background::error_text(std::current_exception());
                qCCritical(lcSyncManager, "%s fejl: %s", with_pull ? "push_and_pull" : "Push",
                           qUtf8Printable(outcome.error));
            }
            return outcome;
        },
        [this](const Outcome &outcome) { _finish(outcome); });
}

void SyncManager::_finish(const Outcome &outcome)
{
    // Emptied first, while _running is still true, so a callback that asks for another run lands
    // in _waiting and not in the batch being walked.
    const QList<Request> batch = std::exchange(_current, {});
    for (const Request &request : batch) {
        const char *what = outcome.result.pulled ? "push_and_pull" : "Push";
        if (!outcome.ok) {
            if (request.on_error)
                background::guarded(lcSyncManager(), what,
                                    [&] { request.on_error(outcome.error); });
            continue;
        }
        if (!request.on_done)
            continue;
        // Caught for each caller, so that one throwing on_done neither keeps the others from their
        // result nor leaves _running set.
        try {
            request.on_done(outcome.result);
        } catch (...) {
            // A caller that fails on the result hears of it like any other failure of the run.
            const QString error = background::error_text(std::current_exception());
            qCCritical(lcSyncManager, "%s fejl: %s", what, qUtf8Printable(error));
            if (request.on_error)
                background::guarded(lcSyncManager(), what, [&] { request.on_error(error); });
        }
    }
    if (_waiting.isEmpty()) {
        // Cleared before the signal, so a slot sees is_running() false and can start a run at
        // once.
        _running = false;
        emit run_finished(outcome.ok);
        return;
    }
    // _running stays true here, so a request made by a slot joins _waiting and goes out with the
    // batch started below.
    emit run_finished(outcome.ok);
    _start(std::exchange(_waiting, {}));
}

SyncResult SyncManager::run(const QString &server_url, const QString &token, const QString &db_path,
                            bool with_pull)
{
    const ServerApi api(server_url, token);
    SyncResult result;
    result.pulled = with_pull;

    QHash<QString, qint64> unsent;
    {
        // The body holds the whole catalogue; it goes before the pull answer arrives.
        sync_push_ops::PushBody push = sync_push_ops::build_push(db_path);
        unsent = std::move(push.unsent);
        const QJsonObject body = std::move(push.body);
        // Counted from the body itself, so the numbers match what is sent; a missing key reads as
        // an empty array and gives 0.
        result.songs_pushed = int(body.value(QLatin1String("songs")).toArray().size());
        result.playlists_pushed = int(body.value(QLatin1String("playlists")).toArray().size());
        result.deleted_pushed = texts(body.value(QLatin1String("deleted_playlists")).toArray());
        if (with_pull) {
            qCInfo(lcSyncManager, "Sync push — %d sange, %d playlister, sletter %lld: %s",
                   result.songs_pushed, result.playlists_pushed,
                   static_cast<long long>(result.deleted_pushed.size()),
                   qUtf8Printable(result.deleted_pushed.join(QStringLiteral(", "))));
        } else {
            qCInfo(lcSyncManager, "Push: %d sange, %d playlister", result.songs_pushed,
                   result.playlists_pushed);
        }

        result.push = request([&] { return api.push(body); });
    }
    // Both maps are read as arguments, before save_server_ids begins, so a bad second map also
    // stops the first from being saved. The ids are written before the pull is merged, so the
    // merge works on the re-keyed songs.
    result.song_id_map =
        sync_push_ops::save_server_ids(id_map(result.push, "song_id_map"),
                                       id_map(result.push, "playlist_id_map"), unsent, db_path);
    // Absent or not a number gives 0; the log lines read the key again through text_or, so a push
    // run shows "?" there for an absent count.
    result.songs_synced = result.push.value(QLatin1String("songs_synced")).toInt();

    // A push run ends before the purge: lists deleted locally are removed only by a run that has
    // also pulled and merged.
    if (!with_pull) {
        qCInfo(lcSyncManager, "Push OK: %s sange synkroniseret",
               qUtf8Printable(text_or(result.push, "songs_synced", QStringLiteral("?"))));
        return result;
    }

    qCInfo(lcSyncManager, "Push svar: status=%s, sange=%s, playlister=%s",
           qUtf8Printable(text_or(result.push, "status", QString())),
           qUtf8Printable(text_or(result.push, "songs_synced", QStringLiteral("0"))),
           qUtf8Printable(text_or(result.push, "playlists_synced", QStringLiteral("0"))));

    // The push is done and its ids are saved by now; a failing pull undoes neither, yet the
    // callers hear an error for the whole run.
    result.pull = request([&] { return api.pull(); });
    const QJsonArray own = result.pull.value(QLatin1String("my_playlists")).toArray();
    result.server_playlists = int(own.size());
    QStringList names;
    for (const QJsonValue &list : own)
        names << list.toObject().value(QLatin1String("name")).toString();
    qCInfo(lcSyncManager, "Pull modtog %d playlister: %s", result.server_playlists,
           qUtf8Printable(names.join(QStringLiteral(", "))));

    const sync_pull_ops::PullSummary merged = sync_pull_ops::apply_pull(result.pull, db_path);
    result.lists_unreadable = merged.unreadable;
    result.lists_kept_local = merged.kept_local;

    // Only the lists this push told the server about: one deleted since then would otherwise
    // vanish here without the server hearing of it, and come back with the next pull.
    if (!result.deleted_pushed.isEmpty()) {
        sync_push_ops::purge_deleted_playlists(result.deleted_pushed, db_path);
        qCInfo(lcSyncManager, "Soft-slettede playlister fjernet lokalt efter sync");
    }
    qCInfo(lcSyncManager, "Sync OK — %d sange, %d playlister, %d server-playlister",
           result.songs_pushed, result.playlists_pushed, result.server_playlists);
    return result;
}

QJsonObject SyncManager::_build_push_payload() const
{
    return sync_push_ops::build_push_payload(_db_path);
}

QHash<QString, QString> SyncManager::_save_server_ids(const QJsonObject &song_id_map,
                                                      const QJsonObject &playlist_id_map) const
{
    // The unsent map comes from build_push inside a run; this single step passes an empty one.
    return sync_push_ops::save_server_ids(song_id_map, playlist_id_map, {}, _db_path);
}

void SyncManager::_apply_pull(const QJsonObject &answer) const
{
    sync_pull_ops::apply_pull(answer, _db_path);
}

QString SyncManager::_find_or_create_song_local(DbConnection &db, const QString &server_song_id,
                                                const QString &title, const QString &artist,
                                                const QString &mbid, const QString &acoustid,
                                                int bpm, int duration_sec)
{
    return sync_pull_ops::find_or_create_song_local(db, server_song_id, title, artist, mbid,
                                                    acoustid, bpm, duration_sec);
}
