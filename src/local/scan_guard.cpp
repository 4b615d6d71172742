#include "local/scan_guard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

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
        const QString line = QString::fromUtf8(_marker.readAll());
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

void ScanGuard::begin_read(const QString &path, const QString &modified)
{
    if (!_marker.isOpen())
        return;
    // Written through to the kernel at once: a crash of the process keeps it.
    _marker.resize(0);
    _marker.seek(0);
    _marker.write((modified + QLatin1Char('\t') + path).toUtf8());
}

void ScanGuard::end_read()
{
    if (_marker.isOpen())
        _marker.resize(0);
}
