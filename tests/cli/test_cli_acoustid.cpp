// quavera-cli acoustid as a script sees it: one run to its end against a stand-in AcoustID
// service, each progress text on a line of its own, the key from --key, the environment or
// the settings.
#include "core/settings_store.h"
#include "local/db/local_db.h"
#include "online/acoustid.h"
#include "support/audio_fixtures.h"
#include "support/cli_runner.h"
#include "support/stand_in_acoustid.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

namespace {

const QString MBID = QStringLiteral("dddddddd-4444-4444-8444-444444444444");

using fixtures::CliRun;

// Without the braces that QUuid writes by default, the id is 36 characters long.
QString new_id()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Puts one song and its file straight into the database, with no scan, so the title is the
// caller's and not read from the file's tags. The file row must carry the song's id, which is why
// that id is kept and the file's own is made on the spot.
void add_song(const QString &db_path, const QString &title, const QString &path)
{
    init_db(db_path);
    auto db = get_db(db_path);
    const QString id = new_id();
    db.execute(QStringLiteral("INSERT INTO songs (id, title) VALUES (?, ?)"), {id, title});
    db.execute(QStringLiteral("INSERT INTO files (id, song_id, local_path, file_format) "
                              "VALUES (?, ?, ?, 'mp3')"),
               {new_id(), id, path});
    // The CLI is a process of its own and can read the rows only once they are committed.
    db.commit();
}

void set_key_setting(const QString &key)
{
    QSettings store(QString::fromLatin1(SETTINGS_ORGANISATION),
                    QString::fromLatin1(SETTINGS_APPLICATION));
    store.setValue(QStringLiteral("playback/acoustid_api_key"), key);
    // Writes the value out now, because the CLI started next reads the settings from storage and
    // not from this process.
    store.sync();
}

}  // namespace

class TestCliAcoustId : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and before each row of a data-driven one. The
    // counts of received requests therefore start from zero, and a key stored by an earlier row is
    // blanked.
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        _db = _dir->filePath(QStringLiteral("local.db"));
        _service = std::make_unique<StandInAcoustId>();
        set_key_setting(QString());
    }

    void identifies_a_library_and_prints_each_progress_text()
    {
        const QString path = _dir->filePath(QStringLiteral("song.mp3"));
        // The file's title tag is S while the database says Song Æ, so the expected output also
        // shows which of the two is printed.
        QVERIFY(fixtures::make_tone(path, 12, 440,
                                    {QStringLiteral("-metadata"), QStringLiteral("title=S")}));
        add_song(_db, QStringLiteral("Song Æ"), path);
        _service->set_default_answer(
            StandInAcoustId::ok(QJsonArray{StandInAcoustId::result("a1", 0.9, {MBID})}));

        const CliRun run = cli(
            {QStringLiteral("--db"), _db, QStringLiteral("--key"), QStringLiteral("CLIKEY1234")});
        QCOMPARE(run.code, 0);
        // Compares the whole of standard output, so an extra or missing line fails. The text names
        // a wait of 60 seconds although cli sets QUAVERA_ACOUSTID_NO_PAUSE for the run.
        QCOMPARE(run.out, QStringLiteral("Song Æ\n"
                                         "Batch 1: 1/1 fik MBID — venter 60 sek\n"
                                         "Færdig — 1 sange fik MBID i alt\n"));
        QCOMPARE(_service->received().size(), 1);
        QCOMPARE(_service->received().first().client, QStringLiteral("CLIKEY1234"));
    }

    // The environment and the settings keep the key out of the process list; --key still wins.
    void key_comes_from_the_option_the_environment_or_the_setting_data()
    {
        // Each source has a key of its own spelling, so the key that reaches the service tells
        // which source was used.
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("sent");  // empty: no request, exit 1

        QTest::newRow("option only") << "OPTKEY1234"
                                     << ""
                                     << ""
                                     << "OPTKEY1234";
        QTest::newRow("environment only") << ""
                                          << "ENVKEY1234"
                                          << ""
                                          << "ENVKEY1234";
        QTest::newRow("setting only") << ""
                                      << ""
                                      << "SETKEY1234"
                                      << "SETKEY1234";
        // With all three given the option must win; the next row drops the option, and the
        // environment must win over the setting.
        QTest::newRow("option over the others") << "OPTKEY1234"
                                                << "ENVKEY1234"
                                                << "SETKEY1234"
                                                << "OPTKEY1234";
        QTest::newRow("environment over setting") << ""
                                                  << "ENVKEY1234"
                                                  << "SETKEY1234"
                                                  << "ENVKEY1234";
        QTest::newRow("none") << ""
                              << ""
                              << ""
                              << "";
    }

    void key_comes_from_the_option_the_environment_or_the_setting()
    {
        QFETCH(QString, option);
        QFETCH(QString, environment);
        QFETCH(QString, setting);
        QFETCH(QString, sent);
        // init has blanked the setting, so a key found here has another source. The CLI could then
        // have a key as well, and the row that expects exit 1 would not hold.
        if (sent.isEmpty() && !configured_acoustid_key().isEmpty())
            QSKIP("this build carries a client key of its own");
        const QString path = _dir->filePath(QStringLiteral("song.mp3"));
        QVERIFY(fixtures::make_tone(path, 12));
        add_song(_db, QStringLiteral("Song"), path);
        // Has to come after init, which blanks the setting, and before the CLI starts. Rows
        // without a setting store an empty string.
        set_key_setting(setting);

        QStringList args = {QStringLiteral("--db"), _db};
        if (!option.isEmpty())
            args << QStringLiteral("--key") << option;
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        // A key in the environment of whoever runs the tests would otherwise reach the rows that
        // expect none.
        variables.remove(QStringLiteral("QUAVERA_ACOUSTID_KEY"));
        if (!environment.isEmpty())
            variables.insert(QStringLiteral("QUAVERA_ACOUSTID_KEY"), environment);
        const CliRun run = cli(args, variables);
        // Without a key the run ends with 1 and a message on standard error, before the service
        // has had a single request.
        if (sent.isEmpty()) {
            QCOMPARE(run.code, 1);
            QCOMPARE(run.out, QString());
            QVERIFY2(run.err.contains(QStringLiteral("API-nøgle")), qPrintable(run.err));
            QCOMPARE(_service->received().size(), 0);
        } else {
            QCOMPARE(run.code, 0);
            QCOMPARE(_service->received().size(), 1);
            QCOMPARE(_service->received().first().client, sent);
        }
    }

    void without_fpcalc_says_so_and_leaves_the_database_alone()
    {
        // Not even the folder of this database exists. The last check looks for that folder, so it
        // fails if the run creates the folder, with or without a database in it.
        const QString db = _dir->filePath(QStringLiteral("not-yet/local.db"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // PATH names a folder that does not exist, so a search for fpcalc finds nothing, even
        // where it is installed.
        environment.insert(QStringLiteral("PATH"), _dir->filePath(QStringLiteral("no-bin")));
        const CliRun run =
            cli({QStringLiteral("--db"), db, QStringLiteral("--key"), QStringLiteral("CLIKEY1234")},
                environment);
        QCOMPARE(run.code, 1);
        // This text comes on standard output, unlike the one for a missing key, which comes on
        // standard error.
        QCOMPARE(run.out, QStringLiteral("fpcalc ikke installeret\n"));
        QVERIFY(!QFileInfo::exists(QFileInfo(db).absolutePath()));
    }

    void refuses_unknown_arguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("stray word") << QStringList{QStringLiteral("extra")};
        QTest::newRow("--key without value") << QStringList{QStringLiteral("--key")};
        QTest::newRow("--db without value") << QStringList{QStringLiteral("--db")};
    }

    // Exit status 2 marks a wrong command line, against 1 for a run that could not do its work.
    // Nothing may be sent to the service in either case.
    void refuses_unknown_arguments()
    {
        QFETCH(QStringList, args);
        const CliRun run = cli(args);
        QCOMPARE(run.code, 2);
        QCOMPARE(run.out, QString());
        // The usage says where else the key may come from.
        QVERIFY2(run.err.contains(QLatin1String("QUAVERA_ACOUSTID_KEY")), qPrintable(run.err));
        QCOMPARE(_service->received().size(), 0);
    }

private:
    // Runs quavera-cli acoustid while this thread keeps serving the stand-in.
    CliRun cli(const QStringList &args,
               QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
    {
        // environment is a copy, so these additions last for one run. They are set after the
        // caller's own values and replace any of the same name.
        environment.insert(QStringLiteral("QUAVERA_ACOUSTID_URL"), _service->url());
        environment.insert(QStringLiteral("QUAVERA_ACOUSTID_NO_PAUSE"), QStringLiteral("1"));
        // The progress texts are checked in Danish, the player's own language.
        environment.insert(QStringLiteral("LC_MESSAGES"), QStringLiteral("da_DK.UTF-8"));
        fixtures::CliOptions options;
        options.environment = environment;
        // The subcommand goes first and the caller's arguments follow it.
        return fixtures::run_cli(QStringList{QStringLiteral("acoustid")} + args, options);
    }

    // Replaced by init for each test; assigning the new directory deletes the old one with the
    // files in it.
    std::unique_ptr<QTemporaryDir> _dir;
    QString _db;
    std::unique_ptr<StandInAcoustId> _service;
};

QTEST_GUILESS_MAIN(TestCliAcoustId)
#include "test_cli_acoustid.moc"
