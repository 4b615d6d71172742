/*
 * Ties one transaction to a block: the folder is created before the base class opens the file, and
 * the destructor commits or, during unwinding, rolls back.
 */
#include "local/db_unit.h"

#include <QDir>
#include <QFileInfo>
#include <exception>

namespace {

QString with_directory(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

}  // namespace

DbUnit::DbUnit(const QString &path)
    : DbConnection(with_directory(path), 10000, true, true),
      _exceptions_at_start(std::uncaught_exceptions())
{
}

DbUnit::~DbUnit() noexcept(false)
{
    if (handle() == nullptr)
        return;
    // Compared with the count at the start, so a unit opened while another exception is already
    // unwinding (1 then, 1 now) still commits.
    if (std::uncaught_exceptions() > _exceptions_at_start) {
        try {
            rollback();
        } catch (...) {
            // The connection closes right after, which discards the work all the same.
        }
        return;
    }
    try {
        commit();
    } catch (...) {
        try {
            rollback();
        } catch (...) {
        }
        throw;
    }
}
