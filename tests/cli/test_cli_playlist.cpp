#include "local/entries_ops.h"
#include "local/lists_ops.h"
#include "support/audio_fixtures.h"
#include "support/cli_runner.h"
#include "support/library_db.h"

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
        args << QStringLiteral("--db") << _db;
        // The tables and the sheet are checked in Danish, the player's own language.
        fixtures::CliOptions options;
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

        QCOMPARE(cli({"playlist", "export", "Nothing", "--format", "csv"}).code, 1);
        QCOMPARE(cli({"playlist", "export", "Fredag", "--format", "doc"}).code, 2);
    }

    // Every dance and every song of a 40-entry evening, in order, in the PDF's text.
    void printed_evening_in_order()
    {
        QList<SavedEntry> entries;
        QStringList expected;
        for (int i = 0; i < 40; ++i) {
            const SongRecord &song = _library[(i * 7) % _library.size()];
            entries << SavedEntry{song.id,    song.file_id, QString(),
                                  i % 9 == 4, QString(),    QString()};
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
        QCOMPARE(fixtures::run_tool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}, &text),
                 0);
        // A ligature ("ﬀ" of "Coffee") is read back as its letters.
        text = text.normalized(QString::NormalizationForm_KC);
        QVERIFY2(text.contains(QStringLiteral("Lørdag i salen")), qPrintable(text));
        qsizetype from = 0;
        for (const QString &word : expected) {
            const qsizetype at = text.indexOf(word, from);
            QVERIFY2(at >= 0, qPrintable(word + QStringLiteral(" after ") + text.mid(from, 200)));
            from = at + word.size();
        }
        QString pages;
        fixtures::run_tool(QStringLiteral("pdfinfo"), {pdf}, &pages);
        QVERIFY2(pages.contains(QRegularExpression(QStringLiteral("Pages:\\s+[2-9]"))),
                 qPrintable(pages));
    }
};

QTEST_GUILESS_MAIN(TestCliPlaylist)
#include "test_cli_playlist.moc"
