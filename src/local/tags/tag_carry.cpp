/*
 * Looks for text in an audio file that does not decode in its expected encoding, and returns a
 * message naming the first such field. field_problem runs three independent checks, each of which
 * opens the file, recognises its format by its leading bytes and returns an empty string for other
 * formats. FLAC and Ogg files both lead to comment_problem, which walks a Vorbis comment block,
 * while id3_field_problem walks ID3v2 frames itself. An empty result also covers a file that
 * cannot be opened or is cut short, so it means only that no problem was found.
 */
#include "local/tags/tag_carry.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

namespace tag_carry {
namespace {

quint32 little_endian32(const QByteArray &bytes, qsizetype at)
{
    // Built byte by byte, so the result does not depend on the host's byte order or on alignment.
    // The caller must make sure that four bytes are there.
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
}

bool valid_utf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result is turned into a QString, so this assignment is what
    // gives hasError() a meaning. With the Stateless flag a sequence cut off at the end counts as
    // an error as well.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

QString comment_problem(const QByteArray &block)
{
    // The block holds the vendor length and text, a count, then each comment as a length and its
    // bytes, with little-endian numbers. A comment that runs past the block ends the walk without
    // a problem.
    qsizetype at = 0;
    if (block.size() < 8)
        return QString();
    at += 4 + little_endian32(block, 0);  // the vendor text
    if (at + 4 > block.size())
        return QString();
    const quint32 count = little_endian32(block, at);
    at += 4;
    // The count comes from the file and may be larger than the block can hold, so the block size
    // bounds the loop too.
    for (quint32 i = 0; i < count && at + 4 <= block.size(); ++i) {
        const quint32 length = little_endian32(block, at);
        at += 4;
        if (length > quint32(block.size() - at))
            return QString();
        const QByteArrayView field(block.constData() + at, length);
        at += length;
        if (!valid_utf8(field)) {
            // Only the part before the equals sign is shown, so a bad TITLE=... is reported as
            // TITLE. It is read as Latin-1, which accepts any byte, because the field is known not
            // to be valid UTF-8.
            const qsizetype equals = field.indexOf('=');
            const QByteArray name = field.first(equals < 0 ? field.size() : equals).toByteArray();
            return QStringLiteral("feltet %1 er ikke gyldig UTF-8 og ville gå tabt; filen er ikke "
                                  "ændret")
                .arg(QString::fromLatin1(name));
        }
    }
    return QString();
}

// The comment packet of the first logical stream of an Ogg file, empty when there is none.
// Comment packets with cover art can span many pages, so reading stops at a generous cap.
QByteArray ogg_comment_packet(QFile &file)
{
    constexpr qsizetype MAX_PACKET = 64 * 1024 * 1024;
    QByteArray packet;
    int packets_done = 0;
    bool have_serial = false;
    QByteArray serial;
    for (;;) {
        // A page header has 27 fixed bytes; the last one counts the lacing values that follow, and
        // their sum is the size of the page body.
        const QByteArray header = file.read(27);
        if (header.size() != 27 || !header.startsWith("OggS"))
            return QByteArray();
        const int segments = static_cast<unsigned char>(header[26]);
        const QByteArray table = file.read(segments);
        if (table.size() != segments)
            return QByteArray();
        qint64 body = 0;
        for (char lacing : table)
            body += static_cast<unsigned char>(lacing);
        // Bytes 14 to 17 hold the serial number of the stream a page belongs to. The first page
        // fixes the stream to follow.
        const QByteArray page_serial = header.mid(14, 4);
        if (!have_serial) {
            serial = page_serial;
            have_serial = true;
        }
        if (page_serial != serial) {
            // Another logical stream's page; it is not ours to read.
            if (!file.seek(file.pos() + body))
                return QByteArray();
            continue;
        }
        const QByteArray data = file.read(body);
        if (data.size() != body)
            return QByteArray();
        qsizetype at = 0;
        // A lacing value below 255 ends a packet, while 255 means it goes on, on the next page if
        // need be. Lacings 30, 255, 255, 40 are a first packet of 30 bytes and a second of 550.
        // The second packet holds the comments, so bytes are gathered only while packets_done is
        // 1.
        for (char lacing : table) {
            const int length = static_cast<unsigned char>(lacing);
            if (packets_done == 1)
                packet.append(data.constData() + at, length);
            at += length;
            if (length < 255 && ++packets_done == 2)
                return packet;
            if (packet.size() > MAX_PACKET)
                return QByteArray();
        }
    }
}

QString frame_problem(const QByteArray &id)
{
    return QStringLiteral("ID3-rammen %1 kan ikke læses i den tegnkodning, den angiver, og ville "
                          "gå tabt; filen er ikke ændret")
        .arg(QString::fromLatin1(id));
}

QByteArray without_unsynchronisation(QByteArray bytes)
{
    // Unsynchronisation puts 00 after ff so that no false MPEG sync appears; ff 00 e0 becomes ff
    // e0 again.
    return bytes.replace(QByteArrayLiteral("\xff\x00"), QByteArrayLiteral("\xff"));
}

quint32 big_endian32(const QByteArray &bytes, qsizetype at, bool syncsafe)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    // A syncsafe number uses seven bits of each byte: 00 00 02 01 is 2 * 128 + 1 = 257.
    if (syncsafe)
        return (quint32(b[0] & 0x7f) << 21) | (quint32(b[1] & 0x7f) << 14) |
               (quint32(b[2] & 0x7f) << 7) | quint32(b[3] & 0x7f);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

// Whether the text of a frame (from its encoding byte on) decodes as the encoding it names.
bool text_decodes(QByteArrayView content, bool has_language)
{
    if (content.isEmpty())
        return true;
    const int encoding = static_cast<unsigned char>(content[0]);
    QByteArrayView text = content.sliced(1);
    // A three-byte language code stands between the encoding byte and the text; left in, it would
    // be checked as text.
    if (has_language)
        text = text.size() >= 3 ? text.sliced(3) : QByteArrayView();
    switch (encoding) {
    case 0:  // Latin-1: every byte is a character
        return true;
    case 1:  // UTF-16 with byte order mark
    case 2:  // UTF-16 big-endian
        // A UTF-16 code unit takes two bytes, so an odd count leaves half a unit at the end.
        return text.size() % 2 == 0;
    case 3:
        return valid_utf8(text);
    default:
        return false;
    }
}

// Frames TagLib decodes as text and renders from what it decoded.
bool is_text_frame(const QByteArray &id, bool &has_language)
{
    has_language = id == "COMM" || id == "USLT";
    return has_language || id.startsWith('T');
}

}  // namespace

QString flac_field_problem(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    qint64 position = 0;
    const QByteArray id3 = file.read(10);
    // An ID3v2 tag may stand before the FLAC marker. Its size leaves out its own ten-byte header,
    // hence the 10 added here.
    if (id3.size() == 10 && id3.startsWith("ID3")) {
        const auto *h = reinterpret_cast<const unsigned char *>(id3.constData());
        position = 10 + ((qint64(h[6] & 0x7f) << 21) | (qint64(h[7] & 0x7f) << 14) |
                         (qint64(h[8] & 0x7f) << 7) | qint64(h[9] & 0x7f));
    }
    if (!file.seek(position) || file.read(4) != "fLaC")
        return QString();
    position += 4;
    for (bool last = false; !last;) {
        if (!file.seek(position))
            return QString();
        const QByteArray header = file.read(4);
        if (header.size() != 4)
            return QString();
        const auto *h = reinterpret_cast<const unsigned char *>(header.constData());
        // The top bit marks the last block, the other seven give the type and the next three bytes
        // the length: 84 00 01 00 is the last block, of type 4 (Vorbis comment), with 256 bytes.
        last = (h[0] & 0x80) != 0;
        const qint64 length = (qint64(h[1]) << 16) | (qint64(h[2]) << 8) | qint64(h[3]);
        if ((h[0] & 0x7f) == 4) {
            const QString problem = comment_problem(file.read(length));
            if (!problem.isEmpty())
                return problem;
        }
        position += 4 + length;
    }
    return QString();
}

QString ogg_field_problem(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray packet = ogg_comment_packet(file);
    // Only the marker differs, 7 bytes for Vorbis and 8 for Opus; the comments behind it have the
    // same layout.
    if (packet.startsWith("\x03vorbis"))
        return comment_problem(packet.mid(7));
    if (packet.startsWith("OpusTags"))
        return comment_problem(packet.mid(8));
    return QString();
}

QString id3_field_problem(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray header = file.read(10);
    if (header.size() != 10 || !header.startsWith("ID3"))
        return QString();
    const int version = static_cast<unsigned char>(header[3]);
    if (version != 3 && version != 4)
        return QString();  // TagLib converts 2.2 frames to new ones anyway
    const int flags = static_cast<unsigned char>(header[5]);
    const bool tag_unsynchronised = flags & 0x80;
    QByteArray tag = file.read(big_endian32(header, 6, true));
    // In 2.3 unsynchronisation covers the whole tag, so it is undone before any size is read. In
    // 2.4 it is undone frame by frame below.
    if (version == 3 && tag_unsynchronised)
        tag = without_unsynchronisation(tag);
    qsizetype at = 0;
    // The 2.3 size of the extended header leaves out its own four bytes; the 2.4 size includes
    // them.
    if ((flags & 0x40) && tag.size() >= 4)  // an extended header
        at = version == 3 ? 4 + big_endian32(tag, 0, false) : big_endian32(tag, 0, true);
    while (at + 10 <= tag.size()) {
        const QByteArray id = tag.mid(at, 4);
        if (id.at(0) == '\0')
            break;  // padding
        // Frame sizes are syncsafe in 2.4 only; read the wrong way, a frame of 128 bytes or more
        // would throw the walk off.
        const qint64 size = big_endian32(tag, at + 4, version == 4);
        const int format = static_cast<unsigned char>(tag[at + 9]);
        at += 10;
        if (size > tag.size() - at)
            break;
        bool has_language = false;
        QByteArray content = tag.mid(at, size);
        // Moved on before the tests below, so that each continue goes to the next frame.
        at += size;
        if (!is_text_frame(id, has_language))
            continue;
        if (version == 4) {
            if (format & 0x4c)
                continue;  // grouped, compressed or encrypted: left to TagLib as they are
            // Left in, the first of these four bytes would be taken for the encoding byte.
            if (format & 0x01)
                content = content.mid(4);  // the data length indicator
            if ((format & 0x02) || tag_unsynchronised)
                content = without_unsynchronisation(content);
        } else if (format & 0xe0) {
            // Version 2.3 has other bits for the same three cases, and such frames are skipped
            // too.
            continue;
        }
        if (!text_decodes(content, has_language))
            return frame_problem(id);
    }
    return QString();
}

QString field_problem(const QString &path)
{
    // One file can match two checks: a FLAC file behind an ID3v2 tag is searched for bad frames
    // first and for bad comments next. The first problem found is returned.
    QString problem = id3_field_problem(path);
    if (problem.isEmpty())
        problem = flac_field_problem(path);
    if (problem.isEmpty())
        problem = ogg_field_problem(path);
    return problem;
}

}  // namespace tag_carry
