/*
 * Runs the tag commands of the command-line tool as child processes and checks the exit code, the
 * JSON record and the error line against real audio files. Runs go through cli(), which fixes the
 * language of the messages and can drop to another user, and json_of() turns standard output into
 * an object. What a writer command stored is checked by reading it back with "tags". Most tests
 * put their files in one shared folder, so a file name used by two of them must mean the same
 * thing in both; the permission test needs a folder of its own with wider access.
 */
#include "support/audio_fixtures.h"
#include "support/cli_runner.h"
#include "support/tag_fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// This is set before main() runs, when no application object exists yet, so cli_program() can't
// depend on one.
const QString CLI = fixtures::cli_program();

using fixtures::CliRun;

// Runs the tool; as another user through setpriv when `as_nobody` is set, which lets the
// permission cases run where the tests themselves run as root.
CliRun cli(const QStringList &args, bool as_nobody = false, const QString &home = QString())
{
    fixtures::CliOptions options;
    // The reader's own lines are Danish; a Danish run prints them as they are.
    options.environment.insert(QStringLiteral("LC_MESSAGES"), QStringLiteral("da_DK.UTF-8"));
    // An empty home leaves the inherited HOME in place. Another user needs one it can write to.
    if (!home.isEmpty())
        options.environment.insert(QStringLiteral("HOME"), home);
    // setpriv changes the ids and then starts the tool with the arguments that follow it. Clearing
    // the groups matters because root's supplementary groups could otherwise still grant access to
    // a file.
    if (as_nobody)
        return fixtures::run_program(
            QStringLiteral("setpriv"),
            QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", CLI} + args, options);
    return fixtures::run_program(CLI, args, options);
}

// The JSON object printed by "tags", which must be all of standard output; empty when the
// output is anything else.
QJsonObject json_of(const QString &out)
{
    // Text after the closing brace is a parse error in Qt, so a stray line on standard output
    // gives an empty object and fails the caller's checks. A JSON array parses, but object() is
    // empty for it too.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(out.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning().noquote() << "not JSON:" << error.errorString() << out;
    return document.object();
}

}  // namespace

class TestCliTags : public QObject {
    Q_OBJECT

private:
    // notes.flac is written by two tests, with the same text both times, so their order doesn't
    // matter. missing.mp3 and gone.mp3 must never be created here.
    QString path(const QString &name) const { return _dir.path() + QLatin1Char('/') + name; }
    QTemporaryDir _dir;

private slots:
    void tags_prints_the_record();
    void writers_exit_codes();
    void read_errors_go_to_standard_error_data();
    void read_errors_go_to_standard_error();
    void writer_errors();
    void without_permission();
};

void TestCliTags::tags_prints_the_record()
{
    const QString file = path(QStringLiteral("Sang.mp3"));
    QVERIFY(fixtures::make_tone(
        file, 1.5, 440,
        {"-metadata", "title=Vals", "-metadata", "artist=Kunstner", "-metadata", "TBPM=96"}));
    const CliRun run = cli({"tags", file});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.err, QString());
    const QJsonObject json = json_of(run.out);
    // QJsonObject::keys() returns the keys sorted, so this list must stay in alphabetical order.
    // The comparison is exact: "mbid" and "error" must be absent for a readable file without an
    // id.
    const QStringList keys = {
        "album",        "artist",     "bpm",         "can_write_dances", "dances",
        "duration_sec", "extra_tags", "file_format", "file_modified_at", "local_path",
        "title"};
    QCOMPARE(json.keys(), keys);
    QCOMPARE(json.value("title").toString(), QStringLiteral("Vals"));
    QCOMPARE(json.value("artist").toString(), QStringLiteral("Kunstner"));
    QCOMPARE(json.value("bpm").toInt(), 96);
    // The tone lasts 1.5 seconds and the record must hold the whole number 1. toInt() gives 0 for
    // a fraction, so a printed 1.5 would fail here.
    QCOMPARE(json.value("duration_sec").toInt(), 1);
    QCOMPARE(json.value("file_format").toString(), QStringLiteral("mp3"));
    QVERIFY(json.value("can_write_dances").toBool());
    QVERIFY(json.value("file_modified_at").toString().endsWith(QLatin1String("+00:00")));

    QCOMPARE(cli({"tags", path("missing.mp3")}).code, 1);
}

void TestCliTags::writers_exit_codes()
{
    const QString file = path(QStringLiteral("w.mp3"));
    QVERIFY(fixtures::make_tone(file, 0.5, 440, {"-metadata", "title=Vals"}));
    QCOMPARE(cli({"write-dances", file, "Første", "Anden"}).code, 0);
    QCOMPARE(cli({"write-mbid", file, "abc-123"}).code, 0);
    // Reading once after both writes shows that writing the id kept the dances, and that "Første"
    // survives the command line, the tag and the JSON.
    QJsonObject json = json_of(cli({"tags", file}).out);
    QCOMPARE(json.value("dances").toArray(), QJsonArray({"Første", "Anden"}));
    QCOMPARE(json.value("mbid").toString(), QStringLiteral("abc-123"));

    QCOMPARE(cli({"write-dances", file}).code, 0);  // no names: the dances are removed
    QCOMPARE(json_of(cli({"tags", file}).out).value("dances").toArray(), QJsonArray());

    const QString wav = path(QStringLiteral("w.wav"));
    QVERIFY(tag_fixtures::make_audio(wav));
    QCOMPARE(cli({"write-dances", wav, "A"}).code, 1);
    QCOMPARE(cli({"write-mbid", wav, "x"}).code, 1);
    // The id is missing, which is bad usage and gives 2. The WAV file above gives 1 because the
    // command was complete but the format is refused.
    QCOMPARE(cli({"write-mbid", file}).code, 2);
}

void TestCliTags::read_errors_go_to_standard_error_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("title");  // empty: no record, only an error object
    // Standard error: its start before the path, or nothing at all.
    QTest::addColumn<QString>("error");
    // The test appends the file's path to this text, so the trailing space is part of the
    // expectation.
    const QString read_error = QStringLiteral("Fejl ved læsning af ");
    const QString nothing;
    // TagLib takes any file named .mp3 for MPEG audio, but one without a sample rate is none:
    // the same bytes are errors under every name.
    QTest::newRow("zero bytes mp3") << "zero.mp3"
                                    << "empty" << 0 << "zero" << read_error;
    QTest::newRow("zero bytes flac") << "zero.flac"
                                     << "empty" << 0 << "zero" << read_error;
    QTest::newRow("text named mp3") << "notes.mp3"
                                    << "text" << 0 << "notes" << read_error;
    QTest::newRow("text named flac") << "notes.flac"
                                     << "text" << 0 << "notes" << read_error;
    // A third of an MP3 still gives a record without complaint, while a third of an M4A must
    // report an error. In both rows the title is the file's base name, "cut".
    QTest::newRow("truncated mp3") << "cut.mp3"
                                   << "truncated" << 0 << "cut" << nothing;
    QTest::newRow("truncated m4a") << "cut.m4a"
                                   << "truncated" << 0 << "cut" << read_error;
    // One unreadable dance is reported but must not cost the rest of the record: the title still
    // comes from the tag and not from the name "bad".
    QTest::newRow("m4a dance not UTF-8") << "bad.m4a"
                                         << "bad dance" << 0 << "Titlen" << read_error;
    QTest::newRow("directory") << "folder.mp3"
                               << "directory" << 0 << "folder" << read_error;
    QTest::newRow("missing file") << "gone.mp3"
                                  << "missing" << 1 << ""
                                  << "Filen findes ikke: ";
}

void TestCliTags::read_errors_go_to_standard_error()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(QString, title);
    QFETCH(QString, error);
    const QString file = path(name);
    // The kind selects how the file is made. "missing" has no branch, so nothing is created for
    // it. Opening for writing is enough to create the zero-byte file.
    if (kind == QLatin1String("empty") || kind == QLatin1String("text")) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("text"))
            f.write("plain text\n");
    } else if (kind == QLatin1String("truncated")) {
        QVERIFY(tag_fixtures::make_audio(file));
        // The bytes are read before the file is opened again, because Truncate empties it at once.
        const QByteArray bytes = tag_fixtures::file_bytes(file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.left(bytes.size() / 3));
    } else if (kind == QLatin1String("bad dance")) {
        // The raw string hands the backslashes to Python untouched. The byte FF never occurs in
        // UTF-8, so the dance can't be decoded. The title is set here because the row expects
        // "Titlen".
        QVERIFY(tag_fixtures::make_audio(file));
        QVERIFY(tag_fixtures::mutagen(file, QStringLiteral(R"(
f = MP4(p)
f.tags['\xa9nam'] = 'Titlen'
f.tags['----:QUAVERA:DANCE'] = [MP4FreeForm(b'\xff', dataformat=AtomDataType.IMPLICIT)]
f.save()
)")));
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir(_dir.path()).mkdir(name));
    }

    const CliRun run = cli({"tags", file});
    QCOMPARE(run.code, code);
    const QJsonObject json = json_of(run.out);
    QVERIFY2(!json.isEmpty(), qPrintable(run.out));
    // The path is present in a full record and in an error object alike, so a script can tell
    // which file an answer belongs to.
    QCOMPARE(json.value("local_path").toString(), file);
    if (title.isEmpty())
        QVERIFY(!json.value("error").toString().isEmpty());
    else
        QCOMPARE(json.value("title").toString(), title);
    if (error.isEmpty()) {
        QCOMPARE(run.err, QString());
    } else {
        QVERIFY2(run.err.startsWith(error + file), qPrintable(run.err));
        // Exactly one newline means one line per failure, with no second message from a library
        // beside it.
        QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    }
}

void TestCliTags::writer_errors()
{
    // The tool's standard output is only the result: every writer's failure line goes to
    // standard error, whatever the format.
    const QString text = path(QStringLiteral("notes.flac"));
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("plain text\n");
    // The file object lives until the end of the test, so it must be closed here for the text to
    // be on disk when the tool runs.
    f.close();
    const CliRun flac = cli({"write-dances", text, "A"});
    QCOMPARE(flac.out, QString());
    QVERIFY2(flac.err.startsWith(QStringLiteral("Vorbis skrivefejl %1: ").arg(text)),
             qPrintable(flac.err));
    const QString bare = path(QStringLiteral("bare.mp3"));
    // These options leave out the ID3v2 header and all metadata. The audio itself is fine; the
    // writer is expected to fail on a file without a tag.
    QVERIFY(tag_fixtures::make_audio(bare, {"-id3v2_version", "0", "-map_metadata", "-1"}));
    const CliRun run = cli({"write-dances", bare, "A"});
    QCOMPARE(run.code, 1);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.startsWith(QStringLiteral("MP3 skrivefejl %1: ").arg(bare)),
             qPrintable(run.err));
}

void TestCliTags::without_permission()
{
    // Root can read and write whatever the mode bits say, so the checks would prove nothing. Any
    // other user runs the tool directly, since the bits already bind the owner.
    const bool root = ::geteuid() == 0;
    if (root && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("running as root without setpriv to drop to another user");
    // The other user needs to reach the folder and have a home for the log.
    QTemporaryDir dir;
    // QTemporaryDir makes a folder for its owner alone. The other user needs to enter it, and to
    // write in it so that the home below can be created.
    QVERIFY(QFile::setPermissions(
        dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                        QFile::ExeOther | QFile::WriteOther | QFile::ReadGroup | QFile::ExeGroup));
    const QString home = dir.path() + QStringLiteral("/home");

    const QString unreadable = dir.path() + QStringLiteral("/locked.mp3");
    QVERIFY(fixtures::make_tone(unreadable, 0.5, 440, {"-metadata", "title=Skjult"}));
    QVERIFY(QFile::setPermissions(unreadable, QFile::WriteOwner));
    CliRun run = cli({"tags", unreadable}, root, home);
    QCOMPARE(run.code, 0);
    // The title is the file's name and not "Skjult", which shows that the tag was not read. An
    // unreadable file still gives a record and code 0.
    QCOMPARE(json_of(run.out).value("title").toString(), QStringLiteral("locked"));

    const QString read_only = dir.path() + QStringLiteral("/ro.flac");
    QVERIFY(tag_fixtures::make_audio(read_only));
    // ReadOther lets the dropped user read the file, so it is the writing that fails. The folder
    // stays writable, so the byte comparison below would also notice a file that had been replaced
    // by a new one.
    QVERIFY(QFile::setPermissions(read_only, QFile::ReadOwner | QFile::ReadOther));
    const QByteArray before = tag_fixtures::file_bytes(read_only);
    QCOMPARE(cli({"write-dances", read_only, "A"}, root, home).code, 1);
    QCOMPARE(cli({"write-mbid", read_only, "x"}, root, home).code, 1);
    QCOMPARE(tag_fixtures::file_bytes(read_only), before);
    // Still readable.
    QCOMPARE(json_of(cli({"tags", read_only}, root, home).out).value("file_format").toString(),
             QStringLiteral("flac"));
}

QTEST_GUILESS_MAIN(TestCliTags)
#include "test_cli_tags.moc"
