#pragma once

#include <QString>

// Fields a tag writer does not own must come through a write unchanged. TagLib decodes every
// Vorbis comment as UTF-8 and writes back what it decoded, so a field in another encoding (a
// Latin-1 title from an old tool) would be changed or lost; such a file is refused instead.
namespace tag_carry {

// For a FLAC file: the reason a write would lose a field (the first comment that is not
// valid UTF-8), empty when there is none or the file is not FLAC.
QString flac_field_problem(const QString &path);

}  // namespace tag_carry
