#include "core/settings_store.h"

#include "core/credential_store.h"

#include <QLoggingCategory>
#include <QSettings>

Q_LOGGING_CATEGORY(lcSettings, "core.settings_store")

namespace {

constexpr char KEY_PLAIN_PASSWORD[] = "online/password";
constexpr char KEY_USERNAME[] = "online/username";

// Booleans and integers come back from the native store as text on some platforms; a
// value that is not one of them reads as the type's empty value.
bool read_bool(const QSettings &store, const char *key, bool fallback)
{
    const QVariant value = store.value(QLatin1String(key));
    if (!value.isValid())
        return fallback;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString().trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1");
}

int read_int(const QSettings &store, const char *key, int fallback)
{
    const QVariant value = store.value(QLatin1String(key));
    if (!value.isValid())
        return fallback;
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok);
    return ok ? number : 0;
}

QString read_text(const QSettings &store, const char *key, const QString &fallback)
{
    return store.value(QLatin1String(key), fallback).toString();
}

// An earlier version kept the password in the settings file. Move it into the credential
// store; the plain key goes only once the store holds the password, so a store that is
// unreachable today cannot make the user lose it.
QString migrate_plain_password(QSettings &store, const QString &username)
{
    const QString plain = store.value(QLatin1String(KEY_PLAIN_PASSWORD)).toString();
    if (plain.isEmpty() || credential_store::write_password(username, plain).ok) {
        store.remove(QLatin1String(KEY_PLAIN_PASSWORD));
        store.sync();
        if (!plain.isEmpty())
            qCInfo(lcSettings,
                   "Adgangskoden er flyttet fra indstillingsfilen til systemets nøglering");
    }
    return plain;
}

}  // namespace

SettingsValues load_settings()
{
    QSettings store{QLatin1String(SETTINGS_ORGANISATION), QLatin1String(SETTINGS_APPLICATION)};
    const SettingsValues d;
    SettingsValues v;
    v.dark_theme = read_bool(store, "appearance/dark_theme", d.dark_theme);
    v.demo_seconds = read_int(store, "playback/demo_seconds", d.demo_seconds);
    v.demo_fade_seconds = read_int(store, "playback/demo_fade_seconds", d.demo_fade_seconds);
    v.volume = read_int(store, "playback/volume", d.volume);
    v.mail_client = read_text(store, "mail/client", d.mail_client);
    v.mail_path = read_text(store, "mail/custom_path", d.mail_path);
    v.auto_login = read_bool(store, "online/auto_login", d.auto_login);
    v.username = read_text(store, KEY_USERNAME, d.username);
    v.server_url = read_text(store, "online/server_url", d.server_url);
    v.language = read_text(store, "appearance/language", d.language);
    v.between_seconds = read_int(store, "playback/between_seconds", d.between_seconds);
    v.workshop_minutes = read_int(store, "playback/workshop_minutes", d.workshop_minutes);
    v.audio_device_main = read_text(store, "playback/audio_device_main", d.audio_device_main);
    v.audio_device_preview =
        read_text(store, "playback/audio_device_preview", d.audio_device_preview);
    v.after_song_mode = read_text(store, "playback/after_song_mode", d.after_song_mode);
    v.after_song_delay = read_int(store, "playback/after_song_delay", d.after_song_delay);
    v.acoustid_enabled = read_bool(store, "playback/acoustid_enabled", d.acoustid_enabled);
    v.acoustid_api_key = read_text(store, "playback/acoustid_api_key", d.acoustid_api_key);

    if (store.contains(QLatin1String(KEY_PLAIN_PASSWORD)))
        v.password = migrate_plain_password(store, v.username);
    else
        v.password = credential_store::read_password(v.username).value;
    return v;
}

void save_settings(const SettingsValues &v)
{
    QSettings store{QLatin1String(SETTINGS_ORGANISATION), QLatin1String(SETTINGS_APPLICATION)};
    const QString previous_user = store.value(QLatin1String(KEY_USERNAME)).toString();

    store.setValue(QStringLiteral("appearance/dark_theme"), v.dark_theme);
    store.setValue(QStringLiteral("playback/demo_seconds"), v.demo_seconds);
    store.setValue(QStringLiteral("playback/demo_fade_seconds"), v.demo_fade_seconds);
    store.setValue(QStringLiteral("playback/volume"), v.volume);
    store.setValue(QStringLiteral("mail/client"), v.mail_client);
    store.setValue(QStringLiteral("mail/custom_path"), v.mail_path);
    store.setValue(QStringLiteral("online/auto_login"), v.auto_login);
    store.setValue(QLatin1String(KEY_USERNAME), v.username);
    store.setValue(QStringLiteral("online/server_url"), v.server_url);
    store.setValue(QStringLiteral("appearance/language"), v.language);
    store.setValue(QStringLiteral("playback/between_seconds"), v.between_seconds);
    store.setValue(QStringLiteral("playback/workshop_minutes"), v.workshop_minutes);
    store.setValue(QStringLiteral("playback/audio_device_main"), v.audio_device_main);
    store.setValue(QStringLiteral("playback/audio_device_preview"), v.audio_device_preview);
    store.setValue(QStringLiteral("playback/after_song_mode"), v.after_song_mode);
    store.setValue(QStringLiteral("playback/after_song_delay"), v.after_song_delay);
    store.setValue(QStringLiteral("playback/acoustid_enabled"), v.acoustid_enabled);
    store.setValue(QStringLiteral("playback/acoustid_api_key"), v.acoustid_api_key);
    store.sync();

    if (v.password.isEmpty())
        credential_store::delete_password(v.username);
    else
        credential_store::write_password(v.username, v.password);
    // The entry belongs to a user name: a renamed account does not leave its old
    // password behind in the store.
    if (!previous_user.isEmpty() && previous_user != v.username)
        credential_store::delete_password(previous_user);
}
