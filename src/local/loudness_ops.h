#pragma once

#include "local/db/db_connection.h"
#include "local/db/db_path.h"
#include "local/loudness.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// Where a stored loudness came from.
inline constexpr char LOUDNESS_MEASURED[] = "measured";
inline constexpr char LOUDNESS_FROM_TAG[] = "tag";

// The file of a song as it was when its loudness was stored: a file whose size or
// modification time differs is measured again.
struct LoudnessFileStamp {
    qint64 size = -1;
    QString modified_at;  // as get_file_modified_at gives it

    bool operator==(const LoudnessFileStamp &) const = default;
};

// The stamp of the file now; size -1 when it cannot be read.
LoudnessFileStamp loudness_file_stamp(const QString &path);

// A song's stored loudness row.
struct StoredLoudness {
    std::optional<LoudnessMeasure> measure;  // none for a file that could not be decoded
    bool undecodable = false;
    QString source;  // LOUDNESS_MEASURED or LOUDNESS_FROM_TAG
    LoudnessFileStamp stamp;
};

// A song whose file is present, with what is stored for it: the candidates of a loudness run.
struct LoudnessCandidate {
    QString song_id;
    QString path;  // the song's first present file
    QMap<QString, QString> extra_tags;
    std::optional<StoredLoudness> stored;
};

// Every song with a present file, ordered by path, so that a folder's songs come together.
QList<LoudnessCandidate> loudness_candidates(DbConnection &db);

// Stores (or replaces) a song's loudness.
void save_song_loudness(DbConnection &db, const QString &song_id, const LoudnessMeasure &measure,
                        const QString &source, const LoudnessFileStamp &stamp);

// Puts the length the whole file decoded to in place of the song's stored length when the two
// differ by a second or more: a truncated download's header promises more than it holds.
// Returns whether it changed.
bool correct_song_duration(DbConnection &db, const QString &song_id, qint64 decoded_ms);

// Marks a song whose file cannot be decoded, so that it is not tried again until it changes.
void mark_loudness_undecodable(DbConnection &db, const QString &song_id,
                               const LoudnessFileStamp &stamp);

// Every song's stored loudness that can level it (measured or from tags; not the undecodable).
QHash<QString, LoudnessMeasure> all_song_loudness(DbConnection &db);

// The levelling loudness of the song a file of the library belongs to; none when the file is
// not in the library or its song has none.
std::optional<LoudnessMeasure> get_file_loudness(const QString &local_path,
                                                 const QString &db_path = DB_PATH());

// What is stored for a song; none when nothing is.
std::optional<StoredLoudness> get_song_loudness(DbConnection &db, const QString &song_id);
std::optional<StoredLoudness> get_song_loudness(const QString &song_id,
                                                const QString &db_path = DB_PATH());
