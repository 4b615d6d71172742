#pragma once

#include <QString>
#include <QStringList>

#include "local/tags/tag_write_error.h"

#include <cstdio>

// Writing dances and MusicBrainz recording identifiers back into audio files, in the layout
// described in local/tags/tag_reader.h. The database is the caller's business; a file that
// cannot be written only makes these return false. Neither function throws, and a failure
// before the save leaves the file as it was, byte for byte.
//
// MP3s are saved as ID3v2.4; an ID3v1 tag already in the file is kept and updated, none
// is added. An MP3 with only an ID3v1 tag gets an ID3v2 tag holding the same fields.

// Replaces the file's dances with `dances` in this order (an empty list removes them).
// False for extensions other than .mp3, .flac, .ogg, .opus and .m4a (the file is then not
// opened), for an MP3 without any ID3 tag, an M4A without tags, and on any failure.
// Failures print "MP3 skrivefejl {path}: {error}" on standard output (MP3) or log the
// warning "Vorbis skrivefejl ..." / "M4A skrivefejl ...". A caller that gives its own
// error_stream (the command-line tool gives standard error, whose standard output is only
// the result) gets the MP3 line there and every other failure's line there as well. A caller
// that gives `reason` gets why it failed, for the user and for the log.
bool write_dances(const QString &path, const QStringList &dances, std::FILE *error_stream = stdout,
                  TagWriteReason *reason = nullptr);

// Stores `mbid` as the file's MusicBrainz recording identifier, replacing an earlier one.
// Handles .mp3 (an ID3 tag must exist), .flac, .ogg, .opus, and .m4a and .aac (MP4
// files; a missing tag list is created). False for other extensions and on failure, which
// is logged as "MBID MP3 skrivefejl ...", "MBID Vorbis skrivefejl ...", "MBID M4A
// skrivefejl ..." or "MBID skrivefejl {path}: {error}"; with an error_stream other than
// standard output, each failure's line is printed there too.
bool write_mbid_to_file(const QString &path, const QString &mbid, std::FILE *error_stream = stdout);

// The ReplayGain 2.0 track tags of one song, as written: gain "-5.20 dB", peak "0.988553",
// and for Opus files the R128 track gain ("-1331", Q7.8 dB relative to -23 LUFS).
struct ReplayGainTags {
    QString gain;
    QString peak;
    QString opus_gain;
};

// Writes (or replaces) the track tags: TXXX frames in MP3s (an ID3 tag must exist), Vorbis
// comments in FLAC and Ogg files, R128_TRACK_GAIN in Opus files, freeform atoms in MP4 files.
// Through a checked copy, as the other writers; false for other extensions and on failure,
// logged as "ReplayGain ... skrivefejl {path}: {error}".
bool write_replaygain_to_file(const QString &path, const ReplayGainTags &tags,
                              std::FILE *error_stream = stdout);
