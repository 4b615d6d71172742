/*
 * Turns a song record into JSON and back, and refreshes one from the library's copy. Reading is
 * lenient: a missing or unusable value becomes the field's default, and the adjustments and the
 * entry's tempo are brought into range on the way in. A song drag passes through to_json() and
 * from_json(), so a field has to be in both to survive it.
 */
#include "core/song_record.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>

namespace {

QJsonArray to_array(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

// Anything but an array gives an empty list. An item that is not text becomes an empty string
// instead of being skipped, so later items keep their index and the levels and choreographers stay
// aligned with the dances.
QStringList to_list(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &item : value.toArray())
        list << item.toString();
    return list;
}

// Numbers may arrive as JSON numbers or, from older payloads, as text.
int to_int(const QJsonValue &value)
{
    if (value.isString())
        return value.toString().toInt();
    // toInt() takes whole numbers only and otherwise returns its fallback, here the truncated
    // double: 127.6 gives 127, while the text "127.6" gives 0 above.
    return value.toInt(static_cast<int>(value.toDouble()));
}

}  // namespace

double entry_tempo_of(double tempo)
{
    // The negated test catches NaN as well. 0 must leave before the clamp, which would turn "no
    // tempo of its own" into 0.50; 0.3 becomes 0.50 and 2.0 becomes 1.50.
    if (!(tempo > 0.0))
        return 0.0;
    return std::clamp(tempo, SongAdjustments::MIN_TEMPO, SongAdjustments::MAX_TEMPO);
}

QJsonObject SongRecord::to_json() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("artist"), artist},
        {QStringLiteral("album"), album},
        {QStringLiteral("bpm"), bpm},
        {QStringLiteral("duration_sec"), duration_sec},
        {QStringLiteral("file_id"), file_id.isNull() ? QJsonValue() : QJsonValue(file_id)},
        {QStringLiteral("local_path"), local_path},
        {QStringLiteral("file_format"), file_format},
        {QStringLiteral("file_missing"), file_missing},
        {QStringLiteral("dances"), to_array(dances)},
        {QStringLiteral("dance_levels"), to_array(dance_levels)},
        {QStringLiteral("dance_choreographers"), to_array(dance_choreographers)},
        {QStringLiteral("alt_dances"), to_array(alt_dances)},
        {QStringLiteral("active_dance"), active_dance},
        {QStringLiteral("alt_dance"), alt_dance},
        {QStringLiteral("is_workshop"), is_workshop},
        {QStringLiteral("availability"), availability},
        {QStringLiteral("adjustments"), adjustments.to_json()},
        {QStringLiteral("entry_tempo"), entry_tempo},
    };
}

SongRecord SongRecord::from_json(const QJsonObject &json)
{
    SongRecord r;
    r.id = json.value(QStringLiteral("id")).toString();
    r.title = json.value(QStringLiteral("title")).toString();
    r.artist = json.value(QStringLiteral("artist")).toString();
    r.album = json.value(QStringLiteral("album")).toString();
    r.bpm = to_int(json.value(QStringLiteral("bpm")));
    r.duration_sec = to_int(json.value(QStringLiteral("duration_sec")));
    // JSON null and a missing key both give the null QString, which to_json() writes back as null.
    const QJsonValue file_id = json.value(QStringLiteral("file_id"));
    r.file_id = file_id.isString() ? file_id.toString() : QString();
    r.local_path = json.value(QStringLiteral("local_path")).toString();
    r.file_format = json.value(QStringLiteral("file_format")).toString();
    r.file_missing = json.value(QStringLiteral("file_missing")).toBool();
    r.dances = to_list(json.value(QStringLiteral("dances")));
    r.dance_levels = to_list(json.value(QStringLiteral("dance_levels")));
    r.dance_choreographers = to_list(json.value(QStringLiteral("dance_choreographers")));
    r.alt_dances = to_list(json.value(QStringLiteral("alt_dances")));
    r.active_dance = json.value(QStringLiteral("active_dance")).toString();
    r.alt_dance = json.value(QStringLiteral("alt_dance")).toString();
    r.is_workshop = json.value(QStringLiteral("is_workshop")).toBool();
    r.availability = json.value(QStringLiteral("availability")).toString();
    r.adjustments =
        SongAdjustments::from_json(json.value(QStringLiteral("adjustments")).toObject());
    r.entry_tempo = entry_tempo_of(json.value(QStringLiteral("entry_tempo")).toDouble());
    return r;
}

bool SongRecord::take_library_fields(const SongRecord &library)
{
    // The whole record is kept for the comparison at the end, so copying equal values reports no
    // change.
    const SongRecord before = *this;
    title = library.title;
    artist = library.artist;
    album = library.album;
    // Unlike the length below, a BPM of 0 from the library replaces a known one.
    bpm = library.bpm;
    // A length not read yet does not wipe one that is known.
    if (library.duration_sec > 0)
        duration_sec = library.duration_sec;
    dances = library.dances;
    dance_levels = library.dance_levels;
    dance_choreographers = library.dance_choreographers;
    alt_dances = library.alt_dances;
    adjustments = library.adjustments;
    return !(*this == before);
}
