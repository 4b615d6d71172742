#include "core/instance_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

InstanceLock::InstanceLock(const QString &db_path)
    : _file(std::make_unique<QLockFile>(path_for(db_path)))
{
    // Held for the whole life of the program, so it never turns stale by age; a holder
    // that died is recognised by its process being gone.
    _file->setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

QString InstanceLock::path_for(const QString &db_path)
{
    return QFileInfo(db_path).absoluteFilePath() + QStringLiteral(".lock");
}

bool InstanceLock::try_lock()
{
    if (_file->isLocked())
        return true;
    QDir().mkpath(QFileInfo(_file->fileName()).absolutePath());
    return _file->tryLock(0);
}

bool InstanceLock::is_locked() const
{
    return _file->isLocked();
}

void InstanceLock::unlock()
{
    _file->unlock();
}

qint64 InstanceLock::holder_pid() const
{
    if (_file->isLocked())
        return QCoreApplication::applicationPid();
    qint64 pid = 0;
    if (!_file->getLockInfo(&pid, nullptr, nullptr))
        return 0;
    return pid;
}

QString InstanceLock::holder_program() const
{
    QString program;
    if (!_file->isLocked())
        _file->getLockInfo(nullptr, nullptr, &program);
    return program;
}
