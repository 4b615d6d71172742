/*
 * Packs a song record into drag-and-drop data and unpacks it at the drop. On the way out the
 * record becomes a JSON object, written by hand into bytes so that its keys keep a set order, and
 * is stored beside the title as plain text. On the way in Qt's own JSON parser reads those bytes,
 * so reading back does not depend on the key order.
 */
#include "ui/song_drag.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

namespace {

// Quotes, backslashes, characters below 0x20 and everything above 0x7f are escaped, so the result
// is pure ASCII whatever a title holds. Callers pass raw text and must not escape it first.
void write_string(QByteArray &out, const QString &text)
{
    static const char HEX[] = "0123456789abcdef";
    out += '"';
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20 || c > 0x7f) {
                // Surrogate halves come out one escape each, which is how JSON spells
                // characters outside the basic plane.
                out += "\\u";
                out += HEX[(c >> 12) & 0xf];
                out += HEX[(c >> 8) & 0xf];
                out += HEX[(c >> 4) & 0xf];
                out += HEX[c & 0xf];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

void write_value(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        write_string(out, value.toString());
        break;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double:
        out += QByteArray::number(value.toInteger());
        break;
    case QJsonValue::Array: {
        out += '[';
        bool first = true;
        for (const QJsonValue &item : value.toArray()) {
            if (!first)
                out += ", ";
            first = false;
            write_value(out, item);
        }
        out += ']';
        break;
    }
    default:
        out += "null";
    }
}

// The record's keys in the order the record declares them; QJsonObject sorts its keys,
// so the order is kept here.
const char *const KEY_ORDER[] = {
    "id",
    "title",
    "artist",
    "album",
    "bpm",
    "duration_sec",
    "file_id",
    "local_path",
    "file_format",
    "file_missing",
    "dances",
    "dance_levels",
    "dance_choreographers",
    "alt_dances",
    "active_dance",
    "alt_dance",
    "is_workshop",
    "availability",
};

}  // namespace

QByteArray song_payload(const SongRecord &song)
{
    const QJsonObject json = song.to_json();
    QByteArray out;
    out.reserve(512);
    out += '{';
    bool first = true;
    QStringList names;
    for (const char *key : KEY_ORDER)
        names << QString::fromLatin1(key);
    // A key the record learns later still travels, after the known ones.
    for (const QString &name : json.keys()) {
        // json.keys() comes sorted, so such keys follow in alphabetical order; the check keeps a
        // known key from being written twice.
        if (!names.contains(name))
            names << name;
    }
    for (const QString &name : names) {
        // A listed key that to_json left out is skipped, not sent as null. The comma depends on
        // first, not on the position in names, so skipped keys leave no stray separator.
        if (!json.contains(name))
            continue;
        if (!first)
            out += ", ";
        first = false;
        write_string(out, name);
        out += ": ";
        write_value(out, json.value(name));
    }
    out += '}';
    return out;
}

// The caller owns the returned object, which has no parent, until something such as
// QDrag::setMimeData takes it over.
QMimeData *song_mime_data(const SongRecord &song)
{
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(SONG_MIME_TYPE), song_payload(song));
    mime->setText(song.title);
    return mime;
}

std::optional<SongRecord> song_from_mime(const QMimeData *mime)
{
    const QString type = QString::fromLatin1(SONG_MIME_TYPE);
    if (!mime || !mime->hasFormat(type))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(mime->data(type), &error);
    // Valid JSON is not enough: an array such as [1] parses without error but has no named fields.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return SongRecord::from_json(doc.object());
}
