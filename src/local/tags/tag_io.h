#pragma once

#include <QString>

#include <taglib/tfile.h>
#include <taglib/tstring.h>
#include <taglib/xiphcomment.h>

#include <cstdio>
#include <filesystem>
#include <string>

// Small pieces shared by the tag reader and the tag writers: path handling for TagLib and
// the standard library, text conversion, and the error lines that go to standard output.
namespace tag_io {

#ifdef Q_OS_WIN
using NativeName = std::wstring;
#else
using NativeName = std::string;
#endif

// The path in the form TagLib's file names take (use .c_str()).
NativeName native_name(const QString &path);

std::filesystem::path fs_path(const QString &path);

// The last component of path, whichever separator it uses.
QString file_name(const QString &path);

// True for a regular file (symbolic links followed). Directories, devices and pipes are
// never opened: a pipe would block the reading thread for good.
bool is_regular_file(const QString &path);

QString from_taglib(const TagLib::String &text);
TagLib::String to_taglib(const QString &text);

// The Vorbis comment block of a FLAC, Ogg Vorbis, Ogg FLAC or Opus file; null when the file
// is none of these or has no comment block.
TagLib::Ogg::XiphComment *xiph_comment_of(TagLib::File *file);

// Writes one line to `stream` (standard output unless told otherwise) in a single call, so
// that lines from several scan threads do not interleave.
void print_line(const QString &line, std::FILE *stream = stdout);

}  // namespace tag_io
