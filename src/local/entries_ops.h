#pragma once

#include "core/song_record.h"
#include "local/db/db_path.h"
#include "local/db/db_records.h"
#include "local/event_state_ops.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

class DbConnection;

// The entries of a list as the dance list writes and reads them back: the autosave (working
// copy, bound list and event progress in one transaction), the bound list's rows, a saved
// list read back as entries, and what one entry chooses for itself. Each call is one unit of
// work that ends with an explicit commit.

// One entry of the list as its row in playlist_songs holds it. Its position is its
// 1-based index in the whole list; an entry without a song id writes no row but still
// counts.
struct SavedEntry {
    QString song_id;
    QString file_id;  // empty = no file
    QString status;   // empty = "pending"
    bool is_workshop = false;
    QString dance_override;
    QString alt_dance_override;
    double tempo = 0.0;  // the entry's own tempo factor; 0 = its song's own

    bool operator==(const SavedEntry &) const = default;
};

// The columns of one playlist that loading and restoring need.
struct PlaylistHeader {
    QString id;
    QString name;
    QString api_project_id;  // null when the list never reached the server
    bool is_linked = false;
    QString server_permission;
    bool is_deleted = false;
    bool unsent = false;  // holds a change the online service has not received
};

// A saved list read back: one record and one status per stored row whose song exists, in
// position order, and how many entries had their missing file replaced by a present file
// of the same song.
struct SavedPlaylist {
    QList<SongRecord> songs;
    QStringList statuses;
    int repaired = 0;
};

// Refusal of a save that must keep every entry ("💾  Gem", "Gem som..."): the 1-based
// positions of the entries whose song is no longer in the database.
class VanishedSongsError : public std::runtime_error {
public:
    explicit VanishedSongsError(QList<int> positions);
    const QList<int> &positions() const { return _positions; }

private:
    QList<int> _positions;
};

// The 1-based positions of the entries that have a song id no longer in the database.
QList<int> vanished_song_positions(const QList<SavedEntry> &entries,
                                   const QString &db_path = DB_PATH());
// The same inside a unit of work that is about to write the entries.
QList<int> vanished_song_positions(DbConnection &db, const QList<SavedEntry> &entries);

struct AutosaveResult {
    QString working_copy_id;
    // Entries left out because their song no longer exists (1-based positions).
    QList<int> skipped;
    // Songs a synchronisation gave new ids since the entries were read, old id to new: their
    // entries were written under the new ids (see renamed_song_ids).
    QHash<QString, QString> renamed;
};

// The new ids of the entries' songs that a synchronisation re-keyed, old id to new: by the
// entry's file (a re-keyed song keeps its files), else by the renames the synchronisations
// noted (note_renamed_songs). A song that still exists under its id is not in it.
QHash<QString, QString> renamed_song_ids(const QList<SavedEntry> &entries,
                                         const QString &db_path = DB_PATH());
// Notes songs re-keyed by a synchronisation (old id to new), inside its transaction, for a
// player that read its dance list before and saves it after.
void note_renamed_songs(DbConnection &db, const QHash<QString, QString> &renamed);

// The autosave, all or nothing: the working copy "__aktiv__" is replaced by a new one
// holding every entry as the bound list would (status, workshop mark and dance choices
// included), so a list never saved under a name comes back whole; when bound_id is not
// empty, that list's rows are rewritten from the entries; when progress is given, it is
// stored too. The working copy is found by the id stored with it, never by its name, so a
// list that happens to carry the name is left alone. An entry whose song a synchronisation
// re-keyed is written under the song's new id (result.renamed); one whose song no longer
// exists writes no row, and a file that no longer exists is written as no file, so one vanished
// song cannot stop the evening's saves. user_change: the entries hold a change the user
// made, which the bound list then keeps as unsent to the online service when its rows changed.
AutosaveResult write_autosave(const QList<SavedEntry> &entries, const QString &bound_id,
                              const std::optional<EventProgress> &progress,
                              bool user_change = false, const QString &db_path = DB_PATH());

// How insert_entry_rows treats an entry whose song or file no longer exists.
enum class VanishedRows {
    LeaveOut,  // the song's row is left out; a file that has gone is written as none
    Refuse,    // the references refuse the row (DbError)
};

// Writes one row per entry that has a song, numbered by its place in the whole list (status,
// workshop mark and dance choices included), within the caller's unit of work.
void insert_entry_rows(DbConnection &db, const QString &playlist_id,
                       const QList<SavedEntry> &entries, VanishedRows vanished);

// The id of the working copy the last autosave wrote; empty when there is none.
QString working_copy_id(const QString &db_path = DB_PATH());

// Rewrites the rows of a named list from the entries, in one transaction. Refused with
// VanishedSongsError (nothing written) when an entry's song no longer exists.
void write_playlist_entries(const QString &playlist_id, const QList<SavedEntry> &entries,
                            const QString &db_path = DB_PATH());

// The playlist's row whether deleted or not; nothing when there is no such row.
std::optional<PlaylistHeader> get_playlist_header(const QString &playlist_id,
                                                  const QString &db_path = DB_PATH());

// Reads a named list's rows as entries. with_alt_dance also gives each record the row's
// alternative dance (the restore at start-up does, loading by id does not).
SavedPlaylist read_saved_playlist(const QString &playlist_id, bool with_alt_dance,
                                  const QString &db_path = DB_PATH());

// What one entry of the dance list chooses for itself: the dance that is announced, an
// alternative dance and the workshop mark, stored in the row at the entry's position of a
// list; the file an entry is matched to by hand. Each call is one unit of work that ends with an
// explicit commit.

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
