#pragma once

#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>

// One result row. The operations read it by position, in the order of their SELECT, as they
// read a DbStatement; the column names (shared by all rows of one result) serve checks of a
// whole row, such as SELECT * in a test. SQL NULL reads back as an invalid QVariant.
class DbRow {
public:
    DbRow() = default;
    DbRow(std::shared_ptr<const QStringList> names, QVariantList values)
        : _names(std::move(names)), _values(std::move(values))
    {
    }

    int size() const { return int(_values.size()); }
    bool contains(const QString &name) const { return _names && _names->contains(name); }
    QStringList names() const { return _names ? *_names : QStringList(); }

    // Throws std::out_of_range for a position or a name the row does not have.
    const QVariant &operator[](int index) const;
    const QVariant &operator[](const QString &name) const;
    const QVariant &operator[](const char *name) const { return (*this)[QString::fromUtf8(name)]; }

    bool is_null(int index) const { return !(*this)[index].isValid(); }
    bool is_null(const QString &name) const { return !(*this)[name].isValid(); }

private:
    std::shared_ptr<const QStringList> _names;
    QVariantList _values;
};
