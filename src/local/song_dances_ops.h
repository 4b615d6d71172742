#pragma once

#include "local/db/db_path.h"
#include "local/db/db_records.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The save of a song's dances and alternatives as the user edited them, and the write of
// the dance names into the song's file that follows it.

// A dance row of the tag editor as the user left it.
struct EditedDance {
    QString name;
    std::optional<qint64> level_id;
    QString choreographer;

    bool operator==(const EditedDance &) const = default;
};

// An alternative row of the tag editor. dance_id is set for a row loaded from the song, which
// is saved against that very dance; a row added in the editor has none and is saved against
// the dance of its name and level without choreographer.
struct EditedAlt {
    QString name;
    std::optional<qint64> level_id;
    std::optional<qint64> dance_id;

    bool operator==(const EditedAlt &) const = default;
};

// The rows a save keeps: dances with a non-blank name, name and choreographer trimmed, in
// order; alternatives with a non-empty name.
QList<EditedDance> kept_dances(const QList<EditedDance> &rows);
QList<EditedAlt> kept_alts(const QList<EditedAlt> &rows);

// Splits what was typed into the new-dance field: "Name / Level" gives the name and the
// level whose stored name equals the level text without regard to case (none when no level
// matches); without " / " the whole trimmed text is the name.
struct NameAndLevel {
    QString name;
    std::optional<qint64> level_id;
};
NameAndLevel split_name_and_level(const QString &text, const QList<DanceLevel> &levels);

// Replaces the song's dances and alternatives in one transaction; the rows are used as given
// (pass them through kept_dances/kept_alts first). Dances are numbered 1, 2, 3 ... in order;
// a dance that occurs twice is stored once, under its first number. An alternative keeps the
// rating it had: a loaded one that of its own dance, a new one that of the former alternative
// of the same name (without case) and level. Throws DbError; nothing is stored then.
void save_song_dances(const QString &song_id, const QList<EditedDance> &dances,
                      const QList<EditedAlt> &alts, const QString &db_path = DB_PATH());

// What became of writing the dances into the song's file.
enum class DanceFileOutcome {
    Skipped,  // no file, or a format that cannot hold dances: the database alone holds them
    Written,
    Refused,  // the writer returned false
    Failed,   // the writer raised an error
};
struct DanceFileResult {
    DanceFileOutcome outcome = DanceFileOutcome::Skipped;
    QString error;  // the reason when Refused or Failed, in the user's language
};

// Writes the dance names into the file at local_path when it is set and its format can hold
// dances, and logs what happened (with the reason when it did not work).
DanceFileResult write_song_dance_file(const QString &local_path, const QStringList &names);
