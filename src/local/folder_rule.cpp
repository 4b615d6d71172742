#include "local/folder_rule.h"

PathStyle native_path_style()
{
#if defined(Q_OS_WIN)
    return PathStyle::Windows;
#elif defined(Q_OS_MACOS)
    return PathStyle::MacOS;
#else
    return PathStyle::Posix;
#endif
}

QString folder_prefix(const QString &folder_path, PathStyle style)
{
    QString prefix = folder_path;
    QChar separator = QLatin1Char('/');
    if (style == PathStyle::Windows) {
        prefix.replace(QLatin1Char('/'), QLatin1Char('\\'));
        separator = QLatin1Char('\\');
    }
    // A folder chosen as "/" or "C:/" already ends with its separator.
    if (!prefix.endsWith(separator))
        prefix += separator;
    return prefix;
}

namespace {

bool ascii_case_insensitive(PathStyle style)
{
    return style != PathStyle::Posix;
}

// Lower-cases ASCII letters only, as SQLite's lower() and NOCASE do without ICU, so the
// SQL rule and path_in_folder agree.
QString ascii_lower(const QString &text)
{
    QString result = text;
    for (QChar &c : result)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return result;
}

}  // namespace

bool path_in_folder(const QString &local_path, const QString &folder_path, PathStyle style)
{
    const QString prefix = folder_prefix(folder_path, style);
    if (ascii_case_insensitive(style))
        return ascii_lower(local_path).startsWith(ascii_lower(prefix));
    return local_path.startsWith(prefix);
}

FolderCondition folder_condition(const QString &folder_path, const QString &column, PathStyle style)
{
    const QString prefix = folder_prefix(folder_path, style);
    // substr compares the leading characters literally; LIKE would treat % and _ in a
    // folder name as wildcards.
    const QString head = QStringLiteral("substr(%1, 1, length(?))").arg(column);
    if (ascii_case_insensitive(style))
        return {head + QStringLiteral(" = ? COLLATE NOCASE"), {prefix, prefix}};
    return {head + QStringLiteral(" = ?"), {prefix, prefix}};
}
