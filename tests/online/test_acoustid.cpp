// Acoustic identification with the real fpcalc on files made by ffmpeg, against a stand-in
// AcoustID service on loopback. The runs go without pauses (QUAVERA_ACOUSTID_NO_PAUSE) except
// where a test is about a pause.
#include "local/db/local_db.h"
#include "local/tags/tag_reader.h"
#include "online/acoustid.h"
#include "online/acoustid_worker.h"
#include "support/audio_fixtures.h"
#include "support/stand_in_acoustid.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

// The client key passed to look-ups and scans. It comes back in the raw query that one of the
// tests compares, so changing it means changing that text too.
const QString KEY = QStringLiteral("TESTKEY123");
// Two different identifiers, so that a test can tell which result or recording was picked.
const QString MBID_A = QStringLiteral("aaaaaaaa-1111-4111-8111-111111111111");
const QString MBID_B = QStringLiteral("bbbbbbbb-2222-4222-8222-222222222222");

using Answer = StandInAcoustId::Answer;

QJsonArray results(std::initializer_list<QJsonObject> list)
{
    QJsonArray array;
    for (const QJsonObject &object : list)
        array.append(object);
    return array;
}

// The data rows pass -1 for a result without a score. with_recordings = false is for a result with
// no recordings key at all, as opposed to one with an empty list.
QJsonObject result(const QString &id, double score, const QStringList &recordings = {},
                   bool with_recordings = true)
{
    return StandInAcoustId::result(id, score, recordings, with_recordings);
}

QString new_id()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A song with one file that is not marked missing; returns the song's id.
QString add_song(const QString &db_path, const QString &title, const QString &path,
                 const QString &mbid = {})
{
    auto db = get_db(db_path);
    const QString id = new_id();
    // An empty mbid is stored as NULL, which makes the song one the scan still has to identify.
    db.execute(QStringLiteral("INSERT INTO songs (id, title, mbid) VALUES (?, ?, ?)"),
               {id, title, mbid.isEmpty() ? QVariant() : QVariant(mbid)});
    // The path is not checked, so a test can list a file that does not exist on disk.
    db.execute(QStringLiteral("INSERT INTO files (id, song_id, local_path, file_format) "
                              "VALUES (?, ?, ?, 'mp3')"),
               {new_id(), id, path});
    db.commit();
    return id;
}

// Kept as QVariant so that a test can compare with QVariant() and tell an identifier that was not
// stored from an empty text.
struct SongIds {
    QVariant acoustid;
    QVariant mbid;
};

SongIds ids_of(const QString &db_path, const QString &song_id)
{
    DbConnection db = open_db(db_path, SHORT_BUSY_TIMEOUT_MS, false);
    // The row is used without a check, so song_id must be a song that exists.
    const DbRow row =
        *db.query_one(QStringLiteral("SELECT acoustid, mbid FROM songs WHERE id = ?"), {song_id});
    return {row["acoustid"], row["mbid"]};
}

struct Progress {
    int done = 0;
    int total = 0;
    QString text;
    // Name of the thread the call was made on, read inside the callback.
    QString thread;
};

// Collects progress calls from the run's thread.
class Recorder {
public:
    // The returned function holds a pointer to this Recorder, which therefore has to outlive the
    // run that calls it.
    AcoustIdProgress callback()
    {
        return [this](int done, int total, const QString &text) {
            QMutexLocker lock(&_mutex);
            _calls.append({done, total, text, QThread::currentThread()->objectName()});
        };
    }
    // Hands out a copy made under the lock, so a test can look at the calls while the run is still
    // adding to them.
    QList<Progress> calls()
    {
        QMutexLocker lock(&_mutex);
        return _calls;
    }
    QStringList texts()
    {
        QStringList list;
        // Goes through calls() and takes no lock of its own: the mutex is not recursive, and
        // locking it here as well would deadlock.
        for (const Progress &call : calls())
            list << call.text;
        return list;
    }

private:
    // Guards _calls, which the run's thread appends to and the test's thread reads.
    QMutex _mutex;
    QList<Progress> _calls;
};

// Runs work on a thread of its own while this one keeps serving the stand-in.
template <typename Work> auto off_main_thread(Work work)
{
    std::optional<decltype(work())> result;
    std::unique_ptr<QThread> thread(QThread::create([&] { result = work(); }));
    thread->start();
    // The look-up has its own time limit; the thread always ends.
    (void)QTest::qWaitFor([&] { return thread->isFinished(); }, 30000);
    // The lambda refers to locals of this function, so the thread must have ended before the
    // function returns. It also makes sure that result has been set before it is read.
    thread->wait();
    return *result;
}

// The closing text of a scan, compared letter for letter. n counts songs that got an MBID; one
// that got just an AcoustID is not included.
QString finished_text(int n)
{
    return QStringLiteral("Færdig — %1 sange fik MBID i alt").arg(n);
}

// total is the size of this batch, not of the whole scan: 21 songs without a match give "0/20" for
// batch 1 and "0/1" for batch 2.
QString batch_text(int batch, int found, int total)
{
    return QStringLiteral("Batch %1: %2/%3 fik MBID — venter 60 sek")
        .arg(batch)
        .arg(found)
        .arg(total);
}

}  // namespace

// Tests the layers from the inside out: fingerprint_file by itself, then lookup_acoustid, then
// whole scans, and last the worker's start and stop. A slot ending in _data supplies the rows for
// the slot it is named after. init runs before every test and every row and replaces the
// directory, database and service, so rows do not affect each other; the tones in _cache are what
// they share.
class TestAcoustId : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void fingerprint_of_real_files_data();
    void fingerprint_of_real_files();
    void fingerprint_follows_the_answer_not_the_exit_status_data();
    void fingerprint_follows_the_answer_not_the_exit_status();

    void lookup_picks_a_confident_result_data();
    void lookup_picks_a_confident_result();
    void lookup_sends_its_query_in_order_with_its_user_agent();
    void lookup_logs_an_error_answer_with_its_first_200_characters();
    void lookup_without_a_service_gives_nothing();

    void scan_stores_only_confident_matches();
    void scan_stores_an_acoustid_without_recordings_alone();
    void scan_rolls_back_a_taken_mbid_but_writes_it_into_the_file();
    void scan_with_every_song_identified_ends_at_once();
    void scan_without_fpcalc_opens_no_database();
    void scan_failures_leave_the_song_unchanged_data();
    void scan_failures_leave_the_song_unchanged();
    void scan_tries_each_song_once_and_then_ends();

    void worker_ignores_start_while_running_and_stops_during_the_rest();

private:
    // A copy of the cached tone of this many seconds (an MP3 with an ID3 title) at path.
    QString tone(int seconds, const QString &path);
    struct ScanRun {
        // False when the scan was still going after the time limit and had to be stopped.
        bool ended = false;
        QList<Progress> calls;
        QStringList texts;
    };
    ScanRun run_scan(const QString &db_path);

    // Lives as long as the test object, so a tone is encoded once and then copied for later tests.
    QTemporaryDir _cache;
    std::unique_ptr<QTemporaryDir> _dir;
    QString _db;
    std::unique_ptr<StandInAcoustId> _service;
};

void TestAcoustId::initTestCase()
{
    // When initTestCase fails, QtTest runs none of the tests, so a machine without fpcalc gets
    // this one message instead of a row of failures.
    QVERIFY2(!find_fpcalc().isEmpty(), "fpcalc (libchromaprint-tools) is needed");
    qputenv("QUAVERA_ACOUSTID_NO_PAUSE", "1");
}

void TestAcoustId::init()
{
    // Assigning the new directory destroys the previous one together with its files.
    _dir = std::make_unique<QTemporaryDir>();
    _db = _dir->filePath(QStringLiteral("local.db"));
    init_db(_db);
    _service = std::make_unique<StandInAcoustId>();
    // The address is known once the service exists, so it is set after it. Setting both variables
    // before every test also undoes what a test changed: some point the address at a closed port,
    // and one removes the no-pause setting.
    qputenv("QUAVERA_ACOUSTID_URL", _service->url().toUtf8());
    qputenv("QUAVERA_ACOUSTID_NO_PAUSE", "1");
}

QString TestAcoustId::tone(int seconds, const QString &path)
{
    const QString cached = _cache.filePath(QStringLiteral("tone-%1.mp3").arg(seconds));
    if (!QFile::exists(cached)) {
        if (!fixtures::make_tone(cached, seconds, 440,
                                 {QStringLiteral("-metadata"), QStringLiteral("title=Tone")}))
            return {};
    }
    // QFile::copy does not overwrite, so a file already at path has to go first.
    QFile::remove(path);
    return QFile::copy(cached, path) ? path : QString();
}

TestAcoustId::ScanRun TestAcoustId::run_scan(const QString &db_path)
{
    // Declared before the worker and so destroyed after it, because the worker's thread calls into
    // it.
    Recorder recorder;
    AcoustIDWorker worker(db_path);
    worker.start(KEY, recorder.callback());
    ScanRun run;
    run.ended = QTest::qWaitFor([&] { return !worker.is_running(); }, 30000);
    // A scan that is still going is told to stop, so that the wait below has an end to wait for.
    if (!run.ended)
        worker.stop();
    worker.wait(-1);
    run.calls = recorder.calls();
    run.texts = recorder.texts();
    return run;
}

void TestAcoustId::fingerprint_of_real_files_data()
{
    QTest::addColumn<QString>("kind");
    // Whole seconds: the tones of 12.3 and 13.2 seconds made below are expected as 12 and 13.
    QTest::addColumn<int>("duration");  // 0: no fingerprint

    QTest::newRow("mp3") << "mp3" << 12;
    QTest::newRow("flac") << "flac" << 13;
    QTest::newRow("too short for a fingerprint") << "short" << 0;
    QTest::newRow("missing file") << "missing" << 0;
    QTest::newRow("not audio") << "text" << 0;
}

void TestAcoustId::fingerprint_of_real_files()
{
    QFETCH(QString, kind);
    QFETCH(int, duration);
    // For "missing" none of the branches below applies, so the path names a file that does not
    // exist.
    QString path = _dir->filePath(QStringLiteral("file.") + kind);
    if (kind == QLatin1String("mp3"))
        QVERIFY(fixtures::make_tone(path, 12.3));
    else if (kind == QLatin1String("flac"))
        QVERIFY(fixtures::make_tone(path, 13.2, 660));
    else if (kind == QLatin1String("short"))
        QVERIFY(fixtures::make_tone(path = _dir->filePath(QStringLiteral("short.mp3")), 2));
    else if (kind == QLatin1String("text")) {
        // The assignment inside the call changes path for the fingerprint below as well. The text
        // file is named .mp3, so its name does not give it away.
        QFile file(path = _dir->filePath(QStringLiteral("notes.mp3")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(5000, 'x'));
    }

    const std::optional<Fingerprint> print = fingerprint_file(path, find_fpcalc());
    // The duration column decides both whether a fingerprint is expected and which length it must
    // have.
    QCOMPARE(print.has_value(), duration > 0);
    if (print) {
        QCOMPARE(print->duration_sec, duration);
        QVERIFY(print->fingerprint.startsWith(QLatin1String("AQAA")));
    }
}

// Whether there is a fingerprint depends on the printed answer: exit status 3 with a complete
// answer counts, exit status 0 without a usable one does not. The duration is cut to whole
// seconds, not rounded, so 187.9 gives 187.
void TestAcoustId::fingerprint_follows_the_answer_not_the_exit_status_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("fingerprint");  // empty: nothing
    QTest::addColumn<int>("duration");

    // fpcalc 1.5 exits 3 after a decoding error at the end of a complete file.
    QTest::newRow("whole answer, exit 3")
        << R"({"duration": 187.9, "fingerprint": "AQABz0"})" << 3 << "AQABz0" << 187;
    QTest::newRow("whole answer, exit 0")
        << R"({"duration": 30.04, "fingerprint": "AQABz1"})" << 0 << "AQABz1" << 30;
    QTest::newRow("no answer, exit 2") << "" << 2 << "" << 0;
    QTest::newRow("not JSON") << "DURATION=30" << 0 << "" << 0;
    QTest::newRow("empty fingerprint") << R"({"duration": 30, "fingerprint": ""})" << 0 << "" << 0;
    QTest::newRow("no duration") << R"({"fingerprint": "AQABz2"})" << 0 << "" << 0;
    // 0.6 is cut to 0 whole seconds, which counts as having no duration.
    QTest::newRow("under a second")
        << R"({"duration": 0.6, "fingerprint": "AQABz3"})" << 0 << "" << 0;
}

void TestAcoustId::fingerprint_follows_the_answer_not_the_exit_status()
{
    QFETCH(QString, output);
    QFETCH(int, exit_code);
    QFETCH(QString, fingerprint);
    QFETCH(int, duration);
    // A stand-in fpcalc that prints the answer and exits with the code.
    const QString script = _dir->filePath(QStringLiteral("fpcalc"));
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The answer sits between single quotes in the shell script, so a row's output must not
    // contain one. The line on the error stream shows that messages there do not get mixed into
    // the answer.
    file.write(QStringLiteral("#!/bin/sh\nprintf '%s' '%1'\necho 'ERROR: something' >&2\nexit %2\n")
                   .arg(output)
                   .arg(exit_code)
                   .toUtf8());
    // Closing writes out the buffered text, and a system may refuse to run a file that is still
    // open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // any.mp3 is not created. The script ignores its arguments, so the outcome depends on its
    // output alone.
    const std::optional<Fingerprint> print =
        fingerprint_file(_dir->filePath(QStringLiteral("any.mp3")), script);
    QCOMPARE(print.has_value(), !fingerprint.isEmpty());
    if (print) {
        QCOMPARE(print->fingerprint, fingerprint);
        QCOMPARE(print->duration_sec, duration);
    }
}

void TestAcoustId::lookup_picks_a_confident_result_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("acoustid");  // empty: nothing
    QTest::addColumn<QString>("mbid");

    // Keeps just the body of the answer. The HTTP status is a column of its own, so that a row can
    // pair a good body with a bad status.
    const auto ok = [](std::initializer_list<QJsonObject> list) {
        return StandInAcoustId::ok(results(list)).body;
    };
    // This row and the next fix the limit: 0.85 is included, 0.84 is not.
    QTest::newRow("score 0.85 is enough")
        << 200 << ok({result("a1", 0.85, {MBID_A})}) << "a1" << MBID_A;
    QTest::newRow("score 0.84 is not") << 200 << ok({result("a1", 0.84, {MBID_A})}) << ""
                                       << "";
    QTest::newRow("the highest score wins")
        << 200 << ok({result("a1", 0.9, {MBID_A}), result("a2", 0.95, {MBID_B})}) << "a2" << MBID_B;
    // A later result has to score higher, not just as high, to replace an earlier one.
    QTest::newRow("equal scores: the first")
        << 200 << ok({result("a1", 0.9, {MBID_A}), result("a2", 0.9, {MBID_B})}) << "a1" << MBID_A;
    QTest::newRow("no score counts as 0")
        << 200 << ok({result("a1", -1, {MBID_A}), result("a2", 0.9, {MBID_B})}) << "a2" << MBID_B;
    QTest::newRow("only a result without score") << 200 << ok({result("a1", -1, {MBID_A})}) << ""
                                                 << "";
    QTest::newRow("the first recording")
        << 200 << ok({result("a1", 0.97, {MBID_A, MBID_B})}) << "a1" << MBID_A;
    // A confident result without a recording is still a match: it has an AcoustID and an empty
    // mbid.
    QTest::newRow("no recordings key") << 200 << ok({result("a1", 0.97, {}, false)}) << "a1"
                                       << "";
    QTest::newRow("empty recordings") << 200 << ok({result("a1", 0.97, {})}) << "a1"
                                      << "";
    // The other way round is no match: without an id, a score of 0.97 and a recording are not
    // enough.
    QTest::newRow("result without id") << 200 << ok({result("", 0.97, {MBID_A})}) << ""
                                       << "";
    QTest::newRow("no results") << 200 << ok({}) << ""
                                << "";
    QTest::newRow("status error")
        << 200
        << QByteArray(R"({"status": "error", "error": {"code": 4, "message": "invalid API key"}})")
        << ""
        << "";
    QTest::newRow("HTTP 500") << 500 << QByteArray("Internal Server Error") << ""
                              << "";
    // The HTTP status counts before the body, so this confident result is not used.
    QTest::newRow("HTTP 400 with a good body") << 400 << ok({result("a1", 0.99, {MBID_A})}) << ""
                                               << "";
    QTest::newRow("broken JSON") << 200 << QByteArray(R"({"status": "ok", "results": [)") << ""
                                 << "";
    QTest::newRow("not JSON") << 200 << QByteArray("<html>busy</html>") << ""
                              << "";
}

void TestAcoustId::lookup_picks_a_confident_result()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, acoustid);
    QFETCH(QString, mbid);
    _service->set_default_answer({status, body});

    const std::optional<AcoustIdMatch> match =
        off_main_thread([] { return lookup_acoustid(QStringLiteral("AQAB"), 200, KEY); });
    // One request per look-up, in the failing rows too: an error is not followed by another try.
    QCOMPARE(_service->received().size(), 1);
    QCOMPARE(match.has_value(), !acoustid.isEmpty());
    if (match) {
        QCOMPARE(match->acoustid, acoustid);
        QCOMPARE(match->mbid, mbid);
    }
}

void TestAcoustId::lookup_sends_its_query_in_order_with_its_user_agent()
{
    // The fingerprint holds characters with a meaning of their own in a query: + becomes %2B, /
    // becomes %2F, = becomes %3D and the space %20. A bare + could be read as a space by the
    // service and change the fingerprint.
    off_main_thread([] { return lookup_acoustid(QStringLiteral("AQAB+/=x y"), 187, KEY); });
    QCOMPARE(_service->received().size(), 1);
    const StandInAcoustId::Received &request = _service->received().first();
    QCOMPARE(request.path, QStringLiteral("/v2/lookup"));
    // Compared as raw bytes, because a parsed query would hide both the order of the fields and
    // their encoding.
    QCOMPARE(request.raw_query,
             QByteArray("client=TESTKEY123&fingerprint=AQAB%2B%2F%3Dx%20y&duration=187"
                        "&meta=recordings"));
    QCOMPARE(request.user_agent, QByteArray("QuaveraPlayer/1.0"));
}

void TestAcoustId::lookup_logs_an_error_answer_with_its_first_200_characters()
{
    // Invalid UTF-8 in the body is replaced, not a reason to lose the message.
    const QByteArray body = QByteArray("\xff") + QByteArray(299, 'e');
    _service->set_default_answer({503, body});
    const QString logged =
        QStringLiteral("AcoustID API fejl 503: ") + QChar(0xfffd) + QString(199, QLatin1Char('e'));
    // Has to come before the look-up. It also makes the test fail if this exact warning does not
    // appear.
    QTest::ignoreMessage(QtWarningMsg, logged.toUtf8().constData());
    QVERIFY(!off_main_thread([] { return lookup_acoustid(QStringLiteral("AQAB"), 200, KEY); }));
}

void TestAcoustId::lookup_without_a_service_gives_nothing()
{
    // A port that was just free: the connection is refused.
    QTcpServer probe;
    // Port 0 lets the system choose a free port, which is closed again before the look-up.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    qputenv("QUAVERA_ACOUSTID_URL", QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8());
    QVERIFY(!off_main_thread([] { return lookup_acoustid(QStringLiteral("AQAB"), 200, KEY); }));
}

void TestAcoustId::scan_stores_only_confident_matches()
{
    const QString unsure = tone(11, _dir->filePath(QStringLiteral("unsure.mp3")));
    const QString sure = tone(12, _dir->filePath(QStringLiteral("sure.mp3")));
    QVERIFY(!unsure.isEmpty() && !sure.isEmpty());
    const QString unsure_id = add_song(_db, QStringLiteral("Unsure"), unsure);
    const QString sure_id = add_song(_db, QStringLiteral("Sure"), sure);
    // Listed in the database, gone from the disk: passed over without a word.
    add_song(_db, QStringLiteral("Gone"), _dir->filePath(QStringLiteral("gone.mp3")));
    _service->set_answer(11, StandInAcoustId::ok(results({result("u1", 0.84, {MBID_A})})));
    _service->set_answer(12, StandInAcoustId::ok(results({result("s1", 0.85, {MBID_B})})));

    const ScanRun run = run_scan(_db);
    QVERIFY(run.ended);

    QCOMPARE(ids_of(_db, unsure_id).acoustid, QVariant());
    QCOMPARE(ids_of(_db, unsure_id).mbid, QVariant());
    QCOMPARE(read_tags(unsure).mbid, QString());
    QCOMPARE(ids_of(_db, sure_id).acoustid.toString(), QStringLiteral("s1"));
    QCOMPARE(ids_of(_db, sure_id).mbid.toString(), MBID_B);
    // A confident match goes to two places, the songs row and the tag in the file itself.
    QCOMPARE(read_tags(sure).mbid, MBID_B);

    // Two requests for three songs: without a file there is no fingerprint to ask about.
    QCOMPARE(_service->received().size(), 2);
    QVERIFY(!run.texts.contains(QStringLiteral("Gone")));
    QVERIFY(run.texts.contains(QStringLiteral("Sure")));
    // The song whose file is gone still counts in the batch, hence 1 of 3.
    QCOMPARE(run.texts.mid(run.texts.size() - 2),
             QStringList({batch_text(1, 1, 3), finished_text(1)}));
    // The closing call reports 1 of 1, whatever the number of songs.
    QCOMPARE(run.calls.last().done, 1);
    QCOMPARE(run.calls.last().total, 1);
    // Progress arrives on the worker's thread, not on the one that called start, so a callback has
    // to cope with that.
    for (const Progress &call : run.calls)
        QCOMPARE(call.thread, QStringLiteral("acoustid"));
}

void TestAcoustId::scan_stores_an_acoustid_without_recordings_alone()
{
    const QString path = tone(12, _dir->filePath(QStringLiteral("song.mp3")));
    const QString id = add_song(_db, QStringLiteral("Song"), path);
    _service->set_default_answer(StandInAcoustId::ok(results({result("a1", 0.97, {}, false)})));

    const ScanRun run = run_scan(_db);
    QVERIFY(run.ended);
    // The AcoustID is kept in the database although there is no MBID to go with it, and the file
    // gets no tag.
    QCOMPARE(ids_of(_db, id).acoustid.toString(), QStringLiteral("a1"));
    QCOMPARE(ids_of(_db, id).mbid, QVariant());
    QCOMPARE(read_tags(path).mbid, QString());
    // It is not asked about again in the same run, and without an MBID it is not reported
    // as one that got an MBID.
    QCOMPARE(run.texts.last(), finished_text(0));
    QCOMPARE(_service->received().size(), 1);
}

void TestAcoustId::scan_rolls_back_a_taken_mbid_but_writes_it_into_the_file()
{
    // Holder's file does not exist, which makes no difference: the song already has an MBID and is
    // not looked up.
    const QString holder = add_song(_db, QStringLiteral("Holder"),
                                    _dir->filePath(QStringLiteral("holder.mp3")), MBID_A);
    const QString path = tone(12, _dir->filePath(QStringLiteral("copy.mp3")));
    const QString copy = add_song(_db, QStringLiteral("Copy"), path);
    _service->set_default_answer(StandInAcoustId::ok(results({result("a1", 0.97, {MBID_A})})));

    const ScanRun run = run_scan(_db);
    QVERIFY(run.ended);
    // The two identifiers are stored together or not at all. Holder already has this MBID, so the
    // AcoustID that came with it is undone too.
    QCOMPARE(ids_of(_db, copy).acoustid, QVariant());
    QCOMPARE(ids_of(_db, copy).mbid, QVariant());
    QCOMPARE(ids_of(_db, holder).acoustid, QVariant());
    QCOMPARE(ids_of(_db, holder).mbid.toString(), MBID_A);
    // The tag in the file is not part of the database transaction, so it stays after the rollback.
    QCOMPARE(read_tags(path).mbid, MBID_A);
    QCOMPARE(_service->received().size(), 1);
    // The MBID that was rolled back is not reported as found.
    QVERIFY(run.texts.contains(batch_text(1, 0, 1)));
    QCOMPARE(run.texts.last(), finished_text(0));
}

void TestAcoustId::scan_with_every_song_identified_ends_at_once()
{
    // Known has an MBID but no AcoustID. The MBID alone decides that there is nothing left to look
    // up.
    add_song(_db, QStringLiteral("Known"), tone(12, _dir->filePath(QStringLiteral("k.mp3"))),
             MBID_A);
    // A file marked missing does not count as waiting for an identifier.
    const QString missing = add_song(_db, QStringLiteral("Elsewhere"),
                                     tone(13, _dir->filePath(QStringLiteral("e.mp3"))));
    {
        // The block ends this connection before the scan opens its own.
        auto db = get_db(_db);
        db.execute(QStringLiteral("UPDATE files SET file_missing = 1 WHERE song_id = ?"),
                   {missing});
        db.commit();
    }

    const ScanRun run = run_scan(_db);
    QVERIFY(run.ended);
    // With nothing to do there is no batch text, just the closing call with 1 of 1.
    QCOMPARE(run.calls.size(), 1);
    QCOMPARE(run.calls.first().done, 1);
    QCOMPARE(run.calls.first().total, 1);
    QCOMPARE(run.calls.first().text, finished_text(0));
    QCOMPARE(_service->received().size(), 0);
}

void TestAcoustId::scan_without_fpcalc_opens_no_database()
{
    // PATH is put back right after the scan and before the checks, because a failing QCOMPARE
    // returns from the test at once and would leave later tests without fpcalc.
    const QByteArray path = qgetenv("PATH");
    const QString empty = _dir->filePath(QStringLiteral("empty-bin"));
    QVERIFY(QDir().mkpath(empty));
    qputenv("PATH", empty.toUtf8());
    // The directory "never" does not exist; the last check uses it to see that the scan did not
    // get as far as preparing a database.
    const QString db = _dir->filePath(QStringLiteral("never/local.db"));
    Recorder recorder;
    const std::atomic_bool stop{false};
    run_acoustid_scan(db, KEY, recorder.callback(), stop);
    qputenv("PATH", path);

    const QList<Progress> calls = recorder.calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().done, 0);
    QCOMPARE(calls.first().total, 0);
    QCOMPARE(calls.first().text, QStringLiteral("fpcalc ikke installeret"));
    QVERIFY(!QFileInfo::exists(QFileInfo(db).absolutePath()));
}

void TestAcoustId::scan_failures_leave_the_song_unchanged_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");  // "refused": no service at the address

    const QByteArray good = StandInAcoustId::ok(results({result("a1", 0.99, {MBID_A})})).body;
    // The body is a good match, so it is the status alone that must keep it from being stored.
    QTest::newRow("HTTP 500") << 500 << good;
    QTest::newRow("status error")
        << 200 << QByteArray(R"({"status": "error", "error": {"message": "rate limit"}})");
    // Without its last three bytes the JSON is incomplete, although the result in it can still be
    // made out.
    QTest::newRow("broken JSON") << 200 << good.left(good.size() - 3);
    // The status is not used in this row; the body "refused" tells the test to point the address
    // at a closed port.
    QTest::newRow("no answer") << 0 << QByteArray("refused");
}

void TestAcoustId::scan_failures_leave_the_song_unchanged()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    const QString path = tone(12, _dir->filePath(QStringLiteral("song.mp3")));
    const QString id = add_song(_db, QStringLiteral("Song"), path);
    if (body == "refused") {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        qputenv("QUAVERA_ACOUSTID_URL", QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8());
    } else {
        _service->set_default_answer({status, body});
    }

    const ScanRun run = run_scan(_db);
    QVERIFY(run.ended);
    QCOMPARE(ids_of(_db, id).acoustid, QVariant());
    QCOMPARE(ids_of(_db, id).mbid, QVariant());
    QCOMPARE(read_tags(path).mbid, QString());
    // A failed look-up does not cut the scan short: the title, the batch with 0 of 1 and the
    // closing text come as usual.
    QCOMPARE(run.texts,
             QStringList({QStringLiteral("Song"), batch_text(1, 0, 1), finished_text(0)}));
}

void TestAcoustId::scan_tries_each_song_once_and_then_ends()
{
    // 21 songs the service does not know: two batches, one look-up each, then the end. The
    // service is not asked about them again and again for as long as the program runs.
    QStringList paths;
    // One more than the 20 songs of a full batch, so the last song falls into a second batch.
    for (int i = 0; i < 21; ++i) {
        const QString path = tone(12, _dir->filePath(QStringLiteral("song%1.mp3").arg(i)));
        QVERIFY(!path.isEmpty());
        add_song(_db, QStringLiteral("Song %1").arg(i), path);
        paths << path;
    }
    // 0.3 is far below 0.85, so the songs stay without an MBID in the database. A scan that went
    // by the database alone would find the same songs again after each batch.
    _service->set_default_answer(StandInAcoustId::ok(results({result("x", 0.3, {MBID_A})})));

    const ScanRun run = run_scan(_db);
    QVERIFY(run.ended);
    // 21 requests for 21 songs: none is asked about twice, in the second batch either.
    QCOMPARE(_service->received().size(), 21);
    QStringList statuses;
    for (const QString &text : run.texts) {
        // Leaves out the titles, "Song 0" to "Song 20", so that the batch and closing texts can be
        // compared in order.
        if (!text.startsWith(QLatin1String("Song ")))
            statuses << text;
    }
    QCOMPARE(statuses, QStringList({batch_text(1, 0, 20), batch_text(2, 0, 1), finished_text(0)}));
    for (const StandInAcoustId::Received &request : _service->received())
        QCOMPARE(request.client, KEY);
}

void TestAcoustId::worker_ignores_start_while_running_and_stops_during_the_rest()
{
    // With the real pauses: a file too short to fingerprint takes the run straight to the
    // minute's rest after its batch.
    qunsetenv("QUAVERA_ACOUSTID_NO_PAUSE");
    const QString path = _dir->filePath(QStringLiteral("short.mp3"));
    QVERIFY(fixtures::make_tone(path, 2, 440,
                                {QStringLiteral("-metadata"), QStringLiteral("title=Short")}));
    add_song(_db, QStringLiteral("Short"), path);

    AcoustIDWorker worker(_db);
    Recorder first;
    Recorder second;
    worker.start(KEY, first.callback());
    QVERIFY(worker.is_running());
    // The batch text comes just before the rest, so from here on the first run is known to be
    // resting.
    QVERIFY(QTest::qWaitFor([&] { return first.texts().contains(batch_text(1, 0, 1)); }, 20000));

    // This start has no effect: the first run goes on with its own callback, and the second
    // recorder stays empty.
    worker.start(KEY, second.callback());
    QVERIFY(worker.is_running());
    worker.stop();
    // The rest lasts a minute; a stop is seen within its current second.
    QVERIFY(QTest::qWaitFor([&] { return !worker.is_running(); }, 20000));
    QCOMPARE(second.calls().size(), 0);
    // A stopped run ends without the closing text, so that text means a scan that went all the way
    // through.
    QCOMPARE(first.texts(), QStringList({QStringLiteral("Short"), batch_text(1, 0, 1)}));

    // Idle again, it can be started again.
    qputenv("QUAVERA_ACOUSTID_NO_PAUSE", "1");
    // The song still has no MBID, so the new run has it to try again, this time without the pause.
    worker.start(KEY, second.callback());
    QVERIFY(QTest::qWaitFor([&] { return !worker.is_running(); }, 20000));
    QCOMPARE(second.texts().last(), finished_text(0));
}

// Makes a QCoreApplication, which gives the tests the event loop they need without a display.
QTEST_GUILESS_MAIN(TestAcoustId)
#include "test_acoustid.moc"
