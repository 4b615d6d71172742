#pragma once

#include <QString>

#include <functional>

// Tag writers rewrite a file in place, and TagLib does not check its writes: on a full disk
// or a killed program the audio is cut off. Writes go to a copy in the same folder instead,
// which replaces the original only once it is complete, checked and on disk.
namespace tag_safe_write {

// Copies path to a temporary file beside it (same extension, so TagLib knows the format),
// runs write on the copy, checks that the copy still holds the same audio (its length, and
// for FLAC the audio bytes at its end), flushes it to disk and renames it over the original
// with the original's permissions. Throws std::runtime_error with the reason on any failure;
// the original is then left byte for byte as it was and the copy is removed.
void write_via_copy(const QString &path, const std::function<void(const QString &copy)> &write);

}  // namespace tag_safe_write
