/*
 * Points libVLC at the plug-in folder beside the executable by setting an environment variable.
 * prepare_vlc_plugin_path finds the executable's folder, has_bundled_vlc_plugins checks that it
 * holds plug-ins, and only then is the variable written.
 */
#include "player/vlc_environment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_MACOS)
#include <mach-o/dyld.h>
#endif

namespace {

const QString VARIABLE = QStringLiteral("VLC_PLUGIN_PATH");

// Runs before QCoreApplication exists, so the folder comes from the operating system.
QString executable_dir()
{
    QString path;
#if defined(Q_OS_WIN)
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    // A length equal to the buffer size means the path was cut off; it then stays empty, which
    // later counts as not packaged.
    if (length > 0 && length < std::size(buffer))
        path = QString::fromWCharArray(buffer, int(length));
#elif defined(Q_OS_MACOS)
    char buffer[4096];
    uint32_t size = sizeof(buffer);
    if (_NSGetExecutablePath(buffer, &size) == 0)
        path = QString::fromUtf8(buffer);
#else
    path = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
#endif
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

}  // namespace

bool has_bundled_vlc_plugins(const QString &executable_dir)
{
    const QString plugins = QDir(executable_dir).filePath(QStringLiteral("plugins"));
    // QDir takes an empty path as the working directory, so without the first test a "plugins"
    // folder there would count as the application's own.
    if (executable_dir.isEmpty() || !QFileInfo(plugins).isDir())
        return false;
    QDirIterator it(plugins,
                    {QStringLiteral("*_plugin.so"), QStringLiteral("*_plugin.dll"),
                     QStringLiteral("*_plugin.dylib")},
                    QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext();
}

bool prepare_vlc_plugin_path(const QString &executable_dir)
{
    // A value that is already set wins; a variable that is set but empty counts as unset.
    if (!qEnvironmentVariable(VARIABLE.toLatin1().constData()).isEmpty())
        return false;
    if (!has_bundled_vlc_plugins(executable_dir))
        return false;
    const QString plugins =
        QDir::toNativeSeparators(QDir(executable_dir).filePath(QStringLiteral("plugins")));
    return qputenv(VARIABLE.toLatin1().constData(), plugins.toLocal8Bit());
}

bool prepare_vlc_plugin_path()
{
    return prepare_vlc_plugin_path(executable_dir());
}
