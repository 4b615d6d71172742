#pragma once

#include <QString>
#include <QVariantHash>

#include <stdexcept>

// Why writing tags into a file failed, named by a key of the text tables with its values:
// the log says it in Danish (what()), a dialog in the user's language (shown()).
class TagWriteError : public std::runtime_error {
public:
    // logged: the log's text when it says more than the key's Danish text (a damaged
    // structure's details); empty for that text.
    explicit TagWriteError(const char *key, const QVariantHash &values = {},
                           const QString &logged = QString());

    QString shown() const;
    QString logged() const { return QString::fromUtf8(what()); }

private:
    QString _key;
    QVariantHash _values;
};

// A failed write's reason for its caller: in the user's language and as the log says it.
struct TagWriteReason {
    QString shown;
    QString logged;
};
