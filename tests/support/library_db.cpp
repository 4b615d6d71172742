/*
 * Builds a made-up song library and writes it to a database. make_library derives every field from
 * the song's index, so the same count gives the same songs on each run. store_library then creates
 * the schema, inserts each song with its file, and links its dances, creating dance rows as they
 * are first needed. The ids are random and exist only after storing, when they are written back
 * into the caller's list.
 */
#include "library_db.h"

#include "local/db/local_db.h"

#include <QHash>

namespace fixtures {

namespace {

const char *const DANCE_NAMES[] = {
    "Cha Cha Slide",     "Tush Push",        "Electric Slide",   "Boot Scootin",
    "Copperhead Road",   "Cowboy Hustle",    "Watermelon Crawl", "Achy Breaky",
    "Black Coffee",      "Honky Tonk Stomp", "Lonely Drum",      "Bosa Nova Twist",
    "Ribbon of Highway", "Wagon Wheel Rock", "Strong Enough",    "Islands in the Sun"};
// The empty entry yields dances without a level, which store_library treats as a case of its own.
const char *const LEVELS[] = {"Beginner", "Improver", "Intermediate", "Advanced", ""};
const char *const CHOREOGRAPHERS[] = {"Ann Roberts",    "Kim Ray",    "Jo Thompson",
                                      "Søren Ødegaard", "Lea Moreau", ""};
const char *const FORMATS[] = {"mp3", "flac", "m4a", "ogg"};

// Wraps the index round the table, whose size N is deduced from the argument; i must not be
// negative. UTF-8 decoding matters for names such as Søren Ødegaard.
template <size_t N> QString pick(const char *const (&table)[N], int i)
{
    return QString::fromUtf8(table[static_cast<size_t>(i) % N]);
}

}  // namespace

QList<SongRecord> make_library(int count)
{
    QList<SongRecord> songs;
    songs.reserve(count);
    for (int i = 0; i < count; ++i) {
        SongRecord s;
        // Only the first word of the dance name is used: i = 0 picks entry 3 and gives "Song 0
        // Boot", i = 1 picks entry 10 and gives "Song 1 Lonely".
        s.title = QStringLiteral("Song %1 %2")
                      .arg(i)
                      .arg(pick(DANCE_NAMES, i * 7 + 3).section(' ', 0, 0));
        s.artist = QStringLiteral("Artist %1").arg(i % 400);
        s.album = QStringLiteral("Album %1").arg(i % 1500);
        // Every ninth song has a bpm of 0; the others range from 90 to 149, for example 100 for i
        // = 10.
        s.bpm = i % 9 == 0 ? 0 : 90 + i % 60;
        s.duration_sec = 150 + i % 120;
        s.file_format = pick(FORMATS, i);
        s.local_path = QStringLiteral("/music/%1/%2.%3").arg(i % 50).arg(i).arg(s.file_format);
        const int dances = i % 3;  // 0, 1 or 2 dances
        for (int d = 0; d < dances; ++d) {
            // The three lists stay parallel, one entry each per dance. Song 5 gets entries 5 and
            // 10: Cowboy Hustle and Lonely Drum. As LEVELS has five entries, a step of 5 gives
            // both dances the same level.
            const int k = i + d * 5;
            s.dances << pick(DANCE_NAMES, k);
            s.dance_levels << pick(LEVELS, k);
            s.dance_choreographers << pick(CHOREOGRAPHERS, k);
        }
        if (i % 11 == 0)
            s.alt_dances << pick(DANCE_NAMES, i + 9);
        songs << s;
    }
    return songs;
}

// Takes the list by non-const reference because each song receives its new id and file_id here.
void store_library(const QString &db_path, QList<SongRecord> &songs)
{
    init_db(db_path);
    auto db = get_db(db_path);
    QHash<QString, qint64> levels;
    for (const DbRow &row : db.query(QStringLiteral("SELECT id, name FROM dance_levels")))
        levels.insert(row["name"].toString(), row["id"].toLongLong());

    DbStatement song_insert =
        db.prepare(QStringLiteral("INSERT INTO songs (id, title, artist, album, bpm, duration_sec) "
                                  "VALUES (?, ?, ?, ?, ?, ?)"));
    DbStatement file_insert = db.prepare(QStringLiteral(
        "INSERT INTO files (id, song_id, local_path, file_format) VALUES (?, ?, ?, ?)"));
    DbStatement dance_insert = db.prepare(QStringLiteral(
        "INSERT OR IGNORE INTO dances (name, level_id, choreographer) VALUES (?, ?, ?)"));
    // IS also matches a NULL level_id, where = would never be true and a dance without a level
    // would not be found.
    DbStatement dance_find = db.prepare(QStringLiteral(
        "SELECT id FROM dances WHERE name = ? AND level_id IS ? AND choreographer = ?"));
    DbStatement link_insert =
        db.prepare(QStringLiteral("INSERT OR IGNORE INTO song_dances (id, song_id, dance_id, "
                                  "dance_order) VALUES (?, ?, ?, ?)"));
    DbStatement alt_insert = db.prepare(QStringLiteral(
        "INSERT OR IGNORE INTO song_alt_dances (id, song_id, dance_id) VALUES (?, ?, ?)"));

    // Remembers the ids already looked up, so a dance shared by many songs reaches the database
    // once. The \x1f separator keeps the three parts of the key from running together.
    QHash<QString, qint64> dance_ids;
    auto dance_id = [&](const QString &name, const QString &level, const QString &choreographer) {
        const QString key =
            name + QLatin1Char('\x1f') + level + QLatin1Char('\x1f') + choreographer;
        if (const auto it = dance_ids.constFind(key); it != dance_ids.constEnd())
            return *it;
        const QVariant level_id = level.isEmpty() ? QVariant() : QVariant(levels.value(level));
        dance_insert.reset();
        dance_insert.bind_all({name, level_id, choreographer});
        dance_insert.step();
        // An ignored insert adds no row, so the id is read back by the dance's values, which works
        // for new and existing rows alike.
        dance_find.reset();
        dance_find.bind_all({name, level_id, choreographer});
        dance_find.step();
        const qint64 id = dance_find.integer(0);
        dance_ids.insert(key, id);
        return id;
    };

    for (SongRecord &s : songs) {
        s.id = new_uuid();
        s.file_id = new_uuid();
        song_insert.reset();
        song_insert.bind_all({s.id, s.title, s.artist, s.album, s.bpm, s.duration_sec});
        song_insert.step();
        file_insert.reset();
        file_insert.bind_all({s.file_id, s.id, s.local_path, s.file_format});
        file_insert.step();
        for (qsizetype d = 0; d < s.dances.size(); ++d) {
            link_insert.reset();
            // value(d) gives an empty string if a level or choreographer list is shorter than
            // dances. dance_order counts from 1.
            link_insert.bind_all(
                {new_uuid(), s.id,
                 dance_id(s.dances[d], s.dance_levels.value(d), s.dance_choreographers.value(d)),
                 int(d + 1)});
            link_insert.step();
        }
        for (const QString &alt : s.alt_dances) {
            alt_insert.reset();
            // Alternative dances carry only a name, so they go through the same lookup with an
            // empty level and choreographer, separate from a same-named dance that has either.
            alt_insert.bind_all({new_uuid(), s.id, dance_id(alt, QString(), QString())});
            alt_insert.step();
        }
    }
    db.commit();
}

}  // namespace fixtures
