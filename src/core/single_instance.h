#pragma once

#include "core/instance_lock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QLocalServer;
class QLocalSocket;

// One player per database. The first start holds the database's lock and listens on a local
// socket whose name comes from the database's path (so two homes never meet); a later start
// on the same database finds the lock held, asks the running player to come to the front and
// ends, before it has opened a window or the database. A lock left by a player that crashed
// counts as free (its process is gone), and so does the socket it left behind.
//
// While the command-line tool holds the lock (a sync rewriting song ids), the player starts
// anyway and takes the lock as soon as the tool lets go, as it always has; meanwhile it
// listens, and a later start that finds it listening hands over to it (whoever holds the
// lock), so a start never opens a second window beside a player that answers.
//
// The socket lives in the session's runtime folder, or without one in ~/.quavera (made
// private to the user); both ends check that the other is the same user before anything is
// told, and a conversation is short and small: MAX_CONVERSATION_MS, MAX_LINE_BYTES a line,
// MAX_CONNECTIONS at once. A listener that stops on an error (no file descriptors left)
// starts again.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        // This start holds the lock and listens: it is the player.
        First,
        // Another program (the command-line tool) holds the lock; this start runs and takes the
        // lock once it is free, listening meanwhile.
        WaitingForLock,
        // The running player was asked to come to the front and said yes: this start ends.
        HandedOver,
        // A player holds the lock but did not answer: this start ends without a window.
        NoAnswer,
    };

    // How often the lock is tried again while the command-line tool holds it.
    static constexpr int LOCK_RETRY_MS = 5000;
    // How long a later start keeps trying to reach the running player, and how long it then
    // waits for its answer: a player that has just started answers once its window is built,
    // which on a first start (libVLC's plug-in cache) can take a while.
    static constexpr int CONNECT_WAIT_MS = 3000;
    static constexpr int ANSWER_WAIT_MS = 15000;

    explicit SingleInstance(const QString &db_path, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Decides this start's part. A later start blocks until the running player has answered
    // (CONNECT_WAIT_MS and ANSWER_WAIT_MS at the most), which is before it has any window;
    // the files it was started with (absolute paths) go to the running player first.
    Outcome start(const QStringList &files = {});

    // The most files one later start hands over, and the longest path line it may send.
    static constexpr int MAX_HANDED_FILES = 500;
    static constexpr int MAX_LINE_BYTES = 8192;
    // A later start says all it has at once; a connection is closed after this long.
    static constexpr int MAX_CONVERSATION_MS = 5000;
    static constexpr int MAX_CONNECTIONS = 16;
    // How often the listener is looked at (and started again when an error stopped it).
    static constexpr int LISTENER_CHECK_MS = 1000;

    // The local socket's name for a database: a file in the user's runtime folder, or in
    // the private folder ~/.quavera without one. Empty when neither can be had safely.
    static QString server_name_for(const QString &db_path);

    // Conversations open now (for tests).
    int connection_count() const { return _connections; }
    bool is_listening() const;

    bool holds_lock() const { return _lock.is_locked(); }
    // The process that holds the lock (this one's while it does), 0 when that cannot be told.
    qint64 holder_pid() const { return _lock.holder_pid(); }

signals:
    // A later start asked for this player's window.
    void activation_requested();
    // A later start was given these files (absolute paths); sent before activation_requested.
    void files_handed_over(const QStringList &paths);
    // A start that waited for the lock has it now: what held it (a sync) may have re-keyed songs.
    void lock_taken();

private:
    enum class HandOver { Done, NobodyListens, NoAnswer };

    bool _listen();
    HandOver _hand_over(bool keep_trying, const QStringList &files);
    void _on_connection();
    void _answer(QLocalSocket *socket);

    InstanceLock _lock;
    QString _server_name;
    QLocalServer *_server = nullptr;
    QTimer _lock_retry;
    QTimer _listener_check;
    int _connections = 0;
};
