// Every quavera-cli command as a script sees it: standard output carries only the result,
// each failure says why on standard error, and the exit code is not zero when it failed.
#include "support/audio_fixtures.h"
#include "support/cli_runner.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// One table drives one test body: a row holds the arguments, the exit code and what the two output
// streams must look like, and a run of the tool is judged against it. The files in _dir are made
// once and shared by the rows, so a row that changes a file affects those after it. The successful
// write-dances row has tone.ogg to itself for that reason.
class TestCliStreams : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;

    // Arguments name files in the test's folder as %D.
    QStringList in_dir(QStringList args) const
    {
        // The list is taken by value, so the replacement touches a copy. "%D/tone.mp3" becomes the
        // folder's path followed by /tone.mp3, a bare "%D" becomes the folder itself, and
        // arguments such as "Rumba" or "-41" pass through unchanged.
        for (QString &arg : args)
            arg.replace(QLatin1String("%D"), _dir.path());
        return args;
    }

private slots:
    // QtTest calls this once before the first row. If a check fails here the rows are not run, so
    // a missing encoder or Python module shows up as one failure here.
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QVERIFY(fixtures::make_tone(_dir.filePath(QStringLiteral("tone.ogg")), 0.3));
        QVERIFY(fixtures::make_tone(_dir.filePath(QStringLiteral("tone.mp3")), 0.3));
        QVERIFY(fixtures::make_tone(_dir.filePath(QStringLiteral("tone.wav")), 0.3));
        {
            // The inner block closes the file at its end, which flushes it before the tool reads
            // it. The text is 31 bytes repeated 200 times, 6200 bytes with an audio name but no
            // audio.
            QFile text(_dir.filePath(QStringLiteral("text.mp3")));
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write(QByteArray("Not a song at all, only words.\n").repeated(200));
        }
        // An Ogg file whose title is Latin-1: writing to it is refused.
        QVERIFY(fixtures::make_tone(_dir.filePath(QStringLiteral("latin1.ogg")), 0.3, 440,
                                    {QStringLiteral("-metadata"), QStringLiteral("title=SQren")}));
        // The title is patched page by page because an Ogg page carries a checksum, which
        // p.write() computes anew; replacing bytes in the raw file would leave it wrong. "=SQren"
        // and "=S\xf8ren" are both 6 bytes, so the packet lengths stay as they were. The byte F8
        // is ø in Latin-1 and can't occur in UTF-8. The doubled backslash lets Python, not C++,
        // read the escape.
        QCOMPARE(fixtures::run_python(
                     QStringLiteral("import sys\nfrom mutagen.ogg import OggPage\n"
                                    "pages = []\nwith open(sys.argv[1], 'rb') as f:\n"
                                    "    while True:\n"
                                    "        try: pages.append(OggPage(f))\n"
                                    "        except EOFError: break\n"
                                    "for p in pages:\n"
                                    "    p.packets = [x.replace(b'=SQren', b'=S\\xf8ren') "
                                    "for x in p.packets]\n"
                                    "with open(sys.argv[1], 'wb') as f:\n"
                                    "    for p in pages: f.write(p.write())\n"),
                     {_dir.filePath(QStringLiteral("latin1.ogg"))}),
                 0);
    }

    void output_and_exit_code_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");  // a pattern the whole of standard output matches
        QTest::addColumn<QString>("err");  // text standard error holds; empty: it stays empty

        // One empty string serves both columns: as a pattern for standard output it matches just
        // empty output, and for standard error it selects the branch that demands silence.
        const QString nothing;
        QTest::newRow("version") << QStringList{"--version"} << 0
                                 << QStringLiteral("quavera-cli \\S+\n") << nothing;
        // Exit code 2 stands for a command line the tool can't act on, such as bad usage or a
        // target out of range. Code 1 stands for a well-formed command that failed.
        QTest::newRow("no command") << QStringList{} << 2 << nothing << QStringLiteral("usage");
        QTest::newRow("unknown command")
            << QStringList{"frobnicate"} << 2 << nothing << QStringLiteral("usage");

        QTest::newRow("tags") << QStringList{"tags", "%D/tone.mp3"} << 0
                              << QStringLiteral("\\{.*\\}\n") << nothing;
        // The object with the error is the result a script parses.
        QTest::newRow("tags, missing file")
            << QStringList{"tags", "%D/missing.mp3"} << 1 << QStringLiteral("\\{.*\"error\".*\\}\n")
            << QStringLiteral("missing.mp3");

        QTest::newRow("write-dances")
            << QStringList{"write-dances", "%D/tone.ogg", "Rumba"} << 0 << nothing << nothing;
        QTest::newRow("write-dances, undecodable field")
            << QStringList{"write-dances", "%D/latin1.ogg", "Rumba"} << 1 << nothing
            << QStringLiteral("UTF-8");
        QTest::newRow("write-dances, missing mp3")
            << QStringList{"write-dances", "%D/missing.mp3", "Rumba"} << 1 << nothing
            << QStringLiteral("MP3 skrivefejl");
        QTest::newRow("write-dances, type not written")
            << QStringList{"write-dances", "%D/tone.wav", "Rumba"} << 1 << nothing
            << QStringLiteral("tone.wav");
        // This reuses the file that the refused write-dances row was given, so it also needs that
        // refusal to have left the Latin-1 title in place.
        QTest::newRow("write-mbid, undecodable field")
            << QStringList{"write-mbid", "%D/latin1.ogg", "abc"} << 1 << nothing
            << QStringLiteral("UTF-8");
        QTest::newRow("write-mbid, type not written")
            << QStringList{"write-mbid", "%D/tone.wav", "abc"} << 1 << nothing
            << QStringLiteral("tone.wav");

        QTest::newRow("bpm, missing file") << QStringList{"bpm", "%D/missing.mp3"} << 1 << nothing
                                           << QStringLiteral("missing.mp3");
        // The folder exists, so this reaches the check on the kind of file and not the one for a
        // missing file.
        QTest::newRow("bpm, folder")
            << QStringList{"bpm", "%D"} << 1 << nothing << QStringLiteral("Not a regular file");
        // A missing file is called missing, not "not a regular file".
        QTest::newRow("bpm, missing file says so")
            << QStringList{"bpm", "%D/missing.mp3"} << 1 << nothing
            << QStringLiteral("The file does not exist");
        QTest::newRow("tags, missing file says so")
            << QStringList{"tags", "%D/missing.mp3"} << 1 << QStringLiteral("\\{.*\\}\n")
            << QStringLiteral("The file does not exist");
        // Here the error appears twice: inside the JSON array, for a script that parses it, and on
        // standard error.
        QTest::newRow("loudness, missing file says so")
            << QStringList{"loudness", "%D/missing.mp3"} << 1
            << QStringLiteral("\\[.*does not exist.*\\]\n") << QStringLiteral("does not exist");
        QTest::newRow("render, missing file says so")
            << QStringList{"render", "%D/missing.mp3", "%D/out.wav"} << 1 << nothing
            << QStringLiteral("The file does not exist");
        // Dances are written into audio files only.
        QTest::newRow("tags, text named like audio")
            << QStringList{"tags", "%D/text.mp3"} << 0
            << QStringLiteral(".*\"can_write_dances\": false.*")
            << QStringLiteral("cannot be read");

        // The target is one the settings offer.
        QTest::newRow("loudness, target too low")
            << QStringList{"loudness", "%D/tone.wav", "--target", "-41"} << 2 << nothing
            << QStringLiteral("between -40 and -5");
        QTest::newRow("loudness, target too high")
            << QStringList{"loudness", "%D/tone.wav", "--target", "0"} << 2 << nothing
            << QStringLiteral("between -40 and -5");
        // Both limits are part of the range: -40 and -5 are accepted, while -41 and 0 are refused
        // with code 2.
        QTest::newRow("loudness, lowest target")
            << QStringList{"loudness", "%D/tone.wav", "--target", "-40"} << 0
            << QStringLiteral("\\[.*\"target\": -40.*\\]\n") << nothing;
        QTest::newRow("loudness, highest target")
            << QStringList{"loudness", "%D/tone.wav", "--target", "-5"} << 0
            << QStringLiteral("\\[.*\"target\": -5.*\\]\n") << nothing;

        // Having no folders is not a failure: the code is 0, standard output is empty so a script
        // reads zero entries, and the hint for a person goes to standard error.
        QTest::newRow("library list, empty")
            << QStringList{"library", "list", "--db", "%D/empty.db"} << 0 << nothing
            << QStringLiteral("No library folders");
        // The folder itself exists; it is the entry in the database that is missing, and that
        // counts as a failure.
        QTest::newRow("library remove, not registered")
            << QStringList{"library", "remove", "%D", "--db", "%D/empty.db"} << 1 << nothing
            << QStringLiteral("Not registered");
        QTest::newRow("library, bad usage")
            << QStringList{"library", "frob"} << 2 << nothing << QStringLiteral("usage");

        QTest::newRow("scan, missing folder")
            << QStringList{"scan", "%D/nowhere", "--db", "%D/scan.db"} << 1 << nothing
            << QStringLiteral("nowhere");
    }
    void output_and_exit_code()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);

        const fixtures::CliRun run = fixtures::run_cli(in_dir(args));
        QVERIFY(run.finished);
        const QString &stdout_text = run.out;
        const QString &stderr_text = run.err;
        // The brackets make an empty stream or a stray newline visible in the failure message.
        const QString seen = QStringLiteral("out: [%1]\nerr: [%2]").arg(stdout_text, stderr_text);

        // A crashed process has no meaningful exit code, so a normal exit is established before
        // the code is compared.
        QCOMPARE(run.exit_status, QProcess::NormalExit);
        QVERIFY2(run.code == code, qPrintable(seen));
        // Anchoring makes the pattern cover the whole output, so one extra line before or after
        // the result fails the row. The final newline counts too. The dot must match newlines
        // because the JSON may span several lines.
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(out),
                                         QRegularExpression::DotMatchesEverythingOption);
        QVERIFY2(pattern.match(stdout_text).hasMatch(), qPrintable(seen));
        // An empty expectation needs its own branch, since contains() with an empty string is true
        // for whatever was printed.
        if (err.isEmpty())
            QVERIFY2(stderr_text.isEmpty(), qPrintable(seen));
        else
            QVERIFY2(stderr_text.contains(err), qPrintable(seen));
    }
};

QTEST_GUILESS_MAIN(TestCliStreams)
#include "test_cli_streams.moc"
