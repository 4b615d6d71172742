#pragma once

#include "local/db/db_path.h"

#include <QList>
#include <QString>

// What one entry of the dance list chooses for itself: the dance that is announced, an
// alternative dance and the workshop mark, stored in the row at the entry's position of a
// list; the file an entry is matched to by hand; and the user's stars for an alternative
// dance of a song. Each call is one unit of work that ends with an explicit commit.

// Set one column of the row at position (1-based) of the list; the number of rows changed
// (0 when the list has no row there).
int set_dance_override(const QString &playlist_id, int position, const QString &dance,
                       const QString &db_path = DB_PATH());
int set_alt_dance_override(const QString &playlist_id, int position, const QString &alt_dance,
                           const QString &db_path = DB_PATH());
int set_workshop_mark(const QString &playlist_id, int position, bool is_workshop,
                      const QString &db_path = DB_PATH());

// A present library file that an entry can be matched to.
struct MatchCandidate {
    QString file_id;
    QString local_path;
    QString file_format;
    QString song_id;
    QString title;
    QString artist;

    bool operator==(const MatchCandidate &) const = default;
};

// Present files whose song's title or artist contains the text (SQL LIKE, so ASCII letters
// without case), by title, at most limit rows.
QList<MatchCandidate> search_match_candidates(const QString &text, int limit = 100,
                                              const QString &db_path = DB_PATH());

// Every row of the list that holds the song gets the file; the number of rows changed.
int set_playlist_song_file(const QString &playlist_id, const QString &song_id,
                           const QString &file_id, const QString &db_path = DB_PATH());

// The user's stars (1 to 5) for one of the song's own alternative dances; false when the
// song has no such alternative (nothing is written then).
bool save_alt_rating(const QString &song_id, qint64 dance_id, int rating,
                     const QString &db_path = DB_PATH());
