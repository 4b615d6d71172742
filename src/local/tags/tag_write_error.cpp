/*
 * Fixes the log text when the error is created, but keeps key and values so the user's wording is
 * looked up on demand.
 */
#include "local/tags/tag_write_error.h"

#include "translations/translations.h"

TagWriteError::TagWriteError(const char *key, const QVariantHash &values, const QString &logged)
    : std::runtime_error(
          (logged.isEmpty() ? translations::danish(QString::fromLatin1(key), values) : logged)
              .toStdString()),
      _key(QString::fromLatin1(key)), _values(values)
{
}

QString TagWriteError::shown() const
{
    return translations::_(_key, _values);
}
