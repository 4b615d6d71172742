// The settings dialog (filling, saving, the mail path row, the server warning) and what the
// window does with a saved record, on the private settings store and keyring of the test run.
#include "core/credential_store.h"
#include "core/settings_store.h"
#include "event/event_controller.h"
#include "local/db/local_db.h"
#include "player/player.h"
#include "player/preview_player.h"
#include "player/simulated_backend.h"
#include "support/ui/main_window_fixture.h"
#include "support/ui/modal_answerer.h"
#include "translations/translations.h"
#include "ui/dialogs/create_dance_dialog.h"
#include "ui/dialogs/register_dialog.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/main_window.h"
#include "ui/progress_bar.h"
#include "ui/themes.h"
#include "ui/vu_meter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

#include <functional>

namespace {

// Drives the settings dialog and the main window through their real widgets and checks what
// reaches the settings store and the keyring. A typical dialog test stores a record, gets a dialog
// from opened(), edits fields, clicks save or cancel and reads the store again. One store serves
// the whole run, so init() empties it and puts the dark theme back before each test and each data
// row. Passwords take a separate, delayed path: tests wait for is_password_loaded() before saving
// and call finish_pending() before reading the keyring. Window tests arm a ModalAnswerer first,
// because triggering the action blocks until the dialog closes.
const AudioDeviceList DEVICES{{QStringLiteral("hw:0"), QStringLiteral("Built-in Audio")},
                              {QStringLiteral("hw:1"), QStringLiteral("USB Headset")}};

// Opens the same store the program uses, for tests that need raw keys instead of a whole record.
// QSettings can be neither copied nor moved, so the return relies on C++17 building the object
// directly in the caller.
QSettings store()
{
    return QSettings(QString::fromLatin1(SETTINGS_ORGANISATION),
                     QString::fromLatin1(SETTINGS_APPLICATION));
}

// The window on simulated players whose backends the test can look into, with the two
// devices above to choose from.
class Window : public fixtures::TestWindow {
public:
    // The default argument is evaluated at each construction, so a plain Window takes whatever the
    // store holds at that moment, without a password. A test that needs the window to know a
    // password passes its own record.
    explicit Window(const SettingsValues &settings = load_settings_without_password())
        : TestWindow(settings)
    {
        // Runs after the base constructor, so the list is in place for a dialog opened later but
        // not during the window's own construction.
        set_audio_device_lister([] { return DEVICES; });
    }
};

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot whose name ends in
// _data supplies the rows for the slot without that ending. opened() stands outside the slots
// section so that it is not run as a test.
class TestSettingsDialog : public QObject {
    Q_OBJECT

    // Opens the dialog on what the store holds and waits for the keyring's answer.
    static std::unique_ptr<SettingsDialog> opened()
    {
        // On the heap because a QObject cannot be moved out of the function; the caller owns the
        // dialog and it dies with the test.
        auto dialog = std::make_unique<SettingsDialog>(DEVICES);
        // Waiting runs the event loop, which lets the keyring's answer in. QVERIFY cannot be used
        // here since it returns without a value, so a timeout only warns. The save button is
        // disabled until the answer comes, and a click on a disabled button does nothing, so the
        // test's later checks would then fail.
        if (!QTest::qWaitFor([&] { return dialog->is_password_loaded(); }))
            qWarning("the password never arrived");
        return dialog;
    }

private slots:
    void init()
    {
        // Only the settings are emptied, not the keyring: a password stored by one test is still
        // there for the next. Tests that check a password therefore store or type it first under a
        // user name chosen for the purpose.
        QSettings settings = store();
        settings.clear();
        settings.sync();
        // The theme belongs to the whole application, so a test that ended in the light theme, or
        // stopped halfway, would otherwise colour the next one.
        apply_theme(qApp, true);
    }

    void layout()
    {
        auto dialog = opened();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Indstillinger"));
        // 480 at least, and wide enough for the tabs' whole names.
        QVERIFY(dialog->minimumWidth() >= 480);
        // The tab bar's size hint is the width at which no tab name has to be shortened or
        // scrolled, so longer translated names must widen the dialog too.
        QVERIFY(dialog->minimumWidth() >= dialog->tabs()->tabBar()->sizeHint().width());
        QVERIFY(dialog->isModal());
        QStringList tabs;
        for (int i = 0; i < dialog->tabs()->count(); ++i)
            tabs << dialog->tabs()->tabText(i);
        // The order matters beyond the looks: other tests reach pages by index, 0 for the
        // appearance page, 1 for playback and 3 for the online page. A new tab in between means
        // changing those numbers as well.
        QCOMPARE(tabs, QStringList(
                           {"Udseende", "Afspilning", "Mail", "Online", "Sprog", "Dansevisning"}));
        // The tab bar looks the same in both themes, whatever the application sheet says.
        QVERIFY(dialog->tabs()->styleSheet().contains(QLatin1String("#e8a020")));
        QCOMPARE(dialog->save_button()->text(), QStringLiteral("💾  Gem indstillinger"));
        QCOMPARE(dialog->save_button()->objectName(), QStringLiteral("btn_play"));
        QVERIFY(dialog->save_button()->isDefault());
        QCOMPARE(dialog->cancel_button()->text(), QStringLiteral("Annuller"));

        // Each string packs minimum, maximum, suffix and width into one comparison. The suffix
        // brings its own two leading spaces, which with the separator gives the three after the
        // maximum: "3 60   sekunder 140" is the range 3 to 60, the suffix "  sekunder" and a width
        // of 140. The ranges are also what stored_values_are_shown relies on when it expects 2 to
        // become 3.
        const QList<QPair<QSpinBox *, QString>> boxes{
            {dialog->demo_box(), "3 60   sekunder 140"},
            {dialog->fade_box(), "0 15   sekunder  (0 = ingen fade) 220"},
            {dialog->between_box(), "0 600   sekunder 140"},
            {dialog->workshop_box(), "0 120   minutter 140"},
            {dialog->delay_box(), "0 30   sekunder 160"},
        };
        for (const auto &[box, expected] : boxes) {
            QCOMPARE(QStringLiteral("%1 %2 %3 %4")
                         .arg(box->minimum())
                         .arg(box->maximum())
                         .arg(box->suffix())
                         .arg(box->width()),
                     expected);
        }
        QStringList devices;
        for (int i = 0; i < dialog->main_device_box()->count(); ++i)
            devices << dialog->main_device_box()->itemText(i);
        // "Standard" comes first and stands for no chosen device, which is saved as an empty name;
        // the two entries of DEVICES follow. That makes the three entries expected of the preview
        // box below.
        QCOMPARE(devices, QStringList({"Standard", "Built-in Audio", "USB Headset"}));
        QCOMPARE(dialog->preview_device_box()->count(), 3);
        QCOMPARE(dialog->mode_group()->buttons().size(), 4);
        // button() looks up by id, not by position. The ids 0 to 3 are what ties a radio button to
        // the mode word that is stored, as mode_follows_the_radio_button checks.
        QCOMPARE(dialog->mode_group()->button(3)->text(),
                 QStringLiteral("Auto-demo → auto-play — demo, pause, så spiller sangen "
                                "automatisk"));
        QCOMPARE(dialog->password_field()->echoMode(), QLineEdit::Password);
        // The hint shows the address that an empty field is saved as, so both must come from the
        // same default in SettingsValues.
        QCOMPARE(dialog->server_field()->placeholderText(), SettingsValues().server_url);

        // The test screen is too low for the playback page with the dialog around it: the page
        // scrolls, and the dialog with its buttons fits on the screen.
        const int screen_height = QGuiApplication::primaryScreen()->availableGeometry().height();
        QVERIFY(dialog->sizeHint().height() <= screen_height);
        // The cast gives null if the page is not a scroll area, so the next check has to come
        // before the pointer is used.
        auto *playback = qobject_cast<QScrollArea *>(dialog->tabs()->widget(1));
        QVERIFY(playback);
        // The content wants more height than the area insists on. That difference is what lets the
        // dialog shrink to the screen while the page scrolls.
        QVERIFY(playback->widget()->sizeHint().height() > playback->minimumHeight());
    }

    void saving_without_changes_keeps_everything()
    {
        // The slider wrote a volume after the window read its settings; the dialog keeps the
        // stored one rather than the window's copy.
        SettingsValues stored;
        // The password is left empty, because the record read back below carries none and the
        // comparison covers the whole record.
        stored.volume = 42;
        stored.demo_seconds = 12;
        stored.mail_client = QStringLiteral("custom");
        stored.mail_path = QStringLiteral("/opt/mail");
        stored.username = QStringLiteral("unchanged-user");
        // The trailing slash must survive: saving trims blanks around the address but does not
        // tidy the address itself.
        stored.server_url = QStringLiteral("https://dance.example.org/");
        stored.after_song_mode = QStringLiteral("demo_then_play");
        // Has to be one of DEVICES. A device missing from the list would be shown as "Standard"
        // and saved as an empty name, and the record would no longer be unchanged.
        stored.audio_device_preview = QStringLiteral("hw:1");
        stored.language = QStringLiteral("en");
        save_settings(stored);

        auto dialog = opened();
        dialog->save_button()->click();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(load_settings_without_password(), stored);
        QCOMPARE(dialog->get_values(), stored);
    }

    // Each row writes one raw key, then gives what the widget shows and what an untouched save
    // writes back. Saving stores what is shown, so a bad value is replaced: a demo length of 2 is
    // raised to 3, a delay of 99 is lowered to 30, an unknown device becomes the empty name and an
    // unknown mode becomes "manual".
    void stored_values_are_shown_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("saved");
        QTest::newRow("demo below its range") << "playback/demo_seconds" << QVariant(2) << "3"
                                              << "3";
        QTest::newRow("delay above its range")
            << "playback/after_song_delay" << QVariant(99) << "30"
            << "30";
        QTest::newRow("a device that is gone shows Standard")
            << "playback/audio_device_main" << QVariant("hw:9") << "Standard"
            << "";
        QTest::newRow("a device that is there")
            << "playback/audio_device_main" << QVariant("hw:1") << "USB Headset"
            << "hw:1";
        QTest::newRow("unknown mode is manual")
            << "playback/after_song_mode" << QVariant("party") << "0"
            << "manual";
        QTest::newRow("auto-play mode")
            << "playback/after_song_mode" << QVariant("auto_play") << "2"
            << "auto_play";
        QTest::newRow("English") << "appearance/language" << QVariant("en") << "English"
                                 << "en";
    }

    void stored_values_are_shown()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        QFETCH(QString, saved);
        {
            // Written key by key, so that values the dialog would not produce itself can get in.
            // The inner scope destroys the object, which flushes the write before the dialog reads
            // the store.
            QSettings settings = store();
            settings.setValue(key, stored);
        }
        auto dialog = opened();
        QString text;
        // The last branch takes all remaining keys, so a row with a new key needs a branch of its
        // own or it would be compared with the language box.
        if (key == QLatin1String("playback/demo_seconds"))
            text = QString::number(dialog->demo_box()->value());
        else if (key == QLatin1String("playback/after_song_delay"))
            text = QString::number(dialog->delay_box()->value());
        else if (key == QLatin1String("playback/audio_device_main"))
            text = dialog->main_device_box()->currentText();
        else if (key == QLatin1String("playback/after_song_mode"))
            text = QString::number(dialog->mode_group()->checkedId());
        else
            text = dialog->language_box()->currentText();
        QCOMPARE(text, shown);

        dialog->save_button()->click();
        // Read as text so that numbers and words fit one column: a stored 3 compares as "3". A
        // missing key would also read as the empty text.
        QCOMPARE(store().value(key).toString(), saved);
    }

    // Blanks around an address, name, path or key are typing slips and are cut, and a server field
    // of nothing but blanks falls back to the default address. In a password blanks can be meant,
    // so "  pw with spaces  " must come back with both ends intact.
    void edits_are_saved_as_the_rules_say_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("empty server is the default") << "server"
                                                     << "   "
                                                     << "http://127.0.0.1:8000";
        QTest::newRow("server trimmed") << "server"
                                        << "  https://x.example/  "
                                        << "https://x.example/";
        QTest::newRow("user name trimmed") << "username"
                                           << "  bo\t"
                                           << "bo";
        QTest::newRow("mail path trimmed") << "mail_path"
                                           << " /usr/bin/mutt  "
                                           << "/usr/bin/mutt";
        QTest::newRow("key trimmed") << "acoustid_key"
                                     << " abc "
                                     << "abc";
        QTest::newRow("password as typed") << "password"
                                           << "  pw with spaces  "
                                           << "  pw with spaces  ";
    }

    void edits_are_saved_as_the_rules_say()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        auto dialog = opened();
        // A row whose field name is not in this table would get a null pointer from value() below,
        // so a new row needs an entry both here and in the result table.
        const QHash<QString, QLineEdit *> fields{
            {QStringLiteral("server"), dialog->server_field()},
            {QStringLiteral("username"), dialog->username_field()},
            {QStringLiteral("mail_path"), dialog->mail_path_field()},
            {QStringLiteral("acoustid_key"), dialog->acoustid_key_field()},
            {QStringLiteral("password"), dialog->password_field()},
        };
        // The keyring files a password under its user name, so the password row needs a name to be
        // saved and found under.
        if (field == QLatin1String("password"))
            dialog->username_field()->setText(QStringLiteral("typed-user"));
        fields.value(field)->setText(typed);
        dialog->save_button()->click();
        const SettingsValues values = dialog->get_values();
        const QHash<QString, QString> result{
            {QStringLiteral("server"), values.server_url},
            {QStringLiteral("username"), values.username},
            {QStringLiteral("mail_path"), values.mail_path},
            {QStringLiteral("acoustid_key"), values.acoustid_api_key},
            {QStringLiteral("password"), values.password},
        };
        QCOMPARE(result.value(field), saved);
        if (field != QLatin1String("password")) {
            // Holds for the whole record because the password is empty in these rows; in the
            // password row the two would differ, as the loaded record leaves it out.
            QCOMPARE(load_settings_without_password(), values);
        } else {
            // The password goes to the keyring, not the settings file.
            QVERIFY(!store().allKeys().join(QLatin1Char(' ')).contains(QLatin1String("password")));
            // The write to the keyring is not finished when the click returns, so it is waited for
            // before the entry is read back.
            QVERIFY(credential_store::finish_pending());
            QCOMPARE(credential_store::read_password(QStringLiteral("typed-user")).value, saved);
        }
    }

    void stored_password_is_shown_and_saving_waits_for_it()
    {
        // First puts a password in the keyring and waits for it to land there, so that the dialog
        // below has something to fetch.
        SettingsValues stored;
        stored.username = QStringLiteral("has-password");
        stored.password = QStringLiteral("hemmeligt");
        save_settings(stored);
        QVERIFY(credential_store::finish_pending());

        // Built directly, since opened() would wait for the password and the locked state before
        // its arrival could not be seen. No event loop runs between this line and the two checks
        // that follow.
        SettingsDialog dialog(DEVICES);
        // Until the keyring answers, an empty field would be saved as "no password".
        QVERIFY(!dialog.save_button()->isEnabled());
        QVERIFY(!dialog.password_field()->isEnabled());
        QTRY_VERIFY(dialog.is_password_loaded());
        QVERIFY(dialog.save_button()->isEnabled());
        QCOMPARE(dialog.password_field()->text(), QStringLiteral("hemmeligt"));
        // The dots are the ordinary hint. A failed read replaces them with a message, as
        // unread_password_is_kept_unless_typed checks.
        QCOMPARE(dialog.password_field()->placeholderText(), QStringLiteral("••••••••"));
        // Saves with the field untouched: the password that was fetched must go back as it was,
        // not be emptied or changed.
        dialog.save_button()->click();
        QVERIFY(credential_store::finish_pending());
        QCOMPARE(credential_store::read_password(QStringLiteral("has-password")).value,
                 QStringLiteral("hemmeligt"));
    }

    // A keyring that does not answer in time must not turn the save of an unrelated setting
    // into the deletion of the stored password; a password typed anew is still stored.
    void unread_password_is_kept_unless_typed_data()
    {
        // The first row leaves the field empty and expects the old password to survive; the second
        // types a new one and expects it to replace the old.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored_after");
        QTest::newRow("nothing typed") << QString() << "hemmelig";
        QTest::newRow("new password typed") << "nyt-kodeord"
                                            << "nyt-kodeord";
    }

    void unread_password_is_kept_unless_typed()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored_after);
        SettingsValues stored;
        stored.username = QStringLiteral("slow-keyring");
        stored.password = QStringLiteral("hemmelig");
        save_settings(stored);
        QVERIFY(credential_store::finish_pending());

        // With a deadline of 0 the read gives up at once, which stands for a slow keyring without
        // making the test wait.
        credential_store::testing::set_deadline(std::chrono::milliseconds(0));
        SettingsDialog dialog(DEVICES);
        // True also after a read that failed: it says the wait is over, not that a password was
        // found. The empty field and the changed hint below tell the two apart.
        QTRY_VERIFY(dialog.is_password_loaded());
        // The deadline is shared by the whole process, so it is put back before saving; the write
        // and the read at the end of the test need the time.
        credential_store::testing::set_deadline(std::chrono::milliseconds(5000));
        QCOMPARE(dialog.password_field()->text(), QString());
        QCOMPARE(dialog.password_field()->placeholderText(),
                 QStringLiteral("Kodeordet kunne ikke læses"));
        QVERIFY(dialog.save_button()->isEnabled());
        // In the first row this sets a null string on an empty field, which must still count as
        // nothing typed.
        dialog.password_field()->setText(typed);
        // An unrelated change, so that the save has something to do whether or not a password was
        // typed.
        dialog.dark_theme_box()->setChecked(false);
        dialog.save_button()->click();
        QVERIFY(credential_store::finish_pending());

        // Nothing typed gives true and a typed password gives false. This is how the dialog tells
        // an unread password apart from one the user emptied on purpose.
        QCOMPARE(dialog.password_kept(), typed.isEmpty());
        QCOMPARE(load_settings_without_password().dark_theme, false);
        QCOMPARE(credential_store::read_password(QStringLiteral("slow-keyring")).value,
                 stored_after);
    }

    // The window keeps logging in with the password it read at start when the dialog could
    // not read it.
    void window_keeps_its_password_when_the_dialog_could_not_read_it()
    {
        SettingsValues stored;
        stored.username = QStringLiteral("slow-keyring");
        stored.password = QStringLiteral("hemmelig");
        save_settings(stored);
        QVERIFY(credential_store::finish_pending());
        // Loading leaves the password out, so it is filled in by hand to give the window what it
        // would have read at start.
        SettingsValues known = load_settings_without_password();
        known.password = QStringLiteral("hemmelig");
        Window w(known);
        QSignalSpy applied(&w, &MainWindow::settings_applied);
        // Set only now, after the entry is stored and the window built, so that just the dialog's
        // own read fails.
        credential_store::testing::set_deadline(std::chrono::milliseconds(0));
        fixtures::ModalAnswerer handler;
        // Called with the dialog while trigger() below is still waiting for it. A failed QVERIFY
        // in here leaves only this function, not the test around it.
        handler.each<QDialog>([](QDialog *modal) {
            auto *dialog = qobject_cast<SettingsDialog *>(modal);
            QVERIFY(dialog);
            QTRY_VERIFY(dialog->is_password_loaded());
            credential_store::testing::set_deadline(std::chrono::milliseconds(5000));
            dialog->save_button()->click();
        });
        w.settings_action()->trigger();
        QCOMPARE(applied.size(), 1);
        // The dialog had no password to hand over, so the one in the signal must be the one the
        // window was built with. An empty one here would make the next login fail.
        QCOMPARE(applied[0][0].value<SettingsValues>().password, QStringLiteral("hemmelig"));
    }

    void account_fields_stay_enabled_without_automatic_login()
    {
        // The manual "● Gå online" uses them too, so they are never locked.
        auto dialog = opened();
        // The second false follows a true, so the box really changes and its signal is sent.
        // Setting a box to the state it already has sends none, and a handler that locks the
        // fields could go unnoticed.
        for (const bool automatic : {false, true, false}) {
            dialog->auto_login_box()->setChecked(automatic);
            QVERIFY(dialog->username_field()->isEnabled());
            QVERIFY(dialog->password_field()->isEnabled());
        }
    }

    void choosing_standard_stores_no_device()
    {
        SettingsValues stored;
        stored.audio_device_main = QStringLiteral("hw:0");
        stored.audio_device_preview = QStringLiteral("hw:1");
        save_settings(stored);
        auto dialog = opened();
        // Shows that the stored device was selected, so moving to index 0 is a real change and not
        // the state the box started in.
        QCOMPARE(dialog->main_device_box()->currentText(), QStringLiteral("Built-in Audio"));
        dialog->main_device_box()->setCurrentIndex(0);
        dialog->save_button()->click();
        QCOMPARE(load_settings_without_password().audio_device_main, QString());
        // Only the box that was touched is emptied; the preview device keeps its stored name.
        QCOMPARE(load_settings_without_password().audio_device_preview, QStringLiteral("hw:1"));
    }

    void mode_follows_the_radio_button_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("mode");
        // The number is the button's id in the group. These pairs are the link between the dialog
        // and the words in the store, so renumbering a button would silently give users another
        // mode.
        QTest::newRow("0") << 0 << "manual";
        QTest::newRow("1") << 1 << "auto_demo";
        QTest::newRow("2") << 2 << "auto_play";
        QTest::newRow("3") << 3 << "demo_then_play";
    }

    void mode_follows_the_radio_button()
    {
        QFETCH(int, number);
        QFETCH(QString, mode);
        auto dialog = opened();
        dialog->mode_group()->button(number)->click();
        dialog->save_button()->click();
        QCOMPARE(load_settings_without_password().after_song_mode, mode);
    }

    // The chosen column is an index in the mail client box: 0 is auto, 1 thunderbird, 3 custom and
    // 4 mailto. The rows cover the row appearing, disappearing and staying hidden.
    void mail_path_row_only_for_custom_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<bool>("shown_at_start");
        QTest::addColumn<bool>("shown_after");
        QTest::newRow("auto, then custom") << "auto" << 3 << false << true;
        QTest::newRow("custom, then thunderbird") << "custom" << 1 << true << false;
        QTest::newRow("custom, then mailto") << "custom" << 4 << true << false;
        QTest::newRow("outlook, then auto") << "outlook" << 0 << false << false;
    }

    void mail_path_row_only_for_custom()
    {
        QFETCH(QString, stored);
        QFETCH(int, chosen);
        QFETCH(bool, shown_at_start);
        QFETCH(bool, shown_after);
        SettingsValues values;
        values.mail_client = stored;
        save_settings(values);
        auto dialog = opened();
        // isHidden() and not isVisible(), because the dialog is never shown here: every child of a
        // hidden window counts as not visible, whatever its own setting.
        QCOMPARE(!dialog->mail_path_row()->isHidden(), shown_at_start);
        dialog->mail_client_box()->setCurrentIndex(chosen);
        QCOMPARE(!dialog->mail_path_row()->isHidden(), shown_after);
    }

    void server_warning_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("warned");
        QTest::newRow("empty means the loopback default") << "" << false;
        QTest::newRow("loopback address") << "http://127.0.0.1:8000" << false;
        QTest::newRow("another loopback address") << "http://127.0.0.2:8000/" << false;
        QTest::newRow("localhost") << "http://LOCALHOST:8000" << false;
        QTest::newRow("IPv6 loopback") << "http://[::1]:8000" << false;
        QTest::newRow("https elsewhere") << "https://dance.example.org" << false;
        QTest::newRow("http elsewhere") << "http://dance.example.org" << true;
        QTest::newRow("http on the LAN") << " http://192.168.1.20:8000 " << true;
        QTest::newRow("localhost lookalike") << "http://localhost.example.org" << true;
        QTest::newRow("upper-case scheme") << "HTTP://dance.example.org" << true;
        // Nothing is sent to these at all; the line says so.
        QTest::newRow("does not parse") << "http://0.0.0.0:18081/%zz" << true;
        QTest::newRow("no scheme") << "dance.example.org" << true;
    }

    void server_warning()
    {
        QFETCH(QString, address);
        QFETCH(bool, warned);
        auto dialog = opened();
        // Setting the text is enough to update the line; nothing has to be saved or leave the
        // field first.
        dialog->server_field()->setText(address);
        QCOMPARE(!dialog->server_warning()->isHidden(), warned);
    }

    // An empty field gives the default address, as it does on saving. The trailing slash is
    // treated differently: dropped here, but kept when the same address is saved.
    void registration_opens_with_the_typed_address_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << "  "
                               << "http://127.0.0.1:8000";
        QTest::newRow("trimmed, trailing slash dropped") << " https://x.example/ "
                                                         << "https://x.example";
    }

    void registration_opens_with_the_typed_address()
    {
        QFETCH(QString, typed);
        QFETCH(QString, address);
        auto dialog = opened();
        dialog->server_field()->setText(typed);
        QString opened_on;
        fixtures::ModalAnswerer handler;
        // The rejection stands outside the check of the type, so another dialog is closed as well
        // and the click below can return. The address then stays empty and the comparison fails
        // instead of the test hanging.
        handler.each<QDialog>([&](QDialog *modal) {
            if (auto *registration = qobject_cast<RegisterDialog *>(modal))
                opened_on = registration->server_address();
            modal->reject();
        });
        dialog->register_button()->click();
        QCOMPARE(opened_on, address);
    }

    // Scrolling the page past a number or a choice changes nothing: only a field that has the
    // focus takes the wheel, and the wheel alone does not give it the focus.
    void wheel_changes_only_a_focused_field_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("changes");
        for (const char *field : {"pause", "mail client"}) {
            QTest::addRow("%s, not focused", field) << QString::fromLatin1(field) << false << false;
            QTest::addRow("%s, focused", field) << QString::fromLatin1(field) << true << true;
        }
    }

    void wheel_changes_only_a_focused_field()
    {
        QFETCH(QString, field);
        QFETCH(bool, focused);
        QFETCH(bool, changes);
        // Needs neither devices nor the password, so it takes an empty list and does not wait for
        // the keyring.
        SettingsDialog dialog(AudioDeviceList{});
        dialog.show();
        // A widget can only get the focus in a window that is shown and active, so the rows with
        // focus depend on this wait.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QWidget *target = nullptr;
        const auto value = [&]() -> int {
            if (field == QLatin1String("pause"))
                return dialog.between_box()->value();
            return dialog.mail_client_box()->currentIndex();
        };
        if (field == QLatin1String("pause")) {
            // Both starting points leave room for a step: a notch downwards takes the pause from 5
            // to 4 and the mail client from index 1 to 2. At the end of a range the value would
            // stay put even if the wheel were taken.
            dialog.between_box()->setValue(5);
            target = dialog.between_box();
        } else {
            dialog.mail_client_box()->setCurrentIndex(1);
            target = dialog.mail_client_box();
        }
        // Strong focus means by Tab and by click. Qt's own default for both kinds of widget is
        // wheel focus, which would let a scroll over the field take the focus and then change it.
        QCOMPARE(target->focusPolicy(), Qt::StrongFocus);
        dialog.activateWindow();
        if (focused) {
            target->setFocus();
            QTRY_VERIFY(target->hasFocus());
        }
        const int before = value();
        const QPoint at = target->rect().center();
        // An angle of -120 is one notch of an ordinary wheel towards the user, counted in eighths
        // of a degree: 120 / 8 = 15 degrees. The pixel distance is left empty, as for a mouse with
        // notches.
        QWheelEvent wheel(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Delivered at once and not queued, so the value can be checked on the next line and the
        // event may live on the stack.
        QApplication::sendEvent(target, &wheel);
        QCOMPARE(value() != before, changes);
        QCOMPARE(target->hasFocus(), focused);
    }

    void cancel_saves_nothing()
    {
        auto dialog = opened();
        dialog->demo_box()->setValue(30);
        dialog->cancel_button()->click();
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        // init() emptied the store, so the key can only be there if cancelling wrote it. Checking
        // for the key also catches a write of the old value.
        QVERIFY(!store().contains(QStringLiteral("playback/demo_seconds")));
    }

    // The window's part: what it does with the saved record.

    // The theme button changes the look for the run; the dialog shows that look, and saving
    // another setting (the language here) keeps it, in either direction.
    void theme_round_trip_through_button_and_dialog()
    {
        Window w;
        MainWindow &window = w;
        QVERIFY(window.is_dark_theme());
        window.theme_button()->click();
        QVERIFY(!window.is_dark_theme());
        QCOMPARE(qApp->styleSheet(), light_style_sheet());

        QSignalSpy applied(&window, &MainWindow::settings_applied);
        // Starts as true, so the check after the dialog fails too if the handler never ran.
        bool box_ticked = true;
        fixtures::ModalAnswerer handler;
        handler.each<QDialog>([&box_ticked](QDialog *modal) {
            auto *dialog = qobject_cast<SettingsDialog *>(modal);
            QVERIFY(dialog);
            QTRY_VERIFY(dialog->is_password_loaded());
            box_ticked = dialog->dark_theme_box()->isChecked();
            dialog->demo_box()->setValue(15);
            // Chosen by the language code and not by its text or position, so a renamed or moved
            // entry does not matter.
            dialog->language_box()->setCurrentIndex(
                dialog->language_box()->findData(QStringLiteral("en")));
            dialog->save_button()->click();
        });
        QVERIFY(window.settings_action()->isEnabled());
        QCOMPARE(window.settings_action()->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
        window.settings_action()->trigger();

        QVERIFY(!box_ticked);
        QVERIFY(!window.is_dark_theme());
        QCOMPARE(qApp->styleSheet(), light_style_sheet());
        // The button names the theme it would switch to, so in the light theme it offers the dark
        // one.
        QCOMPARE(window.theme_button()->text(), QStringLiteral("● MØRKT TEMA"));
        QVERIFY(!window.level_meter()->is_dark());
        // The new demo length must reach the label at once, without restarting the window.
        QCOMPARE(window.demo_button()->text(), QStringLiteral("▶\n15 SEK"));
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Indstillinger gemt"));
        QCOMPARE(applied.size(), 1);
        QCOMPARE(applied.at(0).at(0).value<SettingsValues>().demo_seconds, 15);
        QCOMPARE(window.settings().demo_seconds, 15);
        QCOMPARE(load_settings_without_password().language, QStringLiteral("en"));
        QVERIFY(!load_settings_without_password().dark_theme);

        // And back: dark by the button, saved again, still dark.
        window.theme_button()->click();
        QVERIFY(window.is_dark_theme());
        fixtures::ModalAnswerer again;
        again.each<QDialog>([](QDialog *modal) {
            auto *dialog = qobject_cast<SettingsDialog *>(modal);
            QVERIFY(dialog);
            QTRY_VERIFY(dialog->is_password_loaded());
            // The store still says light from the first save, so a ticked box shows that the
            // dialog was given the look in use and not the stored one. Otherwise this save would
            // turn the window light again.
            QVERIFY(dialog->dark_theme_box()->isChecked());
            dialog->save_button()->click();
        });
        window.settings_action()->trigger();
        QVERIFY(window.is_dark_theme());
        QCOMPARE(qApp->styleSheet(), dark_style_sheet());
    }

    // The tab bar takes the colours of the theme in use, and a ticked box shows its tick
    // (a dark mark inside the orange square) in both themes.
    void tab_bar_and_tick_follow_the_theme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    void tab_bar_and_tick_follow_the_theme()
    {
        QFETCH(bool, dark);
        // Set before the dialog is built, so its tab bar gets the colours of this theme from the
        // start.
        apply_theme(qApp, dark);
        auto dialog = opened();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QTabBar *bar = dialog->tabs()->tabBar();
        // An unselected tab's background, away from its text.
        const QRect second = bar->tabRect(1);
        const QColor tab = bar->grab().toImage().pixelColor(second.left() + 3, second.top() + 3);
        // Lightness runs from 0 to 255, so one comparison serves both rows: above the middle in
        // the light theme, not above it in the dark one.
        QCOMPARE(tab.lightness() > 128, !dark);

        QCheckBox *box = dialog->dark_theme_box();
        // Ticked explicitly, because the box shows the theme and would be empty in the light row.
        box->setChecked(true);
        dialog->tabs()->setCurrentIndex(0);
        QStyleOptionButton option;
        // Copies the box's size and state into the option, so that the style works out the square
        // where it is drawn. The result is in the box's own coordinates, the same as those of the
        // grabbed image at a pixel ratio of 1.
        option.initFrom(box);
        // Inside the square's border and rounded corners.
        const QRect indicator = box->style()
                                    ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                                    .adjusted(2, 2, -2, -2);
        const QImage image = box->grab().toImage();
        int dark_pixels = 0;
        int orange_pixels = 0;
        // bottom() and right() of a QRect are the last pixels inside it, so the loops must include
        // them.
        for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
            for (int x = indicator.left(); x <= indicator.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The two counts do not overlap for the orange used on the tabs: #e8a020 has red
                // 232 and blue 32, so it counts as orange, and its lightness of (232 + 32) / 2 =
                // 132 is far from the limit of 60.
                dark_pixels += c.lightness() < 60 ? 1 : 0;
                orange_pixels += c.red() > 150 && c.blue() < 80 ? 1 : 0;
            }
        }
        // The limits are low on purpose of scale: a few pixels prove that the square is filled and
        // the tick drawn, while smoothed edges may fall in neither group. The count is printed on
        // failure.
        QVERIFY2(orange_pixels > 10, qPrintable(QString::number(orange_pixels)));
        QVERIFY2(dark_pixels > 4, qPrintable(QString::number(dark_pixels)));
        apply_theme(qApp, true);
    }

    void light_theme_from_the_dialog()
    {
        Window w;
        SettingsValues values = load_settings_without_password();
        values.dark_theme = false;
        // Called directly with a record, the step the window takes after a save, so no dialog or
        // keyring is involved.
        w.apply_settings(values);
        QVERIFY(!w.is_dark_theme());
        QCOMPARE(qApp->styleSheet(), light_style_sheet());
        QCOMPARE(w.theme_button()->text(), QStringLiteral("● MØRKT TEMA"));
        QVERIFY(!w.level_meter()->is_dark());
    }

    void demo_markers_follow_the_new_lengths()
    {
        Window w;
        MainWindow &window = w;
        SettingsValues values = load_settings_without_password();
        values.demo_seconds = 20;
        values.demo_fade_seconds = 10;
        // Nothing loaded: no markers.
        window.apply_settings(values);
        QCOMPARE(window.progress_bar()->demo_fraction(), 0.0);

        // The second argument is the length in seconds. The file need not exist, since the
        // window's players are simulated.
        window.player()->load(QStringLiteral("/music/song.mp3"), 200);
        window.apply_settings(values);
        // The markers are parts of the song's length: the demo ends at 20 / 200 = 0.1 and its fade
        // at (20 + 10) / 200 = 0.15.
        QCOMPARE(window.progress_bar()->demo_fraction(), 0.1);
        QCOMPARE(window.progress_bar()->demo_fade_fraction(), 0.15);

        // A song shorter than the demo: both at the end.
        window.player()->load(QStringLiteral("/music/short.mp3"), 25);
        window.apply_settings(values);
        // 20 / 25 = 0.8 still lies inside the song, but the fade would end at 30 / 25 = 1.2 and is
        // held at 1.0, the end of the bar.
        QCOMPARE(window.progress_bar()->demo_fraction(), 0.8);
        QCOMPARE(window.progress_bar()->demo_fade_fraction(), 1.0);
    }

    void devices_are_set_but_standard_waits_for_the_next_start()
    {
        Window w;
        SettingsValues values = load_settings_without_password();
        values.audio_device_main = QStringLiteral("hw:0");
        values.audio_device_preview = QStringLiteral("hw:1");
        w.apply_settings(values);
        QCOMPARE(w.main_backend()->device(), QStringLiteral("hw:0"));
        QCOMPARE(w.preview_backend()->device(), QStringLiteral("hw:1"));

        // An empty name is how "Standard" is stored. Applying it leaves the running players on the
        // devices they have, so both must still answer with the names set above.
        values.audio_device_main.clear();
        values.audio_device_preview.clear();
        w.apply_settings(values);
        QCOMPARE(w.main_backend()->device(), QStringLiteral("hw:0"));
        QCOMPARE(w.preview_backend()->device(), QStringLiteral("hw:1"));
    }

    void cancelled_dialog_changes_nothing_in_the_window()
    {
        Window w;
        QSignalSpy applied(&w, &MainWindow::settings_applied);
        fixtures::ModalAnswerer handler;
        handler.each<QDialog>([](QDialog *modal) { modal->reject(); });
        w.settings_action()->trigger();
        QCOMPARE(applied.size(), 0);
        // The message from the start is still there; a save would have replaced it with
        // "Indstillinger gemt".
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Klar"));
    }

    // Not a check: with QUAVERA_SCREENSHOT_DIR set, the online tab with a password the
    // keyring did not give in time, in both themes and both languages.
    void unread_password_screenshots()
    {
        const QString out = qEnvironmentVariable("QUAVERA_SCREENSHOT_DIR");
        if (out.isEmpty())
            QSKIP("QUAVERA_SCREENSHOT_DIR not set");
        SettingsValues values;
        values.username = QStringLiteral("anna");
        values.password = QStringLiteral("hemmelig");
        save_settings(values);
        QVERIFY(credential_store::finish_pending());
        for (const QString &language : {QStringLiteral("da"), QStringLiteral("en")}) {
            // Loaded before the dialog is built, so that its texts are made in this language.
            translations::load_language(language);
            for (const bool dark : {true, false}) {
                apply_theme(qApp, dark);
                // Each round needs its own failed read, so the deadline is set to 0 before every
                // dialog and put back once the dialog has given up.
                credential_store::testing::set_deadline(std::chrono::milliseconds(0));
                SettingsDialog dialog(DEVICES);
                QTRY_VERIFY(dialog.is_password_loaded());
                credential_store::testing::set_deadline(std::chrono::milliseconds(5000));
                dialog.show();
                // Index 3 is the online page, which holds the password field. The size is then
                // taken anew for the page in view.
                dialog.tabs()->setCurrentIndex(3);
                dialog.resize(dialog.sizeHint());
                QVERIFY(dialog.grab().save(
                    out +
                    QStringLiteral("/settings_unread_password_%1_%2.png")
                        .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), language)));
            }
        }
        // The language belongs to the whole application and init() does not reset it, while the
        // tests compare Danish texts.
        translations::load_language(QStringLiteral("da"));
    }

    // Not a check: with QUAVERA_SCREENSHOT_DIR set, every tab of the settings dialog, the
    // registration dialog after a failed check and the create-dance dialog are drawn in both
    // themes to PNG files there.
    void screenshots()
    {
        const QString out = qEnvironmentVariable("QUAVERA_SCREENSHOT_DIR");
        if (out.isEmpty())
            QSKIP("QUAVERA_SCREENSHOT_DIR not set");
        SettingsValues values;
        // Values that bring out the optional parts: "custom" shows the mail path row, and plain
        // http to another host shows the server warning.
        values.acoustid_enabled = true;
        values.username = QStringLiteral("anna");
        values.mail_client = QStringLiteral("custom");
        values.mail_path = QStringLiteral("/usr/bin/thunderbird");
        values.server_url = QStringLiteral("http://dance.example.org:8000");
        values.floor_page_enabled = true;
        save_settings(values);
        for (const bool dark : {true, false}) {
            apply_theme(qApp, dark);
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            auto dialog = opened();
            dialog->show();
            for (int i = 0; i < dialog->tabs()->count(); ++i) {
                dialog->tabs()->setCurrentIndex(i);
                // Resized after each change of tab, so that every picture follows the dialog's
                // current size hint.
                dialog->resize(dialog->sizeHint());
                QVERIFY(dialog->grab().save(
                    out + QStringLiteral("/settings_%1_%2.png").arg(i).arg(theme)));
            }
            RegisterDialog registration(QStringLiteral("http://127.0.0.1:8000/"));
            registration.show();
            registration.username_field()->setText(QStringLiteral("anna b"));
            registration.email_field()->setText(QStringLiteral("anna@example.org"));
            registration.password_field()->setText(QStringLiteral("kort"));
            registration.create_button()->click();
            // Taken straight after the click with no event loop in between, so the picture shows
            // what the click itself put on the form.
            QVERIFY(registration.grab().save(out + QStringLiteral("/register_%1.png").arg(theme)));
            CreateDanceDialog create(
                {{1, 1, QStringLiteral("Begynder"), {}}, {2, 2, QStringLiteral("Let øvet"), {}}});
            create.show();
            create.name_field()->setText(QStringLiteral("Cowboy Cha Cha"));
            QVERIFY(create.grab().save(out + QStringLiteral("/create_dance_%1.png").arg(theme)));
        }
    }
};

// Makes the main function with a QApplication, which the widgets need. The moc file is included
// below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestSettingsDialog)
#include "test_settings_dialog.moc"
