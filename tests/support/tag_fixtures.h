#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Audio files for the tag tests: short tones made by ffmpeg, tagged and read back with
// mutagen (Debian's /usr/bin/python3), so the program's reader and writers are checked
// against an independent implementation.
namespace tag_fixtures {

// Copies a half-second tone in the container of `extension` (".mp3", ".flac", ".ogg",
// ".opus", ".m4a", ".wav", ...) to `path`. Each container is encoded by ffmpeg once per
// process and copied after that. Extra ffmpeg arguments (metadata options) force a fresh
// encode. Returns false when ffmpeg failed.
bool make_audio(const QString &path, const QStringList &ffmpeg_args = {});

// Runs a Python snippet with mutagen imported (ID3 and every ID3 frame class,
// MP4, FLAC, OggVorbis, OggOpus) and the file's path in `p`. Returns true when it exited 0;
// otherwise the output is printed through qWarning.
bool mutagen(const QString &path, const QString &snippet);

// The file's tags as mutagen sees them:
//   MP3:   {"version": [2, 4, 0], "id3v1": bool, "frames": {hash key: [texts] or UFID data}}
//   other: {"tags": {key: [values as text]}} with Vorbis keys lower-cased.
QJsonObject mutagen_dump(const QString &path);

QByteArray file_bytes(const QString &path);

}  // namespace tag_fixtures
