#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

// The result of reading one audio file's tags (read_tags in local/tags/tag_reader.h). A plain
// value: read_tags fills every key with its initial value first and then overwrites what
// the file's tags provide.
struct TagRecord {
    QString local_path;  // the path passed to read_tags
    QString title;       // initially the file name without its last extension
    QString artist;
    QString album;
    int bpm = 0;               // 0 = none in the tags
    int duration_sec = 0;      // whole seconds, truncated; 0 = no stream information
    QString file_format;       // lower-case extension without the dot, e.g. "mp3"
    QString file_modified_at;  // ISO 8601 in UTC, see get_file_modified_at
    QStringList dances;        // dance names in tag order
    bool can_write_dances = false;
    QMap<QString, QString> extra_tags;  // further tags, label to value
    QString mbid;                       // MusicBrainz recording identifier; empty = none found

    bool has_mbid() const { return !mbid.isEmpty(); }

    // Every key; "mbid" only when an identifier was found.
    QJsonObject to_json() const;

    bool operator==(const TagRecord &) const = default;
};

// The JSON text of the further tags as the database keeps it (column extra_tags of files):
// an object whose members are separated by ", ", with ": " between name and value, and
// every character outside printable ASCII written as \uXXXX escapes of its UTF-16 code
// units (lower-case hex). An empty map gives "{}".
QString extra_tags_to_json_text(const QMap<QString, QString> &tags);

// Reads that text back. Any valid JSON object is accepted, whatever its spacing or
// escapes; member values that are not text keep their compact JSON form (a number 3
// gives "3", null gives "null"). Text that is not a JSON object gives an empty map.
QMap<QString, QString> extra_tags_from_json_text(const QString &text);
