#include "core/json_id.h"

#include <limits>

namespace json_id {

QString text(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (!value.isDouble())
        return {};
    // toInteger gives the fallback for a fraction or a number outside 64 bits.
    constexpr qint64 none = std::numeric_limits<qint64>::min();
    const qint64 whole = value.toInteger(none);
    if (whole == none && value.toDouble() != double(none))
        return {};
    return QString::number(whole);
}

}  // namespace json_id
