#pragma once

#include "core/credential_store.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QObject;

// The user settings. Every field starts at its default, so a record built
// field by field "lacks" exactly the fields it does not set, and those are saved with
// their defaults.
struct SettingsValues {
    bool dark_theme = true;
    int demo_seconds = 10;
    int demo_fade_seconds = 5;
    int volume = 78;
    QString mail_client = QStringLiteral("auto");
    QString mail_path;
    bool auto_login = false;
    QString username;
    QString password;
    QString server_url = QStringLiteral("http://127.0.0.1:8000");
    QString language = QStringLiteral("da");
    int between_seconds = 60;
    int workshop_minutes = 10;
    QString audio_device_main;
    QString audio_device_preview;
    QString after_song_mode = QStringLiteral("manual");
    int after_song_delay = 2;
    bool acoustid_enabled = false;
    QString acoustid_api_key;
    // The dancers' page: served or not, on which port, and on which of the machine's addresses
    // (empty: every address, so the phones reach it on whichever network the machine is).
    bool floor_page_enabled = false;
    int floor_page_port = 8480;
    QString floor_page_interface;
    // Levelling every song to one loudness in the hall: off, or on at a target in LUFS;
    // tags of other programs may stand in for a measurement, and measurements may be written
    // into the files as ReplayGain tags.
    bool loudness_level = false;
    int loudness_target = -18;
    bool loudness_trust_tags = true;
    bool loudness_write_tags = false;

    bool operator==(const SettingsValues &) const = default;
};

inline constexpr char SETTINGS_ORGANISATION[] = "Quavera";
inline constexpr char SETTINGS_APPLICATION[] = "Player";

// Reads every setting with its default, and the stored password from the credential
// store (empty when there is none or the store cannot be reached). Waits for the keyring
// (a few seconds at most), so not on the GUI thread; any other thread.
SettingsValues load_settings();

// Reads every setting with its default and leaves the password empty, with no keyring
// call: for start-up on the GUI thread, followed by load_password_async. Any thread.
SettingsValues load_settings_without_password();

// Fetches the stored password of `username` (the record's user name) without waiting:
// `done` runs later on the thread of `context` (never when it is gone) with the password
// in `value`, or ok = false and an empty value when the store could not be read. A plain
// password left in the settings file by an earlier version is moved into the store here,
// and its key removed once the store holds it. No keyring call for an empty user name.
void load_password_async(const QString &username, QObject *context,
                         std::function<void(const credential_store::Result &)> done);

// What a save does with the credential store: Store makes it hold the record's password;
// Keep leaves it exactly as it is, for a form that never got to read the stored password
// and so cannot tell an unchanged password from an erased one.
enum class PasswordWrite { Store, Keep };

// Writes all the settings and returns at once. The keys are written before it
// returns; the password goes to the credential store in the background, under the
// record's user name (an empty password deletes that entry), and only when the store is
// not already known to hold it. An empty user name makes no keyring call, except that a
// user name changed from a non-empty one has the old name's entry deleted. With
// PasswordWrite::Keep no keyring call is made at all. Any thread.
void save_settings(const SettingsValues &values, PasswordWrite password = PasswordWrite::Store);

// Writes only the volume key (clamped to 0-100), with no credential-store call: the volume
// slider saves on every step, and a step must never touch the stored password. Any thread.
void save_volume(int volume);

// The path of the settings file, for whoever guards its permissions.
QString settings_file_path();

// The language the user chose in the player ("da" or "en"); empty while none is stored.
QString stored_language();

// A key kept in the settings file beside the user settings, with the type of its value:
// where the windows were and what the next start restores. No default: an absent key means
// that nothing was saved.
template <typename T> struct StateKey {
    const char *name;
};

namespace state_keys {
// The main window's geometry and its two-panel splitter, as Qt saves them.
inline constexpr StateKey<QByteArray> WINDOW_GEOMETRY{"window/geometry"};
inline constexpr StateKey<QByteArray> WINDOW_SPLITTER{"window/splitter"};
// Top-left corner of the dance list's info window.
inline constexpr StateKey<QPoint> INFO_WINDOW_POSITION{"window/info_pos"};
// The named dance list that was active, reopened at the next start.
inline constexpr StateKey<QString> NAMED_PLAYLIST_ID{"session/named_playlist_id"};
// The library's order ("Sortér") and one line per song ("Kompakt").
inline constexpr StateKey<int> LIBRARY_SORT{"library/sort"};
inline constexpr StateKey<bool> LIBRARY_COMPACT{"library/compact"};
// The dance list's one line per entry ("Kompakt").
inline constexpr StateKey<bool> DANCE_LIST_COMPACT{"playlist/compact"};
// The floor display: open at the last quit, on which screen (its name), full screen or not,
// and where its window was.
inline constexpr StateKey<bool> FLOOR_WINDOW_OPEN{"floor/window_open"};
inline constexpr StateKey<QString> FLOOR_SCREEN{"floor/screen"};
inline constexpr StateKey<bool> FLOOR_FULL_SCREEN{"floor/full_screen"};
inline constexpr StateKey<QByteArray> FLOOR_GEOMETRY{"floor/geometry"};
}  // namespace state_keys

// The stored value of a state key; none when it is absent. Any thread.
QVariant read_state_value(const char *key);
// Writes the value of a state key at once; an invalid value removes the key. Any thread.
void write_state_value(const char *key, const QVariant &value);

template <typename T> std::optional<T> read_state(StateKey<T> key)
{
    const QVariant stored = read_state_value(key.name);
    if (!stored.isValid())
        return std::nullopt;
    return qvariant_cast<T>(stored);
}

template <typename T> void write_state(StateKey<T> key, const T &value)
{
    write_state_value(key.name, QVariant::fromValue(value));
}

template <typename T> void remove_state(StateKey<T> key)
{
    write_state_value(key.name, QVariant());
}
