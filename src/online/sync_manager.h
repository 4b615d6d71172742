#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcSyncManager)

class DbConnection;

// What one run did. A push run fills `push`; a push-and-pull run also `pull`.
struct SyncResult {
    bool pulled = false;
    QJsonObject push;  // the push answer
    QJsonObject pull;  // the pull answer, when pulled
    int songs_pushed = 0;
    int playlists_pushed = 0;
    QStringList deleted_pushed;  // server ids of deleted lists the push reported
    int songs_synced = 0;        // the push answer's count, 0 when absent
    int server_playlists = 0;    // lists of the user's own on the server, when pulled
    // Lists the merge left as they were: the server sent no readable entries for them, or
    // they hold a change the server has not had yet (names).
    QStringList lists_unreadable;
    QStringList lists_kept_local;
    // Songs this run re-keyed to their server id, old id to new id. Whoever holds song ids
    // in memory (the dance list, the library) replaces them, or later writes of them fail.
    QHash<QString, QString> song_id_map;

    // The answer as the service's operations give it: the push answer for a push run,
    // {"push": ..., "pull": ...} for a push-and-pull run.
    QJsonObject answer() const;
};

// Keeps the local database and the online service in step for one signed-in session: a push
// sends the whole catalogue and writes back the server's identifiers; a push-and-pull then
// merges the server's data. The address, token and database are fixed at construction (the
// session's own, never re-read from the settings).
//
// Runs work on a background thread, one at a time: a request made while a run is going is
// merged with any others into one follow-up run (a push-and-pull when any of them asked for
// the pull), and every merged caller hears that run's outcome. Callbacks are called on the
// manager's thread; a manager destroyed meanwhile calls none.
class SyncManager : public QObject {
    Q_OBJECT
public:
    using DoneCallback = std::function<void(const SyncResult &)>;
    using ErrorCallback = std::function<void(const QString &)>;

    SyncManager(const QString &server_url, const QString &token, const QString &db_path,
                QObject *parent = nullptr);

    const QString &server_url() const { return _server_url; }
    const QString &token() const { return _token; }
    const QString &db_path() const { return _db_path; }

    void push(DoneCallback on_done = {}, ErrorCallback on_error = {});
    void push_and_pull(DoneCallback on_done = {}, ErrorCallback on_error = {});
    // True from the start of a run until the last follow-up run has reported.
    bool is_running() const { return _running; }

    // One whole run, blocking, on the calling worker thread; throws on failure with the text
    // on_error would get. The asynchronous forms run this.
    static SyncResult run(const QString &server_url, const QString &token, const QString &db_path,
                          bool with_pull);

    // The steps of a run, blocking, for the worker thread and for tests.
    QJsonObject _build_push_payload() const;
    QHash<QString, QString> _save_server_ids(const QJsonObject &song_id_map,
                                             const QJsonObject &playlist_id_map) const;
    void _apply_pull(const QJsonObject &answer) const;
    static QString _find_or_create_song_local(DbConnection &db, const QString &server_song_id,
                                              const QString &title, const QString &artist,
                                              const QString &mbid = {},
                                              const QString &acoustid = {}, int bpm = 0,
                                              int duration_sec = 0);

signals:
    // After each run, with whether it succeeded; for observers that do not start runs.
    void run_finished(bool ok);

private:
    struct Request {
        bool with_pull = false;
        DoneCallback on_done;
        ErrorCallback on_error;
    };
    struct Outcome {
        bool ok = false;
        SyncResult result;
        QString error;
    };

    void _request(Request request);
    void _start(QList<Request> batch);
    void _finish(const Outcome &outcome);

    const QString _server_url;
    const QString _token;
    const QString _db_path;
    bool _running = false;
    QList<Request> _current;
    QList<Request> _waiting;
};
