/*
 * Runs the command-line tool against a temporary library database and checks its exit code, its
 * output and the files it writes. The generated songs are stored once at the start, and the tests
 * then pick songs from the same in-memory list, so the expected text comes from the records the
 * tool looks up. Lists saved by one test stay in the database for the next, so the tests that
 * count lists compare with a count taken just before. Setup goes partly through the tool itself
 * and partly through direct calls on the database.
 */
#include "local/entries_ops.h"
#include "local/lists_ops.h"
#include "support/audio_fixtures.h"
#include "support/cli_runner.h"
#include "support/library_db.h"
#include "translations/translations.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

// The saved lists from the command line: a playlist imported, listed and written out again as
// M3U8, CSV and the printed evening in PDF, whose text is read back with pdftotext.

class TestCliPlaylist : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString _db;
    QList<SongRecord> _library;

    fixtures::CliRun cli(QStringList args)
    {
        // args is a copy, so adding the database here leaves the caller's list alone. Without this
        // option a run would not be pointed at the test's database.
        args << QStringLiteral("--db") << _db;
        // The tables and the sheet are checked in Danish, the player's own language.
        fixtures::CliOptions options;
        // The CSV check below for a header starting "Nr.,Dans," depends on this setting.
        options.environment.insert(QStringLiteral("LC_MESSAGES"), QStringLiteral("da_DK.UTF-8"));
        return fixtures::run_cli(args, options);
    }

private slots:
    void initTestCase()
    {
        _db = _dir.filePath(QStringLiteral("q.db"));
        _library = fixtures::make_library(60);
        fixtures::store_library(_db, _library);
    }

    void import_list_export()
    {
        const QString playlist = _dir.filePath(QStringLiteral("fredag.m3u"));
        QFile file(playlist);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Three entries, two of which can be found: the first by its path, the second not at all,
        // and the third only by the artist and title in its #EXTINF line, since /gone/y.mp3 is not
        // the path of song 7.
        file.write(QStringLiteral("#EXTM3U\n%1\n/nowhere/x.mp3\n#EXTINF:200,%2 - %3\n/gone/y.mp3\n")
                       .arg(_library[4].local_path, _library[7].artist, _library[7].title)
                       .toUtf8());
        file.close();

        fixtures::CliRun run = cli({"playlist", "import", playlist, "--name", "Fredag"});
        QCOMPARE(run.code, 0);
        QVERIFY2(run.out.contains(QStringLiteral("Imported 2 of 3 entries into \"Fredag\"")),
                 qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("2: /nowhere/x.mp3: ")), qPrintable(run.out));

        run = cli({"playlist", "list"});
        QCOMPARE(run.code, 0);
        QVERIFY2(run.out.contains(QStringLiteral("\tFredag\t2\n")), qPrintable(run.out));

        const QString out = _dir.filePath(QStringLiteral("out/fredag.m3u8"));
        QDir().mkpath(QFileInfo(out).absolutePath());
        run = cli({"playlist", "export", "Fredag", "--format", "m3u8", "--out", out});
        QCOMPARE(run.code, 0);
        QFile written(out);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The whole file is compared, so the entry matched by its title must come out with the
        // library's own path and duration, not the /gone/y.mp3 and 200 that were imported. Each
        // arg() call fills the lowest markers still left, so the calls must stay in this order:
        // %1, then %2 to %4, then %5, then %6 to %8.
        QCOMPARE(QString::fromUtf8(written.readAll()),
                 QStringLiteral("#EXTM3U\n#PLAYLIST:Fredag\n#EXTINF:%1,%2 - %3\n%4\n"
                                "#EXTINF:%5,%6 - %7\n%8\n")
                     .arg(_library[4].duration_sec)
                     .arg(_library[4].artist, _library[4].title, _library[4].local_path)
                     .arg(_library[7].duration_sec)
                     .arg(_library[7].artist, _library[7].title, _library[7].local_path));

        run = cli({"playlist", "export", "Fredag", "--format", "csv"});
        QCOMPARE(run.code, 0);
        // (The byte-order mark is the reader's business; the table starts after it.)
        QVERIFY2(run.out.remove(QChar(0xFEFF)).startsWith(QStringLiteral("Nr.,Dans,")),
                 qPrintable(run.out));
        QVERIFY2(
            run.out.contains(QStringLiteral(",%1,%2,").arg(_library[7].title, _library[7].artist)),
            qPrintable(run.out));

        // The two failures have different exit codes: 1 for a list that does not exist, 2 for a
        // format that is not accepted.
        QCOMPARE(cli({"playlist", "export", "Nothing", "--format", "csv"}).code, 1);
        QCOMPARE(cli({"playlist", "export", "Fredag", "--format", "doc"}).code, 2);
    }

    // Files that are no playlist, or one too big to be a dance list, are refused before a
    // byte of them is matched: exit 2, a message that says why, and no list saved.
    void refused_files_data()
    {
        // The kind selects how the file is made and also becomes part of its name.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");  // the text's key
        QTest::newRow("an MP3 renamed .m3u") << "mp3"
                                             << "import.not_a_playlist";
        QTest::newRow("an XML document that is no XSPF") << "xml"
                                                         << "import.not_a_playlist";
        QTest::newRow("a pipe") << "fifo"
                                << "import.not_a_file";
        QTest::newRow("a link to /dev/zero") << "zero"
                                             << "import.not_a_file";
        QTest::newRow("a folder") << "folder"
                                  << "import.not_a_file";
        QTest::newRow("over 16 MB") << "large"
                                    << "import.too_large";
        QTest::newRow("over 20,000 entries") << "many"
                                             << "import.too_many";
    }

    void refused_files()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        // Each row needs a path of its own, because the folder is shared and mkfifo and link fail
        // on a name already taken. The ending is .m3u throughout, so a refusal cannot come from
        // the extension.
        const QString path = _dir.filePath(QStringLiteral("refused-%1.m3u").arg(kind));
        QFile file(path);
        if (kind == QLatin1String("mp3")) {
            const QString mp3 = _dir.filePath(QStringLiteral("tone.mp3"));
            QVERIFY(fixtures::make_tone(mp3, 2.0));
            QVERIFY(QFile::copy(mp3, path));
        } else if (kind == QLatin1String("xml")) {
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("<?xml version=\"1.0\"?>\n<html><body>/music/a.mp3</body></html>\n");
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(fixtures::run_tool(QStringLiteral("mkfifo"), {path}), 0);
        } else if (kind == QLatin1String("zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("large")) {
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QByteArray line = _library[0].local_path.toUtf8() + '\n';
            // The loop stops at the first total above 16,777,216 bytes, so the file is over the
            // limit by at most one line.
            for (qint64 written = 0; written <= 16 * 1024 * 1024; written += line.size())
                file.write(line);
        } else if (kind == QLatin1String("many")) {
            QVERIFY(file.open(QIODevice::WriteOnly));
            for (int i = 0; i <= 20000; ++i)
                file.write(_library[i % _library.size()].local_path.toUtf8() + '\n');
        }
        // Written data must be on disk before the tool reads it. For the kinds that never opened
        // the file this does nothing.
        file.close();
        const qsizetype lists = get_playlists(_db).size();
        fixtures::CliOptions quick;
        // A pipe with no writer blocks its reader and /dev/zero never ends, so a tool that tried
        // to read them would hang. The limit turns that into a failed test.
        quick.timeout_ms = 20000;
        // Called directly rather than through cli() to pass the time limit, which also means
        // Danish is not set for this run.
        const fixtures::CliRun run =
            fixtures::run_cli({QStringLiteral("playlist"), QStringLiteral("import"), path,
                               QStringLiteral("--db"), _db},
                              quick);
        QVERIFY2(run.finished, "the import did not end");
        QCOMPARE(run.code, 2);
        // In whichever language the tool speaks.
        const QVariantHash values{
            {QStringLiteral("name"), QFileInfo(path).fileName()},
            {QStringLiteral("max"), message == QLatin1String("import.too_large") ? 16 : 20000}};
        QStringList texts;
        // The language is loaded before each lookup, so texts[0] is English and texts[1] Danish.
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("da")}) {
            translations::load_language(language);
            texts << translations::_(message, values);
        }
        QVERIFY2(run.err.contains(texts[0]) || run.err.contains(texts[1]), qPrintable(run.err));
        QCOMPARE(run.out, QString());
        QCOMPARE(get_playlists(_db).size(), lists);
    }

    // A playlist of which nothing is in the library saves no list, unless asked to; a UTF-16
    // playlist (Windows' "Unicode" text) is read as its text.
    void empty_import_and_utf16()
    {
        const QString none = _dir.filePath(QStringLiteral("none.m3u"));
        QFile file(none);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("/gone/a.mp3\n/gone/b.mp3\n");
        file.close();
        const qsizetype lists = get_playlists(_db).size();
        fixtures::CliRun run = cli({"playlist", "import", none, "--name", "Intet"});
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(QStringLiteral("no list saved")), qPrintable(run.err));
        QCOMPARE(get_playlists(_db).size(), lists);
        run = cli({"playlist", "import", none, "--name", "Intet", "--allow-empty"});
        QCOMPARE(run.code, 0);
        QCOMPARE(get_playlists(_db).size(), lists + 1);

        const QString wide = _dir.filePath(QStringLiteral("wide.m3u"));
        const QString text = QStringLiteral("#EXTM3U\r\n%1\r\n%2\r\n")
                                 .arg(_library[2].local_path, _library[3].local_path);
        for (const bool little : {true, false}) {
            QFile out(wide);
            // Both rounds use the same file name, so the second must replace the first's bytes,
            // and only the content differs between the byte orders.
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QStringEncoder encode(little ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE,
                                  QStringEncoder::Flag::WriteBom);
            out.write(encode.encode(text));
            out.close();
            run = cli({"playlist", "import", wide, "--name", little ? "Bred LE" : "Bred BE"});
            QCOMPARE(run.code, 0);
            QVERIFY2(run.out.contains(QStringLiteral("Imported 2 of 2 entries")),
                     qPrintable(run.out));
        }
    }

    // Every dance and every song of a 40-entry evening, in order, in the PDF's text.
    void printed_evening_in_order()
    {
        QList<SavedEntry> entries;
        QStringList expected;
        for (int i = 0; i < 40; ++i) {
            // 7 and 60 share no factor, so the 40 entries are 40 different songs, out of library
            // order from the tenth on: entry 9 is song 63 % 60 = 3. A sheet sorted by the library
            // would fail.
            const SongRecord &song = _library[(i * 7) % _library.size()];
            // The flag is true for entries 4, 13, 22 and 31, and the words expected of them are
            // the same as for the others.
            entries << SavedEntry{song.id,    song.file_id, QString(),
                                  i % 9 == 4, QString(),    QString()};
            // The dance is expected before its title; a song without one adds its title alone.
            if (!song.dances.isEmpty())
                expected << song.dances.first();
            expected << song.title;
        }
        save_new_playlist(QStringLiteral("Lørdag i salen"), QString(), entries, _db);
        const QString pdf = _dir.filePath(QStringLiteral("aften.pdf"));
        const fixtures::CliRun run =
            cli({"playlist", "export", "Lørdag i salen", "--format", "pdf", "--out", pdf});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        // Kept for looking at, when asked for.
        if (const QString shots = qEnvironmentVariable("QUAVERA_SHOT_DIR"); !shots.isEmpty())
            QFile::copy(pdf, shots + QStringLiteral("/evening_cli.pdf"));
        QString text;
        // The "-" makes pdftotext write to standard output instead of a file.
        QCOMPARE(fixtures::run_tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}, &text),
                 0);
        // A ligature ("ﬀ" of "Coffee") is read back as its letters.
        text = text.normalized(QString::NormalizationForm_KC);
        QVERIFY2(text.contains(QStringLiteral("Lørdag i salen")), qPrintable(text));
        qsizetype from = 0;
        for (const QString &word : expected) {
            const qsizetype at = text.indexOf(word, from);
            QVERIFY2(at >= 0, qPrintable(word + QStringLiteral(" after ") + text.mid(from, 200)));
            // Searching on from the end of the last match is what checks the order: a dance shared
            // by two songs must be found twice, the second time after the first song's title.
            from = at + word.size();
        }
        QString pages;
        fixtures::run_tool(QStringLiteral("pdfinfo"), {pdf}, &pages);
        // The evening must run past one page: the first digit of the page count has to be 2 to 9.
        QVERIFY2(pages.contains(QRegularExpression(QStringLiteral("Pages:\\s+[2-9]"))),
                 qPrintable(pages));
    }
};

// Runs the slots without a graphical application, so no display is needed. The .moc file is
// included because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCliPlaylist)
#include "test_cli_playlist.moc"
