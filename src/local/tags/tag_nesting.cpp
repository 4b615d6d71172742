/*
 * Measures how deeply containers are nested in an audio file and returns a message when the depth
 * passes MAX_DEPTH. nesting_problem picks the walk from the file's first bytes or its name: MP4
 * atoms, or ID3v2 chapter frames, which are reached directly or through a chunk of a WAV or AIFF
 * file. Both walks keep their pending work in a vector instead of calling themselves, so nesting
 * in the file does not use up the call stack here. An empty result also stands for a file that
 * cannot be read or is of another kind.
 */
#include "local/tags/tag_nesting.h"

#include <QByteArray>
#include <QFile>

#include <array>
#include <cstring>
#include <vector>

namespace tag_nesting {
namespace {

// The atoms TagLib reads as containers of further atoms, with the bytes it skips before
// their children.
int container_skip(const char *type)
{
    // The type is four bytes from the file without a terminating zero, so exactly four are
    // compared. A meta atom has 4 bytes of version and flags before its children, stsd has those
    // and a 4-byte entry count. The result -1 marks an atom that is passed over whole, while 0
    // means a container whose children follow at once.
    static constexpr std::array<const char *, 11> CONTAINERS = {
        "moov", "udta", "mdia", "meta", "ilst", "stbl", "minf", "moof", "traf", "trak", "stsd"};
    for (const char *name : CONTAINERS) {
        if (std::memcmp(type, name, 4) == 0) {
            if (std::memcmp(type, "meta", 4) == 0)
                return 4;
            if (std::memcmp(type, "stsd", 4) == 0)
                return 8;
            return 0;
        }
    }
    return -1;
}

quint32 big_endian32(const unsigned char *bytes)
{
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) |
           quint32(bytes[3]);
}

quint64 big_endian64(const unsigned char *bytes)
{
    return (quint64(big_endian32(bytes)) << 32) | big_endian32(bytes + 4);
}

quint32 syncsafe32(const unsigned char *bytes)
{
    // Seven bits count in each byte, so 00 00 02 01 is 257 and the largest value is 2^28 - 1.
    return (quint32(bytes[0] & 0x7f) << 21) | (quint32(bytes[1] & 0x7f) << 14) |
           (quint32(bytes[2] & 0x7f) << 7) | quint32(bytes[3] & 0x7f);
}

QString mp4_problem(QFile &file)
{
    // A container being walked: where its children end, and how many containers enclose them.
    struct Level {
        qint64 end;
        int depth;
    };
    const qint64 file_size = file.size();
    std::vector<Level> levels{{file_size, 0}};
    // One position serves all levels and only moves forward; the levels just say when a container
    // is done.
    qint64 position = 0;
    while (!levels.empty()) {
        const Level level = levels.back();
        if (position + 8 > file_size)
            return QString();
        if (position >= level.end) {
            // TagLib goes on from where the last child ended, which may be past this end.
            levels.pop_back();
            continue;
        }
        unsigned char header[16];
        if (!file.seek(position) || file.read(reinterpret_cast<char *>(header), 8) != 8)
            return QString();
        quint64 length = big_endian32(header);
        qint64 header_size = 8;
        // Length 1 means the real length follows in the next eight bytes, which makes the header
        // 16 bytes long; length 0 means the atom runs to the end of the file.
        if (length == 1) {
            if (file.read(reinterpret_cast<char *>(header + 8), 8) != 8)
                return QString();
            length = big_endian64(header + 8);
            header_size = 16;
        } else if (length == 0) {
            length = quint64(file_size - position);
        }
        // TagLib bounds an atom by the file, not by its parent (a child may reach past its
        // parent's end, and is followed there); at an atom it finds invalid it stops reading
        // the file altogether.
        if (length < quint64(header_size) || length > quint64(file_size - position))
            return QString();
        // The check above keeps length within the rest of the file, so neither the cast nor the
        // sum can overflow.
        const qint64 atom_end = position + qint64(length);
        const int skip = container_skip(reinterpret_cast<const char *>(header + 4));
        if (skip < 0) {
            position = atom_end;
            continue;
        }
        // Top-level atoms are at depth 0, so MAX_DEPTH containers inside each other pass and one
        // more is reported.
        if (level.depth + 1 > MAX_DEPTH)
            return QStringLiteral("beskadiget fil: MP4-atomer indlejret dybere end %1 niveauer")
                .arg(MAX_DEPTH);
        // The children are walked up to atom_end; the parent then goes on from there.
        levels.push_back(Level{atom_end, level.depth + 1});
        // A meta atom at 100 with length 60 has its children from 112 on, and they are walked up
        // to 160.
        position += header_size + skip;
    }
    return QString();
}

QByteArray without_unsynchronisation(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size());
    // Only the one zero after ff is stepped over: ff 00 00 gives ff 00.
    for (qsizetype i = 0; i < data.size(); ++i) {
        out.append(data[i]);
        if (uchar(data[i]) == 0xff && i + 1 < data.size() && data[i + 1] == 0)
            ++i;
    }
    return out;
}

// Walks the frames of one ID3v2 tag body (after the tag header) for chapter and table of
// contents frames, whose embedded frames TagLib parses recursively.
QString id3v2_body_problem(const QByteArray &body, int version, bool tag_unsynchronised)
{
    // A run of frames still to be walked. It has bytes of its own, since undoing unsynchronisation
    // may have made them differ from the parent's.
    struct Range {
        QByteArray data;
        int depth;
    };
    std::vector<Range> pending{{body, 0}};
    while (!pending.empty()) {
        const Range range = std::move(pending.back());
        pending.pop_back();
        const auto *bytes = reinterpret_cast<const unsigned char *>(range.data.constData());
        const qsizetype size = range.data.size();
        qsizetype position = 0;
        while (position + 10 <= size) {
            const unsigned char *frame = bytes + position;
            if (frame[0] == 0)
                break;  // padding
            // Version 2.4 sizes are syncsafe, 2.3 sizes plain. A size of zero or past the end
            // stops this range only; the others in pending are still walked.
            const quint32 length = version >= 4 ? syncsafe32(frame + 4) : big_endian32(frame + 4);
            if (length == 0 || qsizetype(length) > size - position - 10)
                break;
            const bool chapter = std::memcmp(frame, "CHAP", 4) == 0;
            const bool contents = std::memcmp(frame, "CTOC", 4) == 0;
            if (chapter || contents) {
                if (range.depth + 1 > MAX_DEPTH)
                    return QStringLiteral(
                               "beskadiget fil: ID3-kapitler indlejret dybere end %1 niveauer")
                        .arg(MAX_DEPTH);
                // The two versions keep these flags in different bits. The frames inside such a
                // chapter cannot be read here, so their depth is unknown and the file is reported
                // instead.
                const unsigned char flags = frame[9];
                const bool compressed = version >= 4 ? (flags & 0x08) : (flags & 0x80);
                const bool encrypted = version >= 4 ? (flags & 0x04) : (flags & 0x40);
                if (compressed || encrypted)
                    return QStringLiteral("beskadiget fil: komprimeret eller krypteret kapitel");
                // Extra bytes may stand before the fields: 2.4 flags of 0x41 mean a group byte and
                // a four-byte length indicator, so the fields start at position + 15.
                qsizetype start = position + 10;
                if (version >= 4 && (flags & 0x40))
                    start += 1;  // group
                if (version >= 4 && (flags & 0x01))
                    start += 4;  // data length indicator
                if (version < 4 && (flags & 0x20))
                    start += 1;  // group
                const qsizetype end = position + 10 + length;
                QByteArray fields = start < end ? range.data.mid(start, end - start) : QByteArray();
                if (version >= 4 && ((flags & 0x02) || tag_unsynchronised))
                    fields = without_unsynchronisation(fields);
                // The element id, then either four times or the flags, count and child ids.
                qsizetype skip = fields.indexOf('\0');
                // From here skip moves to the first embedded frame. For a chapter with the id "c1"
                // the zero is at 2, so skip becomes 3 + 16 = 19. For a contents frame "toc" with
                // the children "c1" and "c2" the count is at 5, the ids start at 6 and skip ends
                // at 12. An id without its zero leaves the embedded frames unexamined.
                if (skip >= 0) {
                    ++skip;
                    if (chapter) {
                        skip += 16;
                    } else if (skip + 2 <= fields.size()) {
                        const int count = uchar(fields[skip + 1]);
                        skip += 2;
                        // The count is only what the file claims, so the loop also stops at the
                        // end of the fields.
                        for (int i = 0; i < count && skip < fields.size(); ++i) {
                            const qsizetype zero = fields.indexOf('\0', skip);
                            skip = zero < 0 ? fields.size() : zero + 1;
                        }
                    }
                    if (skip < fields.size())
                        pending.push_back(Range{fields.mid(skip), range.depth + 1});
                }
            }
            position += 10 + qsizetype(length);
        }
    }
    return QString();
}

// The ID3v2 tag that starts at offset, if one does.
QString id3v2_problem(QFile &file, qint64 offset)
{
    unsigned char header[10];
    if (!file.seek(offset) || file.read(reinterpret_cast<char *>(header), 10) != 10)
        return QString();
    if (std::memcmp(header, "ID3", 3) != 0)
        return QString();
    const int version = header[3];
    if (version < 3 || version > 4)
        return QString();  // version 2.2 has no chapters
    const unsigned char flags = header[5];
    const qint64 size = syncsafe32(header + 6);
    // The read may give fewer bytes than the header promises, so the code below goes by
    // body.size().
    QByteArray body = file.read(size);
    // Version 2.3 applies unsynchronisation to the whole tag, so it is undone before any size in
    // the body is read; for 2.4 the flag is passed on and handled per chapter frame.
    if (version == 3 && (flags & 0x80))
        body = without_unsynchronisation(body);
    qsizetype start = 0;
    if ((flags & 0x40) && body.size() >= 4) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(body.constData());
        // Version 2.3 counts the extended header without its size field, 2.4 with it.
        start = version >= 4 ? qsizetype(syncsafe32(bytes)) : qsizetype(big_endian32(bytes)) + 4;
    }
    if (start >= body.size())
        return QString();
    return id3v2_body_problem(body.mid(start), version, version >= 4 && (flags & 0x80));
}

// WAV and AIFF keep an ID3v2 tag in a chunk of their own.
QString chunk_id3_problem(QFile &file, bool little_endian)
{
    // The chunks start after the form name, the length and the type, 4 bytes each.
    qint64 position = 12;
    const qint64 size = file.size();
    while (position + 8 <= size) {
        unsigned char header[8];
        if (!file.seek(position) || file.read(reinterpret_cast<char *>(header), 8) != 8)
            return QString();
        // RIFF stores lengths little-endian, AIFF big-endian.
        const quint32 length = little_endian
                                   ? (quint32(header[7]) << 24) | (quint32(header[6]) << 16) |
                                         (quint32(header[5]) << 8) | quint32(header[4])
                                   : big_endian32(header + 4);
        if (std::memcmp(header, "id3 ", 4) == 0 || std::memcmp(header, "ID3 ", 4) == 0) {
            const QString problem = id3v2_problem(file, position + 8);
            if (!problem.isEmpty())
                return problem;
        }
        // Chunks are padded to an even length: one of 5 bytes moves the position by 8 + 5 + 1 =
        // 14.
        position += 8 + qint64(length) + (length & 1);
    }
    return QString();
}

}  // namespace

QString nesting_problem(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Twelve bytes cover the ftyp name at offset 4; a shorter file is reported as having no
    // problem.
    char start[12] = {};
    if (file.read(start, sizeof start) != qint64(sizeof start))
        return QString();
    if (std::memcmp(start, "ID3", 3) == 0)
        return id3v2_problem(file, 0);
    if (std::memcmp(start, "RIFF", 4) == 0)
        return chunk_id3_problem(file, true);
    if (std::memcmp(start, "FORM", 4) == 0)
        return chunk_id3_problem(file, false);
    // The suffix counts as well, so an MP4 file that does not begin with an ftyp atom is still
    // walked.
    const QString lower = path.toLower();
    if (std::memcmp(start + 4, "ftyp", 4) == 0 || lower.endsWith(QLatin1String(".m4a")) ||
        lower.endsWith(QLatin1String(".aac")) || lower.endsWith(QLatin1String(".mp4")))
        return mp4_problem(file);
    return QString();
}

}  // namespace tag_nesting
