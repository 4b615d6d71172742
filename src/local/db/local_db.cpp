/*
 * Prepares the local database and hands out connections to it. init_db checks an existing file
 * with a plain connection first, creates a new one with owner-only permissions, and then does the
 * real work in one unit: missing columns, tables and indexes, default levels, search keys and the
 * version number are committed together or not at all. get_db gives a unit of work with foreign
 * keys enforced, while open_db gives a plain connection without them. The table of default levels
 * serves twice, as the rows to seed and as the ranking that default_level_rank looks up.
 */
#include "local/db/local_db.h"

#include "core/private_files.h"
#include "local/dances_ops.h"
#include "local/db/db_schema_upgrade.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDb, "local.local_db")

namespace {

// Every table and index except community_alt_dances, in creation order. Existing tables
// of an older layout get their missing columns first (local/db/db_schema_upgrade.h).
const char SCHEMA[] = R"sql(
CREATE TABLE IF NOT EXISTS libraries (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    path        TEXT    NOT NULL UNIQUE,
    is_active   INTEGER NOT NULL DEFAULT 1,
    created_at  TEXT    NOT NULL DEFAULT (datetime('now')),
    last_scanned_at TEXT
);

CREATE TABLE IF NOT EXISTS songs (
    id            TEXT    NOT NULL PRIMARY KEY,
    title         TEXT    NOT NULL DEFAULT '',
    artist        TEXT    NOT NULL DEFAULT '',
    album         TEXT    NOT NULL DEFAULT '',
    bpm           INTEGER NOT NULL DEFAULT 0,
    duration_sec  INTEGER NOT NULL DEFAULT 0,
    mbid          TEXT    UNIQUE,
    acoustid      TEXT,
    server_synced INTEGER NOT NULL DEFAULT 0,
    created_at    TEXT    NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS files (
    id               TEXT    NOT NULL PRIMARY KEY,
    song_id          TEXT    NOT NULL REFERENCES songs(id) ON DELETE CASCADE,
    local_path       TEXT    NOT NULL UNIQUE,
    file_missing     INTEGER NOT NULL DEFAULT 0,
    file_format      TEXT    NOT NULL DEFAULT '',
    file_modified_at TEXT    NOT NULL DEFAULT '',
    extra_tags       TEXT    NOT NULL DEFAULT '{}',
    created_at       TEXT    NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_files_song_id ON files(song_id);
CREATE INDEX IF NOT EXISTS idx_files_missing ON files(file_missing);

CREATE TABLE IF NOT EXISTS dance_levels (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    sort_order  INTEGER NOT NULL,
    name        TEXT    NOT NULL UNIQUE,
    description TEXT    NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS dances (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    name          TEXT    NOT NULL,
    level_id      INTEGER REFERENCES dance_levels(id),
    choreographer TEXT    NOT NULL DEFAULT '',
    video_url     TEXT    NOT NULL DEFAULT '',
    stepsheet_url TEXT    NOT NULL DEFAULT '',
    notes         TEXT    NOT NULL DEFAULT '',
    use_count     INTEGER NOT NULL DEFAULT 1,
    source        TEXT    NOT NULL DEFAULT 'local',
    name_key      TEXT    NOT NULL DEFAULT '',
    choreographer_key TEXT NOT NULL DEFAULT '',
    UNIQUE (name, level_id, choreographer)
);

CREATE TABLE IF NOT EXISTS song_dances (
    id          TEXT    NOT NULL PRIMARY KEY,
    song_id     TEXT    NOT NULL REFERENCES songs(id) ON DELETE CASCADE,
    dance_id    INTEGER NOT NULL REFERENCES dances(id),
    dance_order INTEGER NOT NULL DEFAULT 1,
    UNIQUE (song_id, dance_id)
);

CREATE TABLE IF NOT EXISTS song_alt_dances (
    id          TEXT    NOT NULL PRIMARY KEY,
    song_id     TEXT    NOT NULL REFERENCES songs(id) ON DELETE CASCADE,
    dance_id    INTEGER NOT NULL REFERENCES dances(id),
    note        TEXT    NOT NULL DEFAULT '',
    user_rating INTEGER,
    source      TEXT    NOT NULL DEFAULT 'local',
    created_at  TEXT    NOT NULL DEFAULT (datetime('now')),
    UNIQUE (song_id, dance_id)
);

CREATE INDEX IF NOT EXISTS idx_song_dances ON song_dances(song_id);
CREATE INDEX IF NOT EXISTS idx_song_alt_dances ON song_alt_dances(song_id);
CREATE INDEX IF NOT EXISTS idx_dances_name ON dances(name COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS idx_dances_use_count ON dances(use_count DESC);
CREATE INDEX IF NOT EXISTS idx_dances_name_key ON dances(name_key);
CREATE INDEX IF NOT EXISTS idx_songs_title ON songs(title);
CREATE INDEX IF NOT EXISTS idx_songs_artist ON songs(artist);
-- Songs are found by title and artist together; with the two single indexes SQLite reads
-- every song of the artist for each look-up.
CREATE INDEX IF NOT EXISTS idx_songs_title_artist ON songs(title, artist);
CREATE INDEX IF NOT EXISTS idx_files_song_path ON files(song_id, file_missing);

CREATE TABLE IF NOT EXISTS playlists (
    id                TEXT    NOT NULL PRIMARY KEY,
    name              TEXT    NOT NULL,
    description       TEXT    NOT NULL DEFAULT '',
    tags              TEXT    NOT NULL DEFAULT '',
    api_project_id    TEXT    UNIQUE,
    is_linked         INTEGER NOT NULL DEFAULT 0,
    server_permission TEXT    NOT NULL DEFAULT 'edit',
    is_deleted        INTEGER NOT NULL DEFAULT 0,
    created_at        TEXT    NOT NULL DEFAULT (datetime('now')),
    unsent_changes    INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS playlist_songs (
    id                 TEXT    NOT NULL PRIMARY KEY,
    playlist_id        TEXT    NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
    song_id            TEXT    NOT NULL REFERENCES songs(id),
    file_id            TEXT    REFERENCES files(id),
    position           INTEGER NOT NULL,
    status             TEXT    NOT NULL DEFAULT 'pending',
    is_workshop        INTEGER NOT NULL DEFAULT 0,
    dance_override     TEXT    NOT NULL DEFAULT '',
    alt_dance_override TEXT    NOT NULL DEFAULT '',
    entry_tempo        REAL
);
CREATE INDEX IF NOT EXISTS idx_playlist_songs_playlist ON playlist_songs(playlist_id);
CREATE INDEX IF NOT EXISTS idx_playlist_songs_song ON playlist_songs(song_id);

CREATE TABLE IF NOT EXISTS event_state (
    key   TEXT NOT NULL PRIMARY KEY,
    value TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS dance_names (
    id        INTEGER PRIMARY KEY AUTOINCREMENT,
    name      TEXT    NOT NULL UNIQUE,
    use_count INTEGER NOT NULL DEFAULT 1
);

-- How a song is played on this machine (tempo factor, start and end in the file's own time, an
-- end of NULL meaning the file's end, fades and gain); a song without a row plays as it is.
CREATE TABLE IF NOT EXISTS song_adjustments (
    song_id     TEXT    NOT NULL PRIMARY KEY REFERENCES songs(id) ON DELETE CASCADE,
    tempo       REAL    NOT NULL DEFAULT 1.0,
    start_ms    INTEGER NOT NULL DEFAULT 0,
    end_ms      INTEGER,
    fade_in_ms  INTEGER NOT NULL DEFAULT 0,
    fade_out_ms INTEGER NOT NULL DEFAULT 0,
    gain_db     REAL    NOT NULL DEFAULT 0
);

-- Each song's loudness, measured or read from its tags, with the size and modification time
-- of the file it came from, so that a changed file is measured again; lufs is empty for a
-- silent file and for one that cannot be decoded (undecodable = 1).
CREATE TABLE IF NOT EXISTS song_loudness (
    song_id          TEXT    NOT NULL PRIMARY KEY REFERENCES songs(id) ON DELETE CASCADE,
    lufs             REAL,
    peak             REAL,
    undecodable      INTEGER NOT NULL DEFAULT 0,
    source           TEXT    NOT NULL DEFAULT 'measured',
    file_size        INTEGER NOT NULL DEFAULT -1,
    file_modified_at TEXT    NOT NULL DEFAULT '',
    measured_at      TEXT    NOT NULL DEFAULT (datetime('now'))
);
)sql";

// Has no REFERENCES clauses, unlike song_alt_dances, so a row may name a song or dance that this
// database does not hold, and deleting a song leaves its rows here. The UNIQUE pair allows one row
// per song and dance.
const char COMMUNITY_ALT_DANCES[] = R"sql(
CREATE TABLE IF NOT EXISTS community_alt_dances (
    id           TEXT    NOT NULL PRIMARY KEY,
    song_id      TEXT    NOT NULL,
    dance_id     INTEGER NOT NULL,
    avg_rating   REAL    NOT NULL DEFAULT 0,
    rating_count INTEGER NOT NULL DEFAULT 0,
    my_rating    INTEGER,
    UNIQUE (song_id, dance_id)
)
)sql";

// One row of the seed table. The names are plain ASCII, which default_level_rank relies on when it
// reads them as Latin-1; the descriptions hold Danish letters and have to be read as UTF-8.
struct DefaultLevel {
    // Spaced by ten, so that a level can be placed between two others without renumbering.
    int sort_order;
    const char *name;
    const char *description;
};

// Seeded in this order, so a new database gives them the ids 1 to 10.
constexpr DefaultLevel DEFAULT_DANCE_LEVELS[] = {
    {10, "Absolute Beginner", "Ingen tidligere danse-erfaring kræves"},
    {20, "Beginner", "Lidt tidligere erfaring"},
    {30, "High Beginner", "God begynder, klar til mere"},
    {40, "Low Improver", "Begyndende øvet"},
    {50, "Improver", "Grundlæggende færdigheder på plads"},
    {60, "High Improver", "Stærk øvet, næsten intermediate"},
    {70, "Low Intermediate", "Begyndende intermediate"},
    {80, "Intermediate", "Erfaren danser"},
    {90, "High Intermediate", "Stærk intermediate"},
    {99, "Advanced", "Fuld beherskelse af trin og teknik"},
};

// Dances from an older layout, or written by a program that did not know the search keys,
// get them here; SQLite cannot fold letters beyond ASCII itself.
void fill_dance_search_keys(DbConnection &db)
{
    // A row is picked when either key is empty although its source text is not. A dance without a
    // choreographer therefore does not come back for its empty choreographer_key once name_key is
    // filled. The whole result is read into a list before the first update, so the updates cannot
    // disturb a query still running over the same table.
    const QList<DbRow> rows =
        db.query(QStringLiteral("SELECT id, name, choreographer FROM dances "
                                "WHERE (name_key = '' AND name <> '') "
                                "   OR (choreographer_key = '' AND choreographer <> '')"));
    // Both keys are written even when only one was empty, which keeps them derived from the same
    // name and choreographer. The bindings follow the order of the placeholders, with the id from
    // column 0 last.
    for (const DbRow &row : rows)
        db.execute(
            QStringLiteral("UPDATE dances SET name_key = ?, choreographer_key = ? WHERE id = ?"),
            {dance_search_key(row[1].toString()), dance_search_key(row[2].toString()), row[0]});
    if (!rows.isEmpty())
        qCInfo(lcDb, "Søgenøgler tilføjet til %d danse", int(rows.size()));
}

}  // namespace

// DbUnit can be neither copied nor moved, so this must stay a direct return of a temporary, which
// C++17 builds in the caller's own variable. Naming the unit first and returning it would not
// compile.
DbUnit get_db(const QString &db_path)
{
    return DbUnit(db_path);
}

// The last argument leaves foreign keys off, so ON DELETE CASCADE does not act on such a
// connection: deleting a playlist through it leaves its playlist_songs rows behind unless the
// caller deletes them too. The folder is not created here either, so it has to exist already, as
// it does after init_db.
DbConnection open_db(const QString &db_path, int busy_timeout_ms, bool wal)
{
    return DbConnection(db_path, busy_timeout_ms, wal, false);
}

// Can run at every start: on an up-to-date database the CREATE statements and the seeding find
// nothing to add. An exception at any step inside the unit leaves the tables as they were, since
// the commit comes last.
void init_db(const QString &db_path)
{
    // Needed this early because both the first look and the creation of the file come before
    // get_db, whose unit would otherwise create the folder.
    QDir().mkpath(QFileInfo(db_path).absolutePath());
    // Taken once, before the file is created below, and not asked again: afterwards the file
    // exists in both cases and the upgrade steps could no longer tell them apart. An empty file
    // that was already there counts as existing and goes through the version check.
    const bool is_new = !QFileInfo::exists(db_path);
    // The same text serves for finding missing columns and for creating the tables, so a column
    // added to SCHEMA reaches both old and new databases.
    const QString schema = QString::fromUtf8(SCHEMA);
    // A new file has no older layout to look at or bring up to date; comparing it with the
    // schema built in memory would only cost time.
    if (!is_new) {
        // Nothing is written to a layout this program does not know, not even the switch to
        // write-ahead logging that the unit below makes; so the first look is without it.
        DbConnection look(db_path, WORKER_BUSY_TIMEOUT_MS, false, false);
        // Comes before anything else is done with the file, so a refusal by exception also
        // prevents the copy and the upgrade.
        db_schema_upgrade::require_known_version(look, db_path);
        const int version = look.query_value(QStringLiteral("PRAGMA user_version")).toInt();
        if (!db_schema_upgrade::missing_columns(look, schema).isEmpty())
            db_schema_upgrade::keep_copy(look, db_path, version);
    }
    // Made private before the journal files exist: SQLite gives them the database's own
    // permissions. An empty file is an empty database.
    if (is_new) {
        // NewOnly makes the open fail if another program has created the file since the check
        // above; that file is then left with its content. Passing the permissions to open means
        // the file does not exist for a moment with wider ones.
        QFile created(db_path);
        if (created.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                         QFile::ReadOwner | QFile::WriteOwner))
            created.close();
        private_files::make_private_file(db_path);
    }
    {
        // The connection used for the first look is closed by now, as its block has ended. This
        // one switches to write-ahead logging when it opens, before the transaction begins,
        // because SQLite cannot change into that mode inside one.
        auto db = get_db(db_path);
        // Two programs starting at once must not both seed the levels.
        db.begin_immediate();
        // Asked again under the write lock: between the first look and this point another program
        // may have brought the file to a different version.
        db_schema_upgrade::require_known_version(db, db_path);
        // Has to come before the schema script. CREATE TABLE IF NOT EXISTS skips an old table
        // whole, so its new columns would not appear, and an index such as idx_dances_name_key
        // would then fail on a dances table without name_key.
        if (!is_new)
            db_schema_upgrade::add_missing_columns(db, schema);
        db.execute_script(schema);
        // Skips a name that exists without touching the AUTOINCREMENT counter, which an
        // ignored conflicting insert would still advance.
        DbStatement seed =
            db.prepare(QStringLiteral("INSERT INTO dance_levels (sort_order, name, description) "
                                      "SELECT ?, ?, ? WHERE NOT EXISTS "
                                      "(SELECT 1 FROM dance_levels WHERE name = ?)"));
        // The test is on the name alone, so a level that exists keeps its own sort_order and
        // description. A default level that was renamed or deleted is added again under its
        // default name at the next start.
        for (const DefaultLevel &level : DEFAULT_DANCE_LEVELS) {
            const QString name = QString::fromUtf8(level.name);
            seed.reset();
            // The name is bound twice, as the second and the fourth value: once for the new row
            // and once for the NOT EXISTS test. For the first level the values are 10, "Absolute
            // Beginner", its description and "Absolute Beginner" again.
            seed.bind_all({level.sort_order, name, QString::fromUtf8(level.description), name});
            seed.step();
        }
        // Needs the key columns, so it follows both the upgrade and the schema script.
        fill_dance_search_keys(db);
        db.execute_script(
            QStringLiteral("PRAGMA user_version = %1").arg(db_schema_upgrade::SCHEMA_VERSION));
        db.commit();
    }
    // Reached only after the commit has succeeded and the unit's connection is closed.
    qCInfo(lcDb, "Database initialiseret");
}

// May be called before each use, since an existing table is left as it is. That also means a
// column added to the statement above would not reach a table created earlier.
void ensure_community_alt_dances(DbConnection &db)
{
    db.execute_script(QString::fromUtf8(COMMUNITY_ALT_DANCES));
}

// Works on the built-in table without opening the database, so a changed sort_order in
// dance_levels has no effect here. For example "improver" gives 50 and "Advanced" gives 99, while
// an empty or unknown name falls through to 1000 and sorts last.
int default_level_rank(const QString &name)
{
    for (const DefaultLevel &level : DEFAULT_DANCE_LEVELS) {
        if (name.compare(QLatin1String(level.name), Qt::CaseInsensitive) == 0)
            return level.sort_order;
    }
    return 1000;
}
