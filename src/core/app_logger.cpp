#include "core/app_logger.h"

#include "core/private_files.h"
#include "core/secret_text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

// When the log folder or file cannot be made (read-only home, full disk), the program still
// starts: records are dropped, and one line on standard error says why, since there is no
// other place to say it.

namespace {

QMutex g_log_mutex;
std::unique_ptr<QFile> g_log_file;
qint64 g_rotation_bytes = LOG_ROTATION_BYTES;

// Opens the log for appending; a new one is the user's alone from the start.
bool open_private(QFile &file)
{
    constexpr QFile::Permissions OWNER_ONLY =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text, OWNER_ONLY))
        return false;
    private_files::make_private_file(file.fileName());
    return true;
}

// Moves a full log aside as app.log.1 and opens a new one; with the lock held. Should the
// move fail, the log goes on in the same file rather than being lost.
void rotate_if_full(std::unique_ptr<QFile> &file)
{
    if (!file || file->size() < g_rotation_bytes)
        return;
    const QString path = file->fileName();
    const QString older = path + QStringLiteral(".1");
    file->close();
    QFile::remove(older);
    QFile::rename(path, older);
    if (!open_private(*file))
        file.reset();
}

constexpr const char *PROGRAM_AREAS[] = {"app",    "core", "local", "online",      "event",
                                         "player", "ui",   "cli",   "translations"};

constexpr const char *FILTERED_FRAGMENTS[] = {
    "registerTimer",
    "Unhandled scheme",
    "Point size <= 0",
    "setPointSize",
    "QFont::",
    "Timers cannot be stopped",
    "Timers cannot be started",
    "Cannot create children for a parent",
    "event dispatcher has already been destroyed",
};

const char *level_name(QtMsgType type)
{
    switch (type) {
    case QtInfoMsg:
        return "INFO";
    case QtWarningMsg:
        return "WARNING";
    case QtCriticalMsg:
    case QtFatalMsg:
        return "ERROR";
    case QtDebugMsg:
        break;
    }
    return "DEBUG";
}

void write_record(QtMsgType type, const char *component, const QString &message)
{
    if (type == QtDebugMsg)
        return;  // INFO and above only
    const QByteArray line =
        (format_log_line(type, component, log_safe_message(message)) + QLatin1Char('\n')).toUtf8();
    QMutexLocker lock(&g_log_mutex);
    if (!g_log_file)
        return;
    g_log_file->write(line);
    g_log_file->flush();
    rotate_if_full(g_log_file);
}

void message_handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (is_program_category(context.category)) {
        write_record(type, context.category, message);
        return;
    }
    if (is_filtered_qt_message(message))
        return;
#ifdef Q_OS_WIN
    std::fprintf(stdout, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stdout);
#endif
}

}  // namespace

QString log_safe_message(const QString &message)
{
    QString text = message.size() > MAX_LOG_MESSAGE_CHARS * 2
                       ? message.left(MAX_LOG_MESSAGE_CHARS * 2)
                       : message;
    text = secret_text::redact(text);
    if (text.size() > MAX_LOG_MESSAGE_CHARS || text.size() < message.size()) {
        qsizetype end = std::min(text.size(), MAX_LOG_MESSAGE_CHARS);
        if (end > 0 && text.at(end - 1).isHighSurrogate())
            --end;
        text.truncate(end);
        text += QChar(0x2026);
    }
    return text;
}

bool is_program_category(const char *category)
{
    if (!category)
        return false;
    const char *dot = std::strchr(category, '.');
    if (!dot)
        return false;
    const auto area_len = static_cast<std::size_t>(dot - category);
    for (const char *area : PROGRAM_AREAS) {
        if (std::strlen(area) == area_len && std::strncmp(area, category, area_len) == 0)
            return true;
    }
    return false;
}

bool is_filtered_qt_message(const QString &text)
{
    for (const char *fragment : FILTERED_FRAGMENTS) {
        if (text.contains(QLatin1String(fragment)))
            return true;
    }
    return false;
}

QString format_log_line(QtMsgType type, const char *component, const QString &message)
{
    return QStringLiteral("%1 [%2] %3: %4")
        .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")),
             QLatin1String(level_name(type)), QString::fromUtf8(component), message);
}

bool setup_logging()
{
    // The files an earlier version left readable to everyone become the user's own first.
    private_files::tighten_program_files();
    return setup_logging(QDir::homePath() + QStringLiteral("/.quavera"));
}

bool setup_logging(const QString &log_dir)
{
    auto file = std::make_unique<QFile>(log_dir + QStringLiteral("/app.log"));
    const bool ok = private_files::make_private_folder(log_dir) && open_private(*file);
    {
        QMutexLocker lock(&g_log_mutex);
        g_log_file = ok ? std::move(file) : nullptr;
        rotate_if_full(g_log_file);
    }
    // Our records must reach the handler even before the Qt filter is installed.
    qInstallMessageHandler(message_handler);
    if (!ok) {
        std::fprintf(stderr,
                     "Quavera Player: cannot write the log %s/app.log; running without a log\n",
                     QDir::toNativeSeparators(log_dir).toLocal8Bit().constData());
    }
    return ok;
}

void set_log_rotation_bytes(qint64 bytes)
{
    QMutexLocker lock(&g_log_mutex);
    g_rotation_bytes = bytes;
}

QString log_file_path()
{
    QMutexLocker lock(&g_log_mutex);
    return g_log_file ? g_log_file->fileName() : QString();
}

void install_qt_message_filter()
{
    qInstallMessageHandler(message_handler);
}
