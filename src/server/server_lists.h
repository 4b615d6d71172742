#pragma once

#include "server/http_frontend.h"
#include "server/server_accounts.h"
#include "server/server_config.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// What a user may do with a list. Every route that touches a list asks access() and nothing
// else: `None` answers 404, so a private list of someone else looks like no list at all.
enum class Access { None = 0, View = 1, Copy = 2, Edit = 3, Owner = 4 };

namespace server_lists {

Access access(const Caller &caller, const QString &playlist_id);
QString permission_name(Access access);

// The entries of a list as the player reads them; with details, each song's numbers and
// identifiers as the reading user knows them.
QJsonArray entries_of(const QString &playlist_id, const QString &reader_id, bool with_details);

// Replaces a list's entries when they differ, keeping the last versions; true when changed.
struct Entry {
    QString song_id;
    QString title;
    QString artist;
    QString status;
    bool is_workshop = false;
    QString dance_override;
};
bool replace_entries(const QString &playlist_id, const QList<Entry> &entries);

// A status the live view knows, "pending" for anything else.
QString known_status(const QString &status);

// Text of a JSON value, bounded, with numbers written as integers (some services send ids
// as numbers).
QString text(const QJsonObject &object, const char *key, qsizetype limit = 4096);

}  // namespace server_lists

// The sharing routes and the live status post.
class ListRoutes {
public:
    ListRoutes(const ServerConfig &config, Accounts &accounts, EventHub &hub);
    void add_to(HttpFrontend &frontend);

    HttpResponse shared_with_me(const Caller &caller);
    HttpResponse get(const Caller &caller, const QString &id);
    HttpResponse put_songs(const Caller &caller, const QString &id, const QByteArray &body);
    HttpResponse set_visibility(const Caller &caller, const QString &id, const QString &value);
    HttpResponse shares(const Caller &caller, const QString &id);
    HttpResponse share(const Caller &caller, const QString &id, const QByteArray &body);
    HttpResponse remove_share(const Caller &caller, const QString &id, const QString &share_id);
    HttpResponse live_status(const Caller &caller, const QString &id, const HttpRequest &request);

    // The live page, its state and its event stream (no sign-in: the address is the key).
    HttpResponse live_page(const QString &slug);
    HttpResponse live_state(const QString &slug);
    HttpResponse live_events(const QString &slug);

private:
    QString _base_address(const HttpRequest &request) const;

    const ServerConfig &_config;
    Accounts &_accounts;
    EventHub &_hub;
};
