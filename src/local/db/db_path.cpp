/*
 * Builds the path from the home directory on each call, without creating the folder or file.
 */
#include "local/db/db_path.h"

#include <QDir>

QString DB_PATH()
{
    return QDir::homePath() + QStringLiteral("/.quavera/local.db");
}
