/*
 * Turns QJsonValue trees into JSON text by recursive descent, appending straight to the caller's
 * string. append_value picks the form by type and calls itself for the members of arrays and
 * objects, while strings and object names go through append_string for quoting and escaping.
 * Nothing is kept between calls, and whatever out already holds stays in front.
 */
#include "core/json_text.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace json_text {

void append_string(QString &out, QStringView text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    out += QLatin1Char('"');
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        switch (unit) {
        case u'"':
            out += QLatin1String("\\\"");
            continue;
        case u'\\':
            out += QLatin1String("\\\\");
            continue;
        case u'\n':
            out += QLatin1String("\\n");
            continue;
        case u'\r':
            out += QLatin1String("\\r");
            continue;
        case u'\t':
            out += QLatin1String("\\t");
            continue;
        case u'\b':
            out += QLatin1String("\\b");
            continue;
        case u'\f':
            out += QLatin1String("\\f");
            continue;
        default:
            break;
        }
        if (unit >= 0x20 && unit < 0x7f) {
            out += ch;
            continue;
        }
        out += QLatin1String("\\u");
        out += QLatin1Char(HEX[(unit >> 12) & 0xf]);
        out += QLatin1Char(HEX[(unit >> 8) & 0xf]);
        out += QLatin1Char(HEX[(unit >> 4) & 0xf]);
        out += QLatin1Char(HEX[unit & 0xf]);
    }
    out += QLatin1Char('"');
}

void append_value(QString &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        append_string(out, value.toString());
        return;
    case QJsonValue::Bool:
        out += value.toBool() ? QLatin1String("true") : QLatin1String("false");
        return;
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // A whole number drops its decimal point, 3.0 becoming 3. A fraction gets 17 significant
        // digits, enough to read the same double back, so 0.1 becomes 0.10000000000000001; NaN and
        // infinity have no JSON form and become null.
        if (std::isfinite(number) && number == std::trunc(number))
            out += QString::number(value.toInteger());
        else if (std::isfinite(number))
            out += QString::number(number, 'g', 17);
        else
            out += QLatin1String("null");
        return;
    }
    case QJsonValue::Array: {
        out += QLatin1Char('[');
        bool first = true;
        for (const QJsonValue &item : value.toArray()) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            append_value(out, item);
        }
        out += QLatin1Char(']');
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        out += QLatin1Char('{');
        bool first = true;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!first)
                out += QLatin1String(", ");
            first = false;
            append_string(out, it.key());
            out += QLatin1String(": ");
            append_value(out, it.value());
        }
        out += QLatin1Char('}');
        return;
    }
    default:
        out += QLatin1String("null");
    }
}

}  // namespace json_text
