#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

class QTcpSocket;

// A stand-in for the online service on loopback: accounts with tokens, lists with songs and
// shares, the push and pull stores and the live endpoint, close enough for the client. A push
// is kept per account (its songs join one catalogue shared by all accounts, matched by mbid,
// acoustid or title and artist, so two machines' copies of a song get one server id) and a
// pull gives it back with the lists shared with the account and the community's ratings. It
// records every request, and can be told to answer slowly, with an error status, with broken
// JSON, or not at all. It runs on the thread that made it; the client calls it from another.
class StandInService : public QAbstractHttpServer {
    Q_OBJECT
public:
    struct Received {
        QByteArray method;
        QString path;                          // without the query
        QString query;                         // decoded, "" when none
        QMap<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;

        bool has_header(const char *name) const { return headers.contains(QByteArray(name)); }
        QByteArray header(const char *name) const { return headers.value(QByteArray(name)); }
        QJsonObject json() const;
    };

    struct LivePost {
        QString playlist_id;
        QJsonObject payload;
    };

    struct Share {
        QString id;
        QString email;
        QString permission;  // "view", "copy" or "edit"
    };

    struct Playlist {
        QString id;
        QString owner;  // user name
        QString name;
        QString description;
        QString visibility = QStringLiteral("private");
        QJsonArray songs;
        QList<Share> shares;
    };

    explicit StandInService(QObject *parent = nullptr);
    ~StandInService() override;

    // The address with a trailing "/", as a user may type it.
    QString url() const;
    quint16 port() const { return _port; }

    // Accounts: returns the account's bearer token.
    QString add_account(const QString &username, const QString &password,
                        const QString &email = {});
    QString token_of(const QString &username) const;

    // Lists: returns the new list's server identifier.
    QString add_playlist(const QString &owner, const QString &name, const QJsonArray &songs = {});
    void share_playlist(const QString &id, const QString &email,
                        const QString &permission = QStringLiteral("view"));
    const Playlist *playlist(const QString &id) const;

    // What a pull answers for the user; without it a pull lists the user's and shared lists.
    void set_pull_answer(const QString &username, const QJsonObject &answer);
    const QList<QJsonObject> &pushes() const { return _pushes; }
    // The server's id for a song it knows by these values; empty when it knows none.
    QString song_id_of(const QString &title, const QString &artist) const;
    // The account's stored lists by name; nullptr when none.
    const Playlist *playlist_named(const QString &owner, const QString &name) const;
    const QList<LivePost> &live_posts() const { return _live_posts; }
    const QList<Received> &received() const { return _received; }
    void clear_received() { _received.clear(); }

    // How the next requests are answered (the request still takes effect, but for "never").
    void answer_normally();
    void answer_slowly(int delay_ms);
    // An error status; with a detail the body is {"detail": ...}, without it the body is empty.
    void answer_with_status(int status, const QString &detail = {});
    void answer_with_broken_json();
    void answer_never();
    // Only requests to this path get the error status (with an empty body); the others are
    // answered as the mode says. An empty path ends it.
    void fail_path(const QString &path, int status = 500);

    // Redirects and oversized answers, for the client's handling of hostile servers.
    // Requests to this path (any method) are answered with this 3xx status and a Location of
    // `location` (an absolute address, say another stand-in's, or a path here); the request
    // takes no effect. An empty path ends it.
    void redirect_path(const QString &path, int status, const QString &location);
    // Requests to this path get a 200 answer of `bytes` bytes (a JSON object padded with
    // spaces), sent in pieces as the client reads; with announce_length false the answer has
    // no Content-Length and ends when the connection closes. An empty path ends it.
    void oversize_path(const QString &path, qint64 bytes, bool announce_length = true);
    // Requests to this path get the status with a body that repeats the request, headers and
    // body included, as a careless server's error page does. An empty path ends it.
    void echo_path(const QString &path, int status);
    // --- Answers a lenient or broken service gives ---------------------------------------
    // Requests to this path get status 200 with exactly this body (valid JSON that is not
    // what the client expects, such as "[]"); the request still takes no effect. An empty
    // body ends it for the path.
    void answer_path_with(const QString &path, const QByteArray &body);
    // From now on the service keys new songs and lists by integers and writes every id in its
    // answers (song and list ids, the push's maps) as a JSON number.
    void use_numeric_ids(bool numeric);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Answer {
        int status = 200;
        QByteArray body;
    };
    enum Mode { Normal, Slow, Status, BrokenJson, Never };

    Answer _route(const Received &request);
    Answer _sharing(const Received &request, const QString &user, const QStringList &parts);
    Answer _push(const QString &user, const QJsonObject &body);
    Answer _pull(const QString &user) const;
    QString _match_song(const QJsonObject &pushed) const;
    QString _store_song(const QJsonObject &pushed);
    QJsonObject _with_song_details(QJsonObject entry, bool with_numbers) const;
    QJsonArray _community_alts(const QString &user) const;
    bool _may_edit(const Playlist &list, const QString &user) const;
    QString _user_of(const Received &request) const;
    QString _email_of(const QString &user) const;
    bool _may_read(const Playlist &list, const QString &user) const;
    void _write(QPointer<QTcpSocket> socket, const Answer &answer);
    bool _hostile_answer(const Received &request, QPointer<QTcpSocket> socket);
    void _stream_oversized(QPointer<QTcpSocket> socket);
    Answer _with_numeric_ids(const Answer &answer) const;

    struct Account {
        QString password;
        QString email;
        QString token;
    };

    // One song of the server's catalogue.
    struct Song {
        QString title;
        QString artist;
        QString album;
        QString mbid;
        QString acoustid;
        qint64 bpm = 0;
        qint64 duration_sec = 0;
    };
    // What an account pushed last, with song ids translated to the server's.
    struct Catalogue {
        QStringList songs;
        QJsonArray dances;
        QJsonArray song_tags;  // song_id, dance_name, dance_order, choreographer
        QJsonArray song_alts;  // song_id, dance_name, user_rating (may be null)
    };

    quint16 _port = 0;
    Mode _mode = Normal;
    int _delay_ms = 0;
    int _status = 200;
    QString _detail;
    QString _failing_path;
    int _failing_status = 500;
    int _next_id = 1;
    QMap<QString, Account> _accounts;
    QMap<QString, Playlist> _playlists;
    QMap<QString, QJsonObject> _pull_answers;
    QMap<QString, Song> _songs;
    QHash<QString, QString> _song_keys;  // "m:" mbid, "a:" acoustid, "t:" title and artist
    QMap<QString, Catalogue> _catalogues;
    QList<QJsonObject> _pushes;
    QList<LivePost> _live_posts;
    QList<Received> _received;
    QList<QPointer<QTcpSocket>> _unanswered;
    // Redirects and oversized answers.
    QString _redirect_path;
    int _redirect_status = 307;
    QString _redirect_location;
    QString _oversize_path;
    qint64 _oversize_bytes = 0;
    bool _oversize_length = true;
    QString _echo_path;
    int _echo_status = 500;
    QHash<QString, QByteArray> _raw_answers;
    bool _numeric_ids = false;
};
