#include "local/scanner.h"

#include "local/local_db.h"
#include "local/tag_reader.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QThread>
#include <charconv>
#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcScanner, "local.scanner")

const QStringList SCANNER_EXTENSIONS = {
    QStringLiteral(".flac"), QStringLiteral(".m4a"), QStringLiteral(".mp3"),
    QStringLiteral(".ogg"),  QStringLiteral(".wav"), QStringLiteral(".wma"),
    QStringLiteral(".aiff"),
};

namespace {

// Top-down, files of a directory before its subdirectories, in the order the file system
// lists them. Links to directories are not followed (they would let a folder contain itself);
// a link to a file counts as a file. Directories that cannot be read are passed over.
void collect_files(const QString &dir, QStringList &out)
{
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
        if (SCANNER_EXTENSIONS.contains(lower_extension(info.fileName())))
            out << QDir::toNativeSeparators(info.filePath());
    }
    for (const QString &sub : subdirs)
        collect_files(sub, out);
}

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
            db.execute(QStringLiteral("INSERT INTO dances (name) VALUES (?)"), {name});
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

// The tags are read before the write lock is taken, so that a slow disk does not hold up
// other writers; the look-up and the writes then run as one immediate transaction, so two
// scans of the same file (overlapping folders) cannot both create its song.
void process_file(DbConnection &db, const QString &path, const QString &modified)
{
    const TagRecord tags = read_tags(path);
    const QString title = tags.title.isEmpty() ? QFileInfo(path).completeBaseName() : tags.title;
    db.execute_script(QStringLiteral("BEGIN IMMEDIATE"));
    const QString song_id = find_or_create_song(db, title, tags.artist, tags.album, tags.bpm,
                                                tags.duration_sec, tags.mbid, QString());
    if (tags.bpm > 0)
        update_song_bpm(db, song_id, tags.bpm);
    upsert_file(db, song_id, path, tags.file_format, modified,
                extra_tags_to_json_text(tags.extra_tags));
    if (!tags.dances.isEmpty())
        link_tag_dances(db, song_id, tags.dances);
    db.commit();
}

QString error_text(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("ukendt fejl");
    }
}

}  // namespace

QString scan_modified_text(const QString &path)
{
    double seconds = 0;
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    seconds =
        static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
#else
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    seconds = static_cast<double>(info.lastModified().toMSecsSinceEpoch()) / 1000.0;
#endif
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

int scan_library(const QString &path, const QString &db_path, const ScanProgress &progress,
                 ScanOptions options)
{
    if (!QFileInfo(path).isDir())
        return 0;

    DbConnection db = open_db(db_path, WORKER_BUSY_TIMEOUT_MS, true);
    QHash<QString, QString> known;
    for (const DbRow &row : db.query(QStringLiteral(
             "SELECT local_path, file_modified_at FROM files WHERE file_missing = 0")))
        known.insert(row["local_path"].toString(), row["file_modified_at"].toString());

    QStringList files;
    collect_files(path, files);
    const int total = static_cast<int>(files.size());
    int done = 0;
    for (const QString &file : files) {
        const QString modified = scan_modified_text(file);
        const QString name = QFileInfo(file).fileName();
        if (progress)
            progress(done, total, name);

        const auto found = known.constFind(file);
        if (found != known.constEnd() && *found == modified) {
            ++done;
            pause_ms(options, UNCHANGED_FILE_PAUSE_MS);
            continue;
        }
        try {
            process_file(db, file, modified);
        } catch (...) {
            db.rollback();
            qCWarning(lcScanner, "Scan fejl %s: %s", qUtf8Printable(name),
                      qUtf8Printable(error_text(std::current_exception())));
        }
        ++done;
        pause_ms(options, PROCESSED_FILE_PAUSE_MS);
    }

    for (auto it = known.constBegin(); it != known.constEnd(); ++it) {
        if (!QFileInfo::exists(it.key()))
            mark_file_missing(db, it.key());
    }
    db.commit();
    qCInfo(lcScanner, "Scan færdig: %d filer i %s", done, qUtf8Printable(path));
    return done;
}
