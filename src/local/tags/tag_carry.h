#pragma once

#include <QString>

// Fields a tag writer does not own must come through a write unchanged. TagLib decodes every
// Vorbis comment as UTF-8 and writes back what it decoded, so a field in another encoding (a
// Latin-1 title from an old tool) would be changed or lost; such a file is refused instead.
// The same holds for ID3v2 text frames, which TagLib decodes and renders anew on save.
namespace tag_carry {

// For a FLAC file: the reason a write would lose a field (the first comment that is not
// valid UTF-8), empty when there is none or the file is not FLAC.
QString flac_field_problem(const QString &path);

// For an Ogg Vorbis or Opus file: the reason a write would lose a field (the first comment of
// the comment packet that is not valid UTF-8), empty when there is none or it is not Ogg.
QString ogg_field_problem(const QString &path);

// For a file that begins with an ID3v2.3/2.4 tag: the reason a write would lose a frame (a
// text frame whose bytes do not decode in the encoding it names), empty when there is none.
QString id3_field_problem(const QString &path);

// All of the above, whatever the file's format: empty when a write loses nothing.
QString field_problem(const QString &path);

}  // namespace tag_carry
