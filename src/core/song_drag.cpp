#include "core/song_drag.h"

#include "core/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

namespace {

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
    QStringList names;
    for (const char *key : KEY_ORDER)
        names << QString::fromLatin1(key);
    // A key the record learns later still travels, after the known ones.
    for (const QString &name : json.keys()) {
        if (!names.contains(name))
            names << name;
    }
    QString out;
    out.reserve(512);
    out += QLatin1Char('{');
    bool first = true;
    for (const QString &name : names) {
        if (!json.contains(name))
            continue;
        if (!first)
            out += QLatin1String(", ");
        first = false;
        json_text::append_string(out, name);
        out += QLatin1String(": ");
        json_text::append_value(out, json.value(name));
    }
    out += QLatin1Char('}');
    // Pure ASCII, so Latin-1 and UTF-8 are the same bytes.
    return out.toLatin1();
}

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
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return SongRecord::from_json(doc.object());
}
