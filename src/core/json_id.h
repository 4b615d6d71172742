#pragma once

#include <QJsonValue>
#include <QString>

// Identifiers in the online service's answers. A service may key its rows by text or by
// integers; both mean the same id, so every reader takes them through here.
namespace json_id {

// A text as it is, a whole number as its digits; anything else (null, a fraction, a boolean,
// an array or object) is no id and gives empty text.
QString text(const QJsonValue &value);

}  // namespace json_id
