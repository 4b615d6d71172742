/*
 * Converts a tag record to a JSON object, and its further tags to a JSON text and back. The two
 * directions for further tags differ: writing produces text members only, while reading takes any
 * kind of member and flattens it to text through json_value_text. Neither direction reports an
 * error; a text that cannot be parsed simply reads as no tags.
 */
#include "local/tags/tag_record.h"

#include "core/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

namespace {

QString json_value_text(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array:
        // QJsonDocument holds only an array or an object at its top level, so these two kinds can
        // be printed through it and the simple kinds are spelled out by hand.
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        const qint64 whole = static_cast<qint64>(number);
        // A number that survives the round trip through an integer prints without a fraction, so
        // 3.0 gives "3".
        if (static_cast<double>(whole) == number)
            return QString::number(whole);
        // Seventeen significant digits are enough to read the same double back; 0.1 becomes
        // "0.10000000000000001".
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

}  // namespace

QJsonObject TagRecord::to_json() const
{
    QJsonObject extras;
    for (auto it = extra_tags.cbegin(); it != extra_tags.cend(); ++it)
        extras.insert(it.key(), it.value());
    QJsonObject json{
        {QStringLiteral("local_path"), local_path},
        {QStringLiteral("title"), title},
        {QStringLiteral("artist"), artist},
        {QStringLiteral("album"), album},
        {QStringLiteral("bpm"), bpm},
        {QStringLiteral("duration_sec"), duration_sec},
        {QStringLiteral("file_format"), file_format},
        {QStringLiteral("file_modified_at"), file_modified_at},
        {QStringLiteral("dances"), QJsonArray::fromStringList(dances)},
        {QStringLiteral("can_write_dances"), can_write_dances},
        {QStringLiteral("extra_tags"), extras},
    };
    if (has_mbid())
        json.insert(QStringLiteral("mbid"), mbid);
    return json;
}

QString extra_tags_to_json_text(const QMap<QString, QString> &tags)
{
    // Built by hand because QJsonDocument offers no layout with ", " and ": " on one line. QMap
    // iterates in key order, so equal maps always give the same text: a=1 and b=2 become {"a":
    // "1", "b": "2"}.
    QString out = QStringLiteral("{");
    bool first = true;
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        if (!first)
            out += QLatin1String(", ");
        first = false;
        json_text::append_string(out, it.key());
        out += QLatin1String(": ");
        json_text::append_string(out, it.value());
    }
    out += QLatin1Char('}');
    return out;
}

QMap<QString, QString> extra_tags_from_json_text(const QString &text)
{
    QMap<QString, QString> tags;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // A valid array also ends here, since only an object has names to use as labels.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return tags;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        tags.insert(it.key(), json_value_text(it.value()));
    return tags;
}
