#pragma once

#include <QString>

// The nineteen user settings. Every field starts at its default, so a record built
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

    bool operator==(const SettingsValues &) const = default;
};

inline constexpr char SETTINGS_ORGANISATION[] = "Quavera";
inline constexpr char SETTINGS_APPLICATION[] = "Player";

// Reads every setting with its default, and the stored password from the credential
// store (empty when there is none or the store cannot be reached). Any thread.
SettingsValues load_settings();

// Writes all nineteen settings; the password goes to the credential store under the
// record's user name, and an empty password deletes that entry. The other keys are
// written even when the credential store cannot be reached. GUI thread.
void save_settings(const SettingsValues &values);
