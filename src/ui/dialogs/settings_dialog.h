#pragma once

#include "core/settings_store.h"
#include "player/audio_device.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

// Every user setting but the volume, on six tabs, saved all at once. The record is read from
// the settings store when the dialog is built; the password follows from the credential store
// a moment later, and saving waits for it, so that "not read yet" is never saved as "none".
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // devices: the output devices offered besides the system default.
    explicit SettingsDialog(const AudioDeviceList &devices, QWidget *parent = nullptr);

    // The record last loaded or saved.
    const SettingsValues &get_values() const { return _values; }
    // The stored password has been read (or could not be); saving is possible from then on.
    bool is_password_loaded() const { return _password_loaded; }
    // The last save left the stored password as it was: the dialog could not read it and the
    // user typed no new one. get_values() then holds no password.
    bool password_kept() const { return _password_kept; }

    QTabWidget *tabs() const { return _tabs; }
    QCheckBox *dark_theme_box() const { return _dark_theme; }
    QSpinBox *demo_box() const { return _demo; }
    QSpinBox *fade_box() const { return _fade; }
    QSpinBox *between_box() const { return _between; }
    QSpinBox *workshop_box() const { return _workshop; }
    QSpinBox *delay_box() const { return _delay; }
    QButtonGroup *mode_group() const { return _mode; }
    QComboBox *main_device_box() const { return _device_main; }
    QComboBox *preview_device_box() const { return _device_preview; }
    QCheckBox *acoustid_box() const { return _acoustid; }
    QLineEdit *acoustid_key_field() const { return _acoustid_key; }
    QComboBox *mail_client_box() const { return _mail_client; }
    QWidget *mail_path_row() const { return _mail_path_row; }
    QLineEdit *mail_path_field() const { return _mail_path; }
    QLineEdit *server_field() const { return _server; }
    QLabel *server_warning() const { return _server_warning; }
    QPushButton *register_button() const { return _register; }
    QCheckBox *auto_login_box() const { return _auto_login; }
    QLineEdit *username_field() const { return _username; }
    QLineEdit *password_field() const { return _password; }
    QComboBox *language_box() const { return _language; }
    QCheckBox *floor_page_box() const { return _floor_page; }
    QSpinBox *floor_port_box() const { return _floor_port; }
    QComboBox *floor_interface_box() const { return _floor_interface; }
    QLabel *floor_address_label() const { return _floor_address; }
    QLabel *floor_qr_label() const { return _floor_qr; }
    QComboBox *loudness_level_box() const { return _loudness_level; }
    QSpinBox *loudness_target_box() const { return _loudness_target; }
    QCheckBox *loudness_trust_box() const { return _loudness_trust; }
    QCheckBox *loudness_write_box() const { return _loudness_write; }
    QPushButton *save_button() const { return _save; }
    QPushButton *cancel_button() const { return _cancel; }

    // The address the registration dialog is opened with: the typed one trimmed, or the
    // default when the field is empty.
    QString registration_address() const;

private:
    QWidget *_build_appearance();
    QWidget *_build_playback(const AudioDeviceList &devices);
    QWidget *_build_mail();
    QWidget *_build_online();
    QWidget *_build_language();
    QWidget *_build_floor();
    // The address and QR code the phones' page will have with what the tab shows.
    void _update_floor_address();
    QGroupBox *_build_loudness();
    void _populate();
    void _save_and_close();
    void _on_password(bool ok, const QString &password);
    void _update_mail_path_row();
    void _update_server_warning();
    void _choose_mail_program();
    void _open_registration();

    SettingsValues _values;
    bool _password_loaded = false;
    bool _password_read = false;
    bool _password_kept = false;

    QTabWidget *_tabs = nullptr;
    QCheckBox *_dark_theme = nullptr;
    QSpinBox *_demo = nullptr;
    QSpinBox *_fade = nullptr;
    QSpinBox *_between = nullptr;
    QSpinBox *_workshop = nullptr;
    QSpinBox *_delay = nullptr;
    QButtonGroup *_mode = nullptr;
    QComboBox *_device_main = nullptr;
    QComboBox *_device_preview = nullptr;
    QCheckBox *_acoustid = nullptr;
    QLineEdit *_acoustid_key = nullptr;
    QComboBox *_mail_client = nullptr;
    QWidget *_mail_path_row = nullptr;
    QLineEdit *_mail_path = nullptr;
    QLineEdit *_server = nullptr;
    QLabel *_server_warning = nullptr;
    QPushButton *_register = nullptr;
    QCheckBox *_auto_login = nullptr;
    QLineEdit *_username = nullptr;
    QLineEdit *_password = nullptr;
    QComboBox *_language = nullptr;
    QCheckBox *_floor_page = nullptr;
    QSpinBox *_floor_port = nullptr;
    QComboBox *_floor_interface = nullptr;
    QLabel *_floor_address = nullptr;
    QLabel *_floor_qr = nullptr;
    QComboBox *_loudness_level = nullptr;
    QSpinBox *_loudness_target = nullptr;
    QCheckBox *_loudness_trust = nullptr;
    QCheckBox *_loudness_write = nullptr;
    QPushButton *_save = nullptr;
    QPushButton *_cancel = nullptr;
};
