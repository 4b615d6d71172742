/*
 * Checks what read_tags() makes of files in the ID3, Vorbis comment, MP4 and plain container
 * formats, and of files that are no audio or cannot be read. A test typically builds a file in one
 * shared temporary directory, tags it with a short Python script run through mutagen, reads it
 * back and compares the fields of the TagRecord. The format tests also pin what must stay out of
 * extra_tags: the fields already used for the title, the artist, the BPM or the dances. The rest
 * covers names and extensions, modification times, and several threads reading at once.
 */
#include "local/tags/tag_reader.h"
#include "support/audio_fixtures.h"
#include "support/tag_fixtures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using tag_fixtures::make_audio;
using tag_fixtures::mutagen;

// Qt Test pairs a slot whose name ends in _data with the slot of the same name without it: the
// first fills the table, the second runs once per row and fetches the columns by name with QFETCH.
// A renamed column or slot must therefore be changed in both places.
class TestTagReader : public QObject {
    Q_OBJECT

private:
    QString path(const QString &name) const { return _dir.path() + QLatin1Char('/') + name; }
    // Shared by all the tests and kept until the object goes, so files from earlier rows are still
    // there. A test that reuses a name has to write the file afresh, and the directory row in
    // bad_input() needs a name no earlier test has taken.
    QTemporaryDir _dir;

private slots:
    void extensions_data();
    void extensions();
    void modified_at();
    void id3_reading();
    void id3_mbid_sources_data();
    void id3_mbid_sources();
    void vorbis_reading_data();
    void vorbis_reading();
    void mp4_reading_data();
    void mp4_reading();
    void mp4_dances_not_utf8();
    void generic_reading_data();
    void generic_reading();
    void bad_input_data();
    void bad_input();
    void missing_file_throws();
    void parallel_reads_agree();
};

void TestTagReader::extensions_data()
{
    // "supported" and "writable" are judged on the name alone; "format" and "stem" are what the
    // record must hold even when nothing in the file can be parsed.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("supported");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("stem");
    QTest::newRow("upper-case mp3") << "Song.MP3" << true << true << "mp3"
                                    << "Song";
    // Only the last dot counts: the stem of a.b.flac is a.b, not a.
    QTest::newRow("flac") << "a.b.flac" << true << true << "flac"
                          << "a.b";
    QTest::newRow("opus") << "x.Opus" << true << true << "opus"
                          << "x";
    QTest::newRow("aac is read only") << "x.aac" << true << false << "aac"
                                      << "x";
    QTest::newRow("wav") << "x.wav" << true << false << "wav"
                         << "x";
    QTest::newRow("aif") << "x.aif" << true << false << "aif"
                         << "x";
    QTest::newRow("wma") << "x.WMA" << true << false << "wma"
                         << "x";
    // The format is still reported for an extension that is not supported, so "mp4" is expected
    // here beside two false values.
    QTest::newRow("mp4 is not in the list") << "x.mp4" << false << false << "mp4"
                                            << "x";
    QTest::newRow("text") << "notes.txt" << false << false << "txt"
                          << "notes";
    QTest::newRow("no extension") << "README" << false << false << ""
                                  << "README";
    // A leading dot starts a hidden name, not an extension: the format is empty and the whole name
    // becomes the title.
    QTest::newRow("hidden file") << ".mp3" << false << false << ""
                                 << ".mp3";
}

void TestTagReader::extensions()
{
    QFETCH(QString, name);
    QFETCH(bool, supported);
    QFETCH(bool, writable);
    QFETCH(QString, format);
    QFETCH(QString, stem);
    // The dot in dir.x is there on purpose: for README, a search for the last dot in the whole
    // path would find an extension in the directory part. These paths are not created by the test,
    // so the answer has to come from the name.
    QCOMPARE(is_supported(QStringLiteral("/music/dir.x/") + name), supported);
    QCOMPARE(can_write_dances(QStringLiteral("/music/dir.x/") + name), writable);

    // A file that is not audio still gives the record's initial values, but no dances can be
    // written into it.
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not audio at all\n");
    file.close();
    const TagRecord record = read_tags(path(name));
    QCOMPARE(record.file_format, format);
    QCOMPARE(record.title, stem);
    // False also for the rows marked writable: the extension alone is not enough for the record,
    // the content must be readable audio as well.
    QCOMPARE(record.can_write_dances, false);
    QCOMPARE(record.local_path, path(name));
}

void TestTagReader::modified_at()
{
    const QString file_path = path(QStringLiteral("t.mp3"));
    QFile file(file_path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // setFileTime() needs an open file. The time is set in a second opening, with nothing written
    // afterwards that could move it again.
    QVERIFY(file.open(QIODevice::ReadWrite));
    const QDateTime with_fraction(QDate(2021, 3, 4), QTime(5, 6, 7, 250), Qt::UTC);
    QVERIFY(file.setFileTime(with_fraction, QFileDevice::FileModificationTime));
    file.close();
    // A fraction is written with six digits, so 250 ms becomes .250000, and the offset is spelled
    // +00:00 rather than Z. The text is compared exactly, so both are part of the format.
    QCOMPARE(get_file_modified_at(file_path), QStringLiteral("2021-03-04T05:06:07.250000+00:00"));
    // The file is empty, yet the record carries its time: the modification time does not depend on
    // any tag being readable.
    QCOMPARE(read_tags(file_path).file_modified_at,
             QStringLiteral("2021-03-04T05:06:07.250000+00:00"));

    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::UTC),
                             QFileDevice::FileModificationTime));
    file.close();
    // With no fraction the decimals are left out altogether, not written as .000000.
    QCOMPARE(get_file_modified_at(file_path), QStringLiteral("1999-12-31T23:59:59+00:00"));

    QVERIFY_THROWS_EXCEPTION(std::runtime_error, get_file_modified_at(path("nowhere.mp3")));
}

void TestTagReader::id3_reading()
{
    // Upper-case extension: still read as ID3.
    const QString file = path(QStringLiteral("Song.MP3"));
    QVERIFY(make_audio(file));
    // The script is a raw string, so escapes such as \x89 and \n reach Python untouched. The dance
    // fields are added out of order, with a gap and with one suffix that is no number, and some
    // frames are there only to be left out of the extras.
    QVERIFY(mutagen(file, QStringLiteral(R"(
t = ID3()
t.add(TIT2(encoding=3, text=['Tïtel', 'second']))
t.add(TPE1(encoding=3, text='Kunstner'))
t.add(TALB(encoding=3, text='Albummet'))
t.add(TBPM(encoding=3, text='128.6'))
t.add(TXXX(encoding=3, desc='QUAVERA_DANCE_5', text='C'))
t.add(TXXX(encoding=3, desc='QUAVERA_DANCE_2', text='B'))
t.add(TXXX(encoding=3, desc='QUAVERA_DANCE_X', text='Z'))
t.add(TXXX(encoding=3, desc='QUAVERA_DANCE_1', text='A'))
t.add(TXXX(encoding=3, desc='Mood', text='glad'))
t.add(TCON(encoding=3, text='Country'))
t.add(TPE2(encoding=3, text='Bandet'))
t.add(TRCK(encoding=3, text='3/12'))
t.add(TSSE(encoding=3, text='enc'))
t.add(TKEY(encoding=3, text=''))
t.add(COMM(encoding=3, lang='dan', desc='note', text='hej'))
t.add(APIC(encoding=3, mime='image/png', type=3, desc='cover', data=b'\x89PNG'))
t.add(UFID(owner='http://musicbrainz.org', data=b' ufid-id \n'))
t.add(TXXX(encoding=3, desc='MusicBrainz Recording Id', text='txxx-id'))
t.save(p, v2_version=4)
)")));

    const TagRecord record = read_tags(file);
    // Only the first of the two title values is used.
    QCOMPARE(record.title, QStringLiteral("Tïtel"));
    QCOMPARE(record.artist, QStringLiteral("Kunstner"));
    QCOMPARE(record.album, QStringLiteral("Albummet"));
    // 128.6 is cut to 128; rounding would give 129.
    QCOMPARE(record.bpm, 128);
    QCOMPARE(record.duration_sec, 0);  // half a second, truncated
    QCOMPARE(record.file_format, QStringLiteral("mp3"));
    // Sorted by the number in the field name: 5, 2 and 1 were added as C, B and A. The missing 3
    // and 4 leave no empty entries, and QUAVERA_DANCE_X is skipped.
    QCOMPARE(record.dances, (QStringList{"A", "B", "C"}));
    // The UFID frame wins over the TXXX field, and the spaces and newline around its value are
    // trimmed.
    QCOMPARE(record.mbid, QStringLiteral("ufid-id"));
    // The whole map is compared, so a surplus key fails too. Missing on purpose are the picture,
    // the UFID frame, the empty TKEY and all the dance fields, including the one with X. The TXXX
    // recording id stays although the UFID supplied the mbid.
    const QMap<QString, QString> expected_extras = {
        {"Mood", "glad"},         {"MusicBrainz Recording Id", "txxx-id"},
        {"genre", "Country"},     {"albumartist", "Bandet"},
        {"spornummer", "3/12"},   {"TSSE", "enc"},
        {"COMM:note:dan", "hej"},
    };
    QCOMPARE(record.extra_tags, expected_extras);
}

void TestTagReader::id3_mbid_sources_data()
{
    QTest::addColumn<QString>("frames");
    QTest::addColumn<QString>("mbid");
    QTest::newRow("txxx recording id")
        << "t.add(TXXX(encoding=3, desc='MusicBrainz Recording Id', text=' rec '))"
        << "rec";
    QTest::newRow("txxx trackid, any case")
        << "t.add(TXXX(encoding=3, desc='MUSICBRAINZ_TRACKID', text='track'))"
        << "track";
    // Both accepted fields are present with different values, so the row shows which one wins and
    // not merely that one is found.
    QTest::newRow("first of the two txxx")
        << "t.add(TXXX(encoding=3, desc='musicbrainz_trackid', text='one'))\n"
           "t.add(TXXX(encoding=3, desc='MusicBrainz Recording Id', text='two'))"
        << "one";
    QTest::newRow("ufid owner compared without case")
        << "t.add(UFID(owner='HTTP://MusicBrainz.ORG', data=b'upper'))"
        << "upper";
    // A UFID of nothing but spaces is empty once trimmed and counts as absent, so the search goes
    // on to the TXXX field.
    QTest::newRow("empty ufid falls back to txxx")
        << "t.add(UFID(owner='http://musicbrainz.org', data=b'  '))\n"
           "t.add(TXXX(encoding=3, desc='MusicBrainz Recording Id', text='fallback'))"
        << "fallback";
    QTest::newRow("other ufid owner") << "t.add(UFID(owner='http://example.org', data=b'x'))"
                                      << "";
    // The doubled backslash leaves \xff for Python to turn into a single byte. That byte becomes
    // U+FFFD while the text around it survives; the id is not dropped.
    QTest::newRow("invalid utf-8 replaced")
        << "t.add(UFID(owner='http://musicbrainz.org', data=b'ab\\xffcd'))"
        << QStringLiteral("ab\uFFFDcd");
}

void TestTagReader::id3_mbid_sources()
{
    QFETCH(QString, frames);
    QFETCH(QString, mbid);
    const QString file = path(QStringLiteral("mbid.mp3"));
    QVERIFY(make_audio(file));
    // The row's frames are put into the middle of the script, so they must be complete Python
    // statements without indentation.
    QVERIFY(
        mutagen(file, QStringLiteral("t = ID3()\n") + frames + QStringLiteral("\nt.save(p)\n")));
    const TagRecord record = read_tags(file);
    QCOMPARE(record.mbid, mbid);
    QCOMPARE(record.has_mbid(), !mbid.isEmpty());
}

void TestTagReader::vorbis_reading_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("fields");  // Python dict literal
    QTest::addColumn<QStringList>("dances");
    QTest::addColumn<int>("bpm");
    QTest::addColumn<QString>("mbid");

    // Keys match in any case and are ordered by number: 3 and 1 give A, C with no empty place for
    // 2. The field ending in x is ignored.
    QTest::newRow("flac numbered out of order with gap")
        << ".flac"
        << "{'quavera_dance.3': 'C', 'QUAVERA_DANCE.1': 'A', 'quavera_dance.x': 'Z', 'bpm': '120'}"
        << QStringList{"A", "C"} << 120 << "";
    // Unlike the ID3 frame, where 128.6 is cut to 128, a Vorbis BPM that is not a whole number is
    // not used, and the record keeps 0.
    QTest::newRow("flac decimal bpm is not a whole number")
        << ".flac"
        << "{'bpm': '128.6'}" << QStringList{} << 0 << "";
    // Split at the commas, each part trimmed and empty parts dropped: 'A, B,,C ' gives three
    // dances, not four.
    QTest::newRow("flac comma form")
        << ".flac"
        << "{'quavera_dance': 'A, B,,C '}" << QStringList{"A", "B", "C"} << 0 << "";
    // The two forms are not merged: one valid numbered field is enough for the comma form to be
    // ignored.
    QTest::newRow("flac numbered form wins")
        << ".flac"
        << "{'quavera_dance.1': 'X', 'quavera_dance': 'A, B'}" << QStringList{"X"} << 0 << "";
    // A suffix that is no number does not count as the numbered form, so it must not block the
    // fallback to the comma form.
    QTest::newRow("flac only unreadable numbered field: comma form")
        << ".flac"
        << "{'quavera_dance.x': 'X', 'quavera_dance': 'A, B'}" << QStringList{"A", "B"} << 0 << "";
    // The track id field wins over the recording id field when both are present, and its value is
    // trimmed.
    QTest::newRow("ogg trackid before recording id")
        << ".ogg"
        << "{'musicbrainz recording id': 'rec', 'MUSICBRAINZ_TRACKID': ' track '}" << QStringList{}
        << 0 << "track";
    QTest::newRow("opus recording id")
        << ".opus"
        << "{'musicbrainz recording id': 'rec', 'quavera_dance.1': 'Å'}" << QStringList{"Å"} << 0
        << "rec";
}

void TestTagReader::vorbis_reading()
{
    QFETCH(QString, extension);
    QFETCH(QString, fields);
    QFETCH(QStringList, dances);
    QFETCH(int, bpm);
    QFETCH(QString, mbid);
    const QString file = path(QStringLiteral("v") + extension);
    QVERIFY(make_audio(file));
    // The existing comments are deleted first, so that what the encoder wrote cannot mix with the
    // row's fields. The keys are copied into a list because deleting while iterating over them
    // would disturb the loop. The row's dict literal replaces %1.
    QVERIFY(mutagen(file, QStringLiteral(R"(
import mutagen
f = mutagen.File(p)
for k in list(f.tags.keys()):
    del f.tags[k]
f.tags['TITLE'] = ['Titlen', 'second']
f.tags['Artist'] = 'Kunstner'
f.tags['genre'] = 'Pop'
for k, v in %1.items():
    f.tags[k] = v
f.save()
)")
                              .arg(fields)));

    const TagRecord record = read_tags(file);
    QCOMPARE(record.title, QStringLiteral("Titlen"));
    QCOMPARE(record.artist, QStringLiteral("Kunstner"));
    QCOMPARE(record.album, QString());
    QCOMPARE(record.dances, dances);
    QCOMPARE(record.bpm, bpm);
    QCOMPARE(record.mbid, mbid);
    QCOMPARE(record.extra_tags.value(QStringLiteral("genre")), QStringLiteral("Pop"));
    // The script writes TITLE and Artist in other cases, but extra keys must come out in lower
    // case. Fields already used elsewhere must not appear again, and that includes
    // quavera_dance.x, which gave no dance.
    for (const QString &key : record.extra_tags.keys()) {
        QCOMPARE(key, key.toLower());
        QVERIFY2(!key.startsWith(QLatin1String("quavera_dance")), qPrintable(key));
        QVERIFY(key != QLatin1String("title") && key != QLatin1String("artist") &&
                key != QLatin1String("bpm"));
    }
    // The field that supplied the mbid is kept among the extras, as with ID3.
    if (!mbid.isEmpty())
        QVERIFY(record.extra_tags.contains(QStringLiteral("musicbrainz_trackid")) ||
                record.extra_tags.contains(QStringLiteral("musicbrainz recording id")));
}

void TestTagReader::mp4_reading_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mbid_atom");
    QTest::addColumn<QString>("mbid");
    QTest::newRow("m4a recording id") << "song.m4a"
                                      << "----:com.apple.iTunes:MusicBrainz Recording Id"
                                      << "rec-id";
    // In MP4 the track id atom is not accepted as a recording id, although a musicbrainz_trackid
    // field is in ID3 and Vorbis comments.
    QTest::newRow("m4a track id is not a recording id")
        << "song.m4a"
        << "----:com.apple.iTunes:MusicBrainz Track Id"
        << "";
    // The content decides how the tags are read: an .aac file that holds MP4 gets its MP4 atoms
    // read. The row also uses another owner and spelling for the recording id atom.
    QTest::newRow("aac holding mp4") << "song.aac"
                                     << "----:org:musicbrainz_recordingid"
                                     << "rec-id";
}

void TestTagReader::mp4_reading()
{
    QFETCH(QString, name);
    QFETCH(QString, mbid_atom);
    QFETCH(QString, mbid);
    const QString file = path(name);
    QVERIFY(make_audio(file));
    QVERIFY(mutagen(file, QStringLiteral(R"(
f = MP4(p)
f.tags.clear()
f.tags['\xa9nam'] = 'Titlen'
f.tags['\xa9ART'] = 'Kunstner'
f.tags['\xa9alb'] = 'Albummet'
f.tags['tmpo'] = [128]
f.tags['\xa9day'] = '2020'
f.tags['\xa9gen'] = 'Pop'
f.tags['trkn'] = [(3, 12)]
f.tags['disk'] = [(1, 2)]
f.tags['cpil'] = True
f.tags['covr'] = [b'\x89PNG']
f.tags['\xa9too'] = 'enc'
f.tags['----:QUAVERA:DANCE'] = [MP4FreeForm('Første'.encode()), MP4FreeForm(b'Anden')]
f.tags['----:com.example:raw'] = [MP4FreeForm(b'r\xc3\xa5', dataformat=AtomDataType.IMPLICIT)]
f.tags['%1'] = [MP4FreeForm(b' rec-id ')]
f.save()
)")
                              .arg(mbid_atom)));

    const TagRecord record = read_tags(file);
    QCOMPARE(record.title, QStringLiteral("Titlen"));
    QCOMPARE(record.artist, QStringLiteral("Kunstner"));
    QCOMPARE(record.album, QStringLiteral("Albummet"));
    QCOMPARE(record.bpm, 128);
    // MP4 keeps the dances as several values of one atom, and their stored order is the order of
    // the list.
    QCOMPARE(record.dances, (QStringList{"Første", "Anden"}));
    QCOMPARE(record.mbid, mbid);
    // Both rows hold the same kind of data, but only .m4a may be written: here the extension
    // decides.
    QCOMPARE(record.can_write_dances, name.endsWith(QLatin1String(".m4a")));
    // Number pairs and flags are expected as text, so (3, 12) and True are literal strings. The
    // cover and the dance atom are left out. The recording id keeps its outer spaces here, while
    // record.mbid has them trimmed.
    QMap<QString, QString> expected = {
        {"år", "2020"},
        {"genre", "Pop"},
        {"spornummer", "(3, 12)"},
        {"disknummer", "(1, 2)"},
        {"cpil", "True"},
        {"©too", "enc"},
        {"----:com.example:raw", "rå"},
        {mbid_atom, " rec-id "},
    };
    QCOMPARE(record.extra_tags, expected);
}

void TestTagReader::mp4_dances_not_utf8()
{
    // Bytes that are not UTF-8 in the dance atom end the reading after the main fields.
    const QString file = path(QStringLiteral("bad.m4a"));
    QVERIFY(make_audio(file));
    QVERIFY(mutagen(file, QStringLiteral(R"(
f = MP4(p)
f.tags['\xa9nam'] = 'Titlen'
f.tags['tmpo'] = [99]
f.tags['\xa9gen'] = 'Pop'
f.tags['----:QUAVERA:DANCE'] = [MP4FreeForm(b'ok', dataformat=AtomDataType.IMPLICIT),
                               MP4FreeForm(b'\xff\xfe', dataformat=AtomDataType.IMPLICIT)]
f.save()
)")));
    const TagRecord record = read_tags(file);
    QCOMPARE(record.title, QStringLiteral("Titlen"));
    QCOMPARE(record.bpm, 99);
    // The first value, 'ok', is valid but is not kept either: one bad value leaves the list empty
    // instead of half filled.
    QVERIFY(record.dances.isEmpty());
    // The genre was written and would normally be an extra; it is missing because extras come
    // after the dances in the reading order.
    QVERIFY(record.extra_tags.isEmpty());
}

void TestTagReader::generic_reading_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("ffmpeg_args");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    // The genre is written so that the empty extra_tags expected below means something: for these
    // formats it is not passed on.
    QTest::newRow("wav with INFO tags")
        << "w.wav"
        << QStringList{"-metadata", "title=Wav titel", "-metadata", "artist=Wav kunstner",
                       "-metadata", "album=A",         "-metadata", "genre=Pop"}
        << "Wav titel"
        << "Wav kunstner";
    // Without a title tag the file name without its extension is used, while the artist stays
    // empty.
    QTest::newRow("wav without tags") << "plain.wav" << QStringList{} << "plain"
                                      << "";
    // ffmpeg writes an ID3 tag into AIFF only when asked to with this option.
    QTest::newRow("aiff with ID3")
        << "s.aiff" << QStringList{"-write_id3v2", "1", "-metadata", "title=Aiff titel"}
        << "Aiff titel"
        << "";
}

void TestTagReader::generic_reading()
{
    QFETCH(QString, name);
    QFETCH(QStringList, ffmpeg_args);
    QFETCH(QString, title);
    QFETCH(QString, artist);
    const QString file = path(name);
    QVERIFY(fixtures::make_tone(file, 1.2, 440, ffmpeg_args));
    const TagRecord record = read_tags(file);
    QCOMPARE(record.title, title);
    QCOMPARE(record.artist, artist);
    // 1.2 seconds is reported as 1, in whole seconds.
    QCOMPARE(record.duration_sec, 1);
    QVERIFY(record.dances.isEmpty());
    QVERIFY(record.extra_tags.isEmpty());
    QVERIFY(!record.has_mbid());
    QCOMPARE(record.bpm, 0);
}

void TestTagReader::bad_input_data()
{
    QTest::addColumn<QString>("name");
    // Selects the branch in bad_input() that builds the file. A kind without a branch there would
    // leave no file, and read_tags() throws for a missing one.
    QTest::addColumn<QString>("kind");
    QTest::newRow("text named mp3") << "text.mp3"
                                    << "text";
    QTest::newRow("zero bytes flac") << "empty.flac"
                                     << "empty";
    QTest::newRow("zero bytes m4a") << "empty.m4a"
                                    << "empty";
    QTest::newRow("truncated mp3") << "cut.mp3"
                                   << "truncated";
    QTest::newRow("truncated flac") << "cut.flac"
                                    << "truncated";
    QTest::newRow("truncated ogg") << "cut.ogg"
                                   << "truncated";
    QTest::newRow("truncated m4a") << "cut.m4a"
                                   << "truncated";
    QTest::newRow("damaged m4a") << "noise.m4a"
                                 << "damaged";
    QTest::newRow("damaged opus") << "noise.opus"
                                  << "damaged";
    QTest::newRow("directory named mp3") << "x.mp3"
                                         << "directory";
    QTest::newRow("pipe named ogg") << "pipe.ogg"
                                    << "fifo";
    QTest::newRow("unreadable mp3") << "locked.mp3"
                                    << "unreadable";
}

void TestTagReader::bad_input()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    const QString file = path(name);
    const QString extension = lower_extension(name);
    if (kind == QLatin1String("text")) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Starts with the letters of an ID3 signature, so a check of those three bytes alone would
        // take this text for a tag.
        f.write("ID3 is not what this is\nline two\n");
    } else if (kind == QLatin1String("empty")) {
        QFile f(file);
        // Opening for writing is enough to create the file; nothing is written, so it stays at
        // zero bytes.
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (kind == QLatin1String("truncated") || kind == QLatin1String("damaged")) {
        QVERIFY(make_audio(file));
        // Both kinds start from a valid file. The scrambling uses a fixed formula instead of
        // random numbers, so a failure can be repeated: byte 64 becomes (64 * 7919) & 0xff = 192
        // on each run.
        QByteArray bytes = tag_fixtures::file_bytes(file);
        if (kind == QLatin1String("truncated")) {
            bytes.truncate(bytes.size() / 3);
        } else {
            // Keep the first 64 bytes (the container's signature) and scramble the rest.
            for (qsizetype i = 64; i < bytes.size(); ++i)
                bytes[i] = static_cast<char>((i * 7919) & 0xff);
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir(_dir.path()).mkdir(name));
    } else if (kind == QLatin1String("fifo")) {
        // Nothing ever opens the other end, so a plain blocking open for reading would wait
        // forever. The reader has to notice that this is no regular file before it gets that far.
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    } else if (kind == QLatin1String("unreadable")) {
        // Root is not held back by the mode bits, so the file would be read normally and the row
        // would prove nothing.
        if (::geteuid() == 0)
            QSKIP("root reads files whatever their mode");
        QVERIFY(make_audio(file));
        QVERIFY(QFile::setPermissions(file, QFile::WriteOwner));
    }

    const TagRecord record = read_tags(file);  // must neither crash nor hang
    QCOMPARE(record.local_path, file);
    QCOMPARE(record.file_format, extension.mid(1));
    QVERIFY(record.dances.isEmpty());
    QVERIFY(!record.has_mbid());
    QCOMPARE(record.bpm, 0);
    // A cut or scrambled file may still have a readable start with a title or a duration, so those
    // values are only fixed for the other kinds.
    if (kind != QLatin1String("truncated") && kind != QLatin1String("damaged")) {
        // Nothing could be read: the initial record.
        QCOMPARE(record.title, name.left(name.lastIndexOf(QLatin1Char('.'))));
        QCOMPARE(record.duration_sec, 0);
        QVERIFY(record.extra_tags.isEmpty());
    }
}

void TestTagReader::missing_file_throws()
{
    // A missing file is an error for the caller to handle, unlike the unreadable one in
    // bad_input(), which still gives an initial record.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, read_tags(path("gone.mp3")));
}

void TestTagReader::parallel_reads_agree()
{
    // The scanner reads on several threads at once; each must see what a lone reader sees.
    QStringList files;
    for (const char *extension : {".mp3", ".flac", ".ogg", ".opus", ".m4a", ".wav"}) {
        const QString file = path(QStringLiteral("par") + QLatin1String(extension));
        QVERIFY(make_audio(file));
        files << file;
    }
    // Only the MP3 gets a dance, which gives the comparison a tag value that has to be found and
    // not just defaults.
    QVERIFY(mutagen(
        files[0],
        QStringLiteral(
            "t = ID3()\nt.add(TXXX(encoding=3, desc='QUAVERA_DANCE_1', text='A'))\nt.save(p)\n")));
    // Read on this thread before the others start, so these records are the reference and are only
    // compared against later.
    QList<TagRecord> expected;
    for (const QString &file : files)
        expected << read_tags(file);

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs. The
        // rest is captured by reference, which holds because the threads are joined before these
        // locals go out of scope.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 25; ++round) {
                // Each thread starts at a different file and moves on by one each round: thread 1
                // in round 5 reads (1 + 5) % 6 = 0, the MP3. In 25 rounds a thread goes through
                // the six files four times and reads one of them once more.
                const qsizetype i = (t + round) % files.size();
                // Differences are counted instead of checked with QCOMPARE, which on failure would
                // only return from the lambda and not end the test.
                if (!(read_tags(files[i]) == expected[i]))
                    ++mismatches;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(mismatches.load(), 0);
    // Agreement alone would also hold if all the reads came back empty; this shows that the tags
    // really were read.
    QCOMPARE(expected[0].dances, QStringList{"A"});
}

// Runs the tests without a GUI application, so no display is needed. The .moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTagReader)
#include "test_tag_reader.moc"
