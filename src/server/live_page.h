#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The evening's live page: one read-only page per list, found by its random address, that
// shows the current and next dance and the list and follows the evening through an event
// stream. It names no user, no e-mail address and no id.
namespace live_page {

// The page's state for the address: `name`, `active` (a post within the last six hours),
// `current` and `next` (title, artist, dance, is_workshop; null when none), `songs`;
// an empty object when no list has the address.
QJsonObject state(const QString &slug);

// The page itself; it reads ./state and then follows ./events.
QByteArray html();

}  // namespace live_page
