#pragma once

#include <QString>
#include <QVariantHash>

class QCoreApplication;

// The interface texts in Danish (the default) and English, looked up by key
// ("tags.dances"). Chosen once at start-up; not thread-safe to switch while other threads
// look texts up. Callers write `using translations::_;` (a lone underscore is reserved
// at global scope).

namespace translations {

// Remembers the code; "en" selects the English table, anything else the Danish one.
void load_language(const QString &code = QStringLiteral("da"));

// Makes Qt's own texts (the standard buttons, the file dialogs, the text fields' menus) speak
// the current language, from Qt's translations installed on the system. False when they are
// not installed for it; Qt's texts then stay English. English needs none.
bool install_qt_translations(QCoreApplication *app);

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

// The value of key in the Danish table whatever the current language, with values filled in
// as _ does: for log lines, which stay Danish.
QString danish(const QString &key, const QVariantHash &values = {});

inline QString danish(const char *key, const QVariantHash &values = {})
{
    return danish(QString::fromLatin1(key), values);
}

// The display name of a dance level as stored in the database or sent by the server.
QString translate_level(const QString &name);

// translate_level for a text that names a level only when there is one: empty for none.
QString translate_present_level(const QString &name);

}  // namespace translations
