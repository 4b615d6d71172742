/*
 * Brings folder paths to one spelling and compares the registered folders by it.
 */
#include "local/library_path.h"

#include "local/songs_ops.h"

#include <QDir>
#include <QFileInfo>

namespace library_path {

QString canonical_folder(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, which selects the cleaned
    // absolute path.
    const QString chosen =
        canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
    return QDir::fromNativeSeparators(chosen);
}

std::optional<LibraryFolder> registered_elsewhere(const QString &canonical, const QString &db_path)
{
    for (const LibraryFolder &folder : get_libraries(db_path)) {
        // A folder stored with exactly this spelling is not reported.
        if (folder.path != canonical && canonical_folder(folder.path) == canonical)
            return folder;
    }
    return std::nullopt;
}

}  // namespace library_path
