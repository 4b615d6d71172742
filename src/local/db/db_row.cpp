/*
 * Looks up a row's value by position or column name, throwing when the row has no such column.
 */
#include "local/db/db_row.h"

#include <stdexcept>

const QVariant &DbRow::operator[](int index) const
{
    if (index < 0 || index >= _values.size())
        throw std::out_of_range("DbRow: column position out of range");
    return _values[index];
}

const QVariant &DbRow::operator[](const QString &name) const
{
    // The match is case-sensitive and the first of two equal names wins; a default-built row has
    // no names and gives -1.
    const int index = _names ? int(_names->indexOf(name)) : -1;
    if (index < 0)
        throw std::out_of_range((QStringLiteral("DbRow: no column named ") + name).toStdString());
    return _values[index];
}
