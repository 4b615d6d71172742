/*
 * Converts paths and text between Qt, TagLib and the standard library, and finds a file's Vorbis
 * comments. Paths for other libraries go through native_name and text goes through UTF-8, so that
 * characters outside ASCII survive the change of type.
 */
#include "local/tags/tag_io.h"

#include <QFile>

#include <taglib/flacfile.h>

#include <algorithm>
#include <system_error>

namespace tag_io {

NativeName native_name(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toStdWString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

std::filesystem::path fs_path(const QString &path)
{
    return std::filesystem::path(native_name(path));
}

QString file_name(const QString &path)
{
    // This is -1 when there is no slash, and mid(0) then returns the whole path.
    qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    slash = std::max(slash, path.lastIndexOf(QLatin1Char('\\')));
#endif
    return path.mid(slash + 1);
}

bool is_regular_file(const QString &path)
{
    // With an error code, a path that cannot be examined gives false instead of an exception.
    std::error_code error;
    return std::filesystem::is_regular_file(fs_path(path), error);
}

QString from_taglib(const TagLib::String &text)
{
    // Through UTF-8, since TagLib keeps UTF-16 code units even where wchar_t is 32 bits wide.
    return QString::fromUtf8(text.toCString(true));
}

TagLib::String to_taglib(const QString &text)
{
    return TagLib::String(text.toUtf8().constData(), TagLib::String::UTF8);
}

TagLib::Ogg::XiphComment *xiph_comment_of(TagLib::File *file)
{
    // A FLAC file's tag() combines several tags, so the cast below would miss its comments.
    if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(file))
        return flac->hasXiphComment() ? flac->xiphComment() : nullptr;
    return file ? dynamic_cast<TagLib::Ogg::XiphComment *>(file->tag()) : nullptr;
}

void print_line(const QString &line, std::FILE *stream)
{
    // No stream: the caller reports the problem itself.
    if (!stream)
        return;
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace tag_io
