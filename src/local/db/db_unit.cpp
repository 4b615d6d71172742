#include "local/db/db_unit.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString with_directory(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

}  // namespace

DbUnit::DbUnit(const QString &path) : DbConnection(with_directory(path), 10000, true, true) {}

DbUnit::~DbUnit()
{
    if (handle() == nullptr)
        return;
    try {
        rollback();
    } catch (...) {
        // The connection closes right after, which discards the work all the same.
    }
}
