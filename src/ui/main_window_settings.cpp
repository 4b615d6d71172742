// The window's settings dialog, "Opret dans..." and the library's mail command.
#include "core/background.h"
#include "core/mail_command.h"
#include "event/startup_sequence.h"
#include "local/dances_ops.h"
#include "player/player.h"
#include "player/preview_player.h"
#include "translations/translations.h"
#include "ui/dialogs/create_dance_dialog.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/library_panel.h"
#include "ui/main_window.h"
#include "ui/progress_bar.h"

#include <QAction>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

Q_LOGGING_CATEGORY(lcMainWindowSettings, "ui.main_window_settings")

using translations::_;

namespace {

constexpr int SETTINGS_SAVED_MS = 2000;
constexpr int DANCE_CREATED_MS = 3000;

}  // namespace

// The two menu actions are enabled here, together with the connections that give them something to
// do.
void MainWindow::_connect_settings_commands()
{
    _settings_action->setEnabled(true);
    connect(_settings_action, &QAction::triggered, this, &MainWindow::_open_settings);
    _new_dance_action->setEnabled(true);
    connect(_new_dance_action, &QAction::triggered, this, &MainWindow::_create_dance_dialog);
    connect(_library_panel, &LibraryPanel::send_mail_requested, this, &MainWindow::_send_mail);
}

// Replaces where the settings dialog gets its devices from; an empty function brings back the
// player's own list.
void MainWindow::set_audio_device_lister(std::function<AudioDeviceList()> lister)
{
    _list_audio_devices = std::move(lister);
}

void MainWindow::_open_settings()
{
    // Asked again at each opening, so a sound card plugged in since the last time can be chosen.
    const AudioDeviceList devices =
        _list_audio_devices ? _list_audio_devices() : Player::get_audio_devices();
    SettingsDialog dialog(devices, this);
    // A cancelled dialog leaves _settings and the players as they were.
    if (dialog.exec() != QDialog::Accepted)
        return;
    SettingsValues values = dialog.get_values();
    // The dialog could not read the password and left it stored; the window's copy is
    // still the one to log in with.
    if (dialog.password_kept())
        values.password = _settings.password;
    apply_settings(values);
}

// Puts a full set of values into effect in the running window. The order matters: _settings is
// replaced first and the signal comes last, so a listener that looks back at the window finds the
// new values, theme and devices already in place.
void MainWindow::apply_settings(const SettingsValues &values)
{
    _settings = values;
    // The theme is applied again only when it changed, so saving another setting does not restyle
    // the window.
    if (values.dark_theme != _dark_theme) {
        _dark_theme = values.dark_theme;
        _apply_current_theme();
    }
    // The button's text contains the number of seconds, so it has to be written again when that
    // setting changes.
    _demo_button->setText(_("player.demo_btn", {{QStringLiteral("seconds"), values.demo_seconds}}));
    _set_status(_("settings.saved"), SETTINGS_SAVED_MS, StatusKind::Notice);
    // "Standard" takes effect at the next start: the players cannot be told "the default".
    if (!values.audio_device_main.isEmpty())
        _player->set_audio_device(values.audio_device_main);
    if (!values.audio_device_preview.isEmpty())
        _preview_player->set_audio_device(values.audio_device_preview);
    // The other parts follow the settings through this signal, among them the floor page, the
    // loudness run and the online session. Each gets the whole set of values and picks its own.
    emit settings_applied(values);
}

void MainWindow::_create_dance_dialog()
{
    const QString db_path = _startup->db_path();
    QList<DanceLevel> levels;
    try {
        // Read directly, before the dialog, which needs the levels to offer. If the database
        // cannot be read, the user sees the error and no dialog opens.
        levels = get_dance_levels(db_path);
    } catch (const std::exception &error) {
        QMessageBox::warning(this, _("error.title"), QString::fromUtf8(error.what()));
        return;
    }
    CreateDanceDialog dialog(levels, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString name = dialog.dance_name();
    // An accepted dialog without a name creates nothing and shows no message.
    if (name.isEmpty())
        return;
    const std::optional<qint64> level = dialog.level_id();
    const QString choreographer = dialog.choreographer();
    // Another writer (a scan) may hold the database for a while; the window does not wait.
    background::run(
        this, lcMainWindowSettings(), "Opret dans",
        [db_path, name, level, choreographer]() -> QString {
            // Errors are turned into text here, so that the result handler can tell the two
            // outcomes apart: an empty string means created, anything else is the message to show.
            try {
                create_dance(name, level, choreographer, db_path);
                return {};
            } catch (const std::exception &error) {
                return QString::fromUtf8(error.what());
            }
        },
        [this, name](const QString &error) {
            if (error.isEmpty()) {
                _set_status(_("dance.created", {{QStringLiteral("name"), name}}), DANCE_CREATED_MS,
                            StatusKind::Notice);
                return;
            }
            qCWarning(lcMainWindowSettings, "Kunne ikke oprette dans: %s", qUtf8Printable(error));
            // The reason from the database goes into the dialog as well as the log, so the user
            // sees why the dance was not created.
            QMessageBox::warning(this, _("error.title"),
                                 _("dance.create_failed", {{QStringLiteral("error"), error}}));
        });
}

// The mail command decides how the song is sent, and its outcome says what is left to do here: an
// address for the desktop to open, a started program to log, and a status text with its own
// display time.
void MainWindow::_send_mail(const SongRecord &song)
{
    const mail_command::Outcome outcome =
        mail_command::send_song(song, _settings.mail_client, _settings.mail_path);
    // An empty address means the desktop has nothing to open, and openUrl is then not called. The
    // address is already percent-encoded, so it is read as such; encoding it again would change
    // the text of the mail.
    if (!outcome.address_for_desktop.isEmpty() &&
        !QDesktopServices::openUrl(
            QUrl::fromEncoded(outcome.address_for_desktop.toLatin1(), QUrl::StrictMode)))
        qCWarning(lcMainWindowSettings, "Skrivebordet kunne ikke åbne mailto:-adressen");
    if (!outcome.program.isEmpty())
        qCInfo(lcMainWindowSettings, "Mail: startede %s", qUtf8Printable(outcome.program));
    _set_status(outcome.status, outcome.timeout_ms, StatusKind::Notice);
}
