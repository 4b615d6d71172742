/*
 * Looks through a FLAC file's Vorbis comments for a field that is not valid UTF-8 and returns a
 * message naming the first one. flac_field_problem walks the metadata blocks and hands each
 * comment block to comment_problem, which tests it field by field. An empty result means no such
 * field was found, also when the file cannot be opened or parsed.
 */
#include "local/tag_carry.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

namespace tag_carry {
namespace {

quint32 little_endian32(const QByteArray &bytes, qsizetype at)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
}

bool valid_utf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the field's end an error instead of waiting for more
    // bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens on conversion to QString, so this must come before hasError().
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

QString comment_problem(const QByteArray &block)
{
    qsizetype at = 0;
    if (block.size() < 8)
        return QString();
    at += 4 + little_endian32(block, 0);  // the vendor text
    if (at + 4 > block.size())
        return QString();
    const quint32 count = little_endian32(block, at);
    at += 4;
    for (quint32 i = 0; i < count && at + 4 <= block.size(); ++i) {
        const quint32 length = little_endian32(block, at);
        at += 4;
        if (length > quint32(block.size() - at))
            return QString();
        const QByteArrayView field(block.constData() + at, length);
        at += length;
        if (!valid_utf8(field)) {
            const qsizetype equals = field.indexOf('=');
            const QByteArray name = field.first(equals < 0 ? field.size() : equals).toByteArray();
            // The name may hold the bad bytes itself; Latin-1 gives every byte a character.
            return QStringLiteral("feltet %1 er ikke gyldig UTF-8 og ville gå tabt; filen er ikke "
                                  "ændret")
                .arg(QString::fromLatin1(name));
        }
    }
    return QString();
}

}  // namespace

QString flac_field_problem(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    qint64 position = 0;
    const QByteArray id3 = file.read(10);
    if (id3.size() == 10 && id3.startsWith("ID3")) {
        const auto *h = reinterpret_cast<const unsigned char *>(id3.constData());
        // Seven bits per size byte, header not counted: 0, 0, 2, 1 gives 257, so the FLAC marker
        // is expected at 267.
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
        last = (h[0] & 0x80) != 0;
        const qint64 length = (qint64(h[1]) << 16) | (qint64(h[2]) << 8) | qint64(h[3]);
        if ((h[0] & 0x7f) == 4) {
            const QString problem = comment_problem(file.read(length));
            if (!problem.isEmpty())
                return problem;
        }
        // The length leaves out the block's own 4-byte header.
        position += 4 + length;
    }
    return QString();
}

}  // namespace tag_carry
