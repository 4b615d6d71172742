#pragma once

#include <QString>
#include <QVariantHash>

// The interface texts in Danish (the default) and English, looked up by key
// ("tags.dances"). Chosen once at start-up; not thread-safe to switch while other threads
// look texts up. Callers write `using translations::_;` (a lone underscore is reserved
// at global scope).

namespace translations {

// Remembers the code; "en" selects the English table, anything else the Danish one.
void load_language(const QString &code = QStringLiteral("da"));

// The code given to the last load_language ("da" before any call).
QString current_lang();

// The value of key in the current table, or the key itself when the table has none.
// With named values, each "{name}" whose name is given is replaced; without, the text is
// returned as it stands, braces included.
QString _(const QString &key, const QVariantHash &values = {});

// The same for a key written in the source: _("menu.file").
inline QString _(const char *key, const QVariantHash &values = {})
{
    return _(QString::fromLatin1(key), values);
}

// The display name of a dance level as stored in the database or sent by the server.
QString translate_level(const QString &name);

}  // namespace translations
