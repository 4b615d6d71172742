#pragma once

#include "local/tags/tag_record.h"

#include <QString>
#include <QStringList>

#include <cstdio>

// Reading audio tags into a TagRecord. This unit also fixes where the program keeps its own
// data in each container, which the writers in local/tags/tag_writer.h follow:
//
//   ID3 (.mp3):             dances in TXXX frames "QUAVERA_DANCE_1", "QUAVERA_DANCE_2", ...;
//                           MusicBrainz recording id in a UFID frame (owner
//                           "http://musicbrainz.org") and TXXX "MusicBrainz Recording Id".
//   Vorbis comments (.flac, .ogg, .opus):
//                           dances in fields "quavera_dance.1", "quavera_dance.2", ...
//                           (read only: one "quavera_dance" field of comma-separated
//                           names); the id in "musicbrainz_trackid".
//   MP4 (.m4a, .aac):       dances as the values of the freeform atom "----:QUAVERA:DANCE";
//                           the id in "----:com.apple.iTunes:MusicBrainz Recording Id".
//
// Every function here keeps no state and may run on several threads at once.

// The extensions the reader recognises, lower case with the dot.
extern const QStringList SUPPORTED_EXTENSIONS;
// The extensions whose files can carry dances.
extern const QStringList WRITABLE_DANCE_FORMATS;

// The most text kept from one tag value: a crafted 10 MB title would freeze every list that
// shows it, and a 50 MB value would go whole into the database. Longer values are cut (never
// inside a character) and the cut is logged.
inline constexpr qsizetype MAX_SHOWN_TAG_CHARS = 4096;       // title, artist, album, dances, mbid
inline constexpr qsizetype MAX_EXTRA_TAG_CHARS = 64 * 1024;  // each further tag's value
inline constexpr qsizetype MAX_EXTRA_TAGS = 256;             // further tags kept per file

inline constexpr char TXXX_DANCE_PREFIX[] = "QUAVERA_DANCE_";
inline constexpr char VORBIS_DANCE_KEY[] = "quavera_dance";
inline constexpr char M4A_DANCE_FREEFORM[] = "----:QUAVERA:DANCE";

// The text cut to at most limit characters (never inside a character), as the reader cuts a
// tag's value; for text from elsewhere that lists show, such as a server's answer.
QString capped_text(QString text, qsizetype limit = MAX_SHOWN_TAG_CHARS);

// The lower-cased last extension of path with its dot (".mp3"), empty when it has none.
QString lower_extension(const QString &path);

// True when the lower-cased extension is in SUPPORTED_EXTENSIONS.
bool is_supported(const QString &path);

// True when the lower-cased extension is in WRITABLE_DANCE_FORMATS.
bool can_write_dances(const QString &path);

// The modification time as ISO 8601 in UTC: "2024-05-01T18:30:00+00:00", with six
// fraction digits ("...T18:30:00.250000+00:00") only when the fraction is not zero.
// Symbolic links are followed; a directory has a time too.
// Throws std::runtime_error when the path does not exist or its time cannot be read.
QString get_file_modified_at(const QString &path);

// Reads one file's tags. Throws std::runtime_error only when the modification time cannot
// be read (a path that does not exist); any other problem (not audio, damaged, unreadable,
// not a regular file) gives the record read so far, at least the initial one (title = file
// name without extension, everything else empty or 0), and the line
// "Fejl ved læsning af {path}: {error}" on `error_stream`: standard output in the player,
// standard error where standard output carries data, as in the command-line tool.
// When `error` is given, it receives the reason the file could not be read in full (empty
// when it could).
TagRecord read_tags(const QString &path, std::FILE *error_stream = stdout,
                    QString *error = nullptr);
