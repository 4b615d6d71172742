#include "local/scan_guard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcScanGuard, "local.scan_guard")

namespace {

const QString SKIP_LIST = QStringLiteral("skipped.txt");

}  // namespace

ScanGuard::ScanGuard(const QString &db_path, const QString &folder)
    : _dir(QFileInfo(db_path).absolutePath() + QStringLiteral("/scan_guard"))
{
    QDir().mkpath(_dir);
    const QByteArray folder_hash =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex();
    _marker.setFileName(_dir + QLatin1Char('/') + QString::fromLatin1(folder_hash) +
                        QStringLiteral(".reading"));
    QFile list(_dir + QLatin1Char('/') + SKIP_LIST);
    if (_marker.open(QIODevice::ReadOnly)) {
        // The marker is overwritten in place, never shortened: what counts is its first line.
        const QString line = QString::fromUtf8(_marker.readAll()).section(QLatin1Char('\n'), 0, 0);
        _marker.close();
        if (!line.isEmpty()) {
            if (list.open(QIODevice::Append)) {
                list.write(line.toUtf8() + '\n');
                list.close();
            }
            _recovered = line.section(QLatin1Char('\t'), 1);
            qCWarning(lcScanGuard, "Springer over %s: programmet stoppede under læsning af filen",
                      qUtf8Printable(_recovered));
        }
    }
    if (list.open(QIODevice::ReadOnly)) {
        for (const QByteArray &entry : list.readAll().split('\n')) {
            if (!entry.isEmpty())
                _skipped.insert(QString::fromUtf8(entry));
        }
    }
    // Kept open: writing a path before each read then costs one system call.
    if (!_marker.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        qCWarning(lcScanGuard, "Kan ikke skrive %s", qUtf8Printable(_marker.fileName()));
}

ScanGuard::~ScanGuard()
{
    if (_marker.isOpen()) {
        _marker.close();
        _marker.remove();
    }
}

bool ScanGuard::skips(const QString &path, const QString &modified) const
{
    if (_skipped.isEmpty())
        return false;
    return _skipped.contains(modified + QLatin1Char('\t') + path);
}

// Written through to the kernel at once, so a crash of the process keeps it. One positioned
// write per file: shortening the file each time cost a journal update per file read.
void ScanGuard::write_line(const QByteArray &line)
{
    if (!_marker.isOpen())
        return;
#ifdef Q_OS_UNIX
    if (::pwrite(_marker.handle(), line.constData(), size_t(line.size()), 0) == line.size())
        return;
#endif
    _marker.resize(0);
    _marker.seek(0);
    _marker.write(line);
}

void ScanGuard::begin_read(const QString &path, const QString &modified)
{
    write_line((modified + QLatin1Char('\t') + path + QLatin1Char('\n')).toUtf8());
}

void ScanGuard::end_read()
{
    write_line(QByteArrayLiteral("\n"));
}
