/*
 * Stores and reads the entries of playlists, above all the working copy that is saved
 * automatically. Callers pass lists of SavedEntry that may be older than the database, so song ids
 * are first followed to their new ones or checked for songs that are gone, and then the list's
 * rows are deleted and inserted anew. Positions count from 1 in the caller's list. A change to
 * what the online service keeps also marks the list as unsent, in the same transaction. Functions
 * that take a path open their own unit and must reach commit(); those that take a connection leave
 * the commit to their caller.
 */
#include "local/entries_ops.h"

#include "local/adjustments_ops.h"
#include "local/db/db_unit.h"
#include "local/db/local_db.h"
#include "local/lists_ops.h"
#include "local/songs_ops.h"
#include "local/unsent_changes.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <stdexcept>

namespace {

// Kept apart from the progress: Start event clears the progress, not the working copy.
const QString KEY_WORKING_COPY = QStringLiteral("working_copy_id");
// Songs re-keyed by synchronisations, old id to new, as one JSON object. A song is re-keyed
// once in its life (from this machine's id to the server's), so it stays small.
const QString KEY_RENAMED_SONGS = QStringLiteral("renamed_song_ids");

// With nothing stored the value is an invalid QVariant, which becomes empty text and then an empty
// object; text that is not a JSON object gives the same. Callers therefore need no separate case
// for the first rename.
QJsonObject noted_renames(DbConnection &db)
{
    const QVariant stored = db.query_value(
        QStringLiteral("SELECT value FROM event_state WHERE key = ?"), {KEY_RENAMED_SONGS});
    return QJsonDocument::fromJson(stored.toString().toUtf8()).object();
}

// Maps the song ids that are gone to ids that exist, and leaves out those for which nothing was
// found. The entry's file is asked first, then the noted renames. An entry with song A and file F
// gives A to B when F's row now names song B; without a file id, a note from A to B gives the same
// as long as B exists.
QHash<QString, QString> follow_renames(DbConnection &db, const QList<SavedEntry> &entries)
{
    DbStatement exists = db.prepare(QStringLiteral("SELECT 1 FROM songs WHERE id = ?"));
    DbStatement by_file = db.prepare(QStringLiteral(
        "SELECT f.song_id FROM files f JOIN songs s ON s.id = f.song_id WHERE f.id = ?"));
    const auto present = [&](const QString &id) {
        // The previous look-up may have left the statement standing on a row, and SQLite refuses
        // new bindings until it is reset.
        exists.reset();
        exists.bind(1, id);
        return exists.step();
    };
    std::optional<QJsonObject> noted;  // read when first needed
    QHash<QString, QString> renamed;
    for (const SavedEntry &entry : entries) {
        // Skips entries without a song, songs already resolved for an earlier entry, and songs
        // still there, so the usual list costs one look-up per entry and the notes are not read at
        // all.
        if (entry.song_id.isEmpty() || renamed.contains(entry.song_id) || present(entry.song_id))
            continue;
        QString now;
        if (!entry.file_id.isEmpty()) {
            by_file.reset();
            by_file.bind(1, entry.file_id);
            if (by_file.step())
                now = by_file.text(0);
        }
        if (now.isEmpty()) {
            if (!noted)
                noted = noted_renames(db);
            const QString id = noted->value(entry.song_id).toString();
            // A note is followed one step only, and only to a song that exists; a renamed song
            // deleted later stays unresolved and is reported as vanished.
            if (!id.isEmpty() && present(id))
                now = id;
        }
        if (!now.isEmpty())
            renamed.insert(entry.song_id, now);
    }
    return renamed;
}

// Entries without a song id are not reported but still count in the numbering: for the ids a,
// empty and b, with b gone, the result is 3.
QList<int> vanished_positions(DbConnection &db, const QList<SavedEntry> &entries)
{
    DbStatement exists = db.prepare(QStringLiteral("SELECT 1 FROM songs WHERE id = ?"));
    QList<int> positions;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).song_id.isEmpty())
            continue;
        exists.reset();
        exists.bind(1, entries.at(i).song_id);
        if (!exists.step())
            positions << int(i + 1);
    }
    return positions;
}

// The list's rows as the online service keeps them, to tell whether a rewrite changed them.
QStringList server_view(DbConnection &db, const QString &playlist_id)
{
    QStringList rows;
    // The separator keeps neighbouring values apart, so that 1 and 12 do not read like 11 and 2.
    // The file, the alternative dance and the tempo are left out, so a change to them alone does
    // not mark the list. Joining with NULL gives NULL in SQLite, which works here because each of
    // these columns is NOT NULL; a nullable one would need COALESCE.
    DbStatement query = db.prepare(
        QStringLiteral("SELECT song_id || char(31) || position || char(31) || status || char(31) "
                       "|| is_workshop || char(31) || dance_override FROM playlist_songs "
                       "WHERE playlist_id = ? ORDER BY position"));
    query.bind(1, playlist_id);
    while (query.step())
        rows << query.text(0);
    return rows;
}

// user_change: the rewrite carries the user's change (not only what loading the list or a
// synchronisation's answer gave it, which can differ in form, such as a dance written out).
void rewrite_entries(DbConnection &db, const QString &playlist_id, const QList<SavedEntry> &entries,
                     bool user_change)
{
    // Has to be read before the DELETE below, as the old rows are gone afterwards. Row ids are not
    // compared, because the rewrite gives each row a new one.
    const QStringList before = user_change ? server_view(db, playlist_id) : QStringList();
    db.execute(QStringLiteral("DELETE FROM playlist_songs WHERE playlist_id = ?"), {playlist_id});
    insert_entry_rows(db, playlist_id, entries, VanishedRows::LeaveOut);
    // Until a push has carried it, no server version may be laid over the change.
    if (user_change && server_view(db, playlist_id) != before)
        unsent_changes::mark(db, playlist_id);
}

QString stored_working_copy(DbConnection &db)
{
    // The stored id is returned without checking that its playlist still exists. working_copy_id()
    // tests that itself, and in write_autosave() a stale id simply makes the DELETE match nothing.
    const QVariant stored = db.query_value(
        QStringLiteral("SELECT value FROM event_state WHERE key = ?"), {KEY_WORKING_COPY});
    if (stored.isValid())
        return stored.toString();
    // A database from before the working copy's id was kept: its newest copy by name. A
    // list from the server is never one.
    return db
        .query_value(QStringLiteral("SELECT id FROM playlists WHERE name = ? AND is_linked = 0 "
                                    "AND api_project_id IS NULL "
                                    "ORDER BY created_at DESC, rowid DESC LIMIT 1"),
                     {QString::fromUtf8(ACTIVE_PLAYLIST_NAME)})
        .toString();
}

// sent_to_server: the column is part of the list the online service keeps.
int set_column(const QString &sql, const QString &playlist_id, int position, const QVariant &value,
               const QString &db_path, bool sent_to_server = false)
{
    // The statement passed in must have its placeholders in the order value, playlist, position.
    // The change and its mark share this unit, so neither is stored without the other.
    auto db = get_db(db_path);
    const int changed = db.execute(sql, {value, playlist_id, position});
    if (changed > 0 && sent_to_server)
        unsent_changes::mark(db, playlist_id);
    db.commit();
    return changed;
}

}  // namespace

// With LeaveOut the row comes from a SELECT on songs, so a song that is gone yields no row, and a
// file that is gone is stored as NULL. The other form stores the ids as given; where foreign keys
// are enforced, a missing song or file then makes the insert fail. Existing rows are not removed,
// so a caller replacing a list deletes them first, and the caller also commits.
void insert_entry_rows(DbConnection &db, const QString &playlist_id,
                       const QList<SavedEntry> &entries, VanishedRows vanished)
{
    // Both forms bind the same values in the same order.
    DbStatement insert = db.prepare(
        vanished == VanishedRows::LeaveOut
            ? QStringLiteral("INSERT INTO playlist_songs (id, playlist_id, file_id, position, "
                             "status, is_workshop, dance_override, alt_dance_override, "
                             "entry_tempo, song_id) "
                             "SELECT ?, ?, (SELECT f.id FROM files f WHERE f.id = ?), ?, ?, ?, "
                             "?, ?, ?, s.id FROM songs s WHERE s.id = ?")
            : QStringLiteral("INSERT INTO playlist_songs (id, playlist_id, file_id, position, "
                             "status, is_workshop, dance_override, alt_dance_override, "
                             "entry_tempo, song_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // The position comes from the place in the list, not from the number of rows written, so a row
    // left out leaves a gap: of three entries with the second one gone, positions 1 and 3 are
    // stored.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const SavedEntry &entry = entries.at(i);
        if (entry.song_id.isEmpty())
            continue;
        insert.reset();
        // NULL satisfies the reference to files(id), whereas an empty text would be looked up as
        // an id and rejected.
        const QVariant file = !entry.file_id.isEmpty() ? QVariant(entry.file_id) : QVariant();
        const QString status = entry.status.isEmpty() ? QStringLiteral("pending") : entry.status;
        const double tempo = entry_tempo_of(entry.tempo);
        // A tempo of 0 means the entry has none of its own and is stored as NULL;
        // read_saved_playlist() turns NULL back into 0.
        insert.bind_all({new_uuid(), playlist_id, file, static_cast<qlonglong>(i + 1), status,
                         entry.is_workshop ? 1 : 0, entry.dance_override, entry.alt_dance_override,
                         tempo > 0.0 ? QVariant(tempo) : QVariant(), entry.song_id});
        insert.step();
    }
}

VanishedSongsError::VanishedSongsError(QList<int> positions)
    : std::runtime_error("songs no longer in the library"), _positions(std::move(positions))
{
}

QList<int> vanished_song_positions(DbConnection &db, const QList<SavedEntry> &entries)
{
    return vanished_positions(db, entries);
}

QList<int> vanished_song_positions(const QList<SavedEntry> &entries, const QString &db_path)
{
    auto db = get_db(db_path);
    const QList<int> positions = vanished_positions(db, entries);
    db.commit();
    return positions;
}

// Replaces the working copy, and the bound list if there is one, with the same entries in one
// transaction, so a failure leaves the previous copy, lists and progress in place. Songs that are
// gone do not stop it: they are left out and their positions reported in skipped, because an
// automatic save should keep the rest. The caller gets the renamed ids back and can bring its own
// entries up to date.
AutosaveResult write_autosave(const QList<SavedEntry> &entries, const QString &bound_id,
                              const std::optional<EventProgress> &progress, bool user_change,
                              const QString &db_path)
{
    auto db = get_db(db_path);
    // Taken before the first look-up, so that no other connection can re-key or delete a song
    // between finding the ids and writing the rows.
    db.begin_immediate();
    AutosaveResult result;
    // Entries read before a synchronisation re-keyed their songs keep their songs.
    result.renamed = follow_renames(db, entries);
    QList<SavedEntry> followed = entries;
    if (!result.renamed.isEmpty()) {
        // An id that is not in the map is its own default and stays unchanged.
        for (SavedEntry &entry : followed)
            entry.song_id = result.renamed.value(entry.song_id, entry.song_id);
    }
    // Taken after the renames, so a song that only changed its id is not counted. The copied list
    // has the same length and order as the caller's, so the positions fit the caller's list.
    result.skipped = vanished_positions(db, followed);
    const QString name = QString::fromUtf8(ACTIVE_PLAYLIST_NAME);
    // Asked separately because stored_working_copy() falls back to a search by name and so does
    // not tell whether an id was kept. Without one, all unlinked lists with the working copy's
    // name are removed except the bound one, not just the newest.
    const bool id_kept = db.query_value(QStringLiteral("SELECT 1 FROM event_state WHERE key = ?"),
                                        {KEY_WORKING_COPY})
                             .isValid();
    // The previous copy's rows go with it (playlist_songs cascades). Only the working copy
    // itself: never the bound list, whatever it is called.
    if (id_kept) {
        // The name is tested along with the id, so a former working copy that has been given
        // another name stays as a list of its own.
        db.execute(QStringLiteral("DELETE FROM playlists WHERE id = ? AND name = ? AND id <> ?"),
                   {stored_working_copy(db), name, bound_id});
    } else {
        db.execute(QStringLiteral("DELETE FROM playlists WHERE name = ? AND is_linked = 0 AND "
                                  "api_project_id IS NULL AND id <> ?"),
                   {name, bound_id});
    }
    // The copy gets a new id at each save, so an id remembered from before names a deleted list;
    // callers take the current one from the result or from working_copy_id().
    result.working_copy_id = new_uuid();
    db.execute(QStringLiteral("INSERT INTO playlists (id, name, description, tags) "
                              "VALUES (?, ?, '', '')"),
               {result.working_copy_id, name});
    insert_entry_rows(db, result.working_copy_id, followed, VanishedRows::LeaveOut);
    db.execute(QStringLiteral("INSERT OR REPLACE INTO event_state (key, value) VALUES (?, ?)"),
               {KEY_WORKING_COPY, result.working_copy_id});
    // An empty id means that no saved list is bound, and only the working copy is written.
    if (!bound_id.isEmpty())
        rewrite_entries(db, bound_id, followed, user_change);
    // Without a value the stored progress stays untouched. Written in the same unit as the
    // entries, it cannot end up describing a different list after a failure.
    if (progress)
        write_event_progress(db, *progress);
    db.commit();
    return result;
}

// The look-up of write_autosave() without its writing, for callers holding entries in memory. An
// id that is missing from the result either still exists or could not be resolved.
QHash<QString, QString> renamed_song_ids(const QList<SavedEntry> &entries, const QString &db_path)
{
    auto db = get_db(db_path);
    const QHash<QString, QString> renamed = follow_renames(db, entries);
    db.commit();
    return renamed;
}

// Adds to the earlier notes instead of replacing them; a repeated old id takes the newer target.
// It runs on the caller's connection so that the note can be committed together with the re-keying
// itself, as follow_renames() depends on it for entries without a file.
void note_renamed_songs(DbConnection &db, const QHash<QString, QString> &renamed)
{
    if (renamed.isEmpty())
        return;
    QJsonObject noted = noted_renames(db);
    for (auto pair = renamed.constBegin(); pair != renamed.constEnd(); ++pair)
        noted.insert(pair.key(), pair.value());
    db.execute(QStringLiteral("INSERT OR REPLACE INTO event_state (key, value) VALUES (?, ?)"),
               {KEY_RENAMED_SONGS,
                QString::fromUtf8(QJsonDocument(noted).toJson(QJsonDocument::Compact))});
}

QString working_copy_id(const QString &db_path)
{
    auto db = get_db(db_path);
    QString id = stored_working_copy(db);
    // The stored id of a copy that is gone names nothing.
    if (!id.isEmpty() &&
        !db.query_value(QStringLiteral("SELECT 1 FROM playlists WHERE id = ?"), {id}).isValid())
        id.clear();
    db.commit();
    return id;
}

// Refuses the whole list when a song is gone, where write_autosave() would leave it out. The
// exception is thrown before the first write and names the positions. Renames are not followed
// here, so an old id counts as vanished; renamed_song_ids() gives the new ones beforehand.
void write_playlist_entries(const QString &playlist_id, const QList<SavedEntry> &entries,
                            const QString &db_path)
{
    auto db = get_db(db_path);
    const QList<int> vanished = vanished_positions(db, entries);
    if (!vanished.isEmpty())
        throw VanishedSongsError(vanished);
    rewrite_entries(db, playlist_id, entries, true);
    db.commit();
}

std::optional<PlaylistHeader> get_playlist_header(const QString &playlist_id,
                                                  const QString &db_path)
{
    auto db = get_db(db_path);
    const std::optional<DbRow> row = db.query_one(
        QStringLiteral("SELECT id, name, api_project_id, is_linked, server_permission, "
                       "is_deleted, unsent_changes FROM playlists WHERE id = ?"),
        {playlist_id});
    db.commit();
    if (!row)
        return std::nullopt;
    // The indexes follow the column order of the SELECT, so a column added there belongs at the
    // end.
    PlaylistHeader header;
    header.id = (*row)[0].toString();
    header.name = (*row)[1].toString();
    header.api_project_id = row->is_null(2) ? QString() : (*row)[2].toString();
    header.is_linked = (*row)[3].toInt() != 0;
    header.server_permission = (*row)[4].toString();
    header.is_deleted = (*row)[5].toInt() != 0;
    // The column is a number, of which only whether it is above zero reaches the caller.
    header.unsent = (*row)[6].toLongLong() > 0;
    return header;
}

// Reads the list in position order, with the dances and play adjustments of each song. The inner
// join drops an entry whose song is gone, while the left joins keep one without file or
// adjustments; a missing file row then reads as file_missing = 1. Nothing is written: a path found
// for a missing file is used in the result only, and the row keeps its file id.
SavedPlaylist read_saved_playlist(const QString &playlist_id, bool with_alt_dance,
                                  const QString &db_path)
{
    auto db = get_db(db_path);
    // While the row query is being stepped, the look-ups below read the same snapshot.
    DbStatement rows = db.prepare(
        QStringLiteral(
            "SELECT s.id, s.title, s.artist, s.album, s.bpm, s.duration_sec, ps.file_id, "
            "       ps.status, ps.is_workshop, ps.dance_override, ps.alt_dance_override, "
            "       f.local_path, f.file_format, COALESCE(f.file_missing, 1), ps.entry_tempo, "
            "       a.song_id IS NOT NULL, ") +
        song_adjustments_columns(QStringLiteral("a")) +
        QStringLiteral(" FROM playlist_songs ps "
                       "JOIN songs s ON s.id = ps.song_id "
                       "LEFT JOIN files f ON f.id = ps.file_id "
                       "LEFT JOIN song_adjustments a "
                       "  ON a.song_id = ps.song_id "
                       "WHERE ps.playlist_id = ? ORDER BY ps.position"));
    rows.bind(1, playlist_id);
    // Prepared once and reset for each song, which saves parsing the same SQL again for each
    // entry.
    DbStatement dances = db.prepare(QStringLiteral(
        "SELECT d.name, l.name FROM song_dances sd JOIN dances d ON d.id = sd.dance_id "
        "LEFT JOIN dance_levels l ON l.id = d.level_id "
        "WHERE sd.song_id = ? ORDER BY sd.dance_order"));
    DbStatement present = db.prepare(
        QStringLiteral("SELECT local_path FROM files WHERE song_id = ? AND file_missing = 0 "
                       "ORDER BY rowid LIMIT 1"));

    SavedPlaylist list;
    while (rows.step()) {
        SongRecord song;
        song.id = rows.text(0);
        song.title = rows.text(1);
        song.artist = rows.text(2);
        song.album = rows.is_null(3) ? QString() : rows.text(3);
        song.bpm = rows.is_null(4) ? 0 : int(rows.integer(4));
        song.duration_sec = rows.is_null(5) ? 0 : int(rows.integer(5));
        song.file_id = rows.is_null(6) ? QString() : rows.text(6);
        const QString status = rows.text(7);
        song.is_workshop = rows.integer(8) != 0;
        const QString dance_override = rows.text(9);
        if (with_alt_dance)
            song.alt_dance = rows.text(10);
        song.local_path = rows.is_null(11) ? QString() : rows.text(11);
        song.file_format = rows.is_null(12) ? QString() : rows.text(12);
        song.file_missing = rows.integer(13) != 0;
        song.entry_tempo = rows.is_null(14) ? 0.0 : entry_tempo_of(rows.real(14));
        // Column 15 tells whether the song has an adjustments row; without one the columns after
        // it are NULL and the defaults stay. Columns 16 to 21 come from song_adjustments_columns()
        // and must keep the order read here. An end of NULL, the file's end, becomes 0.
        if (rows.integer(15) != 0) {
            song.adjustments.tempo = rows.real(16);
            song.adjustments.start_ms = rows.integer(17);
            song.adjustments.end_ms = rows.is_null(18) ? 0 : rows.integer(18);
            song.adjustments.fade_in_ms = rows.integer(19);
            song.adjustments.fade_out_ms = rows.integer(20);
            song.adjustments.gain_db = rows.real(21);
            song.adjustments = song.adjustments.clamped();
        }

        dances.reset();
        dances.bind(1, song.id);
        // Names and levels are added in pairs, with an empty level for a dance that has none, so
        // the same index fits both lists.
        while (dances.step()) {
            song.dances << dances.text(0);
            // The level goes with the entry, so the evening's display can name it.
            song.dance_levels << (dances.is_null(1) ? QString() : dances.text(1));
        }
        // The entry's own choice wins; otherwise it is the song's first dance by dance_order, or
        // an empty text when the song has none.
        song.active_dance = !dance_override.isEmpty() ? dance_override : song.dances.value(0);

        // Also covers an entry without a file. Of the song's files that are present, the one with
        // the lowest rowid is taken, so repeated reads of unchanged data choose the same path. If
        // there is none, the entry stays marked as missing.
        if (song.file_missing || song.local_path.isEmpty()) {
            present.reset();
            present.bind(1, song.id);
            if (present.step()) {
                // The entry keeps its own file id; only the path is borrowed.
                song.local_path = present.text(0);
                song.file_missing = false;
                ++list.repaired;
            }
        }
        // Songs and statuses grow together, so a status is found by its song's index.
        list.songs << song;
        list.statuses << (status.isEmpty() ? QStringLiteral("pending") : status);
    }
    db.commit();
    return list;
}

// Returns 0 when the list has no entry at that position. An empty dance removes the choice, and
// the entry shows the song's first dance again. The column is part of server_view(), hence the
// mark.
int set_dance_override(const QString &playlist_id, int position, const QString &dance,
                       const QString &db_path)
{
    return set_column(QStringLiteral("UPDATE playlist_songs SET dance_override = ? "
                                     "WHERE playlist_id = ? AND position = ?"),
                      playlist_id, position, dance, db_path, true);
}

// Does not mark the list: the alternative dance is not among the columns server_view() compares,
// so there is nothing to send.
int set_alt_dance_override(const QString &playlist_id, int position, const QString &alt_dance,
                           const QString &db_path)
{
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

// Gives one candidate per file, so a song with two present files appears twice. The numbered
// placeholder ?1 lets one bound text serve both title and artist. LIKE ignores case for ASCII
// letters only, and an empty text matches every present file up to the limit.
QList<MatchCandidate> search_match_candidates(const QString &text, int limit,
                                              const QString &db_path)
{
    auto db = get_db(db_path);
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

// Changes each entry of the song in this list, so a song that occurs twice gives 2. The file id
// must exist in files, since the unit enforces foreign keys. The list is not marked as unsent,
// because the file is not part of what server_view() compares.
int set_playlist_song_file(const QString &playlist_id, const QString &song_id,
                           const QString &file_id, const QString &db_path)
{
    auto db = get_db(db_path);
    const int changed = db.execute(QStringLiteral("UPDATE playlist_songs SET file_id = ? "
                                                  "WHERE playlist_id = ? AND song_id = ?"),
                                   {file_id, playlist_id, song_id});
    db.commit();
    return changed;
}
