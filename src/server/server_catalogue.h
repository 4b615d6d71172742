#pragma once

#include "server/http_frontend.h"
#include "server/server_accounts.h"

#include <QString>

// The synchronisation: a push stores a user's whole catalogue (songs, dances, tags,
// alternatives, lists) and answers which server ids the user's local ids have; a pull gives
// the user's data back with the lists shared with the user and the community's ratings.
//
// Songs are recordings shared by all users: a pushed song finds its recording by the user's
// earlier alias for that local id, by a local id that already is a server id, by mbid, by
// acoustid, by normalised title and artist, or gets a new one. Each user's details of a song
// stay in that user's own row.
namespace server_catalogue {

struct Limits {
    int songs = 50000;
    int tags = 200000;  // song_dances and song_alts together
    int playlists = 2000;
    int entries = 2000;  // per list
};

HttpResponse push(const Caller &caller, const QByteArray &body, const Limits &limits = {});
HttpResponse pull(const Caller &caller);

// "title␟artist" folded for matching; empty when the title is empty.
QString song_key(const QString &title, const QString &artist);

}  // namespace server_catalogue
