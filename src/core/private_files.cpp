/*
 * Narrows access to the program's folder, database, log and settings file to their owner. The
 * start-up pass handles the folder first, then the matching files in it, then the settings file,
 * which is done even when the folder is absent. A permission change that fails is logged and does
 * not stop the pass.
 */
#include "core/private_files.h"

#include "core/settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPrivateFiles, "core.private_files")

namespace private_files {

bool make_private_folder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    constexpr QFile::Permissions OWNER_ONLY = QFile::ReadOwner | QFile::WriteOwner |
                                              QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
                                              QFile::ExeUser;
    // A folder that exists but keeps wider access still returns true.
    if (!QFile::setPermissions(folder, OWNER_ONLY))
        qCWarning(lcPrivateFiles, "Kunne ikke begrænse adgangen til %s", qUtf8Printable(folder));
    return true;
}

void make_private_file(const QString &path)
{
    constexpr QFile::Permissions OWNER_ONLY =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    const QFileInfo info(path);
    // setPermissions follows a link, so without the isSymLink test the mode of the link's target
    // would change.
    if (!info.exists() || info.isSymLink() || !info.isFile())
        return;
    if (!QFile::setPermissions(path, OWNER_ONLY))
        qCWarning(lcPrivateFiles, "Kunne ikke begrænse adgangen til %s", qUtf8Printable(path));
}

void tighten_program_files()
{
    const QString folder = QDir::homePath() + QStringLiteral("/.quavera");
    // Tested first because make_private_folder would otherwise create the folder.
    if (QFileInfo::exists(folder)) {
        make_private_folder(folder);
        const QStringList patterns = {QStringLiteral("local.db*"), QStringLiteral("app.log*")};
        const QFileInfoList files = QDir(folder).entryInfoList(patterns, QDir::Files);
        for (const QFileInfo &file : files)
            make_private_file(file.absoluteFilePath());
    }
    make_private_file(settings_file_path());
}

}  // namespace private_files
