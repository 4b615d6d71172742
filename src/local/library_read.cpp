#include "local/library_read.h"

#include "local/adjustments_ops.h"
#include "local/db/local_db.h"

#include <QByteArrayView>
#include <QHash>
#include <algorithm>
#include <vector>

namespace {

struct DanceText {
    QString name;
    QString level;  // empty when the dance has no level
    QString choreographer;
};

struct Link {
    qsizetype song;  // position in the result
    qint64 order;
    qint64 dance;
};

}  // namespace

QList<SongRecord> read_library(const QString &db_path)
{
    DbConnection db = open_db(db_path, SHORT_BUSY_TIMEOUT_MS, false);
    // The sort of the songs stays in memory instead of spilling to a temporary file.
    db.execute_script(QStringLiteral("PRAGMA temp_store = MEMORY"));
    // One snapshot for all reads, so a scanner writing meanwhile cannot make the dances
    // disagree with the songs.
    db.begin();

    // Songs and their present files are read apart and matched here: one join with a
    // per-song file lookup costs several times as much on a large library.
    // The present file of lowest rowid stands for the song: the one found first.
    struct ChosenFile {
        qint64 rowid = -1;
        QString id;
        QString local_path;
        QString file_format;
    };
    QHash<QByteArray, ChosenFile> file_of;
    DbStatement file_rows =
        db.prepare(QStringLiteral("SELECT song_id, rowid, id, local_path, file_format FROM files "
                                  "WHERE file_missing = 0"));
    while (file_rows.step()) {
        ChosenFile &chosen = file_of[file_rows.utf8(0).toByteArray()];
        const qint64 rowid = file_rows.integer(1);
        if (chosen.rowid >= 0 && chosen.rowid < rowid)
            continue;
        chosen = ChosenFile{rowid, file_rows.text(2), file_rows.text(3), file_rows.text(4)};
    }

    QList<SongRecord> songs;
    songs.reserve(file_of.size());
    // The songs' positions by their id as stored, for the dance links below.
    QHash<QByteArrayView, qsizetype> index_of;
    index_of.reserve(file_of.size());
    DbStatement song_rows =
        db.prepare(QStringLiteral("SELECT id, title, artist, album, bpm, duration_sec FROM songs "
                                  "ORDER BY artist, title"));
    while (song_rows.step()) {
        const auto file = file_of.constFind(song_rows.utf8(0).toByteArray());
        if (file == file_of.constEnd())
            continue;  // no present file: not listed
        // The view points into file_of's key, which stays put while file_of is unchanged.
        index_of.insert(QByteArrayView(file.key()), songs.size());
        SongRecord &song = songs.emplace_back();
        song.id = song_rows.text(0);
        song.title = song_rows.text(1);
        song.artist = song_rows.text(2);
        song.album = song_rows.text(3);
        song.bpm = int(song_rows.integer(4));  // NULL reads as 0
        song.duration_sec = int(song_rows.integer(5));
        song.file_id = file->id;
        song.local_path = file->local_path;
        song.file_format = file->file_format;
        song.file_missing = false;
    }

    // Each dance's texts once; the songs share them.
    QHash<qint64, DanceText> dances;
    DbStatement dance_rows =
        db.prepare(QStringLiteral("SELECT d.id, d.name, COALESCE(l.name, ''), d.choreographer "
                                  "FROM dances d LEFT JOIN dance_levels l ON l.id = d.level_id"));
    while (dance_rows.step())
        dances.insert(dance_rows.integer(0),
                      DanceText{dance_rows.text(1), dance_rows.text(2), dance_rows.text(3)});

    const auto read_links = [&](const QString &sql) {
        std::vector<Link> links;
        DbStatement rows = db.prepare(sql);
        while (rows.step()) {
            const auto found = index_of.constFind(rows.utf8(0));
            if (found != index_of.constEnd() && dances.contains(rows.integer(1)))
                links.push_back(Link{*found, rows.integer(2), rows.integer(1)});
        }
        // Per song by dance order, equal orders by name, so the result does not depend on
        // the order in which SQLite hands out the rows.
        std::sort(links.begin(), links.end(), [&](const Link &a, const Link &b) {
            if (a.song != b.song)
                return a.song < b.song;
            if (a.order != b.order)
                return a.order < b.order;
            return dances[a.dance].name < dances[b.dance].name;
        });
        return links;
    };

    // One entry per dance link (unique per song and dance), so the three lists stay aligned.
    for (const Link &link :
         read_links(QStringLiteral("SELECT song_id, dance_id, dance_order FROM song_dances"))) {
        const DanceText &dance = dances[link.dance];
        SongRecord &song = songs[link.song];
        song.dances << dance.name;
        song.dance_levels << dance.level;
        song.dance_choreographers << dance.choreographer;
    }
    // Only names are shown, so two alternative dances of one name appear once.
    for (const Link &link :
         read_links(QStringLiteral("SELECT song_id, dance_id, 0 FROM song_alt_dances"))) {
        const QString &name = dances[link.dance].name;
        SongRecord &song = songs[link.song];
        if (!song.alt_dances.contains(name))
            song.alt_dances << name;
    }

    const QHash<QString, SongAdjustments> adjustments = read_song_adjustments(db);
    for (auto found = adjustments.constBegin(); found != adjustments.constEnd(); ++found) {
        const auto song = index_of.constFind(found.key().toUtf8());
        if (song != index_of.constEnd())
            songs[*song].adjustments = found.value();
    }

    db.commit();
    return songs;
}
