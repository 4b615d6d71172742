/*
 * Checks playlist reading, matching, saving and export against one small library that is built
 * once in a temporary folder and then shared by all the tests. Most matching tests write a
 * playlist into the "lists" folder, read and match it, and compare the outcome for each entry; the
 * refusal and limit tests hand bytes straight to the parser. The export tests go the other way,
 * from song records to text, and mostly back through the parser. The table-driven tests get their
 * rows from the function of the same name ending in "_data". The song records are used by
 * position, so their order must stay that of the library table.
 */
#include "local/db/local_db.h"
#include "local/entries_ops.h"
#include "local/playlist_export.h"
#include "local/playlist_import.h"
#include "local/songs_ops.h"
#include "support/audio_fixtures.h"
#include "support/library_db.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Playlists written by hand as other players write them, matched against a small library of
// real files on disk (their sizes tell same-named files apart), and lists written out and read
// back. "{D}" in a playlist stands for the test's folder.

namespace {

struct LibrarySong {
    const char *path;  // below {D}
    const char *title;
    const char *artist;
    int seconds;
    int size;
};

// The two files called track01.mp3 are there to make a name alone ambiguous; their lengths, 150
// and 210 seconds, and their folders, A and B, are what can settle it. Other tests refer to these
// songs by index, so a new song belongs at the end.
const LibrarySong LIBRARY[] = {
    {"lib/Country/boots.mp3", "Boots & Spurs", "Ann Lee", 200, 1000},
    {"lib/Country/Æble Sang.mp3", "Æble Sang", "Søren", 180, 1100},
    {"lib/A/track01.mp3", "One", "X", 150, 1200},
    {"lib/B/track01.mp3", "Two", "Y", 210, 1300},
    {"lib/Pop/with space.mp3", "Spaced", "Z", 100, 1400},
};

// Turns an outcome into the short word used in the expected lists. A value without a case gives an
// empty string, which matches none of the expected words.
QString outcome_name(ImportMatch how)
{
    switch (how) {
    case ImportMatch::ByPath:
        return QStringLiteral("path");
    case ImportMatch::ByPathCase:
        return QStringLiteral("case");
    case ImportMatch::ByName:
        return QStringLiteral("name");
    case ImportMatch::ByTitle:
        return QStringLiteral("title");
    case ImportMatch::NotFound:
        return QStringLiteral("not-found");
    case ImportMatch::OutsideLibrary:
        return QStringLiteral("outside");
    case ImportMatch::NotScanned:
        return QStringLiteral("not-scanned");
    case ImportMatch::Ambiguous:
        return QStringLiteral("ambiguous");
    case ImportMatch::NotLocal:
        return QStringLiteral("not-local");
    }
    return QString();
}

}  // namespace

class TestPlaylistImport : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QString _db;
    QList<SongRecord> _songs;

    QString root() const { return _dir->path(); }

    // Writes filler bytes, not audio, so a file made here has a size and a name but no tags to
    // read. Missing parent folders are created, and an existing file is overwritten, so calling it
    // again for the same path does no harm.
    void make_file(const QString &relative, int size)
    {
        const QString path = root() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    }

    // Writes the playlist (with {D} filled in, in the given encoding) and imports it.
    PlaylistImport import_text(const QString &name, const QByteArray &bytes)
    {
        const QString path = root() + QStringLiteral("/lists/") + name;
        QFile file(path);
        // If the playlist cannot be written, the caller gets an empty import without lines.
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(bytes);
        file.close();
        // The path is passed on as well because relative entries are resolved from the playlist's
        // own folder: "../lib/A/track01.mp3" in a list under "lists" leads to "lib/A/track01.mp3"
        // under the test's folder.
        return match_playlist(read_playlist_file(path), path, _db);
    }

private slots:
    // Runs once, before all the tests. The songs are stored first and "lib" is entered as a
    // library folder after that; the files made later get no song record, which is what the
    // "outside" and "not-scanned" rows depend on.
    void initTestCase()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        _db = root() + QStringLiteral("/q.db");
        QDir().mkpath(root() + QStringLiteral("/lists"));
        for (const LibrarySong &s : LIBRARY) {
            make_file(QString::fromUtf8(s.path), s.size);
            SongRecord song;
            song.title = QString::fromUtf8(s.title);
            song.artist = QString::fromUtf8(s.artist);
            song.duration_sec = s.seconds;
            song.file_format = QStringLiteral("mp3");
            song.local_path = root() + QLatin1Char('/') + QString::fromUtf8(s.path);
            _songs << song;
        }
        // No id is set in the loop above, yet later tests compare the ids in _songs with those
        // read from the database, so the records kept here have to carry the stored ids after this
        // call.
        fixtures::store_library(_db, _songs);
        add_library(root() + QStringLiteral("/lib"), _db);
        make_file(QStringLiteral("outside/new.mp3"), 10);
        make_file(QStringLiteral("lib/Country/unscanned.mp3"), 10);
        // Files whose own tags name a library song: one inside a library folder, whose tags
        // are read, and one outside, whose tags are not.
        const QStringList tags = {QStringLiteral("-metadata"), QStringLiteral("title=Spaced"),
                                  QStringLiteral("-metadata"), QStringLiteral("artist=Z")};
        // These two need real audio, since tags cannot be read from filler bytes. Both carry the
        // same tags, so the folder alone explains why one is matched by title and the other is
        // not.
        QVERIFY(
            fixtures::make_tone(root() + QStringLiteral("/lib/Pop/tagged.mp3"), 0.3, 440, tags));
        QVERIFY(
            fixtures::make_tone(root() + QStringLiteral("/outside/tagged.mp3"), 0.3, 440, tags));
    }

    void matches_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("text");
        // One "outcome:title" per entry, title empty when unmatched.
        QTest::addColumn<QStringList>("expected");

        // Builds the expected list from UTF-8 literals, so titles such as "Æble Sang" compare
        // correctly with the library's.
        const auto rows = [](std::initializer_list<const char *> list) {
            QStringList out;
            for (const char *s : list)
                out << QString::fromUtf8(s);
            return out;
        };
        QTest::newRow("absolute path")
            << "a.m3u" << QByteArray("{D}/lib/Country/boots.mp3\n") << rows({"path:Boots & Spurs"});
        QTest::newRow("relative to the playlist, CRLF")
            << "b.m3u" << QByteArray("#EXTM3U\r\n../lib/Country/boots.mp3\r\n")
            << rows({"path:Boots & Spurs"});
        // The path does not exist here, but one library song has the file name boots.mp3 and its
        // length, 200 seconds, is the one in the playlist.
        QTest::newRow("Windows path, unique name of the right length")
            << "c.m3u8"
            << QByteArray(
                   "#EXTM3U\n#EXTINF:200,Ann Lee - Boots & Spurs\nC:\\Music\\Country\\boots.mp3\n")
            << rows({"name:Boots & Spurs"});
        // The last folder before the file name is compared: "B" picks Two and "A" picks One,
        // though the drives and upper folders fit nothing.
        QTest::newRow("same name twice: the folder decides")
            << "d.m3u" << QByteArray("C:\\Music\\B\\track01.mp3\nD:\\A\\track01.mp3\n")
            << rows({"name:Two", "name:One"});
        QTest::newRow("same name twice: nothing decides")
            << "e.m3u" << QByteArray("C:\\Other\\track01.mp3\n") << rows({"ambiguous:"});
        // 209 seconds is one away from Two's 210 and far from One's 150, so a small difference is
        // tolerated. The artist and title fit no song and do not get in the way.
        QTest::newRow("same name twice: the length decides")
            << "f.m3u" << QByteArray("#EXTINF:209,Someone - Else\nC:\\Other\\track01.mp3\n")
            << rows({"name:Two"});
        // The name points to boots.mp3, but 100 seconds against 200 rules it out, so artist and
        // title decide. Æble Sang lasts 180 seconds, so a match by title is accepted here even
        // though the length differs.
        QTest::newRow("name fits, length does not: by title")
            << "g.m3u" << QByteArray("#EXTINF:100,Søren - Æble Sang\n/old/Country/boots.mp3\n")
            << rows({"title:Æble Sang"});
        QTest::newRow("file URL with percent-encoding")
            << "h.m3u" << QByteArray("file://{D}/lib/Pop/with%20space.mp3\n")
            << rows({"path:Spaced"});
        // No file on disk has "%20" in its name, so the decoded form of a plain path has to be
        // tried too.
        QTest::newRow("plain path with percent-encoding")
            << "i.m3u" << QByteArray("{D}/lib/Pop/with%20space.mp3\n") << rows({"path:Spaced"});
        QTest::newRow("file URL of a Windows drive")
            << "j.m3u" << QByteArray("file:///C:/Music/Pop/with%20space.mp3\n")
            << rows({"name:Spaced"});
        QTest::newRow("case changed")
            << "k.m3u" << QByteArray("{D}/LIB/country/BOOTS.mp3\n") << rows({"case:Boots & Spurs"});
        QTest::newRow("library root moved")
            << "l.m3u" << QByteArray("/mnt/old/lib/Country/boots.mp3\n")
            << rows({"name:Boots & Spurs"});
        // Letter case and the doubled space are ignored when artist and title are compared, and
        // 181 seconds against 180 does no harm.
        QTest::newRow("missing file, artist and title from #EXTINF")
            << "m.m3u" << QByteArray("#EXTINF:181,søren - æble  sang\n/gone/x.mp3\n")
            << rows({"title:Æble Sang"});
        QTest::newRow("missing file, nothing to go by")
            << "n.m3u" << QByteArray("/gone/y.mp3\n") << rows({"not-found:"});
        QTest::newRow("outside every library folder")
            << "o.m3u" << QByteArray("../outside/new.mp3\n") << rows({"outside:"});
        QTest::newRow("inside a library folder, not scanned")
            << "p.m3u" << QByteArray("../lib/Country/unscanned.mp3\n") << rows({"not-scanned:"});
        // The byte C6 is "Æ" in Latin-1 but is not valid UTF-8 before a plain letter, so the text
        // has to be read as Latin-1. The second literal is split after the escape because the "b"
        // that follows is a hex digit and would be taken as part of it.
        QTest::newRow("Latin-1 M3U") << "q.m3u"
                                     << QByteArray("../lib/Country/\xC6ig.mp3\n../lib/Country/\xC6"
                                                   "ble Sang.mp3\n")
                                     << rows({"not-found:", "path:Æble Sang"});
        QTest::newRow("tags of an unscanned file in a library folder")
            << "p2.m3u" << QByteArray("../lib/Pop/tagged.mp3\n") << rows({"title:Spaced"});
        QTest::newRow("tags of a file outside the library are not read")
            << "p3.m3u" << QByteArray("../outside/tagged.mp3\n") << rows({"outside:"});
        const QString wide = QStringLiteral("#EXTM3U\r\n#EXTINF:180,Søren - Æble Sang\r\n"
                                            "/gone/æble.mp3\r\n../lib/Country/boots.mp3\r\n");
        // The encoders put the byte-order mark first, which tells the reader the byte order. The
        // same text in both orders must give the same two matches.
        QStringEncoder le(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        QStringEncoder be(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
        QTest::newRow("UTF-16 LE with a byte-order mark")
            << "r2.m3u" << QByteArray(le.encode(wide))
            << rows({"title:Æble Sang", "path:Boots & Spurs"});
        QTest::newRow("UTF-16 BE with a byte-order mark")
            << "r3.m3u" << QByteArray(be.encode(wide))
            << rows({"title:Æble Sang", "path:Boots & Spurs"});
        // The mark stands directly before the first path. If it were kept as text, that path would
        // not lead to the file.
        QTest::newRow("UTF-8 with a byte-order mark")
            << "r.m3u8" << QByteArray("\xEF\xBB\xBF../lib/Country/Æble Sang.mp3\n")
            << rows({"path:Æble Sang"});
        QTest::newRow("duplicates stay, in order")
            << "s.m3u"
            << QByteArray("../lib/A/track01.mp3\n../lib/Country/boots.mp3\n../lib/A/track01.mp3\n")
            << rows({"path:One", "path:Boots & Spurs", "path:One"});
        // File2 is written before File1, but the expected order follows the numbers. The stream
        // address does not end the search: its title names a library song, so it is matched by
        // title. Title1 fits nothing and is not needed, because the path is found.
        QTest::newRow("PLS") << "t.pls"
                             << QByteArray("[playlist]\r\nFile2=http://radio.example/stream\r\n"
                                           "Title2=Søren - Æble Sang\r\nLength2=-1\r\n"
                                           "File1=../lib/Country/boots.mp3\r\nTitle1=Whatever\r\n"
                                           "NumberOfEntries=2\r\nVersion=2\r\n")
                             << rows({"path:Boots & Spurs", "title:Æble Sang"});
        // The second track has no location at all and is matched by creator and title, with
        // "&amp;" decoded. The third is a web address whose title fits no song, which gives
        // "not-local" where a stream with a known title would be matched.
        QTest::newRow("XSPF")
            << "u.xspf"
            << QByteArray(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><title>Fredag</title>"
                   "<trackList>"
                   "<track><location>file://{D}/lib/Pop/with%20space.mp3</location></track>"
                   "<track><creator>Ann Lee</creator><title>Boots &amp; Spurs</title></track>"
                   "<track><location>https://example.org/a.mp3</location><title>Nope</title></"
                   "track>"
                   "</trackList></playlist>\n")
            << rows({"path:Spaced", "title:Boots & Spurs", "not-local:"});
    }

    void matches()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, text);
        QFETCH(QStringList, expected);
        // The placeholder is filled in here and not in the rows, keeping the table free of the
        // temporary folder's path. The UTF-16 rows do not contain it as plain bytes and use
        // relative paths instead.
        text.replace("{D}", root().toUtf8());
        const PlaylistImport result = import_text(file, text);
        QStringList got;
        int matched = 0;
        for (const ImportLine &line : result.lines) {
            got << outcome_name(line.how) + QLatin1Char(':') + line.song.title;
            // Counts the matches from the lines themselves, so the import's own total is checked
            // against an independent one.
            if (is_matched(line.how)) {
                ++matched;
                // The entry carries the library's song and one of its present files.
                QVERIFY(!line.song.id.isEmpty());
                QVERIFY(QFileInfo::exists(line.song.local_path));
            }
        }
        QCOMPARE(got, expected);
        QCOMPARE(result.matched, matched);
        // A folder is offered exactly when some entry came out as "outside"; files that are
        // missing or merely not scanned must not cause an offer.
        QCOMPARE(result.outside_folders.isEmpty(), !expected.contains(QStringLiteral("outside:")));
    }

    // Only a folder with a song in it is offered for the library, and never one of the
    // system's, whatever a playlist names.
    void outside_folder_is_offered_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("offered");
        // Two entries from one folder must give that folder once, not twice.
        QTest::newRow("a song, twice")
            << QByteArray("../outside/new.mp3\n../outside/new.mp3\n") << true;
        QTest::newRow("not a song") << QByteArray("../outside/notes.txt\n") << false;
        QTest::newRow("a system file") << QByteArray("/etc/passwd\n/proc/self/status\n") << false;
        QTest::newRow("a song's name for a system file")
            << QByteArray("../outside/passwd.mp3\n") << false;
    }

    void outside_folder_is_offered()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, offered);
        make_file(QStringLiteral("outside/notes.txt"), 10);
        // A link with a song's extension that leads to a system file: the name alone would pass,
        // so the folder must be refused because of what the link points to. The link stays from
        // one row to the next, so later attempts to create it fail and change nothing.
        QFile::link(QStringLiteral("/etc/passwd"), root() + QStringLiteral("/outside/passwd.mp3"));
        const PlaylistImport result = import_text(QStringLiteral("v.m3u"), text);
        QCOMPARE(result.matched, 0);
        QCOMPARE(result.outside_folders,
                 offered ? QStringList{root() + QStringLiteral("/outside")} : QStringList());
    }

    void system_folders()
    {
        // Covers a trailing slash, deeper folders and "/sys/../etc/ssl", which has to be seen as
        // "/etc/ssl".
        for (const char *path : {"/", "/etc", "/etc/", "/proc/1", "/usr/share/sounds", "/var/log",
                                 "/sys/../etc/ssl", "/dev/shm"})
            QVERIFY2(is_system_folder(QString::fromUtf8(path)), path);
        // "/etcetera" begins with the same letters as "/etc" but is another folder, so whole path
        // parts must be compared, not just the start of the text.
        for (const char *path :
             {"/home/ann/Musik", "/media/usb/music", "/mnt/nas/Dans", "/etcetera", "/srv/music"})
            QVERIFY2(!is_system_folder(QString::fromUtf8(path)), path);
    }

    // What is no playlist, or too much of one, is refused with its reason.
    void refused_content_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("reason");
        QByteArray mp3("ID3\x04\x00\x00\x00\x00\x00\x23TSSE\x00\x00\x00\x0f", 20);
        mp3 += QByteArray(2000, '\xff');
        QTest::newRow("audio") << mp3 << int(PlaylistRefused::Reason::NotAPlaylist);
        // Well-formed XML with a title in it is not enough; the root element is "svg" and not
        // "playlist".
        QTest::newRow("XML of another kind")
            << QByteArray("<?xml version=\"1.0\"?><svg><title>x</title></svg>")
            << int(PlaylistRefused::Reason::NotAPlaylist);
        QByteArray many = "#EXTM3U\n";
        // Counting from 0 up to and including the limit gives one entry too many, the smallest
        // list that must be refused. The PLS loop below reaches the same count from 1.
        for (int i = 0; i <= MAX_PLAYLIST_ENTRIES; ++i)
            many += "a" + QByteArray::number(i) + ".mp3\n";
        QTest::newRow("too many M3U entries")
            << many << int(PlaylistRefused::Reason::TooManyEntries);
        QByteArray pls = "[playlist]\n";
        for (int i = 1; i <= MAX_PLAYLIST_ENTRIES + 1; ++i)
            pls += "File" + QByteArray::number(i) + "=a.mp3\n";
        QTest::newRow("too many PLS entries")
            << pls << int(PlaylistRefused::Reason::TooManyEntries);
    }

    void refused_content()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, reason);
        try {
            parse_playlist(bytes);
            // Reached only if the parser accepts the bytes. An exception of another type is not
            // caught here, so it cannot pass for a refusal.
            QFAIL("read as a playlist");
        } catch (const PlaylistRefused &refused) {
            QCOMPARE(int(refused.reason()), reason);
        }
    }

    // Exactly the most entries still reads.
    void the_most_entries_read()
    {
        // The counterpart of the refused lists: one entry fewer, exactly the limit, and all of
        // them must be kept.
        QByteArray text;
        for (int i = 0; i < MAX_PLAYLIST_ENTRIES; ++i)
            text += "a" + QByteArray::number(i) + ".mp3\n";
        QCOMPARE(parse_playlist(text).items.size(), MAX_PLAYLIST_ENTRIES);
    }

    void saved_as_a_named_list_in_order()
    {
        // The middle entry matches nothing. The saved list must leave it out and keep the other
        // two in the playlist's order, which is not the library's.
        const PlaylistImport result = import_text(
            QStringLiteral("w.m3u"),
            QByteArray("../lib/B/track01.mp3\n/gone/z.mp3\n../lib/Country/boots.mp3\n"));
        const QString id = save_imported_playlist(QStringLiteral("Fra andet program"), result, _db);
        const SavedPlaylist saved = read_saved_playlist(id, false, _db);
        QStringList titles;
        for (const SongRecord &song : saved.songs)
            titles << song.title;
        QCOMPARE(titles, (QStringList{QStringLiteral("Two"), QStringLiteral("Boots & Spurs")}));
    }

    void round_trip_data()
    {
        QTest::addColumn<bool>("relative");
        QTest::newRow("absolute") << false;
        QTest::newRow("relative") << true;
    }

    void round_trip()
    {
        QFETCH(bool, relative);
        // The order differs from the library's and song 3 comes twice, so sorting or removing
        // duplicates anywhere on the way would show. The songs also bring an "&", an "Æ" and a
        // space in a file name through the export.
        QList<SongRecord> list = {_songs[3], _songs[1], _songs[0], _songs[3], _songs[4], _songs[2]};
        // Gives every song a file id that belongs to no file; the match must still come from the
        // path in the playlist.
        for (SongRecord &song : list)
            song.file_id = QStringLiteral("unused");
        // This folder lies one level deeper than the other lists, so a relative entry has to climb
        // two levels, as in "../../lib/B/track01.mp3". The same path is given to the export and to
        // the matching, since both work from the playlist's folder.
        const QString path = root() + QStringLiteral("/lists/out/evening.m3u8");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(export_m3u8(list, QStringLiteral("Lørdag"), path, relative));
        file.close();
        const ParsedPlaylist parsed = read_playlist_file(path);
        QCOMPARE(parsed.name, QStringLiteral("Lørdag"));
        const PlaylistImport back = match_playlist(parsed, path, _db);
        QCOMPARE(back.matched, list.size());
        for (qsizetype i = 0; i < list.size(); ++i) {
            QCOMPARE(back.lines[i].how, ImportMatch::ByPath);
            QCOMPARE(back.lines[i].song.id, list[i].id);
            QCOMPARE(back.lines[i].song.local_path, list[i].local_path);
            // "item" holds what the playlist text said and "song" what the library holds. Checking
            // the item shows that title and length were written to the file, which a match by path
            // would not reveal.
            QCOMPARE(back.lines[i].item.title, list[i].title);
            QCOMPARE(back.lines[i].item.duration_sec, list[i].duration_sec);
        }
    }

    // A file name that holds a line break, starts with "#" or ends in a space still makes
    // exactly one entry, which reads back as that file; nothing of the name becomes an entry.
    void export_names_that_would_inject_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("relative");
        // Written raw, this name would spread over three lines: a path ending in "a",
        // "/etc/passwd" as an entry of its own, and a line that reads as #EXTINF.
        QTest::newRow("line break") << "a\n/etc/passwd\n#EXTINF:1,x.mp3" << false;
        QTest::newRow("line break, relative") << "a\r\n/etc/passwd.mp3" << true;
        // With a relative path the name itself starts the line, and a line that begins with "#" is
        // read as a comment, so the song would vanish.
        QTest::newRow("leading #, relative") << "#1 hit.mp3" << true;
        QTest::newRow("trailing space") << "b.mp3 " << false;
        QTest::newRow("plain") << "c d.mp3" << true;
    }

    void export_names_that_would_inject()
    {
        QFETCH(QString, name);
        QFETCH(bool, relative);
        SongRecord song = _songs[0];
        // Neither this file nor its folder is created. The export goes straight to the parser and
        // just the resulting locations are compared, so names that are awkward on disk can be
        // tested as text.
        song.local_path = root() + QStringLiteral("/odd/") + name;
        const QString out = root() + QStringLiteral("/odd/list.m3u8");
        const ParsedPlaylist back =
            parse_playlist(export_m3u8({song, _songs[1]}, QStringLiteral("x"), out, relative));
        // One entry more would mean that part of the name became an entry, one fewer that the name
        // was lost. The ordinary second song shows that the entry after the odd one is untouched.
        QCOMPARE(back.items.size(), 2);
        QCOMPARE(local_location(back.items[0].location, root() + QStringLiteral("/odd")),
                 song.local_path);
        QCOMPARE(back.items[0].title, song.title);
        QCOMPARE(local_location(back.items[1].location, root() + QStringLiteral("/odd")),
                 _songs[1].local_path);
    }

    void csv_fields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "Tush Push"
                               << "Tush Push";
        QTest::newRow("comma") << "Hello, Dolly"
                               << "\"Hello, Dolly\"";
        QTest::newRow("semicolon") << "A; B"
                                   << "\"A; B\"";
        // Quotes inside a field are doubled and the whole field is put in quotes, the usual CSV
        // form.
        QTest::newRow("quotes") << "The \"Hit\""
                                << "\"The \"\"Hit\"\"\"";
        QTest::newRow("line break") << "a\nb"
                                    << "\"a\nb\"";
        // A spreadsheet would run a field that starts with "=", so an apostrophe is put in front.
        // That comes before the quoting: the text becomes '=HYPERLINK("x") and is then quoted for
        // the quotes it contains. "+", "-" and "@" at the start are treated alike.
        QTest::newRow("formula") << "=HYPERLINK(\"x\")"
                                 << "\"'=HYPERLINK(\"\"x\"\")\"";
        QTest::newRow("plus") << "+45 12"
                              << "'+45 12";
        QTest::newRow("minus") << "-5 Degrees"
                               << "'-5 Degrees";
        QTest::newRow("at") << "@home"
                            << "'@home";
        // Only the first character matters for the apostrophe; an "=" further in leaves the field
        // as it is.
        QTest::newRow("inner equals") << "A=B"
                                      << "A=B";
        QTest::newRow("danish") << "Æble Sang"
                                << "Æble Sang";
    }

    void csv_fields()
    {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(csv_field(text), field);
    }

    void csv_rows()
    {
        SongRecord song = _songs[0];
        song.bpm = 122;
        // The three dance lists run in parallel by index. The active dance, "=Evil", is at index
        // 1, so the row must show "Advanced" and "Kim", and nothing of "Tush Push".
        song.dances = {QStringLiteral("Tush Push"), QStringLiteral("=Evil")};
        song.dance_levels = {QStringLiteral("Beginner"), QStringLiteral("Advanced")};
        song.dance_choreographers = {QStringLiteral("Jo, Smith"), QStringLiteral("Kim")};
        song.active_dance = QStringLiteral("=Evil");
        SongRecord plain = _songs[1];
        // The states go with the songs by position. There is one state for two songs: the first
        // row shows as played, and the second, without a state, as waiting.
        const QByteArray csv = export_csv({plain, song}, {QStringLiteral("played")});
        QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
        // Skips the three bytes of the byte-order mark, which would otherwise stick to the first
        // heading.
        const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 4);  // header, two rows, the final line end
        QCOMPARE(lines[0], QStringLiteral("Nr.,Dans,Niveau,Koreograf,Titel,Artist,BPM,Længde,"
                                          "Tempo,Spilletid,Status"));
        // A song without dances or BPM keeps its empty fields, so the columns stay in line. 180
        // seconds is written as 3:00, and at a tempo of 100 % the playing time equals the length.
        QCOMPARE(lines[1], QStringLiteral("1,,,,Æble Sang,Søren,,3:00,100 %,3:00,Afspillet"));
        QCOMPARE(lines[2], QStringLiteral("2,'=Evil,Advanced,Kim,Boots & Spurs,Ann Lee,122,3:20,"
                                          "100 %,3:20,Venter"));
    }
};

QTEST_GUILESS_MAIN(TestPlaylistImport)
#include "test_playlist_import.moc"
