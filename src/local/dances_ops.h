#pragma once

#include "local/db/db_connection.h"
#include "local/db/db_path.h"
#include "local/db/db_records.h"

#include <QList>
#include <QString>
#include <optional>

// Dance levels, dances, a song's dances and alternatives with their ratings, and the details
// the dance info dialog shows. Each call except get_or_create_dance is one unit of work of its
// own (get_db).

// The search key of a dance name or choreographer, kept beside it in dances.name_key and
// dances.choreographer_key: case-folded (every
// letter, not only ASCII; SQLite's own LIKE and NOCASE fold ASCII alone) after composing
// accented letters, so that a typed "å" finds "Åben Vals" whichever way either was encoded.
QString dance_search_key(const QString &text);

// All levels by sort_order.
QList<DanceLevel> get_dance_levels(const QString &db_path = DB_PATH());
// Dances whose name begins with prefix, without regard to case for any letter and with the
// prefix taken literally (% and _ are no wildcards), most used first, then by name; at most
// limit rows.
QList<DanceSuggestion> get_dance_suggestions(const QString &prefix = QString(), int limit = 20,
                                             const QString &db_path = DB_PATH());
// The same, also listing the dances whose choreographer's name contains the text anywhere
// (so "thompson" finds the dances of Jo Thompson), in the same order.
QList<DanceSuggestion>
get_dance_suggestions_with_choreographers(const QString &text, int limit = 20,
                                          const QString &db_path = DB_PATH());
// The song's dances in dance_order.
QList<SongDance> get_dances_for_song(const QString &song_id, const QString &db_path = DB_PATH());
// The song's alternative dances by dance name.
QList<AltDance> get_alt_dances_for_song(const QString &song_id, const QString &db_path = DB_PATH());
// The song's alternative dances, best rated first, unrated last, then by name.
QList<AltDanceRating> get_alt_dances_for_song_with_ratings(const QString &song_id,
                                                           const QString &db_path = DB_PATH());
// The community's ratings of alternative dances for the song, best first. Creates
// community_alt_dances when it does not exist yet.
QList<CommunityAlt> get_community_alts_for_song(const QString &song_id,
                                                const QString &db_path = DB_PATH());

// The id of the dance with exactly this name (case counts), level (none matches only none)
// and choreographer, inserted when there is none. Works on the caller's connection and does
// not commit: it takes the write lock (begin_immediate), which the caller's commit or
// rollback releases.
qint64 get_or_create_dance(DbConnection &db, const QString &name, std::optional<qint64> level_id,
                           const QString &choreographer = QString());

// A dance made on its own, without a song ("Opret dans..."): found when one with exactly this
// name, level and choreographer exists, created otherwise, in one transaction. Returns its id.
// Throws DbError when the database cannot be written.
qint64 create_dance(const QString &name, std::optional<qint64> level_id,
                    const QString &choreographer, const QString &db_path = DB_PATH());

// The user's stars (1 to 5) for one of the song's own alternative dances; false when the
// song has no such alternative (nothing is written then).
bool save_alt_rating(const QString &song_id, qint64 dance_id, int rating,
                     const QString &db_path = DB_PATH());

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
