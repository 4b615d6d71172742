/*
 * Writes dance names and a MusicBrainz identifier into small generated audio files, then checks
 * the result from two sides: through read_tags, and through a dump made by the independent mutagen
 * library. A typical test makes the audio, plants old tags with a Python snippet, calls
 * write_dances or write_mbid_to_file, and compares. Refused writes must return false and leave the
 * bytes of a regular file as they were. The tests share one temporary directory and reuse some
 * file names, so each row builds its file again before using it.
 */
#include "local/tags/tag_reader.h"
#include "local/tags/tag_writer.h"
#include "support/audio_fixtures.h"
#include "support/tag_fixtures.h"
#include "translations/translations.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using tag_fixtures::file_bytes;
using tag_fixtures::make_audio;
using tag_fixtures::mutagen;
using tag_fixtures::mutagen_dump;

namespace {

// toArray() gives an empty array for anything that is not an array, so a missing key and an empty
// list both come back as an empty list here.
QStringList texts(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &item : value.toArray())
        list << item.toString();
    return list;
}

// The comparison ignores case so that a leftover field spelled with other capitals is still found
// and counted.
QStringList keys_starting(const QJsonObject &object, const QString &prefix)
{
    QStringList keys;
    for (const QString &key : object.keys()) {
        if (key.startsWith(prefix, Qt::CaseInsensitive))
            keys << key;
    }
    return keys;
}

}  // namespace

class TestTagWriter : public QObject {
    Q_OBJECT

private:
    QString path(const QString &name) const { return _dir.path() + QLatin1Char('/') + name; }
    // Lives as long as the test object and deletes its contents when destroyed, so files made by
    // one test remain in place while later ones run.
    QTemporaryDir _dir;

private slots:
    void id3_dances_data();
    void id3_dances();
    void id3_without_tag();
    void id3v1_only();
    void clear_then_write_data();
    void clear_then_write();
    void vorbis_dances_data();
    void vorbis_dances();
    void mp4_dances();
    void mp4_without_tags();
    void aac_files();
    void mbid_replaced_data();
    void mbid_replaced();
    void refused_data();
    void refused();
    void reason_in_the_users_language();
};

void TestTagWriter::id3_dances_data()
{
    QTest::addColumn<bool>("with_v1");
    QTest::addColumn<QStringList>("dances");
    // Two names replace three old ones, so a writer that merely overwrites by number would leave
    // the third behind.
    QTest::newRow("A, B over three, v2.3 file with ID3v1") << true << QStringList{"A", "B"};
    QTest::newRow("A, B over three, no ID3v1") << false << QStringList{"A", "B"};
    QTest::newRow("empty list") << false << QStringList{};
    QTest::newRow("non-ASCII names") << true << QStringList{"Østen", "Cha Cha ✓"};
}

void TestTagWriter::id3_dances()
{
    QFETCH(bool, with_v1);
    QFETCH(QStringList, dances);
    const QString file = path(QStringLiteral("d.mp3"));
    QVERIFY(make_audio(file));
    // The v1 argument becomes 2 or 0: mutagen creates an ID3v1 tag for 2 and removes it for 0. The
    // tag is saved as version 2.3 with three numbered dances and an unrelated TXXX frame, which
    // must all be either replaced or kept by the write below.
    QVERIFY(mutagen(file, QStringLiteral(R"(
t = ID3()
t.add(TIT2(encoding=1, text='Titlen'))
t.add(TPE1(encoding=1, text='Kunstner'))
t.add(TXXX(encoding=1, desc='QUAVERA_DANCE_1', text='Old1'))
t.add(TXXX(encoding=1, desc='QUAVERA_DANCE_2', text='Old2'))
t.add(TXXX(encoding=1, desc='QUAVERA_DANCE_3', text='Old3'))
t.add(TXXX(encoding=1, desc='Keep', text='me'))
t.save(p, v2_version=3, v1=%1)
)")
                              .arg(with_v1 ? 2 : 0)));
    QCOMPARE(mutagen_dump(file).value("id3v1").toBool(), with_v1);

    QVERIFY(write_dances(file, dances));

    const TagRecord record = read_tags(file);
    QCOMPARE(record.dances, dances);
    QCOMPARE(record.title, QStringLiteral("Titlen"));
    QCOMPARE(record.extra_tags.value(QStringLiteral("Keep")), QStringLiteral("me"));

    const QJsonObject dump = mutagen_dump(file);
    // The version is an array such as [2, 4, 0], so index 1 tells 2.3 from 2.4. The file went in
    // as 2.3 and must come out as 2.4.
    QCOMPARE(dump.value("version").toArray().at(1).toInt(), 4);
    QCOMPARE(dump.value("id3v1").toBool(), with_v1);
    const QJsonObject frames = dump.value("frames").toObject();
    // Counting the frames catches stale ones that the loop below would miss: with two new dances,
    // a surviving QUAVERA_DANCE_3 would make the count 3.
    QCOMPARE(keys_starting(frames, QStringLiteral("TXXX:QUAVERA_DANCE_")).size(), dances.size());
    // Frame numbers start at 1, so dances[0] is expected in QUAVERA_DANCE_1.
    for (qsizetype i = 0; i < dances.size(); ++i)
        QCOMPARE(texts(frames.value(QStringLiteral("TXXX:QUAVERA_DANCE_%1").arg(i + 1))),
                 QStringList{dances[i]});
    QCOMPARE(texts(frames.value("TPE1")), QStringList{"Kunstner"});
}

void TestTagWriter::id3_without_tag()
{
    const QString file = path(QStringLiteral("bare.mp3"));
    // These ffmpeg options leave out the ID3v2 tag, the Xing header frame and the source metadata,
    // so the file is nothing but MPEG audio. Both writers refuse such a file instead of adding a
    // first tag.
    QVERIFY(make_audio(file, {"-id3v2_version", "0", "-write_xing", "0", "-map_metadata", "-1"}));
    QVERIFY(mutagen_dump(file).contains("error"));  // no ID3 tag at all
    const QByteArray before = file_bytes(file);
    QVERIFY(!write_dances(file, {"A"}));
    QVERIFY(!write_mbid_to_file(file, QStringLiteral("id")));
    QCOMPARE(file_bytes(file), before);
}

void TestTagWriter::id3v1_only()
{
    // The old tag is an ID3 tag too: its fields survive in the new ID3v2 tag, and it stays.
    const QString file = path(QStringLiteral("v1.mp3"));
    QVERIFY(make_audio(file, {"-id3v2_version", "0", "-map_metadata", "-1"}));
    // An ID3v1 tag is exactly 128 bytes at the very end of the file: 3 for TAG, three fields of
    // 30, 4 for the year, 30 for the comment and 1 for the genre. That is why each field is padded
    // with zero bytes and the block is appended.
    QVERIFY(mutagen(file, QStringLiteral(R"(
field = lambda text, size: text.encode('latin-1').ljust(size, b'\0')
v1 = b'TAG' + field('Gammel', 30) + field('Kunstner', 30) + field('', 30) + b'2001' + field('', 30) + b'\x0c'
open(p, 'ab').write(v1)
)")));
    QCOMPARE(read_tags(file).title, QStringLiteral("Gammel"));
    QVERIFY(write_dances(file, {"A"}));
    const TagRecord record = read_tags(file);
    QCOMPARE(record.title, QStringLiteral("Gammel"));
    QCOMPARE(record.dances, QStringList{"A"});
    const QJsonObject dump = mutagen_dump(file);
    QVERIFY(dump.value("id3v1").toBool());
    QCOMPARE(dump.value("version").toArray().at(1).toInt(), 4);
}

void TestTagWriter::clear_then_write_data()
{
    // Files whose tag holds nothing but the dances, so clearing them leaves it empty.
    QTest::addColumn<QString>("extension");
    // Python source run on the file before the test, with p as the path of the file.
    QTest::addColumn<QString>("snippet");
    QTest::addColumn<QString>("title");  // what the reader shows once the dances are gone
    const QString vorbis = QStringLiteral(R"(
import mutagen
f = mutagen.File(p)
f.tags.clear()
f.tags['quavera_dance.1'] = 'A'
f.save()
)");
    const QString id3 = QStringLiteral(R"(
t = ID3()
t.add(TXXX(encoding=3, desc='QUAVERA_DANCE_1', text='A'))
t.save(p, v1=0)
)");
    // With no title in the tag, the reader shows the file name without its extension, which is "d"
    // for each file this test makes.
    QTest::newRow("mp3") << ".mp3" << id3 << "d";
    // The old fixed-size tag is still there to fall back on once the newer one is empty.
    QTest::newRow("mp3 with ID3v1") << ".mp3" << id3 + QStringLiteral(R"(
field = lambda text, size: text.encode('latin-1').ljust(size, b'\0')
v1 = b'TAG' + field('Gammel', 30) + field('', 30) + field('', 30) + b'2001' + field('', 30) + b'\x0c'
open(p, 'ab').write(v1)
)") << "Gammel";
    QTest::newRow("flac") << ".flac" << vorbis << "d";
    QTest::newRow("ogg") << ".ogg" << vorbis << "d";
    QTest::newRow("opus") << ".opus" << vorbis << "d";
    QTest::newRow("m4a") << ".m4a" << QStringLiteral(R"(
f = MP4(p)
f.tags.clear()
f.tags['----:QUAVERA:DANCE'] = [MP4FreeForm(b'A')]
f.save()
)") << "d";
    // An item list that another tool has already emptied.
    QTest::newRow("m4a with an empty item list") << ".m4a" << QStringLiteral(R"(
f = MP4(p)
f.tags.clear()
f.save()
assert MP4(p).tags is not None
)") << "d";
}

void TestTagWriter::clear_then_write()
{
    QFETCH(QString, extension);
    QFETCH(QString, snippet);
    QFETCH(QString, title);
    const QString file = path(QStringLiteral("d") + extension);
    QVERIFY(make_audio(file));
    QVERIFY(mutagen(file, snippet));
    // Noted before the first write, because clearing and refilling the dances must neither add nor
    // remove an ID3v1 tag.
    const bool id3v1 = mutagen_dump(file).value("id3v1").toBool();

    QVERIFY(write_dances(file, {}));
    TagRecord record = read_tags(file);
    QCOMPARE(record.dances, QStringList{});
    QCOMPARE(record.title, title);
    // The tag is still there for other programs, and holds nothing new.
    const QJsonObject dump = mutagen_dump(file);
    if (extension == QLatin1String(".mp3")) {
        QCOMPARE(dump.value("id3v1").toBool(), id3v1);
        // The frames are compared only when there is no ID3v1 tag; with one, the checks on the
        // title and on the tag still being present have to do.
        if (!id3v1) {
            QCOMPARE(dump.value("version").toArray(), QJsonArray({2, 4, 0}));
            QCOMPARE(dump.value("frames").toObject(), QJsonObject());
        }
    } else if (extension == QLatin1String(".m4a")) {
        // For MP4 the dance item itself stays, with an empty list of values, whereas the other
        // formats lose their fields entirely.
        QCOMPARE(dump.value("tags").toObject(),
                 QJsonObject({{"----:QUAVERA:DANCE", QJsonArray()}}));
    } else {
        QCOMPARE(dump.value("tags").toObject(), QJsonObject());
    }

    // The emptied tag must still count as a tag: a writer that refuses untagged files would
    // otherwise turn down this second write.
    QVERIFY(write_dances(file, {"B", "Č"}));
    record = read_tags(file);
    QCOMPARE(record.dances, (QStringList{"B", "Č"}));
    QCOMPARE(record.title, title);

    // Clears once more so that the identifier is written into an emptied tag, then checks that
    // this write brings back neither the dances nor another title.
    QVERIFY(write_dances(file, {}));
    QVERIFY(write_mbid_to_file(file, QStringLiteral("after-clear")));
    record = read_tags(file);
    QCOMPARE(record.mbid, QStringLiteral("after-clear"));
    QCOMPARE(record.dances, QStringList{});
    QCOMPARE(record.title, title);
    QCOMPARE(mutagen_dump(file).value("id3v1").toBool(), id3v1);
}

void TestTagWriter::vorbis_dances_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QStringList>("dances");
    QTest::addColumn<QStringList>("read_back");
    QTest::newRow("flac empty list removes the comma field too")
        << ".flac" << QStringList{} << QStringList{};
    QTest::newRow("flac new list") << ".flac" << QStringList{"X", "Ÿ"} << QStringList{"X", "Ÿ"};
    QTest::newRow("ogg") << ".ogg" << QStringList{"X"} << QStringList{"X"};
    QTest::newRow("opus") << ".opus" << QStringList{"X", "Y", "Z"} << QStringList{"X", "Y", "Z"};
}

void TestTagWriter::vorbis_dances()
{
    QFETCH(QString, extension);
    QFETCH(QStringList, dances);
    QFETCH(QStringList, read_back);
    const QString file = path(QStringLiteral("d") + extension);
    QVERIFY(make_audio(file));
    // Plants both forms of the field: the single comma-separated one and the numbered ones. Vorbis
    // field names ignore case, so Quavera_Dance.2 is a dance field like the others and has to go
    // as well.
    QVERIFY(mutagen(file, QStringLiteral(R"(
import mutagen
f = mutagen.File(p)
f.tags['title'] = 'Titlen'
f.tags['quavera_dance'] = 'A, B'
f.tags['quavera_dance.1'] = 'Old1'
f.tags['Quavera_Dance.2'] = 'Old2'
f.tags['quavera_dance.3'] = 'Old3'
f.save()
)")));

    QVERIFY(write_dances(file, dances));

    QCOMPARE(read_tags(file).dances, read_back);
    const QJsonObject tags = mutagen_dump(file).value("tags").toObject();
    // The older single field goes with the numbered ones, or cleared dances would return.
    QVERIFY(!tags.contains(QStringLiteral("quavera_dance")));
    QCOMPARE(texts(tags.value("title")), QStringList{"Titlen"});
    // keys_starting ignores case, so a surviving Quavera_Dance.2 would be counted. The prefix ends
    // in a dot, which keeps the single field out of this count; it has its own check above.
    QCOMPARE(keys_starting(tags, QStringLiteral("quavera_dance.")).size(), dances.size());
    for (qsizetype i = 0; i < dances.size(); ++i)
        QCOMPARE(texts(tags.value(QStringLiteral("quavera_dance.%1").arg(i + 1))),
                 QStringList{dances[i]});
}

void TestTagWriter::mp4_dances()
{
    const QString file = path(QStringLiteral("d.m4a"));
    QVERIFY(make_audio(file));
    QVERIFY(mutagen(file, QStringLiteral(R"(
f = MP4(p)
f.tags['\xa9nam'] = 'Titlen'
f.tags['----:QUAVERA:DANCE'] = [MP4FreeForm(b'Old1'), MP4FreeForm(b'Old2'), MP4FreeForm(b'Old3')]
f.save()
)")));
    // One item holds all the dances as a list of values, so going from three to two must replace
    // the whole list, not its first two entries.
    QVERIFY(write_dances(file, {"Første", "B"}));
    QCOMPARE(read_tags(file).dances, (QStringList{"Første", "B"}));
    QJsonObject tags = mutagen_dump(file).value("tags").toObject();
    QCOMPARE(texts(tags.value("----:QUAVERA:DANCE")), (QStringList{"Første", "B"}));
    QCOMPARE(texts(tags.value("©nam")), QStringList{"Titlen"});

    QVERIFY(write_dances(file, {}));
    QCOMPARE(read_tags(file).dances, QStringList{});
    tags = mutagen_dump(file).value("tags").toObject();
    // Passes whether the item is gone or merely empty, since texts returns an empty list for both;
    // clear_then_write is the stricter check.
    QCOMPARE(texts(tags.value("----:QUAVERA:DANCE")), QStringList{});
    QCOMPARE(texts(tags.value("©nam")), QStringList{"Titlen"});
}

void TestTagWriter::mp4_without_tags()
{
    const QString file = path(QStringLiteral("bare.m4a"));
    QVERIFY(make_audio(file));
    // Drop moov/udta, where the tag list lives; ffmpeg puts moov after the audio data, so
    // no chunk offset moves.
    QVERIFY(mutagen(file, QStringLiteral(R"(
import struct
data = open(p, 'rb').read()
def atoms(start, end):
    while start < end:
        size, name = struct.unpack('>I4s', data[start:start + 8])
        yield start, size, name
        start += size
out = b''
seen_mdat = False
for at, size, name in atoms(0, len(data)):
    if name == b'mdat':
        seen_mdat = True
    if name == b'moov':
        assert seen_mdat
        body = b''.join(data[a:a + s] for a, s, n in atoms(at + 8, at + size) if n != b'udta')
        out += struct.pack('>I', len(body) + 8) + b'moov' + body
    else:
        out += data[at:at + size]
open(p, 'wb').write(out)
assert MP4(p).tags is None
)")));
    const QByteArray before = file_bytes(file);
    QVERIFY(!write_dances(file, {"A"}));
    QCOMPARE(file_bytes(file), before);

    // The two writers differ here: dances need an existing tag list, while the identifier is
    // written even when the list has to be created.
    QVERIFY(write_mbid_to_file(file, QStringLiteral("new-id")));
    const QJsonObject tags = mutagen_dump(file).value("tags").toObject();
    QCOMPARE(texts(tags.value("----:com.apple.iTunes:MusicBrainz Recording Id")),
             QStringList{"new-id"});
    QCOMPARE(read_tags(file).mbid, QStringLiteral("new-id"));
}

void TestTagWriter::aac_files()
{
    // An MP4 file under the .aac name: never given dances, but the identifier is written.
    const QString file = path(QStringLiteral("song.aac"));
    QVERIFY(make_audio(file));
    const QByteArray before = file_bytes(file);
    QVERIFY(!write_dances(file, {"A"}));
    QCOMPARE(file_bytes(file), before);
    QVERIFY(write_mbid_to_file(file, QStringLiteral("aac-id")));
    QCOMPARE(read_tags(file).mbid, QStringLiteral("aac-id"));
    const QJsonObject tags = mutagen_dump(file).value("tags").toObject();
    QCOMPARE(texts(tags.value("----:com.apple.iTunes:MusicBrainz Recording Id")),
             QStringList{"aac-id"});

    // A raw ADTS stream is no MP4 file: false, untouched.
    const QString adts = path(QStringLiteral("raw.aac"));
    // Forces the bare ADTS container, so the name ends in .aac as before but the content has no
    // MP4 structure to hold a tag.
    QVERIFY(fixtures::make_tone(adts, 0.5, 440, {"-c:a", "aac", "-f", "adts"}));
    const QByteArray adts_before = file_bytes(adts);
    QVERIFY(!write_mbid_to_file(adts, QStringLiteral("x")));
    QCOMPARE(file_bytes(adts), adts_before);
}

void TestTagWriter::mbid_replaced_data()
{
    QTest::addColumn<QString>("extension");
    QTest::newRow("mp3") << ".mp3";
    QTest::newRow("flac") << ".flac";
    QTest::newRow("ogg") << ".ogg";
    QTest::newRow("opus") << ".opus";
    QTest::newRow("m4a") << ".m4a";
}

void TestTagWriter::mbid_replaced()
{
    QFETCH(QString, extension);
    const QString file = path(QStringLiteral("m") + extension);
    QVERIFY(make_audio(file));
    // Only the mp3 needs a tag planted first, as write_mbid_to_file refuses an mp3 without one.
    // The UFID frame of another owner is there to show that replacing the identifier leaves it
    // alone.
    if (extension == QLatin1String(".mp3")) {
        QVERIFY(mutagen(file, QStringLiteral(R"(
t = ID3()
t.add(TIT2(encoding=3, text='Titlen'))
t.add(UFID(owner='http://example.org', data=b'other'))
t.save(p)
)")));
    }
    QVERIFY(write_mbid_to_file(file, QStringLiteral("first-id")));
    // Writing twice is the point of the test: a writer that appends would leave first-id beside
    // second-id and fail the exact comparisons below.
    QVERIFY(write_mbid_to_file(file, QStringLiteral("second-id")));
    QCOMPARE(read_tags(file).mbid, QStringLiteral("second-id"));

    const QJsonObject dump = mutagen_dump(file);
    if (extension == QLatin1String(".mp3")) {
        const QJsonObject frames = dump.value("frames").toObject();
        QCOMPARE(dump.value("version").toArray().at(1).toInt(), 4);
        QVERIFY(!dump.value("id3v1").toBool());
        // One frame for each owner: the planted example.org and the new musicbrainz.org. A third
        // would mean that the second write added instead of replacing.
        QCOMPARE(keys_starting(frames, QStringLiteral("UFID:")).size(), 2);
        QCOMPARE(frames.value("UFID:http://musicbrainz.org").toString(),
                 QStringLiteral("second-id"));
        QCOMPARE(frames.value("UFID:http://example.org").toString(), QStringLiteral("other"));
        // An mp3 carries the identifier twice, in the UFID frame and in this TXXX frame, and both
        // must hold the newest value.
        QCOMPARE(keys_starting(frames, QStringLiteral("TXXX:")),
                 QStringList{"TXXX:MusicBrainz Recording Id"});
        QCOMPARE(texts(frames.value("TXXX:MusicBrainz Recording Id")), QStringList{"second-id"});
    } else if (extension == QLatin1String(".m4a")) {
        QCOMPARE(texts(dump.value("tags").toObject().value(
                     "----:com.apple.iTunes:MusicBrainz Recording Id")),
                 QStringList{"second-id"});
    } else {
        QCOMPARE(texts(dump.value("tags").toObject().value("musicbrainz_trackid")),
                 QStringList{"second-id"});
    }
}

void TestTagWriter::refused_data()
{
    QTest::addColumn<QString>("name");
    // Selects the branch in refused that prepares the file; "missing" matches none of them, so
    // nothing is created.
    QTest::addColumn<QString>("kind");
    // The reason write_dances gives for the user; empty: any reason, as long as there is one.
    QTest::addColumn<QString>("reason");
    QTest::newRow("wav") << "x.wav"
                         << "audio" << QStringLiteral("filtypen kan ikke bære dans-tags");
    QTest::newRow("text named mp3") << "t.mp3"
                                    << "text" << QStringLiteral("");
    QTest::newRow("text named flac") << "t.flac"
                                     << "text" << QStringLiteral("");
    QTest::newRow("text named m4a") << "t.m4a"
                                    << "text" << QStringLiteral("");
    QTest::newRow("zero bytes ogg") << "z.ogg"
                                    << "empty" << QStringLiteral("");
    QTest::newRow("truncated m4a") << "cut.m4a"
                                   << "truncated" << QStringLiteral("");
    QTest::newRow("directory named mp3") << "dir.mp3"
                                         << "directory" << QStringLiteral("ikke en almindelig fil");
    QTest::newRow("directory named m4a") << "dir.m4a"
                                         << "directory" << QStringLiteral("ikke en almindelig fil");
    // Opening a pipe for reading waits until some process opens it for writing, so a writer that
    // opened it before checking the file type could hang the test here.
    QTest::newRow("pipe named flac") << "pipe.flac"
                                     << "fifo" << QStringLiteral("ikke en almindelig fil");
    QTest::newRow("missing mp3") << "gone.mp3"
                                 << "missing" << QStringLiteral("filen findes ikke");
    QTest::newRow("missing flac") << "gone.flac"
                                  << "missing" << QStringLiteral("filen findes ikke");
    QTest::newRow("read-only flac") << "ro.flac"
                                    << "readonly" << QStringLiteral("");
    QTest::newRow("read-only mp3") << "ro.mp3"
                                   << "readonly" << QStringLiteral("");
}

void TestTagWriter::refused()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString file = path(name);
    if (kind == QLatin1String("audio")) {
        QVERIFY(make_audio(file));
    } else if (kind == QLatin1String("text") || kind == QLatin1String("empty")) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("text"))
            f.write("just some text\n");
    } else if (kind == QLatin1String("truncated")) {
        QVERIFY(make_audio(file));
        const QByteArray bytes = file_bytes(file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Keeps the first third, so 900 bytes would become 300. The QFile is closed at the end of
        // this branch, which puts the bytes on disk before they are read again for the comparison.
        f.write(bytes.left(bytes.size() / 3));
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir(_dir.path()).mkdir(name));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (kind == QLatin1String("readonly")) {
        // Permission bits do not stop root, so the write would succeed and the row would fail.
        // QSKIP leaves out just this row of the table.
        if (::geteuid() == 0)
            QSKIP("root writes files whatever their mode");
        QVERIFY(make_audio(file));
        // Gives the mp3 a tag, so that the refusal is down to the file mode and not to a missing
        // tag, which write_dances also refuses. It has to happen before the permissions are taken
        // away.
        if (name.endsWith(QLatin1String(".mp3")))
            QVERIFY(mutagen(
                file, QStringLiteral("t = ID3(); t.add(TIT2(encoding=3, text='x')); t.save(p)\n")));
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
    }
    // Only regular files have contents to compare. Reading the pipe here would block, as nothing
    // writes to it.
    const bool regular = kind != QLatin1String("directory") && kind != QLatin1String("fifo") &&
                         kind != QLatin1String("missing");
    const QByteArray before = regular ? file_bytes(file) : QByteArray();

    TagWriteReason why;
    QVERIFY(!write_dances(file, {"A", "B"}, stdout, &why));  // must neither crash nor hang
    // An empty reason in the table means the wording is left open, but the user must still be told
    // something.
    if (reason.isEmpty())
        QVERIFY(!why.shown.isEmpty());
    else
        QCOMPARE(why.shown, reason);
    QCOMPARE(why.logged, why.shown);  // Danish on screen, Danish in the log
    // The identifier is refused for each of these files too, including the wav, and like the
    // dances it must not alter a single byte.
    QVERIFY(!write_mbid_to_file(file, QStringLiteral("id")));

    if (regular)
        QCOMPARE(file_bytes(file), before);
    // A refused write must not create the missing file, nor remove one that was there.
    QCOMPARE(QFile::exists(file), kind != QLatin1String("missing"));
}

// The English program names the reason in English, while the log keeps the Danish text.
void TestTagWriter::reason_in_the_users_language()
{
    // The language outlives this function, and a failing QVERIFY or QCOMPARE returns at once. The
    // result is therefore kept in a variable and Danish restored before anything is checked.
    translations::load_language(QStringLiteral("en"));
    TagWriteReason why;
    const bool written = write_dances(path(QStringLiteral("vanished.flac")), {"A"}, stdout, &why);
    translations::load_language(QStringLiteral("da"));
    QVERIFY(!written);
    // This is where shown and logged part ways; in refused, which runs in Danish, the two must be
    // equal.
    QCOMPARE(why.shown, QStringLiteral("the file no longer exists"));
    QCOMPARE(why.logged, QStringLiteral("filen findes ikke"));
}

QTEST_GUILESS_MAIN(TestTagWriter)
#include "test_tag_writer.moc"
