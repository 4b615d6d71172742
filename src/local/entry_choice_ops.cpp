/*
 * Changes single fields of stored list rows, rates a song's alternative dances and finds files for
 * matching by hand. The three setters that address a row by position each hand their own UPDATE to
 * set_column, which binds the values, marks the list as unsent where asked, and commits. The
 * remaining functions open their own connection and commit for themselves. Apart from the search,
 * the result tells the caller whether a row was found, since a missing row is no error here.
 */
#include "local/entry_choice_ops.h"

#include "local/db/local_db.h"
#include "local/unsent_changes.h"

namespace {

// sent_to_server: the column is part of the list the online service keeps.
int set_column(const QString &sql, const QString &playlist_id, int position, const QVariant &value,
               const QString &db_path, bool sent_to_server = false)
{
    auto db = get_db(db_path);
    // Every statement passed in must have its placeholders in this order: value, list id,
    // position.
    const int changed = db.execute(sql, {value, playlist_id, position});
    // The mark goes in before the commit, so the changed row and its unsent mark are stored
    // together. A position without a row changes nothing and leaves the list unmarked.
    if (changed > 0 && sent_to_server)
        unsent_changes::mark(db, playlist_id);
    db.commit();
    return changed;
}

}  // namespace

int set_dance_override(const QString &playlist_id, int position, const QString &dance,
                       const QString &db_path)
{
    return set_column(QStringLiteral("UPDATE playlist_songs SET dance_override = ? "
                                     "WHERE playlist_id = ? AND position = ?"),
                      playlist_id, position, dance, db_path, true);
}

int set_alt_dance_override(const QString &playlist_id, int position, const QString &alt_dance,
                           const QString &db_path)
{
    // Leaves sent_to_server at false, so an alternative dance alone does not make the list count
    // as unsent.
    return set_column(QStringLiteral("UPDATE playlist_songs SET alt_dance_override = ? "
                                     "WHERE playlist_id = ? AND position = ?"),
                      playlist_id, position, alt_dance, db_path);
}

int set_workshop_mark(const QString &playlist_id, int position, bool is_workshop,
                      const QString &db_path)
{
    return set_column(QStringLiteral("UPDATE playlist_songs SET is_workshop = ? "
                                     "WHERE playlist_id = ? AND position = ?"),
                      playlist_id, position, is_workshop ? 1 : 0, db_path, true);
}

QList<MatchCandidate> search_match_candidates(const QString &text, int limit,
                                              const QString &db_path)
{
    auto db = get_db(db_path);
    // ?1 is used twice but bound once: the text "vals" becomes '%vals%' for both title and artist.
    // A NULL title or artist does not stop the other from matching, and the join drops files that
    // have no song.
    DbStatement statement = db.prepare(
        QStringLiteral("SELECT f.id, f.local_path, f.file_format, s.id, s.title, s.artist "
                       "FROM files f JOIN songs s ON s.id = f.song_id "
                       "WHERE f.file_missing = 0 AND (s.title LIKE '%' || ?1 || '%' "
                       "                              OR s.artist LIKE '%' || ?1 || '%') "
                       "ORDER BY s.title ASC LIMIT ?2"));
    statement.bind_all({text, limit});
    QList<MatchCandidate> candidates;
    while (statement.step())
        candidates << MatchCandidate{statement.text(0), statement.text(1), statement.text(2),
                                     statement.text(3), statement.text(4), statement.text(5)};
    db.commit();
    return candidates;
}

int set_playlist_song_file(const QString &playlist_id, const QString &song_id,
                           const QString &file_id, const QString &db_path)
{
    auto db = get_db(db_path);
    // Matched by song and not by position: a song at positions 2 and 7 gets the file in both rows,
    // and the result is 2.
    const int changed = db.execute(QStringLiteral("UPDATE playlist_songs SET file_id = ? "
                                                  "WHERE playlist_id = ? AND song_id = ?"),
                                   {file_id, playlist_id, song_id});
    db.commit();
    return changed;
}

bool save_alt_rating(const QString &song_id, qint64 dance_id, int rating, const QString &db_path)
{
    auto db = get_db(db_path);
    // An UPDATE without an insert, so a dance the song does not have as an alternative gets no
    // row, and the result is false.
    const int changed = db.execute(QStringLiteral("UPDATE song_alt_dances SET user_rating = ? "
                                                  "WHERE song_id = ? AND dance_id = ?"),
                                   {rating, song_id, static_cast<qlonglong>(dance_id)});
    db.commit();
    return changed > 0;
}
