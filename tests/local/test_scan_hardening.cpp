// The scanner given what a library folder may hold besides audio: pipes, names that are not
// UTF-8, damaged files, and a file that brought the program down in an earlier scan.
#include "local/db/local_db.h"
#include "local/scan_guard.h"
#include "local/scanner.h"
#include "support/audio_fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace {

QStringList stored_paths(const QString &db_path)
{
    DbConnection db = open_db(db_path, 5000, false);
    QStringList paths;
    for (const DbRow &row : db.query(QStringLiteral("SELECT local_path FROM files ORDER BY 1")))
        paths << row[QStringLiteral("local_path")].toString();
    return paths;
}

bool write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class TestScanHardening : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        _dir.reset(new QTemporaryDir);
        QVERIFY(_dir->isValid());
        _music = _dir->filePath(QStringLiteral("music"));
        QVERIFY(QDir().mkpath(_music));
        _db = _dir->filePath(QStringLiteral("local.db"));
        init_db(_db);
        QVERIFY(fixtures::make_tone(_music + QStringLiteral("/good.mp3"), 0.3));
    }

    // A pipe would block the reading thread; it is passed over and never stored.
    void only_regular_files_are_scanned()
    {
        const QByteArray fifo = QFile::encodeName(_music + QStringLiteral("/pipe.mp3"));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        const ScanResult result = scan_folder(_music, _db, {}, ScanOptions{false});
        QCOMPARE(result.examined, 1);
        QCOMPARE(stored_paths(_db), QStringList{_music + QStringLiteral("/good.mp3")});
    }

    // A link that leads out of the library folder is not followed: "song.mp3" pointing at
    // /etc/passwd or at a song elsewhere never becomes a song. A link to a song inside the
    // folder still counts, under the link's name.
    void links_out_of_the_folder_are_not_followed()
    {
        const QString elsewhere = _dir->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(fixtures::make_tone(elsewhere + QStringLiteral("/other.mp3"), 0.3));
        QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), _music + QStringLiteral("/passwd.mp3")));
        QVERIFY(QFile::link(elsewhere + QStringLiteral("/other.mp3"),
                            _music + QStringLiteral("/other.mp3")));
        QVERIFY(QDir().mkpath(_music + QStringLiteral("/sub")));
        QVERIFY(
            QFile::link(QStringLiteral("../good.mp3"), _music + QStringLiteral("/sub/same.mp3")));
        const ScanResult result = scan_folder(_music, _db, {}, ScanOptions{false});
        QCOMPARE(stored_paths(_db), (QStringList{_music + QStringLiteral("/good.mp3"),
                                                 _music + QStringLiteral("/sub/same.mp3")}));
        QCOMPARE(result.examined, 2);
    }

    void names_that_are_not_utf8_are_counted()
    {
        const QByteArray bad = QFile::encodeName(_music) + "/bad\xff.mp3";
        QCOMPARE(::link(QFile::encodeName(_music + QStringLiteral("/good.mp3")).constData(),
                        bad.constData()),
                 0);
        const ScanResult result = scan_folder(_music, _db, {}, ScanOptions{false});
        const int bad_names = result.bad_names;
        const int examined = result.examined;
        ::unlink(bad.constData());  // QTemporaryDir cannot remove it by its decoded name
        QCOMPARE(bad_names, 1);
        QCOMPARE(examined, 1);
    }

    void counts_say_what_happened()
    {
        QVERIFY(write_bytes(_music + QStringLiteral("/damaged.flac"), QByteArray(4000, '\x5a')));
        ScanResult first = scan_folder(_music, _db, {}, ScanOptions{false});
        QCOMPARE(first.examined, 2);
        QCOMPARE(first.stored, 1);
        QCOMPARE(first.failed, 1);
        QCOMPARE(first.unchanged, 0);
        ScanResult second = scan_folder(_music, _db, {}, ScanOptions{false});
        QCOMPARE(second.unchanged, 2);
        QCOMPARE(second.stored + second.failed, 0);
    }

    // A process that dies while a file is being read leaves the file's name behind; the next
    // scan passes the file over, says so once, and reads it again once it has changed.
    void a_file_that_crashed_the_program_is_skipped()
    {
        const QString culprit = _music + QStringLiteral("/culprit.mp3");
        QVERIFY(QFile::copy(_music + QStringLiteral("/good.mp3"), culprit));
        const QString modified = scan_modified_text(culprit);
        const pid_t child = ::fork();
        if (child == 0) {
            ScanGuard guard(_db, _music);
            // A longer name read before must not show through the culprit's.
            guard.begin_read(culprit + QStringLiteral(".a-much-longer-name-read-earlier.mp3"),
                             modified);
            guard.end_read();
            guard.begin_read(culprit, modified);
            ::abort();
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));

        const ScanResult first = scan_folder(_music, _db, {}, ScanOptions{false});
        QCOMPARE(first.skipped_after_crash, QStringList{culprit});
        QCOMPARE(first.stored, 1);
        QVERIFY(!stored_paths(_db).contains(culprit));
        const ScanResult second = scan_folder(_music, _db, {}, ScanOptions{false});
        QCOMPARE(second.skipped_after_crash, QStringList{culprit});
        QVERIFY(!stored_paths(_db).contains(culprit));

        struct utimbuf times {
            1000000000, 1000000000
        };
        QCOMPARE(::utime(QFile::encodeName(culprit).constData(), &times), 0);
        const ScanResult third = scan_folder(_music, _db, {}, ScanOptions{false});
        QVERIFY(third.skipped_after_crash.isEmpty());
        QVERIFY(stored_paths(_db).contains(culprit));
    }

private:
    std::unique_ptr<QTemporaryDir> _dir;
    QString _music;
    QString _db;
};

QTEST_GUILESS_MAIN(TestScanHardening)
#include "test_scan_hardening.moc"
