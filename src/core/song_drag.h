#pragma once

#include "core/song_record.h"

#include <QByteArray>
#include <QString>

#include <optional>

class QMimeData;

// The drag payload of one song, shared by the library (the source) and the dance list
// (the receiver).
inline constexpr char SONG_MIME_TYPE[] = "application/x-quavera-song";

// The record as one JSON object in the record's key order, members separated by ", ",
// names from values by ": ", non-ASCII written as \u escapes; UTF-8.
QByteArray song_payload(const SongRecord &song);

// Builds the MIME data of a drag: the payload under SONG_MIME_TYPE and the title as text.
QMimeData *song_mime_data(const SongRecord &song);

// Reads a dropped song back; accepts any valid JSON object, whatever its formatting.
std::optional<SongRecord> song_from_mime(const QMimeData *mime);
