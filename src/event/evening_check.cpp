/*
 * Goes through a dance list before the evening and collects what would go wrong with each entry,
 * then words a finding for display. The check combines the marks on the record, the disk and the
 * stored loudness, and one entry can give several findings. A finding carries only an index and a
 * kind, so the wording needs the matching song passed in again.
 */
#include "event/evening_check.h"

#include "local/db/local_db.h"
#include "local/loudness_ops.h"
#include "translations/translations.h"

#include <QFileInfo>

using translations::_;

namespace evening_check {

QList<Finding> check(const QList<SongRecord> &songs, bool levelling_on, const QString &db_path)
{
    QList<Finding> found;
    // One connection for the whole list; without the database the file checks still hold.
    std::optional<DbConnection> db;
    try {
        db.emplace(open_db(db_path, SHORT_BUSY_TIMEOUT_MS, false));
    } catch (const std::exception &) {
        // Left empty: only the files are checked.
    }
    for (qsizetype i = 0; i < songs.size(); ++i) {
        const SongRecord &song = songs.at(i);
        const int idx = static_cast<int>(i);
        const auto add = [&](Kind kind) { found.append({idx, kind}); };
        // The disk is asked last, only when the record's own marks have not already ruled the file
        // out.
        const bool present = !song.local_path.isEmpty() && !song.file_missing &&
                             song.availability != QLatin1String("red") &&
                             QFileInfo(song.local_path).isFile();
        std::optional<StoredLoudness> stored;
        if (present && db && !song.id.isEmpty()) {
            try {
                stored = get_song_loudness(*db, song.id);
            } catch (const std::exception &) {
                // A failed read counts as no stored loudness: with levelling on, the song is
                // reported as not measured.
                stored.reset();
            }
        }
        if (!present)
            add(Kind::Missing);
        else if (stored && stored->undecodable)
            add(Kind::Undecodable);
        // Widened before multiplying so a long duration cannot overflow int. A length of 0 skips
        // both clip checks.
        const qint64 length_ms = qint64(song.duration_sec) * 1000;
        // For a 180 s song, a start at 180000 ms is reported since nothing is left to play, while
        // an end at 180000 is fine and 180001 is not.
        if (length_ms > 0 && song.adjustments.start_ms >= length_ms)
            add(Kind::StartBeyondEnd);
        if (length_ms > 0 && song.adjustments.end_ms > length_ms)
            add(Kind::EndBeyondEnd);
        if (song.dances.isEmpty() && song.active_dance.isEmpty())
            add(Kind::NoDance);
        // An undecodable song is left out here, as it already has its own finding. Without a
        // database nothing is known, so nothing is reported.
        if (levelling_on && present && db && !(stored && (stored->undecodable || stored->measure)))
            add(Kind::NotMeasured);
    }
    return found;
}

QString line(const SongRecord &song, const Finding &finding)
{
    const char *key = "evening.missing";
    switch (finding.kind) {
    case Kind::Missing:
        key = "evening.missing";
        break;
    case Kind::Undecodable:
        key = "evening.undecodable";
        break;
    case Kind::StartBeyondEnd:
        key = "evening.start_beyond";
        break;
    case Kind::EndBeyondEnd:
        key = "evening.end_beyond";
        break;
    case Kind::NoDance:
        key = "evening.no_dance";
        break;
    case Kind::NotMeasured:
        key = "evening.not_measured";
        break;
    }
    const QString title = song.title.isEmpty() ? QFileInfo(song.local_path).fileName() : song.title;
    // The index counts from 0, so entry 2 is shown as 3.
    return _("evening.line", {{QStringLiteral("n"), finding.idx + 1},
                              {QStringLiteral("title"), title},
                              {QStringLiteral("what"), _(key)}});
}

}  // namespace evening_check
