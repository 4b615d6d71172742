// Damaged and crafted files given to the tag reader and writer: each must be refused or
// read as far as it can be, never crash or hang the reading thread.
#include "local/tags/tag_reader.h"
#include "local/tags/tag_writer.h"
#include "support/audio_fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void put32(QByteArray &out, quint32 value)
{
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8));
    out.append(char(value));
}

void put_syncsafe(QByteArray &out, quint32 value)
{
    out.append(char((value >> 21) & 0x7f)).append(char((value >> 14) & 0x7f));
    out.append(char((value >> 7) & 0x7f)).append(char(value & 0x7f));
}

// An MP4 whose moov atom holds a moov atom, `depth` times over. With short_parent, the
// chain starts inside a moov atom too small to hold it (TagLib follows it all the same).
QByteArray nested_moov(int depth, bool short_parent = false)
{
    QByteArray out;
    out.reserve(depth * 8 + 32);
    put32(out, 16);
    out.append("ftypM4A ").append(QByteArray(4, '\0'));
    if (short_parent) {
        put32(out, 16);
        out.append("moov");
    }
    for (int i = 0; i < depth; ++i) {
        if (short_parent && i == 0) {
            // A meta atom has four bytes of its own before its children.
            put32(out, quint32(8 * depth + 4));
            out.append("meta").append(QByteArray(4, '\0'));
            continue;
        }
        put32(out, quint32(8 * (depth - i)));
        out.append("moov");
    }
    return out;
}

// An ID3v2.4 tag with a title frame and a chapter frame that holds a chapter frame,
// `depth` times over, followed by `audio`.
QByteArray nested_chapters(int depth, const QByteArray &audio)
{
    constexpr int CHAPTER_FIELDS = 2 + 16;  // element id "c\0" and the four times
    QByteArray frames;
    frames.append("TIT2");
    put_syncsafe(frames, 6);
    frames.append(QByteArray(2, '\0')).append(char(3)).append("Titel");
    frames.reserve(frames.size() + depth * (10 + CHAPTER_FIELDS));
    for (int i = 0; i < depth; ++i) {
        frames.append("CHAP");
        put_syncsafe(frames, quint32(CHAPTER_FIELDS + (depth - 1 - i) * (10 + CHAPTER_FIELDS)));
        frames.append(QByteArray(2, '\0')).append("c", 2).append(QByteArray(16, '\0'));
    }
    QByteArray out("ID3\x04\x00\x00", 6);
    put_syncsafe(out, quint32(frames.size()));
    return out + frames + audio;
}

bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class TestTagHardening : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QVERIFY(fixtures::make_tone(_dir.filePath(QStringLiteral("tone.mp3")), 0.5));
        QFile tone(_dir.filePath(QStringLiteral("tone.mp3")));
        QVERIFY(tone.open(QIODevice::ReadOnly));
        _mp3_audio = tone.readAll();
        // ffmpeg's own ID3 tag is left out: the crafted one takes its place.
        QVERIFY(_mp3_audio.startsWith("ID3"));
        const auto *h = reinterpret_cast<const unsigned char *>(_mp3_audio.constData());
        const int tag = 10 + ((h[6] << 21) | (h[7] << 14) | (h[8] << 7) | h[9]);
        _mp3_audio = _mp3_audio.mid(tag);
    }

    void nesting_is_checked_before_parsing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("title");
        QTest::newRow("m4a, 100000 nested moov atoms")
            << QStringLiteral("deep.m4a") << nested_moov(100000) << true << QStringLiteral("deep");
        QTest::newRow("m4a, nesting reaching past its parent")
            << QStringLiteral("past.m4a") << nested_moov(100000, true) << true
            << QStringLiteral("past");
        QTest::newRow("mp3, 100000 nested chapters")
            << QStringLiteral("deep.mp3") << nested_chapters(100000, QByteArray()) << true
            << QStringLiteral("deep");
        QTest::newRow("mp3, chapters three deep")
            << QStringLiteral("shallow.mp3") << nested_chapters(3, QByteArray()) << false
            << QStringLiteral("Titel");
    }
    void nesting_is_checked_before_parsing()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, refused);
        QFETCH(QString, title);
        if (name.endsWith(QLatin1String(".mp3")))
            bytes += _mp3_audio;
        const QString path = _dir.filePath(name);
        QVERIFY(write_file(path, bytes));
        std::FILE *errors = std::tmpfile();
        const TagRecord record = read_tags(path, errors);
        std::rewind(errors);
        char line[512] = {};
        const bool has_line = std::fgets(line, sizeof line, errors) != nullptr;
        std::fclose(errors);
        QCOMPARE(record.title, title);
        QCOMPARE(has_line, refused);
        if (refused) {
            // The line names the file, so the log shows which one was refused.
            QVERIFY(QString::fromUtf8(line).contains(path));
            QVERIFY(QString::fromUtf8(line).contains(QStringLiteral("beskadiget")));
            // The writer refuses it too, and leaves it as it was.
            QVERIFY(!write_dances(path, {QStringLiteral("Cha Cha")}));
            QFile after(path);
            QVERIFY(after.open(QIODevice::ReadOnly));
            QCOMPARE(after.readAll(), bytes);
        }
    }

    // Clearing the dances of a file with only the older single field clears them for good.
    void older_single_dance_field_is_replaced_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("dances");
        QTest::newRow("flac, cleared") << QStringLiteral("old.flac") << QStringList();
        QTest::newRow("ogg, cleared") << QStringLiteral("old.ogg") << QStringList();
        QTest::newRow("flac, replaced")
            << QStringLiteral("new.flac") << QStringList{QStringLiteral("Rumba")};
    }
    void older_single_dance_field_is_replaced()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, dances);
        const QString path = _dir.filePath(name);
        QVERIFY(fixtures::make_tone(
            path, 0.5, 440,
            {QStringLiteral("-metadata"), QStringLiteral("quavera_dance=Cha Cha, Waltz")}));
        QCOMPARE(read_tags(path).dances,
                 QStringList({QStringLiteral("Cha Cha"), QStringLiteral("Waltz")}));
        QVERIFY(write_dances(path, dances));
        QCOMPARE(read_tags(path).dances, dances);
        QString leftover;
        QCOMPARE(fixtures::run_python(
                     QStringLiteral("import sys, mutagen\n"
                                    "print(mutagen.File(sys.argv[1]).get('quavera_dance'))\n"),
                     {path}, &leftover),
                 0);
        QCOMPARE(leftover.trimmed(), QStringLiteral("None"));
    }

    // A field in another encoding than UTF-8 cannot come through TagLib unchanged; the write
    // is refused and the file left as it was, rather than the field being lost.
    void undecodable_field_is_never_dropped()
    {
        const QString path = _dir.filePath(QStringLiteral("latin1.flac"));
        QVERIFY(fixtures::make_tone(path, 0.3));
        // ffmpeg's comment block is rewritten by hand: the tools at hand only write UTF-8.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        const QByteArray field = "TITLE=S\xf8ren";  // Latin-1
        qsizetype at = 4;
        bool replaced = false;
        for (bool last = false; !last && at + 4 <= bytes.size();) {
            const auto *h = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
            last = h[0] & 0x80;
            const int length = (h[1] << 16) | (h[2] << 8) | h[3];
            if ((h[0] & 0x7f) == 4) {
                QByteArray block;
                block.append("\x03\0\0\0abc", 7).append("\x01\0\0\0", 4);
                block.append(char(field.size())).append(QByteArray(3, '\0')).append(field);
                QByteArray header(4, '\0');
                header[0] = char(h[0]);
                header[1] = char(block.size() >> 16);
                header[2] = char(block.size() >> 8);
                header[3] = char(block.size());
                bytes.replace(at, 4 + length, header + block);
                replaced = true;
                break;
            }
            at += 4 + length;
        }
        QVERIFY(replaced);
        QVERIFY(write_file(path, bytes));

        QVERIFY(!write_dances(path, {QStringLiteral("Rumba")}));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
    }

    // Ogg comments and ID3 text frames that do not decode as they claim: the write is refused
    // and the file left as it was. A Latin-1 frame that says so is fine and is written.
    void undecodable_text_is_refused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("refused");
        QTest::newRow("ogg vorbis, Latin-1 title") << QStringLiteral("latin1.ogg") << true;
        QTest::newRow("opus, Latin-1 title") << QStringLiteral("latin1.opus") << true;
        QTest::newRow("id3, UTF-8 frame with Latin-1 bytes")
            << QStringLiteral("bad_utf8.mp3") << true;
        QTest::newRow("id3, unknown encoding") << QStringLiteral("bad_encoding.mp3") << true;
        QTest::newRow("id3, odd-length UTF-16") << QStringLiteral("odd_utf16.mp3") << true;
        QTest::newRow("id3, Latin-1 frame marked Latin-1")
            << QStringLiteral("good_latin1.mp3") << false;
    }
    void undecodable_text_is_refused()
    {
        QFETCH(QString, name);
        QFETCH(bool, refused);
        const QString path = _dir.filePath(name);
        if (name.endsWith(QLatin1String(".mp3"))) {
            QByteArray text("S\xf8ren");
            char encoding = 3;
            if (name.startsWith(QLatin1String("bad_encoding")))
                encoding = 7;
            else if (name.startsWith(QLatin1String("odd_utf16")))
                encoding = 2;
            else if (name.startsWith(QLatin1String("good_latin1")))
                encoding = 0;
            QByteArray frames("TIT2");
            put_syncsafe(frames, quint32(1 + text.size()));
            frames.append(QByteArray(2, '\0')).append(encoding).append(text);
            QByteArray tag("ID3\x04\x00\x00", 6);
            put_syncsafe(tag, quint32(frames.size()));
            QVERIFY(write_file(path, tag + frames + _mp3_audio));
        } else {
            // The tools at hand only write UTF-8, so the comment is changed in place and the
            // page written again with its checksum.
            QVERIFY(fixtures::make_tone(
                path, 0.3, 440, {QStringLiteral("-metadata"), QStringLiteral("title=SQren")}));
            QCOMPARE(fixtures::run_python(
                         QStringLiteral("import sys\nfrom mutagen.ogg import OggPage\n"
                                        "pages = []\nwith open(sys.argv[1], 'rb') as f:\n"
                                        "    while True:\n"
                                        "        try: pages.append(OggPage(f))\n"
                                        "        except EOFError: break\n"
                                        "n = 0\nfor p in pages:\n"
                                        "    n += sum(x.count(b'=SQren') for x in p.packets)\n"
                                        "    p.packets = [x.replace(b'=SQren', b'=S\\xf8ren') "
                                        "for x in p.packets]\n"
                                        "assert n == 1, n\n"
                                        "with open(sys.argv[1], 'wb') as f:\n"
                                        "    for p in pages: f.write(p.write())\n"),
                         {path}),
                     0);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        QCOMPARE(write_dances(path, {QStringLiteral("Rumba")}), !refused);
        QVERIFY(file.open(QIODevice::ReadOnly));
        if (refused)
            QCOMPARE(file.readAll(), before);
        else
            QCOMPARE(read_tags(path).title, QStringLiteral("S\u00f8ren"));
    }

    // Huge tag values are cut to what a list can show and the database should keep, and a
    // cut never splits a character.
    void long_values_are_capped()
    {
        const QString path = _dir.filePath(QStringLiteral("long.flac"));
        QVERIFY(fixtures::make_tone(path, 0.3));
        QCOMPARE(fixtures::run_python(
                     QStringLiteral("import sys\nfrom mutagen.flac import FLAC\n"
                                    "f = FLAC(sys.argv[1])\n"
                                    "f['title'] = 'a' * 4095 + '\\U0001F600' + 'b' * 10\n"
                                    "f['artist'] = 'c' * 3000000\n"
                                    "f['notes'] = 'x' * 5000000\n"
                                    "f.save()\n"),
                     {path}),
                 0);
        const TagRecord record = read_tags(path);
        QCOMPARE(record.title, QString(4095, QLatin1Char('a')));
        QCOMPARE(record.artist, QString(MAX_SHOWN_TAG_CHARS, QLatin1Char('c')));
        QCOMPARE(record.extra_tags.value(QStringLiteral("notes")),
                 QString(MAX_EXTRA_TAG_CHARS, QLatin1Char('x')));
    }

    // A write that cannot complete (here a file-size limit, as a full disk would) is
    // reported and leaves the file exactly as it was; one that can keeps its permissions.
    void writes_go_through_a_complete_copy_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"limit.flac", "limit.ogg", "limit.m4a", "limit.mp3"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void writes_go_through_a_complete_copy()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QVERIFY(fixtures::make_tone(path, 1.0, 440,
                                    {QStringLiteral("-metadata"), QStringLiteral("title=T")}));
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QFile original(path);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray before = original.readAll();
        original.close();
        QStringList dances;
        for (int i = 0; i < 300; ++i)
            dances << QStringLiteral("En ret lang dans med nummer %1").arg(i);

        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlim_t cap = rlim_t(before.size() + 100);
            const struct rlimit limit {
                cap, cap
            };
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::_exit(write_dances(path, dances) ? 0 : 3);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 3);
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(original.readAll(), before);
        original.close();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});

        QVERIFY(write_dances(path, dances));
        QCOMPARE(read_tags(path).dances, dances);
        QCOMPARE(QFile::permissions(path) & QFile::Permissions(0x7077),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

private:
    QTemporaryDir _dir;
    QByteArray _mp3_audio;
};

QTEST_GUILESS_MAIN(TestTagHardening)
#include "test_tag_hardening.moc"
