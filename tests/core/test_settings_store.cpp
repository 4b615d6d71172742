/*
 * Checks the settings code against a real QSettings store, a credential store and the program's
 * log. Tests save or plant values, read them back through the load functions, and then look at the
 * raw settings file, the log and the count of keyring calls to see where a password went. Settings
 * are emptied before each test, but credential entries are not, so tests that need a name without
 * an entry delete it first. Work on the keyring may be queued, so finish_pending() comes before
 * call counts are compared.
 */
#include "core/app_logger.h"
#include "core/credential_store.h"
#include "core/settings_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <optional>

namespace {

// The names are written out here, so a value planted through this store reaches load_settings()
// only while the settings code opens the same file. QSettings cannot be copied; returning it by
// value works because the object is built directly in the caller.
QSettings store()
{
    return QSettings(QStringLiteral("Quavera"), QStringLiteral("Player"));
}

// Reads the file itself rather than asking QSettings, so a secret is found under whatever key it
// was written. QSettings is used only to learn the path. A file that cannot be opened gives empty
// bytes.
QByteArray settings_file_bytes()
{
    QSettings s = store();
    QFile file(s.fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The whole log since it was started, not only this test's part; a test that cares about new
// records must remember the size first and cut there, as child_without_store() does.
QByteArray log_bytes()
{
    QFile file(QDir::homePath() + QStringLiteral("/.quavera/app.log"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A running total for the process, so tests take it before and after a step and compare the two.
// Work still queued is not certain to be in it until finish_pending() has returned.
int keyring_calls()
{
    return credential_store::testing::counters().keyring_calls;
}

}  // namespace

// QtTest runs these slots in the order they stand here, in one process, and a slot ending in _data
// supplies the rows for the slot of the same name. Credential entries therefore carry over from
// one test or row to the next.
class TestSettingsStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Our own records go to the log, so the test can check that no secret reaches it.
        QVERIFY(setup_logging());
    }

    // Runs before every test and every data row. It empties the settings only: entries in the
    // credential store stay, which is why tests using "bo" or "cara" delete those entries
    // themselves. The sync puts the empty state in the file before the test reads it.
    void init()
    {
        QSettings s = store();
        s.clear();
        s.sync();
    }

    void empty_store_gives_defaults()
    {
        const SettingsValues v = load_settings();
        QCOMPARE(v.dark_theme, true);
        QCOMPARE(v.demo_seconds, 10);
        QCOMPARE(v.demo_fade_seconds, 5);
        QCOMPARE(v.volume, 78);
        QCOMPARE(v.mail_client, QStringLiteral("auto"));
        QCOMPARE(v.mail_path, QString());
        QCOMPARE(v.auto_login, false);
        QCOMPARE(v.username, QString());
        QCOMPARE(v.password, QString());
        QCOMPARE(v.server_url, QStringLiteral("http://127.0.0.1:8000"));
        QCOMPARE(v.language, QStringLiteral("da"));
        QCOMPARE(v.between_seconds, 60);
        QCOMPARE(v.workshop_minutes, 10);
        QCOMPARE(v.audio_device_main, QString());
        QCOMPARE(v.audio_device_preview, QString());
        QCOMPARE(v.after_song_mode, QStringLiteral("manual"));
        QCOMPARE(v.after_song_delay, 2);
        QCOMPARE(v.acoustid_enabled, false);
        QCOMPARE(v.acoustid_api_key, QString());
    }

    // Every value differs from the default checked in empty_store_gives_defaults(), for example a
    // fade of 0 against 5. A field forgotten in saving or loading would come back as its default
    // and fail the comparison, instead of passing by chance.
    void round_trip_of_every_field()
    {
        SettingsValues v;
        v.dark_theme = false;
        v.demo_seconds = 12;
        v.demo_fade_seconds = 0;
        v.volume = 55;
        v.mail_client = QStringLiteral("custom");
        v.mail_path = QStringLiteral("/usr/bin/mailer");
        v.auto_login = true;
        v.username = QStringLiteral("dj@example.org");
        v.password = QStringLiteral("Hemmelig-æøå-1");
        v.server_url = QStringLiteral("http://127.0.0.1:9000");
        v.language = QStringLiteral("en");
        v.between_seconds = 30;
        v.workshop_minutes = 15;
        v.audio_device_main = QStringLiteral("hw:0");
        v.audio_device_preview = QStringLiteral("hw:1");
        v.after_song_mode = QStringLiteral("demo_then_play");
        v.after_song_delay = 4;
        v.acoustid_enabled = true;
        v.acoustid_api_key = QStringLiteral("key-123");
        save_settings(v);
        QCOMPARE(load_settings(), v);

        // The secret lives only in the credential store.
        QVERIFY(!settings_file_bytes().contains("Hemmelig"));
        // Searching for the plain ASCII start of the password is enough, and does not depend on
        // how the letters after it are encoded.
        QVERIFY(!log_bytes().contains("Hemmelig"));
        QCOMPARE(credential_store::read_password(v.username).value, v.password);
    }

    // save_settings() writes the whole record and does not merge it with what is stored. A caller
    // that wants to change one field must load first, change that field and save the result, or
    // the other fields go back to their defaults.
    void missing_field_is_saved_with_its_default()
    {
        SettingsValues changed;
        changed.volume = 40;
        changed.after_song_mode = QStringLiteral("auto_play");
        save_settings(changed);
        QCOMPARE(load_settings().volume, 40);

        // A record that only sets the mode "lacks" the volume: the default replaces 40.
        SettingsValues partial;
        partial.after_song_mode = QStringLiteral("auto_demo");
        save_settings(partial);
        const SettingsValues read = load_settings();
        QCOMPARE(read.volume, 78);
        QCOMPARE(read.after_song_mode, QStringLiteral("auto_demo"));
    }

    // The window-state keys come back with their types, from the file as it is written, and
    // an absent or removed key reads as nothing saved (not as an empty value).
    void state_keys_keep_their_types()
    {
        // With the store just cleared, each read gives an empty optional. This is the baseline for
        // the values below, where false must be told apart from nothing saved.
        QVERIFY(!read_state(state_keys::WINDOW_GEOMETRY));
        QVERIFY(!read_state(state_keys::INFO_WINDOW_POSITION));
        QVERIFY(!read_state(state_keys::LIBRARY_COMPACT));

        // The length is given because the last byte is zero: without it the array would end before
        // that byte and hold 4 bytes, and the test would not show that zeros survive the file.
        const QByteArray geometry("\x01\xd9\xd0\xcb\x00", 5);
        write_state(state_keys::WINDOW_GEOMETRY, geometry);
        write_state(state_keys::INFO_WINDOW_POSITION, QPoint(40, -30));
        write_state(state_keys::NAMED_PLAYLIST_ID, QStringLiteral("liste-æ"));
        write_state(state_keys::LIBRARY_SORT, 3);
        // False is the value to try here, since a reader that took it for an absent key would
        // return an empty optional and fail the comparison below.
        write_state(state_keys::LIBRARY_COMPACT, false);
        QCOMPARE(read_state(state_keys::WINDOW_GEOMETRY), std::optional(geometry));
        QCOMPARE(read_state(state_keys::INFO_WINDOW_POSITION), std::optional(QPoint(40, -30)));
        QCOMPARE(read_state(state_keys::NAMED_PLAYLIST_ID),
                 std::optional(QStringLiteral("liste-æ")));
        QCOMPARE(read_state(state_keys::LIBRARY_SORT), std::optional(3));
        QCOMPARE(read_state(state_keys::LIBRARY_COMPACT), std::optional(false));
        // The same keys the file has always had, so a new version finds an old one's state.
        QCOMPARE(store().value(QStringLiteral("window/info_pos")).toPoint(), QPoint(40, -30));
        QCOMPARE(store().value(QStringLiteral("session/named_playlist_id")).toString(),
                 QStringLiteral("liste-æ"));

        remove_state(state_keys::NAMED_PLAYLIST_ID);
        QVERIFY(!read_state(state_keys::NAMED_PLAYLIST_ID));
        // Looks at the file's own key as well: removing must take the key away, not leave it there
        // with an empty value.
        QVERIFY(!store().contains(QStringLiteral("session/named_playlist_id")));
        // The user settings are untouched by the window's state.
        QCOMPARE(load_settings_without_password(), SettingsValues());
    }

    // Each row plants a text where a number or a boolean is expected. "loud" is no number and
    // gives the default 78, "maybe" gives false although the default is true, "1" gives true, and
    // "7" becomes the number 7.
    void stored_text_is_converted_or_read_as_empty_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("int text") << "playback/volume" << QVariant(QStringLiteral("loud"));
        QTest::newRow("bool text") << "appearance/dark_theme" << QVariant(QStringLiteral("maybe"));
        QTest::newRow("bool number text") << "online/auto_login" << QVariant(QStringLiteral("1"));
        QTest::newRow("int as text") << "playback/demo_seconds" << QVariant(QStringLiteral("7"));
    }
    void stored_text_is_converted_or_read_as_empty()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        {
            // The inner scope ends the QSettings object, and its destructor writes the change out,
            // before load_settings() reads the store.
            QSettings s = store();
            s.setValue(key, stored);
        }
        const SettingsValues v = load_settings();
        if (key == QLatin1String("playback/volume"))
            QCOMPARE(v.volume, 78);  // what cannot be read as a number gives the default
        else if (key == QLatin1String("appearance/dark_theme"))
            QCOMPARE(v.dark_theme, false);
        else if (key == QLatin1String("online/auto_login"))
            QCOMPARE(v.auto_login, true);
        else
            QCOMPARE(v.demo_seconds, 7);
    }

    // Values edited by hand outside the dialog's ranges are brought inside them; texts with
    // a fixed set of values fall back to the default.
    void out_of_range_values_are_clamped_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("expected");
        // The rows pin these limits: volume 0 to 100, demo 3 to 60, fade at most 15, between at
        // most 600, workshop at least 0 and delay at most 30. So 250 gives 100 and -99999 gives 3,
        // the nearest limit and not the default.
        QTest::newRow("volume high") << "playback/volume" << QVariant(250) << QVariant(100);
        QTest::newRow("volume low") << "playback/volume" << QVariant(-5) << QVariant(0);
        QTest::newRow("demo negative")
            << "playback/demo_seconds" << QVariant(-99999) << QVariant(3);
        QTest::newRow("demo huge") << "playback/demo_seconds" << QVariant(9999) << QVariant(60);
        QTest::newRow("fade") << "playback/demo_fade_seconds" << QVariant(16) << QVariant(15);
        QTest::newRow("between") << "playback/between_seconds" << QVariant(601) << QVariant(600);
        QTest::newRow("workshop") << "playback/workshop_minutes" << QVariant(-1) << QVariant(0);
        QTest::newRow("delay") << "playback/after_song_delay" << QVariant(31) << QVariant(30);
        // Text that is no number has no nearest limit, so the default 2 is expected here, while
        // the number 31 in the row above is brought down to 30.
        QTest::newRow("delay text")
            << "playback/after_song_delay" << QVariant(QStringLiteral("x")) << QVariant(2);
        // A value inside the range must come through unchanged, which shows that clamping does not
        // simply replace what it finds.
        QTest::newRow("in range") << "playback/demo_seconds" << QVariant(42) << QVariant(42);
        QTest::newRow("mode") << "playback/after_song_mode" << QVariant(QStringLiteral("loop"))
                              << QVariant(QStringLiteral("manual"));
        QTest::newRow("language") << "appearance/language" << QVariant(QStringLiteral("xx"))
                                  << QVariant(QStringLiteral("da"));
        QTest::newRow("mail") << "mail/client" << QVariant(QStringLiteral("pigeon"))
                              << QVariant(QStringLiteral("auto"));
    }
    void out_of_range_values_are_clamped()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, expected);
        {
            QSettings s = store();
            s.setValue(key, stored);
        }
        const SettingsValues v = load_settings_without_password();
        // Maps each stored key to the field it is loaded into, so that one test body serves all
        // rows. A new row needs its key here too: a key that is not in the map reads as an invalid
        // QVariant, which does not match the expected value.
        const QHash<QString, QVariant> read = {
            {QStringLiteral("playback/volume"), v.volume},
            {QStringLiteral("playback/demo_seconds"), v.demo_seconds},
            {QStringLiteral("playback/demo_fade_seconds"), v.demo_fade_seconds},
            {QStringLiteral("playback/between_seconds"), v.between_seconds},
            {QStringLiteral("playback/workshop_minutes"), v.workshop_minutes},
            {QStringLiteral("playback/after_song_delay"), v.after_song_delay},
            {QStringLiteral("playback/after_song_mode"), v.after_song_mode},
            {QStringLiteral("appearance/language"), v.language},
            {QStringLiteral("mail/client"), v.mail_client},
        };
        QCOMPARE(read.value(key), expected);
    }

    void empty_password_deletes_the_entry()
    {
        SettingsValues v;
        v.username = QStringLiteral("anna");
        v.password = QStringLiteral("pw-one");
        save_settings(v);
        // Read straight after the save, with no finish_pending() between them, so a read must see
        // the result of a save made just before it.
        QCOMPARE(credential_store::read_password(QStringLiteral("anna")).value,
                 QStringLiteral("pw-one"));

        v.password.clear();
        save_settings(v);
        const auto read = credential_store::read_password(QStringLiteral("anna"));
        // A missing entry is a successful read with an empty value. A failed read has ok false, as
        // child_without_store() checks, and callers can tell the two apart by it.
        QVERIFY(read.ok);
        QCOMPARE(read.value, QString());
        QCOMPARE(load_settings().password, QString());
    }

    // Entries are kept by user name, so a new name needs a new entry. The second save must also
    // find the name saved before it and delete that entry, or the password would stay behind under
    // "old-name".
    void renamed_user_leaves_no_old_entry()
    {
        SettingsValues v;
        v.username = QStringLiteral("old-name");
        v.password = QStringLiteral("pw-two");
        save_settings(v);
        v.username = QStringLiteral("new-name");
        save_settings(v);
        QCOMPARE(credential_store::read_password(QStringLiteral("new-name")).value,
                 QStringLiteral("pw-two"));
        QCOMPARE(credential_store::read_password(QStringLiteral("old-name")).value, QString());
    }

    // Both ways of loading must do the move: rows with true go through load_settings(), which
    // returns the password itself, and rows with false through load_password_async(), which
    // delivers it to a callback.
    void plain_password_moves_into_the_credential_store_data()
    {
        QTest::addColumn<bool>("in_background");
        QTest::newRow("load_settings") << true;
        QTest::newRow("load_password_async") << false;
    }
    void plain_password_moves_into_the_credential_store()
    {
        QFETCH(bool, in_background);
        {
            QSettings s = store();
            s.setValue(QStringLiteral("online/username"), QStringLiteral("bo"));
            s.setValue(QStringLiteral("online/password"), QStringLiteral("Gammel-Klartekst"));
        }
        // An entry for "bo" left by the row before would already hold the password, and the test
        // would then pass without anything being moved.
        QVERIFY(credential_store::delete_password(QStringLiteral("bo")).ok);
        if (in_background) {
            QCOMPARE(load_settings().password, QStringLiteral("Gammel-Klartekst"));
        } else {
            QObject receiver;
            std::optional<credential_store::Result> loaded;
            load_password_async(QStringLiteral("bo"), &receiver,
                                [&](const credential_store::Result &r) { loaded = r; });
            // The callback needs the event loop, which QTRY_VERIFY keeps running until the result
            // is there.
            QTRY_VERIFY(loaded.has_value());
            QVERIFY(loaded->ok);
            QCOMPARE(loaded->value, QStringLiteral("Gammel-Klartekst"));
            // The callback can arrive before the queued work is done, so this waits for the rest
            // before the file is searched for the old password.
            QVERIFY(credential_store::finish_pending());
        }
        QVERIFY(!store().contains(QStringLiteral("online/password")));
        QVERIFY(!settings_file_bytes().contains("Gammel-Klartekst"));
        QCOMPARE(credential_store::read_password(QStringLiteral("bo")).value,
                 QStringLiteral("Gammel-Klartekst"));
        // Read once: the next start finds it in the store.
        QCOMPARE(load_settings().password, QStringLiteral("Gammel-Klartekst"));
        QVERIFY(!log_bytes().contains("Gammel-Klartekst"));
    }

    // With no user name there is no entry to move it to; the first save with one does it.
    void plain_password_without_a_user_name_waits_for_one()
    {
        {
            QSettings s = store();
            s.setValue(QStringLiteral("online/password"), QStringLiteral("Uden-Navn"));
        }
        QVERIFY(credential_store::delete_password(QStringLiteral("cara")).ok);
        // Taken after the deletion above, so that only what load_settings() does is counted.
        const int calls = keyring_calls();
        SettingsValues values = load_settings();
        QCOMPARE(values.password, QStringLiteral("Uden-Navn"));
        QCOMPARE(keyring_calls(), calls);
        // The plain text is still the only copy of the password, so loading must leave it in the
        // file.
        QVERIFY(store().contains(QStringLiteral("online/password")));

        values.username = QStringLiteral("cara");
        save_settings(values);
        QVERIFY(credential_store::finish_pending());
        QVERIFY(!store().contains(QStringLiteral("online/password")));
        QCOMPARE(credential_store::read_password(QStringLiteral("cara")).value,
                 QStringLiteral("Uden-Navn"));
    }

    // A save (timers, a queued song end) must not run inside the settings dialog's OK.
    void gui_thread_forms_run_no_event_loop_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("save_settings") << true;
        QTest::newRow("load_password_async") << false;
    }
    void gui_thread_forms_run_no_event_loop()
    {
        QFETCH(bool, save);
        SettingsValues values;
        values.username = QStringLiteral("nest");
        values.password = QStringLiteral("pw-nest");
        QObject receiver;
        bool timer_fired = false;
        // A timer of 0 ms fires as soon as any event loop runs. If the call below ran a nested
        // loop while waiting for the keyring, timer_fired would be true on return.
        QTimer::singleShot(0, &receiver, [&] { timer_fired = true; });
        std::optional<credential_store::Result> loaded;
        if (save)
            save_settings(values);
        else
            load_password_async(values.username, &receiver,
                                [&](const credential_store::Result &r) { loaded = r; });
        QVERIFY(!timer_fired);
        // The result must not be delivered from inside the call either; a caller can count on
        // load_password_async() returning before its callback runs.
        QVERIFY(!loaded);
        // Lets the callback arrive while the receiver and the variable it writes to still exist.
        if (!save)
            QTRY_VERIFY(loaded.has_value());
        QVERIFY(credential_store::finish_pending());
    }

    void keyring_is_called_only_for_a_change_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("volume");
        // The keyring calls expected from the second save, starting from "anna" with "p1" and
        // volume 78. A change of volume alone costs 0, a new or cleared password 1.
        QTest::addColumn<int>("calls");
        QTest::addColumn<QString>("anna_holds");  // afterwards
        QTest::addColumn<QString>("bo_holds");
        QTest::newRow("same record") << "anna"
                                     << "p1" << 78 << 0 << "p1"
                                     << "";
        QTest::newRow("other setting") << "anna"
                                       << "p1" << 40 << 0 << "p1"
                                       << "";
        QTest::newRow("new password") << "anna"
                                      << "p2" << 78 << 1 << "p2"
                                      << "";
        QTest::newRow("password cleared") << "anna"
                                          << "" << 78 << 1 << ""
                                          << "";
        // The new name's entry is written, the old one's deleted.
        QTest::newRow("user renamed") << "bo"
                                      << "p1" << 78 << 2 << ""
                                      << "p1";
        // Without a name there is nowhere to write "p1", so the only call is the one that deletes
        // anna's entry.
        QTest::newRow("user name cleared") << ""
                                           << "p1" << 78 << 1 << ""
                                           << "";
    }
    void keyring_is_called_only_for_a_change()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(int, volume);
        QFETCH(int, calls);
        QFETCH(QString, anna_holds);
        QFETCH(QString, bo_holds);
        QVERIFY(credential_store::delete_password(QStringLiteral("bo")).ok);
        SettingsValues saved;
        saved.username = QStringLiteral("anna");
        saved.password = QStringLiteral("p1");
        save_settings(saved);
        // The first save's own keyring work must be finished before the count is taken, or it
        // would be counted as the second save's.
        QVERIFY(credential_store::finish_pending());

        const int before = keyring_calls();
        SettingsValues changed = saved;
        changed.username = username;
        changed.password = password;
        changed.volume = volume;
        save_settings(changed);
        QVERIFY(credential_store::finish_pending());
        QCOMPARE(keyring_calls() - before, calls);

        // The entries are read only after the count has been compared, so these reads cannot add
        // to it.
        QCOMPARE(credential_store::read_password(QStringLiteral("anna")).value, anna_holds);
        QCOMPARE(credential_store::read_password(QStringLiteral("bo")).value, bo_holds);
    }

    // Neither saving nor loading may touch the keyring while the user name is empty, as there is
    // no entry to ask for.
    void no_user_name_no_keyring_call()
    {
        const int before = keyring_calls();
        SettingsValues values;
        values.volume = 20;
        save_settings(values);
        QCOMPARE(load_settings().volume, 20);
        QVERIFY(credential_store::finish_pending());
        QCOMPARE(keyring_calls(), before);

        // Start-up on the GUI thread does not touch the keyring even with a user name.
        {
            QSettings s = store();
            s.setValue(QStringLiteral("online/username"), QStringLiteral("dora"));
        }
        QCOMPARE(load_settings_without_password().username, QStringLiteral("dora"));
        QCOMPARE(keyring_calls(), before);
    }

    // Runs this same test binary with no reachable session bus: the store fails, quickly.
    void unreachable_credential_store()
    {
        // A separate process is used so that the broken bus address applies from its start and
        // leaves this process's own connection alone. The child inherits the rest of the
        // environment, so it uses the same home, settings file and log; this test waits for it to
        // end.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent/quavera-bus"));
        env.insert(QStringLiteral("QUAVERA_TEST_NO_STORE"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        // Merges the error output into the normal output, so that a failing child's whole report
        // is shown by the check below.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("child_without_store")});
        // The time limit makes the test fail if the unreachable store makes the child hang.
        QVERIFY(child.waitForFinished(30000));
        QVERIFY2(child.exitCode() == 0, child.readAll().constData());
    }

    void child_without_store()
    {
        // In a normal run of the binary the variable is not set and the store may be reachable, so
        // the checks for failure below would not hold.
        if (qEnvironmentVariableIsEmpty("QUAVERA_TEST_NO_STORE"))
            QSKIP("runs as the child of unreachable_credential_store");
        // Without a user name nobody asks for the keyring, so a machine without one
        // logs nothing about it.
        const qsizetype log_size = log_bytes().size();
        SettingsValues anonymous;
        anonymous.volume = 21;
        save_settings(anonymous);
        QCOMPARE(load_settings().volume, 21);
        QVERIFY(credential_store::finish_pending());
        QCOMPARE(log_bytes().mid(log_size), QByteArray());

        QVERIFY(!credential_store::read_password(QStringLiteral("x")).ok);

        SettingsValues v;
        v.username = QStringLiteral("carl");
        v.password = QStringLiteral("cannot-be-kept");
        v.volume = 33;
        // A store that fails must not stop the other settings from being saved. The password is
        // then lost, not written to the settings file as a way out: it reads back empty while
        // volume and user name are kept.
        save_settings(v);
        const SettingsValues read = load_settings();
        QCOMPARE(read.volume, 33);
        QCOMPARE(read.username, QStringLiteral("carl"));
        QCOMPARE(read.password, QString());
        QVERIFY(!settings_file_bytes().contains("cannot-be-kept"));

        // A plain password that cannot be moved stays where it is rather than being lost.
        {
            QSettings s = store();
            s.setValue(QStringLiteral("online/password"), QStringLiteral("still-plain"));
        }
        // The user name "carl" is still saved, so loading has a name to move the password to, and
        // the move fails only because of the store. The password is still returned, and its key
        // stays for a later try.
        QCOMPARE(load_settings().password, QStringLiteral("still-plain"));
        QVERIFY(store().contains(QStringLiteral("online/password")));
    }
};

// Makes the main function with a QCoreApplication and no GUI, which is enough for the timers and
// callbacks here and lets the tests run without a display.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settings_store.moc"
