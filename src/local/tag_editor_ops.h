#pragma once

#include "local/db/db_path.h"
#include "local/db/db_records.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What the tag editor and the dance info dialog store: the save of a song's dances and
// alternatives, the file write that follows it, and the details of the song's dances.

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

// One dance of a song as the dance info dialog shows it.
struct DanceInfoEntry {
    qint64 dance_id = 0;
    QString name;
    QString level_name;
    QString choreographer;
    QString video_url;
    QString stepsheet_url;
    QString notes;
    bool is_alt = false;

    bool operator==(const DanceInfoEntry &) const = default;
};

// The song's tagged dances in dance order, then its alternatives by name. When reading fails
// part way, the entries read so far come with the error text.
struct DanceInfoList {
    QList<DanceInfoEntry> entries;
    QString error;  // empty when everything was read
};
DanceInfoList load_dance_info(const QString &song_id, const QString &db_path = DB_PATH());

// Stores every entry's choreographer, addresses and notes on its dance, in list order, in one
// transaction (a dance listed twice ends with the later entry's values). Throws DbError, for
// example when a dance would equal another in name, level and choreographer; nothing is
// stored then.
void save_dance_info(const QList<DanceInfoEntry> &entries, const QString &db_path = DB_PATH());

// The dance with exactly this name, level and choreographer, if there is one.
std::optional<qint64> find_dance(const QString &name, std::optional<qint64> level_id,
                                 const QString &choreographer, const QString &db_path = DB_PATH());

// The choreographer stored on a dance; nothing when the dance does not exist.
std::optional<QString> get_dance_choreographer(qint64 dance_id, const QString &db_path = DB_PATH());
