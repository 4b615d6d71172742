#include "local/scanner.h"

#include "core/background.h"
#include "local/dances_ops.h"
#include "local/db/local_db.h"
#include "local/scan_guard.h"
#include "local/tags/tag_reader.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QStringDecoder>
#include <QThread>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif
#include <vector>

Q_LOGGING_CATEGORY(lcScanner, "local.scanner")

const QStringList SCANNER_EXTENSIONS = {
    QStringLiteral(".flac"), QStringLiteral(".m4a"), QStringLiteral(".mp3"),
    QStringLiteral(".ogg"),  QStringLiteral(".wav"), QStringLiteral(".wma"),
    QStringLiteral(".aiff"),
};

namespace {

// A file the walk found: its directory, its name and its modification time. The path is
// the directory's text joined with the name; it is not kept per file, which would cost an
// allocation and a few hundred bytes for every unchanged file.
struct FoundFile {
    qsizetype dir;  // position in Walk::dirs
    QString name;
    double modified = 0;  // seconds since the epoch
    bool has_time = false;
};

struct Walk {
    // The library folder with its links resolved and a trailing separator: a link to a file
    // counts only when it leads to a file below it.
    QString root;
    QStringList dirs;  // each with its trailing separator, in native form
    std::vector<FoundFile> files;
    int bad_names = 0;
};

// The modification-time text (see scan_modified_text), written into buffer: an unchanged
// file is recognised without building a text on the heap.
QLatin1StringView modified_text(double seconds, char (&buffer)[64])
{
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer - 2, seconds, std::chars_format::fixed);
    char *end = result.ptr;
    if (std::find(buffer, end, '.') == end) {
        *end++ = '.';
        *end++ = '0';
    }
    return QLatin1StringView(buffer, end - buffer);
}

QLatin1StringView modified_text(const FoundFile &file, char (&buffer)[64])
{
    return file.has_time ? modified_text(file.modified, buffer) : QLatin1StringView();
}

#ifdef Q_OS_UNIX
double stat_seconds(const struct stat &st)
{
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
}
#endif

// The modification time in seconds since the epoch; nothing when it cannot be read.
std::optional<double> modified_seconds(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return stat_seconds(st);
#else
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return static_cast<double>(info.lastModified().toMSecsSinceEpoch()) / 1000.0;
#endif
}

#ifdef Q_OS_UNIX

QString dir_prefix(const QString &dir)
{
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

// A name that is not valid UTF-8 cannot be kept in the database and found again; it is
// logged with its odd bytes escaped and counted.
bool usable_name(const QString &dir, const char *name, Walk &out)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(QByteArrayView(name, qsizetype(std::strlen(name))));
    if (!decoder.hasError() && !decoded.isNull())
        return true;
    QByteArray escaped;
    for (const char *c = name; *c; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        escaped +=
            byte >= 0x20 && byte < 0x7f ? QByteArray(1, *c) : "\\x" + QByteArray::number(byte, 16);
    }
    qCWarning(lcScanner, "Springer over navn der ikke er gyldig UTF-8: %s%s",
              qUtf8Printable(dir_prefix(dir)), escaped.constData());
    ++out.bad_names;
    return false;
}

// The scanner's extension test on the raw name, without building a text for every entry:
// the extensions are ASCII, so comparing bytes without ASCII case is the same test.
bool has_scanner_extension(const char *name)
{
    static const QList<QByteArray> extensions = [] {
        QList<QByteArray> latin1;
        for (const QString &extension : SCANNER_EXTENSIONS)
            latin1 << extension.toLatin1();
        return latin1;
    }();
    const char *dot = std::strrchr(name, '.');
    if (dot == nullptr || dot == name || dot[1] == '\0')
        return false;
    for (const QByteArray &extension : extensions)
        if (qstricmp(dot, extension.constData()) == 0)
            return true;
    return false;
}

// Whether the link leads to a file inside the library folder. One that leads out of it (to
// /etc/passwd, to another user's files) is not the library's to read.
bool leads_inside(const QString &prefix, const char *name, const Walk &out)
{
    char resolved[PATH_MAX];
    if (::realpath(QFile::encodeName(prefix + QFile::decodeName(name)).constData(), resolved) ==
        nullptr)
        return false;
    if (QFile::decodeName(resolved).startsWith(out.root))
        return true;
    qCInfo(lcScanner, "Springer over link der peger ud af musikmappen: %s%s",
           qUtf8Printable(prefix), name);
    return false;
}

// Top-down, files of a directory before its subdirectories, in the order the file system
// lists them. Links to directories are not followed (they would let a folder contain itself);
// a link to a file counts as a file when it leads to a file inside the library folder, and so
// does anything else that is not a directory.
// Directories that cannot be read are passed over. The modification time is read here,
// relative to the open directory, which spares the kernel a walk along the whole path.
void collect_files(const QString &dir, Walk &out)
{
    DIR *stream = ::opendir(QFile::encodeName(dir).constData());
    if (stream == nullptr)
        return;
    const int fd = ::dirfd(stream);
    const QString prefix = dir_prefix(dir);
    const qsizetype dir_index = out.dirs.size();
    out.dirs << prefix;
    QStringList subdirs;
    while (const dirent *entry = ::readdir(stream)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat own {};
            if (::fstatat(fd, name, &own, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(own.st_mode) ? DT_DIR : S_ISLNK(own.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_DIR) {
            if (usable_name(dir, name, out))
                subdirs << prefix + QFile::decodeName(name);
            continue;
        }
        if (!has_scanner_extension(name))
            continue;
        struct stat st {};
        const bool have_stat = ::fstatat(fd, name, &st, 0) == 0;
        // Only regular files: a pipe would block the reading thread for good, and a link
        // to a directory would let a folder contain itself.
        if (have_stat && !S_ISREG(st.st_mode))
            continue;
        if (type == DT_LNK && !leads_inside(prefix, name, out))
            continue;
        if (!usable_name(dir, name, out))
            continue;
        out.files.push_back(FoundFile{dir_index, QFile::decodeName(name),
                                      have_stat ? stat_seconds(st) : 0.0, have_stat});
    }
    ::closedir(stream);
    for (const QString &sub : subdirs)
        collect_files(sub, out);
}

#else

void collect_files(const QString &dir, Walk &out)
{
    qsizetype dir_index = -1;
    QStringList subdirs;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir()) {
            if (!info.isSymLink())
                subdirs << info.filePath();
            continue;
        }
        if (info.isSymLink() && !info.canonicalFilePath().startsWith(out.root))
            continue;
        if (SCANNER_EXTENSIONS.contains(lower_extension(info.fileName()))) {
            const QString path = QDir::toNativeSeparators(info.filePath());
            const QString name = info.fileName();
            if (dir_index < 0) {
                dir_index = out.dirs.size();
                out.dirs << path.chopped(name.size());
            }
            const std::optional<double> seconds = modified_seconds(path);
            out.files.push_back(FoundFile{dir_index, name, seconds.value_or(0.0), bool(seconds)});
        }
    }
    for (const QString &sub : subdirs)
        collect_files(sub, out);
}

#endif

void pause_ms(const ScanOptions &options, int ms)
{
    if (options.pause)
        QThread::msleep(static_cast<unsigned long>(ms));
}

// Replaces the song's dances by the names from its tags, in tag order. Names match
// existing dances without regard to ASCII case; a repeated name is linked once.
void link_tag_dances(DbConnection &db, const QString &song_id, const QStringList &names)
{
    db.execute(QStringLiteral("DELETE FROM song_dances WHERE song_id = ?"), {song_id});
    QSet<qint64> linked;
    int order = 0;
    for (const QString &name : names) {
        ++order;
        QVariant dance_id = db.query_value(
            QStringLiteral(
                "SELECT id FROM dances WHERE name = ? COLLATE NOCASE ORDER BY id LIMIT 1"),
            {name});
        if (!dance_id.isValid()) {
            db.execute(QStringLiteral("INSERT INTO dances (name, name_key) VALUES (?, ?)"),
                       {name, dance_search_key(name)});
            dance_id = db.last_insert_id();
        }
        const qint64 id = dance_id.toLongLong();
        if (linked.contains(id))
            continue;
        linked.insert(id);
        db.execute(QStringLiteral("INSERT INTO song_dances (id, song_id, dance_id, dance_order) "
                                  "VALUES (?, ?, ?, ?)"),
                   {new_uuid(), song_id, id, order});
    }
}

// A new or changed file whose tags have been read and that waits for the next write.
struct ReadFile {
    QString path;
    QString name;
    QString modified;
    TagRecord tags;
    bool read_error = false;  // recorded under its name all the same
};

// Without pauses (tools, benchmarks) files are written in groups, of at most this many files
// or what was read within this time: every commit rewrites the pages it touched, so
// committing each file on its own would cost more than reading it. A group holds the write
// lock only while it is written, never while tags are read.
constexpr size_t GROUP_FILES = 500;
constexpr qint64 GROUP_MS = 1000;

void warn_scan_error(const QString &name, const QString &error)
{
    qCWarning(lcScanner, "Scan fejl %s: %s", qUtf8Printable(name), qUtf8Printable(error));
}

// One file's song, file row and dances; the caller's transaction holds the write lock, so
// two scans of the same file (overlapping folders) cannot both create its song.
void write_file(DbConnection &db, const ReadFile &file)
{
    const TagRecord &tags = file.tags;
    const QString title =
        tags.title.isEmpty() ? QFileInfo(file.path).completeBaseName() : tags.title;
    const QString song_id = find_or_create_song(db, title, tags.artist, tags.album, tags.bpm,
                                                tags.duration_sec, tags.mbid, QString());
    if (tags.bpm > 0)
        update_song_bpm(db, song_id, tags.bpm);
    upsert_file(db, song_id, file.path, tags.file_format, file.modified,
                extra_tags_to_json_text(tags.extra_tags));
    if (!tags.dances.isEmpty())
        link_tag_dances(db, song_id, tags.dances);
}

// Writes one file as a transaction of its own; a failure rolls it back, is logged and
// counted.
void write_alone(DbConnection &db, const ReadFile &file, ScanResult &result)
{
    try {
        db.begin_immediate();
        write_file(db, file);
        db.commit();
        ++(file.read_error ? result.failed : result.stored);
    } catch (...) {
        ++result.failed;
        const QString error = background::error_text(std::current_exception());
        try {
            db.rollback();
        } catch (...) {
            // Closing the connection discards the transaction all the same.
        }
        warn_scan_error(file.name, error);
    }
}

// Writes the files read so far as one transaction. Should one of the files fail, the group
// is rolled back and written again file by file, so that only the failing file is lost and
// logged (a savepoint per file would do the same, but its journal costs every file more).
// Should the lock or the commit fail, the whole group is logged and left for the next scan,
// rather than waiting out the busy timeout once for every file. Never throws.
void write_group(DbConnection &db, std::vector<ReadFile> &group, ScanResult &result)
{
    if (group.size() > 1) {
        bool file_failed = false;
        try {
            db.begin_immediate();
            for (const ReadFile &file : group) {
                try {
                    write_file(db, file);
                } catch (...) {
                    file_failed = true;
                    throw;
                }
            }
            db.commit();
            for (const ReadFile &file : group)
                ++(file.read_error ? result.failed : result.stored);
            group.clear();
        } catch (...) {
            const QString error = background::error_text(std::current_exception());
            try {
                db.rollback();
            } catch (...) {
                // Closing the connection discards the transaction all the same.
            }
            if (!file_failed) {
                for (const ReadFile &file : group)
                    warn_scan_error(file.name, error);
                result.failed += static_cast<int>(group.size());
                group.clear();
            }
        }
    }
    for (const ReadFile &file : group)
        write_alone(db, file, result);
    group.clear();
}

}  // namespace

QString scan_modified_text(const QString &path)
{
    const std::optional<double> seconds = modified_seconds(path);
    if (!seconds)
        return QString();
    char buffer[64];
    return modified_text(*seconds, buffer);
}

int scan_library(const QString &path, const QString &db_path, const ScanProgress &progress,
                 ScanOptions options)
{
    return scan_folder(path, db_path, progress, options).examined;
}

ScanResult scan_folder(const QString &path, const QString &db_path, const ScanProgress &progress,
                       ScanOptions options)
{
    ScanResult result;
    if (!QFileInfo(path).isDir())
        return result;

    DbConnection db = open_db(db_path, WORKER_BUSY_TIMEOUT_MS, true);
    // Each group of files is committed on its own; waiting for the disk after every commit
    // would cost more than reading the files. In WAL mode the database stays consistent
    // after a crash without it, and at worst the last files are scanned again.
    db.execute_script(QStringLiteral("PRAGMA synchronous=NORMAL"));
    // The known files, and whether this scan has found each of them where it was.
    struct Known {
        QString modified;
        bool found = false;
    };
    QHash<QString, Known> known;
    {
        DbStatement rows = db.prepare(QStringLiteral(
            "SELECT local_path, file_modified_at FROM files WHERE file_missing = 0"));
        while (rows.step())
            known.insert(rows.text(0), Known{rows.text(1)});
    }

    ScanGuard guard(db_path, path);
    if (!guard.recovered().isEmpty())
        result.skipped_after_crash << guard.recovered();
    Walk walk;
    walk.root = QFileInfo(path).canonicalFilePath() + QLatin1Char('/');
    collect_files(path, walk);
    result.bad_names = walk.bad_names;
    const int total = static_cast<int>(walk.files.size());
    int done = 0;
    std::vector<ReadFile> group;
    QElapsedTimer group_age;
    try {
        QString file;
        for (const FoundFile &found : walk.files) {
            // Built in the same buffer each time, unless a group still holds the last one.
            file.resize(0);
            file.append(walk.dirs[found.dir]).append(found.name);
            const QString &name = found.name;
            char buffer[64];
            const QLatin1StringView modified = modified_text(found, buffer);
            if (progress)
                progress(done, total, name);

            const auto entry = known.find(file);
            if (entry != known.end()) {
                entry->found = found.has_time;
                if (entry->modified == modified) {
                    ++done;
                    ++result.unchanged;
                    pause_ms(options, UNCHANGED_FILE_PAUSE_MS);
                    continue;
                }
            }
            if (guard.skips(file, QString(modified))) {
                ++done;
                if (!result.skipped_after_crash.contains(file))
                    result.skipped_after_crash << file;
                continue;
            }
            // The tags are read before the write lock is taken, so that a slow disk does not
            // hold up other writers.
            try {
                QString read_error;
                guard.begin_read(file, QString(modified));
                TagRecord tags = read_tags(file, options.errors, &read_error);
                guard.end_read();
                if (group.empty())
                    group_age.start();
                group.push_back(ReadFile{file, name, QString(modified), std::move(tags),
                                         !read_error.isEmpty()});
            } catch (...) {
                guard.end_read();
                ++result.failed;
                warn_scan_error(name, background::error_text(std::current_exception()));
            }
            ++done;
            // With pauses every file is committed before its pause, so no lock is held
            // while the scan sleeps.
            if (!group.empty() &&
                (options.pause || group.size() >= GROUP_FILES || group_age.elapsed() >= GROUP_MS))
                write_group(db, group, result);
            pause_ms(options, PROCESSED_FILE_PAUSE_MS);
        }
    } catch (...) {
        // Stopped (or failed) between files: what has been read is finished first.
        write_group(db, group, result);
        throw;
    }
    write_group(db, group, result);

    // A file this scan has just found in its place exists; the others (of other folders,
    // or gone from this one) are looked for.
    for (auto it = known.constBegin(); it != known.constEnd(); ++it) {
        if (!it->found && !QFileInfo::exists(it.key())) {
            mark_file_missing(db, it.key());
            ++result.marked_missing;
        }
    }
    // The folder manager shows when the folder was last scanned to its end.
    db.execute(QStringLiteral("UPDATE libraries SET last_scanned_at = datetime('now') WHERE "
                              "path = ?"),
               {path});
    db.commit();
    qCInfo(lcScanner, "Scan færdig: %d filer i %s", done, qUtf8Printable(path));
    result.examined = done;
    return result;
}
