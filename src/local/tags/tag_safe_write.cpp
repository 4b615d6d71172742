/*
 * Changes a file by editing a copy beside it and renaming that copy over the original as the last
 * step. write_via_copy first checks the path and the available room, then copies the bytes and
 * measures the original's audio. The caller's function edits the copy, which is measured the same
 * way, synced and moved into place. A check that fails throws TagWriteError, and unwinding removes
 * the copy.
 */
#include "local/tags/tag_safe_write.h"

#include "local/tags/tag_io.h"
#include "local/tags/tag_reader.h"
#include "local/tags/tag_write_error.h"

#include <QFile>
#include <QFileInfo>

#include <taglib/fileref.h>

#include <stdexcept>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tag_safe_write {
namespace {

// Room for the tag to grow beyond the copy's size.
constexpr qint64 MARGIN = 1 << 20;
// The part at the end of a FLAC file that is compared before and after the write, in bytes.
constexpr qint64 TAIL = 64 * 1024;

[[noreturn]] void fail(const char *key, const QVariantHash &values = {})
{
    throw TagWriteError(key, values);
}

// The audio's length in milliseconds as TagLib reads it; -1 when it cannot read the file.
int audio_length(const QString &path)
{
    const tag_io::NativeName name = tag_io::native_name(path);
    TagLib::FileRef ref(name.c_str(), true, TagLib::AudioProperties::Accurate);
    if (ref.isNull() || !ref.audioProperties())
        return -1;
    return ref.audioProperties()->lengthInMilliseconds();
}

// The last bytes of a FLAC file's audio frames, which a tag write never changes: the
// metadata blocks (after an ID3v2 tag, if one is in front) are skipped.
QByteArray flac_audio_tail(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    qint64 position = 0;
    const QByteArray id3 = file.read(10);
    if (id3.startsWith("ID3") && id3.size() == 10) {
        const auto *h = reinterpret_cast<const unsigned char *>(id3.constData());
        // An ID3v2 size keeps 7 bits in each of its four bytes and leaves out the 10-byte header.
        // Size bytes 00 00 02 01 mean 2 * 128 + 1 = 257, so the FLAC marker is looked for at 267.
        position = 10 + ((qint64(h[6] & 0x7f) << 21) | (qint64(h[7] & 0x7f) << 14) |
                         (qint64(h[8] & 0x7f) << 7) | qint64(h[9] & 0x7f));
    }
    if (!file.seek(position) || file.read(4) != "fLaC")
        return QByteArray();
    position += 4;
    for (bool last = false; !last;) {
        if (!file.seek(position))
            return QByteArray();
        const QByteArray header = file.read(4);
        if (header.size() != 4)
            return QByteArray();
        const auto *h = reinterpret_cast<const unsigned char *>(header.constData());
        // The top bit of a block header marks the last metadata block, and the next three bytes
        // give the block's length, high byte first. Header 84 00 10 00 is a last block of 4096
        // bytes, so position moves on by 4100 to the first audio frame.
        last = (h[0] & 0x80) != 0;
        position += 4 + ((qint64(h[1]) << 16) | (qint64(h[2]) << 8) | qint64(h[3]));
    }
    // Never starts before the audio, so a short file's metadata, which the write does change,
    // stays out of the comparison.
    file.seek(std::max(position, file.size() - TAIL));
    return file.readAll();
}

void require_room(const QString &folder, qint64 size)
{
    // A 5,000,000-byte file needs 6,048,576 bytes. If either system query fails, its check is
    // passed over and the copy is attempted.
    const qint64 needed = size + MARGIN;
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) == 0 &&
        qint64(fs.f_bavail) * qint64(fs.f_frsize) < needed)
        fail("tagwrite.disk_full");
    // Writing past this limit raises SIGXFSZ, which by default ends the process, so it is checked
    // beforehand.
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        qint64(limit.rlim_cur) < needed)
        fail("tagwrite.size_limit");
}

void copy_checked(const QString &from, QFile &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        fail("tagwrite.cannot_open");
    QByteArray block;
    while (!(block = source.read(1 << 20)).isEmpty()) {
        if (to.write(block) != block.size())
            fail("tagwrite.copy_write", {{QStringLiteral("error"), to.errorString()}});
    }
    // An empty block means either the end of the file or a read error, so the error is checked
    // here. The flush must come before the sizes are compared, because buffered bytes could still
    // fail to be written.
    if (source.error() != QFileDevice::NoError || !to.flush() || to.size() != source.size())
        fail("tagwrite.copy_incomplete");
}

void sync_file(const QString &path)
{
    // fsync acts on the file, not on one handle's writes, so a fresh handle also covers what the
    // tag writer wrote through its own.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || ::fsync(file.handle()) != 0)
        fail("tagwrite.copy_sync");
}

}  // namespace

void write_via_copy(const QString &path, const std::function<void(const QString &copy)> &write)
{
    const QFileInfo info(path);
    if (!info.exists())
        fail("tagwrite.missing");
    if (!info.isFile())
        fail("tagwrite.not_regular");
    if (!info.isWritable())
        fail("tagwrite.read_only");
    require_room(info.absolutePath(), info.size());
    // For process 123, "Song.mp3" is copied to ".Song.quavera-123.mp3". Staying in the same folder
    // keeps both names on one file system, which rename requires.
    const QString copy = info.absolutePath() + QStringLiteral("/.") + info.completeBaseName() +
                         QStringLiteral(".quavera-%1.").arg(::getpid()) + info.suffix();
    // Declared before the copy is created, so every later throw, including one from write, removes
    // it.
    struct Cleanup {
        QString path;
        bool keep = false;
        ~Cleanup()
        {
            if (!keep)
                QFile::remove(path);
        }
    } cleanup{copy};
    {
        // The inner scope closes this handle before TagLib opens the copy.
        QFile out(copy);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail("tagwrite.copy_create", {{QStringLiteral("error"), out.errorString()}});
        copy_checked(path, out);
    }
    const int length_before = audio_length(path);
    const bool flac = lower_extension(path) == QLatin1String(".flac");
    const QByteArray tail_before = flac ? flac_audio_tail(path) : QByteArray();
    write(copy);
    // TagLib does not report a short write; a copy cut short shows in its audio.
    if (audio_length(copy) != length_before)
        fail("tagwrite.audio_changed");
    // A FLAC file states its length in its header, so a truncated one can still report the full
    // length; comparing the last audio bytes reveals the cut.
    if (flac && flac_audio_tail(copy) != tail_before)
        fail("tagwrite.audio_changed");
    // Must come before the rename; otherwise a crash could leave the original's name on data that
    // never reached the disk.
    sync_file(copy);
    QFile::setPermissions(copy, QFile::permissions(path));
    if (::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()) != 0)
        fail("tagwrite.replace_failed");
    cleanup.keep = true;
}

}  // namespace tag_safe_write
