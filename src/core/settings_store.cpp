#include "core/settings_store.h"

#include "core/private_files.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QSettings>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <variant>

Q_LOGGING_CATEGORY(lcSettings, "core.settings_store")

namespace {

constexpr char KEY_PLAIN_PASSWORD[] = "online/password";
constexpr char KEY_USERNAME[] = "online/username";
constexpr char KEY_VOLUME[] = "playback/volume";

// The one list of keys, read by load and written by save; the password is not among
// them, it lives in the credential store.
struct SettingKey {
    const char *key;
    std::variant<bool SettingsValues::*, int SettingsValues::*, QString SettingsValues::*> field;
};

const std::array<SettingKey, 25> SETTING_KEYS{{
    {"appearance/dark_theme", &SettingsValues::dark_theme},
    {"playback/demo_seconds", &SettingsValues::demo_seconds},
    {"playback/demo_fade_seconds", &SettingsValues::demo_fade_seconds},
    {KEY_VOLUME, &SettingsValues::volume},
    {"mail/client", &SettingsValues::mail_client},
    {"mail/custom_path", &SettingsValues::mail_path},
    {"online/auto_login", &SettingsValues::auto_login},
    {KEY_USERNAME, &SettingsValues::username},
    {"online/server_url", &SettingsValues::server_url},
    {"appearance/language", &SettingsValues::language},
    {"playback/between_seconds", &SettingsValues::between_seconds},
    {"playback/workshop_minutes", &SettingsValues::workshop_minutes},
    {"playback/audio_device_main", &SettingsValues::audio_device_main},
    {"playback/audio_device_preview", &SettingsValues::audio_device_preview},
    {"playback/after_song_mode", &SettingsValues::after_song_mode},
    {"playback/after_song_delay", &SettingsValues::after_song_delay},
    {"playback/acoustid_enabled", &SettingsValues::acoustid_enabled},
    {"playback/acoustid_api_key", &SettingsValues::acoustid_api_key},
    {"floor/page_enabled", &SettingsValues::floor_page_enabled},
    {"floor/page_port", &SettingsValues::floor_page_port},
    {"floor/page_interface", &SettingsValues::floor_page_interface},
    {"loudness/level", &SettingsValues::loudness_level},
    {"loudness/target", &SettingsValues::loudness_target},
    {"loudness/trust_tags", &SettingsValues::loudness_trust_tags},
    {"loudness/write_tags", &SettingsValues::loudness_write_tags},
}};

// Booleans and integers come back from the native store as text on some platforms; a
// value that is not one of them reads as the type's empty value.
void read_value(const QVariant &value, bool &field)
{
    if (value.typeId() == QMetaType::Bool) {
        field = value.toBool();
        return;
    }
    const QString text = value.toString().trimmed().toLower();
    field = text == QLatin1String("true") || text == QLatin1String("1");
}

// A value that is not a whole number leaves the default in place.
void read_value(const QVariant &value, int &field)
{
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok);
    if (ok)
        field = number;
}

// The ranges of the settings dialog's number boxes (and the volume slider); a value edited
// by hand outside them is brought to the nearest end.
struct IntRange {
    int SettingsValues::*field;
    int low;
    int high;
};
constexpr std::array<IntRange, 8> INT_RANGES{{
    {&SettingsValues::demo_seconds, 3, 60},
    {&SettingsValues::demo_fade_seconds, 0, 15},
    {&SettingsValues::volume, 0, 100},
    {&SettingsValues::between_seconds, 0, 600},
    {&SettingsValues::workshop_minutes, 0, 120},
    {&SettingsValues::after_song_delay, 0, 30},
    {&SettingsValues::floor_page_port, 1024, 65535},
    {&SettingsValues::loudness_target, -40, -5},
}};

// Texts with a fixed set of values; any other gives the default.
struct TextChoices {
    QString SettingsValues::*field;
    std::initializer_list<const char *> allowed;
};

void clamp_values(SettingsValues &values)
{
    for (const IntRange &range : INT_RANGES) {
        int &value = values.*(range.field);
        const int clamped = std::clamp(value, range.low, range.high);
        if (clamped != value) {
            qCWarning(lcSettings, "Indstillingen %d er uden for %d–%d; bruger %d", value, range.low,
                      range.high, clamped);
            value = clamped;
        }
    }
    const SettingsValues defaults;
    const TextChoices choices[] = {
        {&SettingsValues::mail_client, {"auto", "thunderbird", "outlook", "custom", "mailto"}},
        {&SettingsValues::language, {"da", "en"}},
        {&SettingsValues::after_song_mode, {"manual", "auto_demo", "auto_play", "demo_then_play"}},
    };
    for (const TextChoices &choice : choices) {
        QString &value = values.*(choice.field);
        bool known = false;
        for (const char *allowed : choice.allowed)
            known |= value == QLatin1String(allowed);
        if (!known) {
            qCWarning(lcSettings, "Ukendt indstilling \"%s\"; bruger standardværdien",
                      qUtf8Printable(value));
            value = defaults.*(choice.field);
        }
    }
}

void read_value(const QVariant &value, QString &field)
{
    field = value.toString();
}

QSettings open_store()
{
    return QSettings(QLatin1String(SETTINGS_ORGANISATION), QLatin1String(SETTINGS_APPLICATION));
}

// Writes the store out; the file holds the AcoustID key, so it is the user's alone.
void write_out(QSettings &store)
{
    store.sync();
    private_files::make_private_file(store.fileName());
}

// A field keeps its default when its key is absent.
SettingsValues read_keys(const QSettings &store)
{
    SettingsValues values;
    for (const SettingKey &setting : SETTING_KEYS) {
        const QVariant stored = store.value(QLatin1String(setting.key));
        if (!stored.isValid())
            continue;
        std::visit([&](auto field) { read_value(stored, values.*field); }, setting.field);
    }
    clamp_values(values);
    return values;
}

void remove_plain_password()
{
    QSettings store = open_store();
    store.remove(QLatin1String(KEY_PLAIN_PASSWORD));
    store.sync();
    qCInfo(lcSettings, "Adgangskoden er flyttet fra indstillingsfilen til systemets nøglering");
}

// An earlier version kept the password in the settings file. Move it into the credential
// store; the plain key goes only once the store holds the password, so a store that is
// unreachable today cannot make the user lose it. Without a user name there is no entry
// to move it to, so it stays until a save with a user name stores it.
QString migrate_plain_password(QSettings &store, const QString &username)
{
    const QString plain = store.value(QLatin1String(KEY_PLAIN_PASSWORD)).toString();
    if (plain.isEmpty()) {
        store.remove(QLatin1String(KEY_PLAIN_PASSWORD));
        store.sync();
    } else if (!username.isEmpty() && credential_store::write_password(username, plain).ok) {
        remove_plain_password();
    }
    return plain;
}

}  // namespace

SettingsValues load_settings_without_password()
{
    const QSettings store = open_store();
    return read_keys(store);
}

SettingsValues load_settings()
{
    QSettings store = open_store();
    SettingsValues values = read_keys(store);
    if (store.contains(QLatin1String(KEY_PLAIN_PASSWORD)))
        values.password = migrate_plain_password(store, values.username);
    else if (!values.username.isEmpty())
        values.password = credential_store::read_password(values.username).value;
    return values;
}

void load_password_async(const QString &username, QObject *context,
                         std::function<void(const credential_store::Result &)> done)
{
    QSettings store = open_store();
    const bool has_plain = store.contains(QLatin1String(KEY_PLAIN_PASSWORD));
    if (!has_plain && !username.isEmpty()) {
        credential_store::read_password_async(username, context, std::move(done));
        return;
    }

    credential_store::Result result;
    result.ok = true;
    if (has_plain) {
        result.value = store.value(QLatin1String(KEY_PLAIN_PASSWORD)).toString();
        if (result.value.isEmpty()) {
            store.remove(QLatin1String(KEY_PLAIN_PASSWORD));
            store.sync();
        } else if (!username.isEmpty()) {
            // The password is known already; the store's answer only decides whether the
            // plain key may go.
            credential_store::write_password_async(username, result.value, nullptr,
                                                   [](const credential_store::Result &written) {
                                                       if (written.ok)
                                                           remove_plain_password();
                                                   });
        }
    }
    // Answered the same way as a keyring read: later, on the context's thread.
    QMetaObject::invokeMethod(
        context,
        [done = std::move(done), result] {
            if (done)
                done(result);
        },
        Qt::QueuedConnection);
}

void save_settings(const SettingsValues &values, PasswordWrite password)
{
    QSettings store = open_store();
    const QString previous_user = store.value(QLatin1String(KEY_USERNAME)).toString();
    for (const SettingKey &setting : SETTING_KEYS)
        std::visit(
            [&](auto field) {
                store.setValue(QLatin1String(setting.key), QVariant::fromValue(values.*field));
            },
            setting.field);
    write_out(store);
    if (password == PasswordWrite::Keep)
        return;

    if (!values.username.isEmpty()) {
        // Once the store holds the record's password, a plain one left by an earlier
        // version is out of date.
        const bool has_plain = store.contains(QLatin1String(KEY_PLAIN_PASSWORD));
        credential_store::store_password_async(values.username, values.password, nullptr,
                                               [has_plain](const credential_store::Result &stored) {
                                                   if (has_plain && stored.ok)
                                                       remove_plain_password();
                                               });
    }
    // The entry belongs to a user name: a renamed account does not leave its old
    // password behind in the store.
    if (!previous_user.isEmpty() && previous_user != values.username)
        credential_store::store_password_async(previous_user, QString(), nullptr, {});
}

void save_volume(int volume)
{
    QSettings store = open_store();
    store.setValue(QLatin1String(KEY_VOLUME), std::clamp(volume, 0, 100));
    write_out(store);
}

QString settings_file_path()
{
    return open_store().fileName();
}

QVariant read_state_value(const char *key)
{
    return open_store().value(QLatin1String(key));
}

void write_state_value(const char *key, const QVariant &value)
{
    QSettings store = open_store();
    if (value.isValid())
        store.setValue(QLatin1String(key), value);
    else
        store.remove(QLatin1String(key));
    write_out(store);
}

QString stored_language()
{
    const QSettings store = open_store();
    const QVariant value = store.value(QStringLiteral("appearance/language"));
    return value.isValid() ? value.toString() : QString();
}
