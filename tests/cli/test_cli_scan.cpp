// quavera-cli scan and bpm as a script sees them: standard output carries only the result,
// errors go to standard error, and the exit code says whether every file was handled.
#include "support/audio_fixtures.h"
#include "support/cli_runner.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestCliScan : public QObject {
    Q_OBJECT

private slots:
    void scan_reports_counts_and_fails_when_a_file_failed()
    {
        QTemporaryDir dir;
        const QString music = dir.filePath(QStringLiteral("music"));
        QVERIFY(QDir().mkpath(music));
        QVERIFY(fixtures::make_tone(music + QStringLiteral("/good.mp3"), 0.3));
        QFile damaged(music + QStringLiteral("/damaged.flac"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(4000, '\x5a'));
        damaged.close();
        QCOMPARE(::mkfifo(QFile::encodeName(music + QStringLiteral("/pipe.mp3")).constData(), 0600),
                 0);
        const QString db = dir.filePath(QStringLiteral("local.db"));
        const QStringList args = {QStringLiteral("scan"), music, QStringLiteral("--db"), db,
                                  QStringLiteral("--no-pause")};

        const fixtures::CliRun first = fixtures::run_cli(args);
        QCOMPARE(first.code, 1);
        QCOMPARE(first.out, QStringLiteral("stored 1\nunchanged 0\nfailed 1\nfiles 2\n"));
        QVERIFY2(first.err.contains(QStringLiteral("Fejl ved læsning af ") + music +
                                    QStringLiteral("/damaged.flac")),
                 qPrintable(first.err));

        // The damaged file is recorded under its name, and unchanged it is not retried.
        const fixtures::CliRun second = fixtures::run_cli(args);
        QCOMPARE(second.code, 0);
        QCOMPARE(second.out, QStringLiteral("stored 0\nunchanged 2\nfailed 0\nfiles 2\n"));
    }

    // A pipe named like audio would block the decoder for good.
    void bpm_refuses_what_is_not_a_regular_file()
    {
        QTemporaryDir dir;
        const QString pipe = dir.filePath(QStringLiteral("pipe.mp3"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const fixtures::CliRun run = fixtures::run_cli({QStringLiteral("bpm"), pipe});
        QCOMPARE(run.code, 1);
        QCOMPARE(run.out, QString());
    }
};

QTEST_GUILESS_MAIN(TestCliScan)
#include "test_cli_scan.moc"
