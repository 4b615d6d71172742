/*
 * Reads and writes dances, their levels and their links to songs. The queries for DanceRow records
 * share DANCE_COLUMNS and read_dance_columns, and each adds its own columns behind them. Searching
 * relies on name_key and choreographer_key, so code here that writes a name or a choreographer
 * must write the matching key from dance_search_key as well. get_or_create_dance leaves the commit
 * to its caller; the functions that take a db_path and write commit themselves.
 */
#include "local/dances_ops.h"

#include "local/db/local_db.h"

namespace {

// Keeps NULL apart from 0, which a plain integer read would not let the caller tell apart.
std::optional<qint64> optional_integer(const DbStatement &statement, int column)
{
    if (statement.is_null(column))
        return std::nullopt;
    return statement.integer(column);
}

std::optional<int> optional_int(const DbStatement &statement, int column)
{
    if (statement.is_null(column))
        return std::nullopt;
    return int(statement.integer(column));
}

// The first columns of every query for DanceRow records, read by read_dance_columns.
const QString DANCE_COLUMNS =
    QStringLiteral("d.id, d.name, d.level_id, l.name AS level_name, d.choreographer");
// Must equal the number of columns in DANCE_COLUMNS: it is the index where a query's own columns
// begin. With five shared columns (0 to 4), the first own column is 5.
const int DANCE_COLUMN_COUNT = 5;

// Reads by position, so the order here must follow DANCE_COLUMNS. The queries join dance_levels
// with LEFT JOIN, so a dance without a level still comes out, with no level_id and an empty
// level_name.
void read_dance_columns(const DbStatement &statement, DanceRow &row)
{
    row.id = statement.integer(0);
    row.name = statement.text(1);
    row.level_id = optional_integer(statement, 2);
    row.level_name = statement.text(3);
    row.choreographer = statement.text(4);
}

// An absent level becomes an invalid QVariant, to be compared as NULL by "level_id IS ?".
QVariant level_value(std::optional<qint64> level_id)
{
    return level_id ? QVariant(qlonglong(*level_id)) : QVariant();
}

std::optional<qint64> optional_id(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toLongLong();
}

}  // namespace

// The key under which a name or choreographer is searched. Composing comes first, so that "Å"
// typed as one character and "A" followed by a combining ring give the same key; case folding then
// makes "WALTZ" and "Waltz" both "waltz". Stored keys and typed text must pass through this same
// function, or they no longer meet.
QString dance_search_key(const QString &text)
{
    // Never null: a null text would be stored as NULL, which the NOT NULL columns refuse.
    if (text.isEmpty())
        return QStringLiteral("");
    return text.normalized(QString::NormalizationForm_C).toCaseFolded();
}

QList<DanceLevel> get_dance_levels(const QString &db_path)
{
    DbUnit db(db_path);
    DbStatement statement = db.prepare(QStringLiteral(
        "SELECT id, sort_order, name, description FROM dance_levels ORDER BY sort_order ASC"));
    QList<DanceLevel> levels;
    while (statement.step())
        levels << DanceLevel{statement.integer(0), int(statement.integer(1)), statement.text(2),
                             statement.text(3)};
    return levels;
}

namespace {

// The typed text as a LIKE pattern that means only itself.
QString like_literal(const QString &text)
{
    QString literal = text;
    // The backslash has to be escaped first; done last, it would double the backslashes just put
    // before % and _. As it stands, 50%_a becomes 50\%\_a.
    for (const QString &special : {QStringLiteral("\\"), QStringLiteral("%"), QStringLiteral("_")})
        literal.replace(special, QStringLiteral("\\") + special);
    return literal;
}

// Shared search behind both suggestion functions. The name must begin with the text, while a
// choreographer, when asked for, may contain it anywhere. Matches come with the most used first
// and equal counts by name, cut off at limit.
QList<DanceSuggestion> suggestions(const QString &text, bool with_choreographers, int limit,
                                   const QString &db_path)
{
    DbUnit db(db_path);
    // The range lets the index find the names that begin with the text; substr and instr
    // compare literally. A row still without keys (written by an older version) is matched as
    // before, by LIKE with the text escaped, until the next start gives it its keys. An empty
    // text matches every dance, and the most used are then read straight from their index.
    QString where;
    // For "wal" the range runs from "wal" up to "wal" followed by the highest Unicode character,
    // which takes in "waltz" but not "wam". ?1 is the search key and ?2 the escaped text, used
    // only for rows without a key.
    if (!text.isEmpty()) {
        where = QStringLiteral("WHERE (d.name_key >= ?1 AND d.name_key < ?1 || char(1114111) "
                               "       AND substr(d.name_key, 1, length(?1)) = ?1) "
                               "   OR (d.name_key = '' AND d.name LIKE ?2 || '%' ESCAPE '\\') ");
        // These are further OR branches, so a dance is found by its name or by its choreographer,
        // and comes out once even when both match.
        if (with_choreographers)
            where += QStringLiteral("OR instr(d.choreographer_key, ?1) > 0 "
                                    "OR (d.choreographer_key = '' "
                                    "    AND d.choreographer LIKE '%' || ?2 || '%' ESCAPE '\\') ");
    }
    DbStatement statement = db.prepare(
        QStringLiteral("SELECT ") + DANCE_COLUMNS +
        QStringLiteral(
            ", d.use_count FROM dances d LEFT JOIN dance_levels l ON l.id = d.level_id ") +
        where + QStringLiteral("ORDER BY d.use_count DESC, d.name ASC LIMIT ?3"));
    // Without a WHERE clause ?1 and ?2 do not occur in the statement, so only ?3 is bound. The
    // explicit number keeps the limit at index 3 in both forms.
    if (text.isEmpty())
        statement.bind(3, limit);
    else
        statement.bind_all({dance_search_key(text), like_literal(text), limit});
    QList<DanceSuggestion> found;
    while (statement.step()) {
        DanceSuggestion row;
        read_dance_columns(statement, row);
        // use_count is the first column after the shared ones, hence the index DANCE_COLUMN_COUNT.
        row.use_count = int(statement.integer(DANCE_COLUMN_COUNT));
        found << row;
    }
    return found;
}

}  // namespace

QList<DanceSuggestion> get_dance_suggestions(const QString &prefix, int limit,
                                             const QString &db_path)
{
    return suggestions(prefix, false, limit, db_path);
}

QList<DanceSuggestion> get_dance_suggestions_with_choreographers(const QString &text, int limit,
                                                                 const QString &db_path)
{
    return suggestions(text, true, limit, db_path);
}

namespace {

// One song's dance rows: the shared columns, then the record's own columns and the tables,
// whose WHERE takes the song's id; read_own reads the record's own columns, the first of
// them at `first`.
template <typename Row, typename ReadOwn>
QList<Row> dance_rows_of_song(DbConnection &db, const QString &own_columns_and_tables,
                              const QString &song_id, ReadOwn read_own)
{
    // The caller's text follows straight after the shared columns, so it must begin with a comma,
    // name the tables d and l, and hold a single placeholder for the song.
    DbStatement statement =
        db.prepare(QStringLiteral("SELECT ") + DANCE_COLUMNS + own_columns_and_tables);
    statement.bind(1, song_id);
    QList<Row> rows;
    while (statement.step()) {
        Row row;
        read_dance_columns(statement, row);
        // The shared part is filled first, then read_own adds the rest to the same row; it must
        // count its columns from the index it is given, not from 0.
        read_own(statement, DANCE_COLUMN_COUNT, row);
        rows << row;
    }
    return rows;
}

}  // namespace

QList<SongDance> get_dances_for_song(const QString &song_id, const QString &db_path)
{
    DbUnit db(db_path);
    // The lambda's offsets follow the column list in the query: first + 3 is sd.dance_order,
    // column 8 of the result. A column added in between shifts the ones after it.
    return dance_rows_of_song<SongDance>(
        db,
        QStringLiteral(", d.video_url, d.stepsheet_url, d.notes, sd.dance_order "
                       "FROM song_dances sd JOIN dances d ON d.id = sd.dance_id "
                       "LEFT JOIN dance_levels l ON l.id = d.level_id "
                       "WHERE sd.song_id = ? ORDER BY sd.dance_order ASC"),
        song_id, [](const DbStatement &statement, int first, SongDance &row) {
            row.video_url = statement.text(first);
            row.stepsheet_url = statement.text(first + 1);
            row.notes = statement.text(first + 2);
            row.dance_order = int(statement.integer(first + 3));
        });
}

QList<AltDance> get_alt_dances_for_song(const QString &song_id, const QString &db_path)
{
    DbUnit db(db_path);
    return dance_rows_of_song<AltDance>(
        db,
        QStringLiteral(", d.video_url, d.stepsheet_url, sad.note "
                       "FROM song_alt_dances sad JOIN dances d ON d.id = sad.dance_id "
                       "LEFT JOIN dance_levels l ON l.id = d.level_id "
                       "WHERE sad.song_id = ? ORDER BY d.name ASC"),
        song_id, [](const DbStatement &statement, int first, AltDance &row) {
            row.video_url = statement.text(first);
            row.stepsheet_url = statement.text(first + 1);
            row.note = statement.text(first + 2);
        });
}

QList<AltDanceRating> get_alt_dances_for_song_with_ratings(const QString &song_id,
                                                           const QString &db_path)
{
    DbUnit db(db_path);
    // NULLS LAST puts unrated dances after the rated ones: ratings 3, none and 5 come out as 5, 3,
    // none. Equal ratings are ordered by name.
    return dance_rows_of_song<AltDanceRating>(
        db,
        QStringLiteral(
            ", sad.note, sad.user_rating, sad.source "
            "FROM song_alt_dances sad JOIN dances d ON d.id = sad.dance_id "
            "LEFT JOIN dance_levels l ON l.id = d.level_id "
            "WHERE sad.song_id = ? ORDER BY sad.user_rating DESC NULLS LAST, d.name ASC"),
        song_id, [](const DbStatement &statement, int first, AltDanceRating &row) {
            row.note = statement.text(first);
            row.user_rating = optional_int(statement, first + 1);
            row.source = statement.text(first + 2);
        });
}

QList<CommunityAlt> get_community_alts_for_song(const QString &song_id, const QString &db_path)
{
    DbUnit db(db_path);
    // Must come before the query, because SQLite cannot prepare a statement over a table that does
    // not exist.
    ensure_community_alt_dances(db);
    return dance_rows_of_song<CommunityAlt>(
        db,
        QStringLiteral(", c.avg_rating, c.rating_count, c.my_rating "
                       "FROM community_alt_dances c JOIN dances d ON d.id = c.dance_id "
                       "LEFT JOIN dance_levels l ON l.id = d.level_id "
                       "WHERE c.song_id = ? ORDER BY c.avg_rating DESC"),
        song_id, [](const DbStatement &statement, int first, CommunityAlt &row) {
            row.avg_rating = statement.real(first);
            row.rating_count = int(statement.integer(first + 1));
            // Stays empty where my_rating is NULL, so having given no rating is not read as a
            // rating of 0.
            row.my_rating = optional_int(statement, first + 2);
        });
}

// Returns the id of the dance with this name, level and choreographer, adding it when there is
// none. It opens the write transaction but does not commit, also when the dance was found; the
// caller does that, and can put more writes in the same unit.
qint64 get_or_create_dance(DbConnection &db, const QString &name, std::optional<qint64> level_id,
                           const QString &choreographer)
{
    // "IS" treats two absent levels as equal, which the unique constraint does not.
    const QVariant level = level_id ? QVariant(qlonglong(*level_id)) : QVariant();
    // A null text would reach the query as NULL, and "choreographer = NULL" is never true, so an
    // existing dance would be missed.
    const QString who = choreographer.isNull() ? QStringLiteral("") : choreographer;
    // The unique constraint does not stop a second dance without level, so the look-up and
    // the insert must not be split by another writer.
    db.begin_immediate();
    const QVariant existing = db.query_value(
        QStringLiteral(
            "SELECT id FROM dances WHERE name = ? AND level_id IS ? AND choreographer = ?"),
        {name, level, who});
    if (existing.isValid())
        return existing.toLongLong();
    // Both keys are stored with the row, so the new dance is found by the indexed search at once.
    db.execute(QStringLiteral("INSERT INTO dances (name, level_id, choreographer, name_key, "
                              "choreographer_key) VALUES (?, ?, ?, ?, ?)"),
               {name, level, who, dance_search_key(name), dance_search_key(who)});
    return db.last_insert_id();
}

qint64 create_dance(const QString &name, std::optional<qint64> level_id,
                    const QString &choreographer, const QString &db_path)
{
    // The connection lives until the function returns, so the look-up, the insert and the commit
    // all run on it.
    auto db = get_db(db_path);
    const qint64 id = get_or_create_dance(db, name, level_id, choreographer);
    db.commit();
    return id;
}

// Only changes a link that exists: a dance that is not among the song's alternatives gives false
// and nothing is added. Storing the same rating again still gives true, since SQLite counts the
// rows an UPDATE matches.
bool save_alt_rating(const QString &song_id, qint64 dance_id, int rating, const QString &db_path)
{
    auto db = get_db(db_path);
    const int changed = db.execute(QStringLiteral("UPDATE song_alt_dances SET user_rating = ? "
                                                  "WHERE song_id = ? AND dance_id = ?"),
                                   {rating, song_id, static_cast<qlonglong>(dance_id)});
    db.commit();
    return changed > 0;
}

// Gathers the song's own dances in their order, then its alternatives by name, each marked with
// is_alt. It reports a database failure in list.error instead of throwing. Entries read before the
// failure remain in the list, so a caller has to look at error as well as at the entries.
DanceInfoList load_dance_info(const QString &song_id, const QString &db_path)
{
    DanceInfoList list;
    try {
        auto db = get_db(db_path);
        db.begin();  // both reads from one snapshot
        const QString columns = QStringLiteral(
            "SELECT d.id, d.name, l.name, d.choreographer, d.video_url, d.stepsheet_url, "
            "       d.notes ");
        // Both link tables are given the alias x by the reads below, which lets one join text
        // serve them both.
        const QString joins =
            QStringLiteral("JOIN dances d ON d.id = x.dance_id "
                           "LEFT JOIN dance_levels l ON l.id = d.level_id WHERE x.song_id = ? ");
        const auto read = [&](const QString &sql, bool is_alt) {
            for (const DbRow &row : db.query(sql, {song_id}))
                list.entries << DanceInfoEntry{
                    row[0].toLongLong(), row[1].toString(), row[2].toString(), row[3].toString(),
                    row[4].toString(),   row[5].toString(), row[6].toString(), is_alt};
        };
        read(columns + QStringLiteral("FROM song_dances x ") + joins +
                 QStringLiteral("ORDER BY x.dance_order"),
             false);
        read(columns + QStringLiteral("FROM song_alt_dances x ") + joins +
                 QStringLiteral("ORDER BY d.name"),
             true);
        db.commit();
    } catch (const std::exception &error) {
        list.error = QString::fromUtf8(error.what());
    }
    return list;
}

// Writes the details to the dances themselves, not to a song's link, so each song that uses a
// dance shows the change. is_alt plays no part, and a dance listed twice ends up with the values
// of its later entry. The name and its key stay as they are.
void save_dance_info(const QList<DanceInfoEntry> &entries, const QString &db_path)
{
    auto db = get_db(db_path);
    // choreographer_key is renewed in the same statement as choreographer; otherwise searches
    // would go on matching the former text. Null texts are written as empty ones, as the columns
    // do not take NULL.
    for (const DanceInfoEntry &entry : entries)
        db.execute(QStringLiteral("UPDATE dances SET choreographer = ?, choreographer_key = ?, "
                                  "video_url = ?, stepsheet_url = ?, notes = ? WHERE id = ?"),
                   {entry.choreographer.isNull() ? QStringLiteral("") : entry.choreographer,
                    dance_search_key(entry.choreographer),
                    entry.video_url.isNull() ? QStringLiteral("") : entry.video_url,
                    entry.stepsheet_url.isNull() ? QStringLiteral("") : entry.stepsheet_url,
                    entry.notes.isNull() ? QStringLiteral("") : entry.notes,
                    qlonglong(entry.dance_id)});
    // One commit for the whole list: an entry that throws keeps the earlier ones from being
    // committed.
    db.commit();
}

// The look-up of get_or_create_dance without the insert: the same three conditions, so it tells
// beforehand whether that function would find a dance or add one.
std::optional<qint64> find_dance(const QString &name, std::optional<qint64> level_id,
                                 const QString &choreographer, const QString &db_path)
{
    auto db = get_db(db_path);
    const QVariant id = db.query_value(
        QStringLiteral(
            "SELECT id FROM dances WHERE name = ? AND level_id IS ? AND choreographer = ?"),
        {name, level_value(level_id), choreographer.isNull() ? QStringLiteral("") : choreographer});
    db.commit();
    return optional_id(id);
}

std::optional<QString> get_dance_choreographer(qint64 dance_id, const QString &db_path)
{
    auto db = get_db(db_path);
    const QVariant value = db.query_value(
        QStringLiteral("SELECT choreographer FROM dances WHERE id = ?"), {qlonglong(dance_id)});
    db.commit();
    // No value means there is no dance with this id. A dance without a choreographer gives an
    // empty text instead, and callers can tell the two apart.
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}
