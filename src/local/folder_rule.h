#pragma once

#include <QString>
#include <QVariantList>

// The rule by which a file of the `files` table belongs to a library folder, shared by
// everyone who asks "which files are in this folder" (folder removal, the scanner, the BPM
// worker, the library manager's counts).
//
// Folder paths are stored with forward slashes, file paths in the system's native form.
// A file belongs to a folder when its path lies inside the folder: it starts with the
// folder path in native form followed by a path separator. The comparison is literal (no
// character is a wildcard); letter case counts where the system's paths are case
// sensitive (Linux) and ASCII letters compare without case where they are not (Windows,
// macOS), as the file system itself would treat them.

enum class PathStyle { Posix, Windows, MacOS };

// The style of the system the program runs on.
PathStyle native_path_style();

// The folder path in native form, ending with exactly one separator: the prefix that
// every path inside the folder starts with.
QString folder_prefix(const QString &folder_path, PathStyle style = native_path_style());

// Whether local_path lies inside folder_path by the rule above.
bool path_in_folder(const QString &local_path, const QString &folder_path,
                    PathStyle style = native_path_style());

// The rule as a piece of SQL for a WHERE clause, with its parameters. `column` names the
// path column (e.g. "local_path" or "f.local_path"); it is program text, never user input.
// Use it as:
//   const FolderCondition in_folder = folder_condition(folder_path, "f.local_path");
//   db.query("SELECT ... FROM files f WHERE f.file_missing = 0 AND " + in_folder.sql,
//            in_folder.params);
// and put the parameters in the order in which their placeholders appear in the SQL.
struct FolderCondition {
    QString sql;
    QVariantList params;
};
FolderCondition folder_condition(const QString &folder_path,
                                 const QString &column = QStringLiteral("local_path"),
                                 PathStyle style = native_path_style());
