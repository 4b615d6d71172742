#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringView>

// JSON text in the one form the program writes by hand where member order matters (the
// drag payload, the further-tags column): pure ASCII, members separated by ", " and names
// from values by ": ", every character outside printable ASCII written as a \u escape of
// its UTF-16 code units (so DEL and characters beyond the basic plane are escaped too).
namespace json_text {

// Appends text as a quoted JSON string.
void append_string(QString &out, QStringView text);

// Appends a value: strings, booleans, whole numbers as integers, arrays and objects
// (objects in QJsonObject's key order), null for anything else.
void append_value(QString &out, const QJsonValue &value);

}  // namespace json_text
