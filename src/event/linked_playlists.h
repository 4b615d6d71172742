#pragma once

#include "online/online_credentials.h"

#include <QJsonArray>
#include <QObject>
#include <QString>

class PlaylistStore;

// The two transfers of a dance list linked to a list on the online service: the server's
// current version fetched when the list is loaded, and the list sent back after "💾  Gem" when
// the user may edit it. Both run on background threads, go to the server the session signed
// in to with its token, and do nothing while offline. Failures are logged and otherwise
// silent: the local list stays as it was.
//
// GUI thread only. Attached to the dance list's store, it takes the store's requests and
// hands the results back to it; the signals are there for whoever watches.
class LinkedPlaylists : public QObject {
    Q_OBJECT
public:
    LinkedPlaylists(PlaylistStore *store, CredentialsProvider credentials,
                    QObject *parent = nullptr);

    // Fetches the server's version of the list (GET, 8 s) and returns at once; pulled
    // follows with its entries. Returns false, and fetches nothing, while offline.
    bool _pull_linked_playlist(const QString &playlist_id, const QString &server_id);
    // Sends the list's stored rows to the server (PUT, 8 s) and returns at once;
    // push_finished follows. Offline, or for a list without a server id, it is not accepted.
    void _push_linked_playlist(const QString &playlist_id);

signals:
    // The server's entries of a linked list, to be written into the local list.
    void pulled(const QString &playlist_id, const QJsonArray &songs);
    void pull_failed(const QString &playlist_id);
    void push_finished(const QString &playlist_id, bool accepted);

private:
    CredentialsProvider _credentials;
    QString _db_path;
};
