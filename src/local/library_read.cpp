#include "local/library_read.h"

#include "local/local_db.h"

#include <QHash>

QList<SongRecord> read_library(const QString &db_path)
{
    DbConnection db = open_db(db_path, SHORT_BUSY_TIMEOUT_MS, false);
    // One snapshot for the three reads, so a scanner writing meanwhile cannot make the
    // dances disagree with the songs.
    db.begin();

    QList<SongRecord> songs;
    QHash<QString, qsizetype> index_of;

    // The present file of lowest rowid stands for the song: the one found first.
    DbStatement song_rows = db.prepare(QStringLiteral(
        "SELECT s.id, s.title, s.artist, s.album, s.bpm, s.duration_sec, "
        "       f.id, f.local_path, f.file_format "
        "FROM songs s JOIN files f ON f.rowid = ("
        "    SELECT f2.rowid FROM files f2 WHERE f2.song_id = s.id AND f2.file_missing = 0 "
        "    ORDER BY f2.rowid LIMIT 1) "
        "ORDER BY s.artist, s.title"));
    while (song_rows.step()) {
        SongRecord song;
        song.id = song_rows.text(0);
        song.title = song_rows.text(1);
        song.artist = song_rows.text(2);
        song.album = song_rows.text(3);
        song.bpm = int(song_rows.integer(4));  // NULL reads as 0
        song.duration_sec = int(song_rows.integer(5));
        song.file_id = song_rows.text(6);
        song.local_path = song_rows.text(7);
        song.file_format = song_rows.text(8);
        song.file_missing = false;
        index_of.insert(song.id, songs.size());
        songs << std::move(song);
    }

    // One row per dance link (unique per song and dance), so the three lists stay aligned.
    DbStatement dance_rows = db.prepare(QStringLiteral(
        "SELECT sd.song_id, d.name, COALESCE(l.name, ''), d.choreographer "
        "FROM song_dances sd JOIN dances d ON d.id = sd.dance_id "
        "LEFT JOIN dance_levels l ON l.id = d.level_id "
        "ORDER BY sd.song_id, sd.dance_order, d.name"));
    while (dance_rows.step()) {
        const auto found = index_of.constFind(dance_rows.text(0));
        if (found == index_of.constEnd())
            continue;
        SongRecord &song = songs[*found];
        song.dances << dance_rows.text(1);
        song.dance_levels << dance_rows.text(2);
        song.dance_choreographers << dance_rows.text(3);
    }

    DbStatement alt_rows = db.prepare(QStringLiteral(
        "SELECT sad.song_id, d.name FROM song_alt_dances sad JOIN dances d ON d.id = sad.dance_id "
        "ORDER BY sad.song_id, d.name"));
    while (alt_rows.step()) {
        const auto found = index_of.constFind(alt_rows.text(0));
        if (found == index_of.constEnd())
            continue;
        SongRecord &song = songs[*found];
        const QString name = alt_rows.text(1);
        // Only names are shown, so two alternative dances of one name appear once.
        if (!song.alt_dances.contains(name))
            song.alt_dances << name;
    }

    db.commit();
    return songs;
}
