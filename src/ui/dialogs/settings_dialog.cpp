/*
 * Shows the stored settings on six tabs and writes them back as one set when the user saves. The
 * constructor builds all pages first, because _populate needs their widgets, and then fills them
 * from _values, the settings as loaded. The password comes later through _on_password; until then
 * its field and the save button are off. _save_and_close gathers the widgets into a new
 * SettingsValues and takes from _values what the dialog does not edit. The small _update methods
 * keep dependent widgets in step, both on signals and when _populate calls them.
 */
#include "ui/dialogs/settings_dialog.h"

#include "core/server_address.h"
#include "event/floor_page.h"
#include "translations/translations.h"
#include "ui/dialogs/register_dialog.h"
#include "ui/floor/qr_image.h"
#include "ui/palette.h"
#include "ui/themes.h"
#include "ui/wheel_guard.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>

using translations::_;

namespace {

// The pages of the AcoustID service for a free client key and for the fpcalc download.
const QString ACOUSTID_KEY_PAGE = QStringLiteral("https://acoustid.org/new-application");
const QString CHROMAPRINT_PAGE = QStringLiteral("https://acoustid.org/chromaprint");

// after_song_mode by the number of its radio button.
const std::array<const char *, 4> AFTER_SONG_MODES{"manual", "auto_demo", "auto_play",
                                                   "demo_then_play"};
// Runs parallel to AFTER_SONG_MODES: entry n is the label of mode n, so the two arrays must change
// together.
const std::array<const char *, 4> AFTER_SONG_TEXTS{
    "settings.after_manual", "settings.after_auto_demo", "settings.after_auto_play",
    "settings.after_demo_then_play"};

// The tab bar in the colours of the theme in use.
QString tab_style_sheet(bool dark)
{
    // The six colours fill %1 to %6 in the order of the arguments. %3 is used twice, so the
    // hovered tab gets the same text colour as the selected one.
    return QStringLiteral("QTabBar::tab { padding: 6px 14px; font-size: 13px; color: %1; "
                          "background: %2; border: none; min-width: 80px; }"
                          "QTabBar::tab:selected { color: %3; background: %4; "
                          "border-bottom: 2px solid %5; }"
                          "QTabBar::tab:hover { color: %3; background: %6; }")
        .arg((dark ? palette::TAB_TEXT : palette::TAB_TEXT_LIGHT).name(),
             (dark ? palette::TAB_BACKGROUND : palette::TAB_BACKGROUND_LIGHT).name(),
             (dark ? palette::TAB_ACTIVE_TEXT : palette::TAB_ACTIVE_TEXT_LIGHT).name(),
             (dark ? palette::TAB_SELECTED_BACKGROUND : palette::TAB_SELECTED_BACKGROUND_LIGHT)
                 .name(),
             (dark ? palette::ACCENT : palette::ACCENT_LIGHT).name(),
             (dark ? palette::TAB_HOVER_BACKGROUND : palette::TAB_HOVER_BACKGROUND_LIGHT).name());
}

QLabel *note(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("result_count"));
    label->setWordWrap(true);
    return label;
}

// The suffix is a translation key. The range also bounds what can be saved, since the box never
// holds a value outside it.
QSpinBox *number_box(int low, int high, const char *suffix, int width)
{
    auto *box = new QSpinBox;
    box->setRange(low, high);
    box->setSuffix(_(suffix));
    box->setFixedWidth(width);
    return box;
}

// What a page shares the screen's height with: the title bar, the tab bar, the buttons and
// the margins; and the least height a page gets on any screen.
constexpr int PAGE_SURROUNDINGS_PX = 200;
constexpr int MIN_PAGE_PX = 240;

// Returns the page and hands its layout back through the pointer. The page owns the layout but has
// no parent itself until the constructor puts it in a scroll area.
QWidget *page(QVBoxLayout **layout)
{
    auto *widget = new QWidget;
    *layout = new QVBoxLayout(widget);
    (*layout)->setSpacing(12);
    return widget;
}

// Selects the entry that carries value; the first entry when none does.
void select_data(QComboBox *box, const QString &value)
{
    // findData gives -1 for a value that no entry carries. A caller that must keep such a value
    // adds an entry for it first, as _populate does for the floor interface.
    const int index = box->findData(value);
    box->setCurrentIndex(index < 0 ? 0 : index);
}

}  // namespace

SettingsDialog::SettingsDialog(const AudioDeviceList &devices, QWidget *parent)
    : QDialog(parent), _values(load_settings_without_password())
{
    setWindowTitle(_("settings.title"));
    setMinimumWidth(480);
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    _tabs = new QTabWidget;
    // Read once, so the tabs keep the colours of the theme in use when the dialog was opened.
    _tabs->setStyleSheet(tab_style_sheet(ThemeNotifier::instance()->is_dark()));
    // All the tabs in view: the dialog grows to fit them rather than scroll them.
    _tabs->tabBar()->setUsesScrollButtons(false);
    // The builders create the widgets that _populate fills later. A braced list is evaluated from
    // top to bottom, so this is both the building order and the order of the tabs.
    const std::array<std::pair<QWidget *, const char *>, 6> pages{{
        {_build_appearance(), "settings.tab_appearance"},
        {_build_playback(devices), "settings.tab_playback"},
        {_build_mail(), "settings.tab_mail"},
        {_build_online(), "settings.tab_online"},
        {_build_language(), "settings.tab_language"},
        {_build_floor(), "settings.tab_floor"},
    }};
    // The pages are as tall as the tallest one where the screen has room for it; on a low
    // screen (a small laptop) they scroll, so "Gem" stays on the screen.
    int tallest = 0;
    // A pass of its own, because every page gets the same height and that is known only when all
    // have been measured.
    for (const auto &[widget, title] : pages)
        tallest = std::max(tallest, widget->sizeHint().height());
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // With 768 px available, room is 568: a tallest page of 700 is cut to 568 and scrolls, while
    // one of 500 keeps its 500. With 400 px available, room is 200 and the minimum of 240 wins.
    // Without a screen the pages' own height is used.
    const int room = screen ? screen->availableGeometry().height() - PAGE_SURROUNDINGS_PX : tallest;
    const int height = std::max(MIN_PAGE_PX, std::min(tallest, room));
    for (const auto &[widget, title] : pages) {
        auto *area = new QScrollArea;
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The scroll area owns the page from here on.
        area->setWidget(widget);
        area->setMinimumHeight(height);
        // The horizontal bar is off, so an area narrower than its page would hide the right edge
        // with no way to reach it. The vertical bar's width is added only when the tallest page
        // does not fit and a bar will show.
        area->setMinimumWidth(
            widget->sizeHint().width() +
            (tallest > height ? area->verticalScrollBar()->sizeHint().width() : 0));
        _tabs->addTab(area, _(title));
    }
    // The dialog's minimum width does not count the tab bar, so the last tab would be cut
    // at its edge: it is at least as wide as the bar and the margins.
    _tabs->tabBar()->ensurePolished();
    const QMargins margins = layout->contentsMargins();
    setMinimumWidth(std::max(minimumWidth(), _tabs->tabBar()->sizeHint().width() + margins.left() +
                                                 margins.right()));
    layout->addWidget(_tabs);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    _cancel = new QPushButton(_("settings.btn_cancel"));
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    _save = new QPushButton(_("settings.btn_save"));
    _save->setObjectName(QStringLiteral("btn_play"));
    // Return in a field saves, as soon as the button is enabled.
    _save->setDefault(true);
    connect(_save, &QPushButton::clicked, this, &SettingsDialog::_save_and_close);
    buttons->addWidget(_cancel);
    buttons->addWidget(_save);
    layout->addLayout(buttons);

    // Runs before the password is asked for, so that even an immediate answer is not overwritten
    // by the value in _values.
    _populate();
    wheel_only_when_focused(this);

    // The keyring answers in a moment; until then the password is unknown, and a save would
    // store it as empty, which deletes it.
    _password->setEnabled(false);
    _password->setPlaceholderText(_("settings.password_loading"));
    _save->setEnabled(false);
    // Asks for the password of the stored user name. Typing another name afterwards does not start
    // a new lookup.
    load_password_async(_values.username, this, [this](const credential_store::Result &result) {
        _on_password(result.ok, result.value);
    });
}

QWidget *SettingsDialog::_build_appearance()
{
    QVBoxLayout *layout = nullptr;
    QWidget *widget = page(&layout);
    auto *group = new QGroupBox(_("settings.theme_group"));
    auto *column = new QVBoxLayout(group);
    // No signal is connected to the box: ticking it changes nothing at once, and the value is read
    // on saving.
    _dark_theme = new QCheckBox(_("settings.dark_theme"));
    column->addWidget(_dark_theme);
    column->addWidget(note(_("settings.theme_note")));
    layout->addWidget(group);
    layout->addStretch();
    return widget;
}

QWidget *SettingsDialog::_build_playback(const AudioDeviceList &devices)
{
    QVBoxLayout *layout = nullptr;
    QWidget *widget = page(&layout);

    auto *demo_group = new QGroupBox(_("settings.demo_group"));
    auto *demo_column = new QVBoxLayout(demo_group);
    auto *demo_form = new QFormLayout;
    // A stored length of 90 seconds opens as 60, and the next save then writes 60.
    _demo = number_box(3, 60, "settings.demo_suffix", 140);
    _fade = number_box(0, 15, "settings.fade_suffix", 220);
    _fade->setToolTip(_("settings.fade_tip"));
    demo_form->addRow(_("settings.demo_length"), _demo);
    demo_form->addRow(_("settings.demo_fade"), _fade);
    demo_column->addLayout(demo_form);
    demo_column->addWidget(note(_("settings.demo_note")));
    layout->addWidget(demo_group);

    auto *timing_group = new QGroupBox(_("settings.timing_group"));
    auto *timing_form = new QFormLayout(timing_group);
    _between = number_box(0, 600, "settings.demo_suffix", 140);
    _workshop = number_box(0, 120, "settings.minutes_suffix", 140);
    timing_form->addRow(_("settings.between"), _between);
    timing_form->addRow(_("settings.workshop"), _workshop);
    layout->addWidget(timing_group);

    auto *after_group = new QGroupBox(_("settings.after_group"));
    auto *after_column = new QVBoxLayout(after_group);
    after_column->setSpacing(8);
    _mode = new QButtonGroup(this);
    _mode->setExclusive(true);
    for (int number = 0; number < int(AFTER_SONG_MODES.size()); ++number) {
        auto *radio = new QRadioButton(_(AFTER_SONG_TEXTS[number]));
        // The button's id is its index in AFTER_SONG_MODES, which is how _populate finds the
        // button for a mode and _save_and_close the mode for a button. Without an explicit id the
        // group would hand out negative ones.
        _mode->addButton(radio, number);
        after_column->addWidget(radio);
    }
    auto *delay_row = new QHBoxLayout;
    _delay = number_box(0, 30, "settings.demo_suffix", 160);
    _delay->setToolTip(_("settings.after_delay_tip"));
    delay_row->addWidget(new QLabel(_("settings.after_delay")));
    delay_row->addWidget(_delay);
    delay_row->addStretch();
    after_column->addLayout(delay_row);
    layout->addWidget(after_group);

    auto *device_group = new QGroupBox(_("settings.devices_group"));
    auto *device_column = new QVBoxLayout(device_group);
    auto *device_form = new QFormLayout;
    _device_main = new QComboBox;
    _device_preview = new QComboBox;
    // Both boxes offer the same devices after a default entry. The entry's data is the device id,
    // which is what gets saved and looked up again; the name is only for show.
    for (QComboBox *box : {_device_main, _device_preview}) {
        box->addItem(_("settings.device_default"), QString());
        for (const AudioDevice &device : devices)
            box->addItem(device.name, device.id);
    }
    device_form->addRow(_("settings.device_main"), _device_main);
    device_form->addRow(_("settings.device_preview"), _device_preview);
    device_column->addLayout(device_form);
    device_column->addWidget(note(_("settings.devices_note")));
    // One output for both (both "Standard" on a laptop with one sound card): say so.
    QLabel *same_output = note(_("settings.devices_same_note"));
    same_output->setObjectName(QStringLiteral("devices_same_note"));
    // Compares the data and not the shown names, so two devices with the same name but different
    // ids count as two outputs. The default entries of both boxes carry the same empty data and
    // count as one.
    const auto show_same_output = [this, same_output] {
        same_output->setVisible(_device_main->currentData() == _device_preview->currentData());
    };
    // The label is the context of the connection, so the connection ends when the label is
    // deleted.
    for (QComboBox *box : {_device_main, _device_preview})
        connect(box, &QComboBox::currentIndexChanged, same_output, show_same_output);
    // Sets the first state by hand, because the signals report only later changes, such as the
    // devices _populate selects.
    show_same_output();
    device_column->addWidget(same_output);
    layout->addWidget(device_group);

    auto *acoustid_group = new QGroupBox(_("settings.acoustid_group"));
    auto *acoustid_column = new QVBoxLayout(acoustid_group);
    acoustid_column->setSpacing(6);
    _acoustid = new QCheckBox(_("settings.acoustid_enabled"));
    _acoustid->setToolTip(_("settings.acoustid_tip"));
    acoustid_column->addWidget(_acoustid);
    auto *key_row = new QHBoxLayout;
    _acoustid_key = new QLineEdit;
    _acoustid_key->setPlaceholderText(
        _("settings.acoustid_key_placeholder", {{QStringLiteral("address"), ACOUSTID_KEY_PAGE}}));
    key_row->addWidget(new QLabel(_("settings.acoustid_key")));
    key_row->addWidget(_acoustid_key);
    acoustid_column->addLayout(key_row);
    acoustid_column->addWidget(
        note(_("settings.fpcalc_note", {{QStringLiteral("address"), CHROMAPRINT_PAGE}})));
    layout->addWidget(acoustid_group);
    layout->addWidget(_build_loudness());

    layout->addStretch();
    return widget;
}

QGroupBox *SettingsDialog::_build_loudness()
{
    auto *group = new QGroupBox(_("settings.loudness_group"));
    group->setObjectName(QStringLiteral("loudness_group"));
    auto *column = new QVBoxLayout(group);
    column->setSpacing(6);
    auto *row = new QHBoxLayout;
    _loudness_level = new QComboBox;
    // The data tells what an entry means: 0 is off, a negative number is a fixed target in LUFS,
    // and 1 says that the target comes from the number box. 1 cannot be mistaken for a target,
    // because the box ends at -5. _save_and_close decodes the same numbers.
    _loudness_level->addItem(_("settings.loudness_off"), 0);
    _loudness_level->addItem(_("settings.loudness_minus_18"), -18);
    _loudness_level->addItem(_("settings.loudness_minus_14"), -14);
    _loudness_level->addItem(_("settings.loudness_custom"), 1);
    _loudness_level->setToolTip(_("settings.loudness_level_tip"));
    _loudness_target = new QSpinBox;
    _loudness_target->setRange(-40, -5);
    _loudness_target->setSuffix(QStringLiteral(" LUFS"));
    auto *label = new QLabel(_("settings.loudness_level"));
    label->setBuddy(_loudness_level);
    row->addWidget(label);
    row->addWidget(_loudness_level, 1);
    row->addWidget(_loudness_target);
    column->addLayout(row);
    // Keeps the number box usable only while the custom entry is selected. The signal is sent only
    // when the index changes, so _populate also sets this state itself.
    connect(_loudness_level, &QComboBox::currentIndexChanged, this,
            [this] { _loudness_target->setEnabled(_loudness_level->currentData().toInt() == 1); });
    _loudness_trust = new QCheckBox(_("settings.loudness_trust_tags"));
    _loudness_write = new QCheckBox(_("settings.loudness_write_tags"));
    column->addWidget(_loudness_trust);
    column->addWidget(_loudness_write);
    return group;
}

QWidget *SettingsDialog::_build_mail()
{
    QVBoxLayout *layout = nullptr;
    QWidget *widget = page(&layout);
    auto *group = new QGroupBox(_("settings.mail_group"));
    auto *column = new QVBoxLayout(group);

    auto *client_row = new QHBoxLayout;
    _mail_client = new QComboBox;
    // The second value of each pair is what gets saved. "custom" is also compared by name in
    // _update_mail_path_row, so the two must stay the same.
    const std::pair<const char *, const char *> clients[] = {
        {"settings.mail_auto", "auto"},     {"settings.mail_tb", "thunderbird"},
        {"settings.mail_ol", "outlook"},    {"settings.mail_custom", "custom"},
        {"settings.mail_mailto", "mailto"},
    };
    for (const auto &[text, value] : clients)
        _mail_client->addItem(_(text), QString::fromLatin1(value));
    client_row->addWidget(new QLabel(_("settings.mail_label")));
    client_row->addWidget(_mail_client, 1);
    column->addLayout(client_row);

    // The label, field and button sit in a widget of their own so that one call can hide them
    // together; a layout alone cannot be hidden.
    _mail_path_row = new QWidget;
    auto *path_row = new QHBoxLayout(_mail_path_row);
    path_row->setContentsMargins(0, 0, 0, 0);
    _mail_path = new QLineEdit;
    _mail_path->setPlaceholderText(_("settings.mail_path_placeholder"));
    auto *browse = new QPushButton(_("settings.mail_browse"));
    browse->setObjectName(QStringLiteral("mail_browse"));
    browse->setFixedWidth(32);
    connect(browse, &QPushButton::clicked, this, &SettingsDialog::_choose_mail_program);
    path_row->addWidget(new QLabel(_("settings.mail_path")));
    path_row->addWidget(_mail_path, 1);
    path_row->addWidget(browse);
    column->addWidget(_mail_path_row);
    connect(_mail_client, &QComboBox::currentIndexChanged, this,
            &SettingsDialog::_update_mail_path_row);

    column->addWidget(note(_("settings.mail_note")));
    layout->addWidget(group);
    layout->addStretch();
    return widget;
}

QWidget *SettingsDialog::_build_online()
{
    QVBoxLayout *layout = nullptr;
    QWidget *widget = page(&layout);

    auto *server_group = new QGroupBox(_("settings.server_group"));
    auto *server_column = new QVBoxLayout(server_group);
    auto *server_row = new QHBoxLayout;
    _server = new QLineEdit;
    // Shows the default address in the empty field, because an empty field means that address,
    // both for the warning and in registration_address.
    _server->setPlaceholderText(SettingsValues().server_url);
    server_row->addWidget(new QLabel(_("settings.server_url")));
    server_row->addWidget(_server, 1);
    server_column->addLayout(server_row);
    _server_warning = new QLabel(_("settings.server_unencrypted"));
    _server_warning->setObjectName(QStringLiteral("server_warning"));
    server_column->addWidget(_server_warning);
    // The warning follows each change of the text, so it judges the address being typed and not
    // the saved one.
    connect(_server, &QLineEdit::textChanged, this, &SettingsDialog::_update_server_warning);
    server_column->addWidget(note(_("settings.server_note")));
    layout->addWidget(server_group);

    auto *account_group = new QGroupBox(_("settings.online_group"));
    auto *account_column = new QVBoxLayout(account_group);
    _register = new QPushButton(_("settings.register"));
    connect(_register, &QPushButton::clicked, this, &SettingsDialog::_open_registration);
    account_column->addWidget(_register);
    _auto_login = new QCheckBox(_("settings.auto_login"));
    account_column->addWidget(_auto_login);
    // The user name and password stay editable whatever the automatic login says: the manual
    // "● Gå online" uses them too.
    auto *form = new QFormLayout;
    _username = new QLineEdit;
    _username->setPlaceholderText(_("settings.username_placeholder"));
    _password = new QLineEdit;
    _password->setEchoMode(QLineEdit::Password);
    _password->setPlaceholderText(_("settings.password_placeholder"));
    form->addRow(_("settings.username"), _username);
    form->addRow(_("settings.password"), _password);
    account_column->addLayout(form);
    account_column->addWidget(note(_("settings.password_warn")));
    layout->addWidget(account_group);
    layout->addStretch();
    return widget;
}

QWidget *SettingsDialog::_build_language()
{
    QVBoxLayout *layout = nullptr;
    QWidget *widget = page(&layout);
    auto *group = new QGroupBox(_("settings.lang_group"));
    auto *column = new QVBoxLayout(group);
    auto *row = new QHBoxLayout;
    _language = new QComboBox;
    // The data is the language code that is saved, independent of how the label is translated.
    _language->addItem(_("settings.lang_da"), QStringLiteral("da"));
    _language->addItem(_("settings.lang_en"), QStringLiteral("en"));
    row->addWidget(new QLabel(_("settings.lang_label")));
    row->addWidget(_language, 1);
    column->addLayout(row);
    column->addWidget(note(_("settings.lang_note")));
    layout->addWidget(group);
    layout->addStretch();
    return widget;
}

QWidget *SettingsDialog::_build_floor()
{
    QVBoxLayout *layout = nullptr;
    QWidget *widget = page(&layout);
    auto *group = new QGroupBox(_("settings.tab_floor"));
    auto *column = new QVBoxLayout(group);
    _floor_page = new QCheckBox(_("settings.floor_page"));
    column->addWidget(_floor_page);
    auto *form = new QFormLayout;
    _floor_port = new QSpinBox;
    // Ports below 1024 are left out, since many systems reserve them for privileged programs.
    _floor_port->setRange(1024, 65535);
    _floor_port->setFixedWidth(120);
    form->addRow(_("settings.floor_port"), _floor_port);
    _floor_interface = new QComboBox;
    // Empty data stands for all interfaces and is saved as such.
    _floor_interface->addItem(_("settings.floor_all"), QString());
    // The interfaces are read once, while the page is built; a network joined later shows up when
    // the dialog is opened again.
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (!iface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        // An interface with several IPv4 addresses gets one entry for each. The loopback address
        // is listed too, since nothing here filters it out. The data is the bare address, without
        // the interface's name.
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            _floor_interface->addItem(
                QStringLiteral("%1  —  %2").arg(iface.humanReadableName(), entry.ip().toString()),
                entry.ip().toString());
        }
    }
    form->addRow(_("settings.floor_interface"), _floor_interface);
    column->addLayout(form);
    _floor_address = new QLabel;
    _floor_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_floor_address);
    _floor_qr = new QLabel;
    column->addWidget(_floor_qr);
    layout->addWidget(group);
    layout->addStretch();

    // Connected last, because the update writes to the address label and the QR label, which must
    // exist by then.
    connect(_floor_page, &QCheckBox::toggled, this, &SettingsDialog::_update_floor_address);
    connect(_floor_port, &QSpinBox::valueChanged, this, &SettingsDialog::_update_floor_address);
    connect(_floor_interface, &QComboBox::currentIndexChanged, this,
            &SettingsDialog::_update_floor_address);
    return widget;
}

void SettingsDialog::_update_floor_address()
{
    const bool on = _floor_page->isChecked();
    // Switching the page off only greys out the port and interface. Their values stay and are
    // still saved, so they are back when it is switched on again.
    _floor_port->setEnabled(on);
    _floor_interface->setEnabled(on);
    if (!on) {
        _floor_address->setText(_("settings.floor_off"));
        _floor_qr->clear();
        _floor_qr->hide();
        return;
    }
    // The cast loses nothing, as the port box ends at 65535.
    const QString address = floor_page_address(_floor_interface->currentData().toString(),
                                               static_cast<quint16>(_floor_port->value()));
    _floor_address->setText(_("settings.floor_address", {{QStringLiteral("address"), address}}));
    // Made from the same string as the label above, so the code and the readable address cannot
    // differ.
    _floor_qr->setPixmap(QPixmap::fromImage(qr_image(address, 3)));
    _floor_qr->show();
}

void SettingsDialog::_populate()
{
    // The look in use, which the theme button may have changed for this run: saving another
    // setting must not switch the theme back behind the user's back.
    _dark_theme->setChecked(ThemeNotifier::instance()->is_dark());
    // The boxes bring a value outside their range to its nearest end.
    _demo->setValue(_values.demo_seconds);
    _fade->setValue(_values.demo_fade_seconds);
    _between->setValue(_values.between_seconds);
    _workshop->setValue(_values.workshop_minutes);
    _delay->setValue(_values.after_song_delay);
    // A stored mode that matches none of the four names leaves this at 0, which is "manual".
    int mode = 0;
    for (int number = 0; number < int(AFTER_SONG_MODES.size()); ++number) {
        if (_values.after_song_mode == QLatin1String(AFTER_SONG_MODES[number]))
            mode = number;
    }
    // The group is exclusive, so checking this button unchecks any other.
    _mode->button(mode)->setChecked(true);
    select_data(_device_main, _values.audio_device_main);
    select_data(_device_preview, _values.audio_device_preview);
    _acoustid->setChecked(_values.acoustid_enabled);
    _acoustid_key->setText(_values.acoustid_api_key);
    select_data(_mail_client, _values.mail_client);
    _mail_path->setText(_values.mail_path);
    _server->setText(_values.server_url);
    _auto_login->setChecked(_values.auto_login);
    _username->setText(_values.username);
    _password->setText(_values.password);
    select_data(_language, _values.language);
    _floor_page->setChecked(_values.floor_page_enabled);
    _floor_port->setValue(_values.floor_page_port);
    // An address the machine no longer has stays chosen, so a save does not move the page.
    if (_floor_interface->findData(_values.floor_page_interface) < 0)
        _floor_interface->addItem(_values.floor_page_interface, _values.floor_page_interface);
    select_data(_floor_interface, _values.floor_page_interface);
    // Called directly because signals come only with changes: a page that is off loads into a box
    // already unticked and sends nothing, and the "off" text would be missing.
    _update_floor_address();
    // A target of its own is "Andet mål"; the two usual ones have their own entries.
    int level = 0;
    // Here level is the row in the box, not the entry's data: a target of -18 gives row 1, -14 row
    // 2, and any other, such as -16, row 3.
    if (_values.loudness_level)
        level = _values.loudness_target == -18 ? 1 : _values.loudness_target == -14 ? 2 : 3;
    _loudness_level->setCurrentIndex(level);
    // Filled even when levelling is off or a usual target is chosen, so the box shows the stored
    // number if the user turns to the custom entry.
    _loudness_target->setValue(_values.loudness_target);
    _loudness_target->setEnabled(level == 3);
    _loudness_trust->setChecked(_values.loudness_trust_tags);
    _loudness_write->setChecked(_values.loudness_write_tags);
    // Both updates are called by hand, since a value equal to what the widget already holds sends
    // no signal.
    _update_mail_path_row();
    _update_server_warning();
}

void SettingsDialog::_on_password(bool ok, const QString &password)
{
    // A store that could not be read leaves the field empty and says so; the user may type a
    // new password, and without one the stored password is left alone on saving.
    _password_read = ok;
    if (ok)
        _password->setText(password);
    // Keeps the loaded values in line with the field, with an empty password when the store could
    // not be read.
    _values.password = ok ? password : QString();
    _password->setPlaceholderText(
        _(ok ? "settings.password_placeholder" : "settings.password_unread"));
    _password->setToolTip(ok ? QString() : _("settings.password_unread_tip"));
    // Both are switched on whether or not the password was read, so a failing keyring does not
    // stop the user from saving the other settings.
    _password->setEnabled(true);
    _save->setEnabled(true);
    _password_loaded = true;
}

void SettingsDialog::_update_mail_path_row()
{
    // A hidden path keeps its text and is still saved, so changing the mail program and back does
    // not lose it.
    _mail_path_row->setVisible(_mail_client->currentData().toString() == QLatin1String("custom"));
}

void SettingsDialog::_update_server_warning()
{
    // An empty field is judged by the default address it stands for, not as an unusable one.
    const QString typed = _server->text().trimmed();
    const server_address::Transport transport =
        server_address::transport_of(typed.isEmpty() ? SettingsValues().server_url : typed);
    // Unusable has a text of its own. The other text is set in every remaining case, but the line
    // below hides the label when the transport is Safe.
    _server_warning->setText(transport == server_address::Transport::Unusable
                                 ? _("settings.server_unusable")
                                 : _("settings.server_unencrypted"));
    _server_warning->setVisible(transport != server_address::Transport::Safe);
}

void SettingsDialog::_choose_mail_program()
{
    const QString path = QFileDialog::getOpenFileName(this, _("settings.mail_choose"));
    // A cancelled file dialog returns an empty path, and what was typed before then stays.
    if (!path.isEmpty())
        _mail_path->setText(path);
}

// Used for registering and for saving alike, so an account is created at the address a save would
// store, even if the field has not been saved yet.
QString SettingsDialog::registration_address() const
{
    const QString typed = _server->text().trimmed();
    return typed.isEmpty() ? SettingsValues().server_url : typed;
}

void SettingsDialog::_open_registration()
{
    // Lives on the stack and blocks here until it is closed. Nothing is read back from it, so the
    // user name and password fields stay as they were.
    RegisterDialog dialog(registration_address(), this);
    dialog.exec();
}

void SettingsDialog::_save_and_close()
{
    // The save button is off until the password lookup has answered; this keeps the same rule if
    // the method is reached in another way.
    if (!_password_loaded)
        return;
    // Starts from the defaults and not from _values, so each setting must be copied below. A field
    // added to SettingsValues and forgotten here would be reset to its default by every save.
    SettingsValues values;
    values.dark_theme = _dark_theme->isChecked();
    values.demo_seconds = _demo->value();
    values.demo_fade_seconds = _fade->value();
    // The dialog does not edit the volume: the slider owns it.
    values.volume = _values.volume;
    values.mail_client = _mail_client->currentData().toString();
    values.mail_path = _mail_path->text().trimmed();
    values.auto_login = _auto_login->isChecked();
    values.username = _username->text().trimmed();
    // Not trimmed, unlike the user name: RegisterDialog also sends a password with the spaces at
    // its ends.
    values.password = _password->text();
    // An emptied address field is saved as the default address, not as an empty text.
    values.server_url = registration_address();
    values.language = _language->currentData().toString();
    values.between_seconds = _between->value();
    values.workshop_minutes = _workshop->value();
    values.audio_device_main = _device_main->currentData().toString();
    values.audio_device_preview = _device_preview->currentData().toString();
    // checkedId gives -1 when no button is checked, which must not be used as an index, so the
    // first mode is taken.
    const int mode = _mode->checkedId();
    values.after_song_mode = QLatin1String(AFTER_SONG_MODES[mode < 0 ? 0 : mode]);
    values.after_song_delay = _delay->value();
    values.acoustid_enabled = _acoustid->isChecked();
    values.acoustid_api_key = _acoustid_key->text().trimmed();
    values.floor_page_enabled = _floor_page->isChecked();
    values.floor_page_port = _floor_port->value();
    values.floor_page_interface = _floor_interface->currentData().toString();
    // This is the entry's data, not its row: -14 switches levelling on with that target, and 1
    // switches it on with the number in the box, for example -20.
    const int level = _loudness_level->currentData().toInt();
    values.loudness_level = level != 0;
    // Off keeps the target chosen before, for the day levelling is switched on again.
    values.loudness_target = level == 0   ? _values.loudness_target
                             : level == 1 ? _loudness_target->value()
                                          : level;
    values.loudness_trust_tags = _loudness_trust->isChecked();
    values.loudness_write_tags = _loudness_write->isChecked();
    // An empty field over a password that was never read is no wish to delete it.
    _password_kept = !_password_read && values.password.isEmpty();
    // A password that was read is always stored, so clearing the field deletes it. If reading
    // failed, a newly typed password is stored, but an empty field leaves the keyring's entry as
    // it is.
    save_settings(values, _password_kept ? PasswordWrite::Keep : PasswordWrite::Store);
    // Set before accept closes the dialog, so a slot on the accepted signal finds the new values
    // in place.
    _values = values;
    accept();
}
