#pragma once

#include "core/song_record.h"

#include <QString>
#include <QStringList>

#include <functional>

// Sending a library song's audio file by e-mail: an installed mail client is started with a
// new message that has the file attached, or, failing that, the default mail program is given
// a mailto: address without attachment. Which client is tried follows the mail settings.
namespace mail_command {

inline constexpr int FILE_MISSING_MS = 4000;
inline constexpr int CLIENT_STARTED_MS = 4000;
inline constexpr int FALLBACK_MS = 5000;

// "Quavera sang: {title} — {artist}", in the program's language.
QString subject_for(const QString &title, const QString &artist);

// UTF-8 with every byte percent-encoded except letters, digits, "-", ".", "_", "~" and "/".
QString percent_encoded(const QString &text);

// The absolute path as a file:/// URI, percent-encoded as above (no quote or comma survives).
QString file_uri(const QString &path);

// Thunderbird's compose argument: subject='…',attachment='…'. A single quote in the
// subject becomes ’, so that a title cannot end the quoted value or add a compose field.
QString compose_argument(const QString &subject, const QString &file_uri);

// mailto:?subject=…&body=… with the song's title, artist and path in the body, in the
// program's language.
QString mailto_address(const QString &title, const QString &artist, const QString &path);

// Where the clients are looked for. of_this_system() gives the platform's candidates in the
// order they are tried; tests build their own.
struct Programs {
    QStringList thunderbird;
    // Outlook is offered only on Windows; elsewhere the list is empty, so it is never found.
    QStringList outlook;
    // The program that hands a mailto: address to the default mail program ("xdg-open",
    // "open"); empty where only the desktop services can (Windows).
    QString opener;

    static Programs of_this_system();
};

// Starts a program detached, with an argument list and no shell; false when it could not be
// started.
using Starter = std::function<bool(const QString &program, const QStringList &arguments)>;
bool start_detached(const QString &program, const QStringList &arguments);

struct Outcome {
    enum Kind {
        FileMissing,   // nothing started
        Thunderbird,   // Thunderbird started with the file attached
        Outlook,       // Outlook started with the file attached
        Custom,        // the user's own program started with Thunderbird's arguments
        Fallback,      // no client could be started; the mailto: address was opened
        MailtoChosen,  // the settings ask for mailto: only; the address was opened
    };
    Kind kind = FileMissing;
    QString status;  // the status-bar message
    int timeout_ms = FILE_MISSING_MS;
    // What was started; for a mailto: address the opener and the address.
    QString program;
    QStringList arguments;
    // Set when no opener program could take the mailto: address: the caller hands it to the
    // desktop services instead.
    QString address_for_desktop;
};

// Sends the song's file (`local_path`, `title`, `artist`). `client` is the setting
// mail_client: "auto" tries Thunderbird, then Outlook, then the mailto: fallback;
// "thunderbird" and "outlook" try only that client before the fallback; "custom" starts
// `custom_path` with Thunderbird's compose arguments; "mailto" opens the address at once.
// A client whose program exists but cannot be started counts as not found.
Outcome send_song(const SongRecord &song, const QString &client, const QString &custom_path,
                  const Programs &programs = Programs::of_this_system(),
                  const Starter &start = start_detached);

}  // namespace mail_command
