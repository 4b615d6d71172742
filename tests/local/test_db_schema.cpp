#include "local/db/local_db.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The schema is checked through SQLite's own description of the file (PRAGMA table_info,
// index_list, index_xinfo, foreign_key_list), not against the text that created it.

namespace {

// name|type|notnull|default|pk, one per column, in column order.
const QList<QPair<QString, QStringList>> EXPECTED_TABLES = {
    {"libraries",
     {"id|INTEGER|0||1", "path|TEXT|1||0", "is_active|INTEGER|1|1|0",
      "created_at|TEXT|1|datetime('now')|0", "last_scanned_at|TEXT|0||0"}},
    {"songs",
     {"id|TEXT|1||1", "title|TEXT|1|''|0", "artist|TEXT|1|''|0", "album|TEXT|1|''|0",
      "bpm|INTEGER|1|0|0", "duration_sec|INTEGER|1|0|0", "mbid|TEXT|0||0", "acoustid|TEXT|0||0",
      "server_synced|INTEGER|1|0|0", "created_at|TEXT|1|datetime('now')|0"}},
    {"files",
     {"id|TEXT|1||1", "song_id|TEXT|1||0", "local_path|TEXT|1||0", "file_missing|INTEGER|1|0|0",
      "file_format|TEXT|1|''|0", "file_modified_at|TEXT|1|''|0", "extra_tags|TEXT|1|'{}'|0",
      "created_at|TEXT|1|datetime('now')|0"}},
    {"dance_levels",
     {"id|INTEGER|0||1", "sort_order|INTEGER|1||0", "name|TEXT|1||0", "description|TEXT|1|''|0"}},
    {"dances",
     {"id|INTEGER|0||1", "name|TEXT|1||0", "level_id|INTEGER|0||0", "choreographer|TEXT|1|''|0",
      "video_url|TEXT|1|''|0", "stepsheet_url|TEXT|1|''|0", "notes|TEXT|1|''|0",
      "use_count|INTEGER|1|1|0", "source|TEXT|1|'local'|0", "name_key|TEXT|1|''|0",
      "choreographer_key|TEXT|1|''|0"}},
    {"song_dances",
     {"id|TEXT|1||1", "song_id|TEXT|1||0", "dance_id|INTEGER|1||0", "dance_order|INTEGER|1|1|0"}},
    {"song_alt_dances",
     {"id|TEXT|1||1", "song_id|TEXT|1||0", "dance_id|INTEGER|1||0", "note|TEXT|1|''|0",
      "user_rating|INTEGER|0||0", "source|TEXT|1|'local'|0",
      "created_at|TEXT|1|datetime('now')|0"}},
    {"playlists",
     {"id|TEXT|1||1", "name|TEXT|1||0", "description|TEXT|1|''|0", "tags|TEXT|1|''|0",
      "api_project_id|TEXT|0||0", "is_linked|INTEGER|1|0|0", "server_permission|TEXT|1|'edit'|0",
      "is_deleted|INTEGER|1|0|0", "created_at|TEXT|1|datetime('now')|0",
      "unsent_changes|INTEGER|1|0|0"}},
    {"playlist_songs",
     {"id|TEXT|1||1", "playlist_id|TEXT|1||0", "song_id|TEXT|1||0", "file_id|TEXT|0||0",
      "position|INTEGER|1||0", "status|TEXT|1|'pending'|0", "is_workshop|INTEGER|1|0|0",
      "dance_override|TEXT|1|''|0", "alt_dance_override|TEXT|1|''|0", "entry_tempo|REAL|0||0"}},
    {"event_state", {"key|TEXT|1||1", "value|TEXT|1||0"}},
    {"dance_names", {"id|INTEGER|0||1", "name|TEXT|1||0", "use_count|INTEGER|1|1|0"}},
    {"song_adjustments",
     {"song_id|TEXT|1||1", "tempo|REAL|1|1.0|0", "start_ms|INTEGER|1|0|0", "end_ms|INTEGER|0||0",
      "fade_in_ms|INTEGER|1|0|0", "fade_out_ms|INTEGER|1|0|0", "gain_db|REAL|1|0|0"}},
    {"song_loudness",
     {"song_id|TEXT|1||1", "lufs|REAL|0||0", "peak|REAL|0||0", "undecodable|INTEGER|1|0|0",
      "source|TEXT|1|'measured'|0", "file_size|INTEGER|1|-1|0", "file_modified_at|TEXT|1|''|0",
      "measured_at|TEXT|1|datetime('now')|0"}},
};

// index name -> "table:col[ COLLATE x][ DESC],...", for the named indexes.
const QMap<QString, QString> EXPECTED_INDEXES = {
    {"idx_files_song_id", "files:song_id"},
    {"idx_files_missing", "files:file_missing"},
    {"idx_song_dances", "song_dances:song_id"},
    {"idx_song_alt_dances", "song_alt_dances:song_id"},
    {"idx_dances_name", "dances:name COLLATE NOCASE"},
    {"idx_dances_use_count", "dances:use_count DESC"},
    {"idx_dances_name_key", "dances:name_key"},
    {"idx_songs_title", "songs:title"},
    {"idx_songs_artist", "songs:artist"},
    {"idx_songs_title_artist", "songs:title,artist"},
    {"idx_files_song_path", "files:song_id,file_missing"},
    {"idx_playlist_songs_playlist", "playlist_songs:playlist_id"},
    {"idx_playlist_songs_song", "playlist_songs:song_id"},
};

// Gives one text per column in table order. A missing default is NULL and becomes an empty field,
// while an empty-string default keeps its SQL quotes: "path|TEXT|1||0" has no default,
// "title|TEXT|1|''|0" has one. An unknown table yields no rows, so the list is empty and the
// comparison fails.
QStringList columns_of(DbConnection &db, const QString &table)
{
    QStringList columns;
    for (const DbRow &row : db.query(QStringLiteral("SELECT * FROM pragma_table_info(?)"), {table}))
        columns << QStringList{row["name"].toString(), row["type"].toString(),
                               row["notnull"].toString(), row["dflt_value"].toString(),
                               row["pk"].toString()}
                       .join(QLatin1Char('|'));
    return columns;
}

// Describes an index by its columns, in key order, without the table name. For
// idx_dances_use_count this gives "use_count DESC".
QString index_shape(DbConnection &db, const QString &index)
{
    QStringList parts;
    // index_xinfo also lists the trailing rowid that SQLite stores in each entry. The key = 1
    // filter drops it, so only the declared columns remain.
    for (const DbRow &row : db.query(
             QStringLiteral("SELECT * FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno"),
             {index})) {
        QString part = row["name"].toString();
        // BINARY is SQLite's default collation and is left out, so only a differing one such as
        // NOCASE shows up in the expected text.
        if (row["coll"].toString() != QLatin1String("BINARY"))
            part += QStringLiteral(" COLLATE ") + row["coll"].toString();
        if (row["desc"].toInt() == 1)
            part += QStringLiteral(" DESC");
        parts << part;
    }
    return parts.join(QLatin1Char(','));
}

// Unique constraints of a table as sorted "col,col" texts (from index_list origin 'u').
QStringList unique_constraints(DbConnection &db, const QString &table)
{
    // The automatic indexes behind UNIQUE constraints have generated names. Each is reduced to its
    // columns, so the tests do not depend on the numbering in those names.
    QStringList uniques;
    for (const DbRow &index : db.query(
             QStringLiteral("SELECT name FROM pragma_index_list(?) WHERE origin = 'u'"), {table}))
        uniques << index_shape(db, index["name"].toString());
    // Sorting makes the result independent of the order in which SQLite lists the indexes. The
    // columns inside one constraint keep their declared order.
    uniques.sort();
    return uniques;
}

// "from->table.to action" for each reference of the table, sorted.
QStringList references_of(DbConnection &db, const QString &table)
{
    // A reference declared without an ON DELETE clause is reported by SQLite as "NO ACTION", so
    // that text stands in the expected values too.
    QStringList references;
    for (const DbRow &row :
         db.query(QStringLiteral("SELECT * FROM pragma_foreign_key_list(?)"), {table}))
        references << QStringLiteral("%1->%2.%3 %4")
                          .arg(row["from"].toString(), row["table"].toString(),
                               row["to"].toString(), row["on_delete"].toString());
    references.sort();
    return references;
}

// The id is part of each text, so a level that came back under a new id counts as a change even if
// its other fields are the same.
QStringList level_rows(DbConnection &db)
{
    QStringList rows;
    for (const DbRow &row : db.query(QStringLiteral(
             "SELECT id, sort_order, name, description FROM dance_levels ORDER BY id")))
        rows << QStringLiteral("%1|%2|%3|%4")
                    .arg(row[0].toString(), row[1].toString(), row[2].toString(),
                         row[3].toString());
    return rows;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, each as its own test.
class TestDbSchema : public QObject {
    Q_OBJECT

private slots:
    void first_start_creates_folder_file_tables_indexes_and_levels()
    {
        // Needs a home directory without this folder. init_db creates it and nothing here removes
        // it, so a second run needs a fresh home.
        QVERIFY(!QDir(QDir::homePath() + QStringLiteral("/.quavera")).exists());
        init_db();
        QVERIFY(QFile::exists(DB_PATH()));
        QCOMPARE(DB_PATH(), QDir::homePath() + QStringLiteral("/.quavera/local.db"));

        DbConnection db = open_db(DB_PATH(), 5000, false);
        // In a fresh file the rowid order of sqlite_master is the order of creation, so
        // EXPECTED_TABLES must list the tables in that order too. The name filter leaves out
        // SQLite's own tables, such as the sqlite_sequence that AUTOINCREMENT brings.
        QStringList tables;
        for (const DbRow &row :
             db.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                     "AND name NOT LIKE 'sqlite_%' ORDER BY rowid")))
            tables << row["name"].toString();
        QStringList expected_tables;
        // Columns are compared before the table list, so a missing table fails here with an empty
        // column list. An unexpected extra table is caught by the list comparison after the loop.
        for (const auto &[table, columns] : EXPECTED_TABLES) {
            expected_tables << table;
            QCOMPARE(columns_of(db, table), columns);
        }
        QCOMPARE(tables, expected_tables);
        // init_db must not create this table; the last test shows which call does.
        QVERIFY(!tables.contains(QStringLiteral("community_alt_dances")));

        // The owning table comes from sqlite_master because index_shape does not report it. For
        // idx_files_song_path the two parts join to "files:song_id,file_missing".
        for (auto it = EXPECTED_INDEXES.cbegin(); it != EXPECTED_INDEXES.cend(); ++it) {
            const QVariant table = db.query_value(
                QStringLiteral("SELECT tbl_name FROM sqlite_master WHERE type = 'index' "
                               "AND name = ?"),
                {it.key()});
            QVERIFY2(table.isValid(), qPrintable(it.key()));
            QCOMPARE(table.toString() + QLatin1Char(':') + index_shape(db, it.key()), it.value());
        }
        // The loop above finds missing indexes, this count finds extra ones. Automatic indexes
        // have a NULL sql field and are not counted.
        const int named_indexes =
            db.query_value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = "
                                          "'index' AND sql IS NOT NULL"))
                .toInt();
        QCOMPARE(named_indexes, EXPECTED_INDEXES.size());

        QCOMPARE(unique_constraints(db, "libraries"), QStringList{"path"});
        // SQLite treats NULLs as distinct in a UNIQUE constraint, so many songs may have no mbid.
        // The same holds for playlists without an api_project_id.
        QCOMPARE(unique_constraints(db, "songs"), QStringList{"mbid"});
        QCOMPARE(unique_constraints(db, "files"), QStringList{"local_path"});
        QCOMPARE(unique_constraints(db, "dance_levels"), QStringList{"name"});
        QCOMPARE(unique_constraints(db, "dances"), QStringList{"name,level_id,choreographer"});
        QCOMPARE(unique_constraints(db, "song_dances"), QStringList{"song_id,dance_id"});
        QCOMPARE(unique_constraints(db, "song_alt_dances"), QStringList{"song_id,dance_id"});
        QCOMPARE(unique_constraints(db, "playlists"), QStringList{"api_project_id"});
        QCOMPARE(unique_constraints(db, "dance_names"), QStringList{"name"});

        // Where foreign keys are enforced, CASCADE removes a song's files along with the song,
        // while NO ACTION makes the delete fail as long as a row still refers to it.
        QCOMPARE(references_of(db, "files"), QStringList{"song_id->songs.id CASCADE"});
        QCOMPARE(references_of(db, "dances"), QStringList{"level_id->dance_levels.id NO ACTION"});
        QCOMPARE(references_of(db, "song_dances"),
                 (QStringList{"dance_id->dances.id NO ACTION", "song_id->songs.id CASCADE"}));
        QCOMPARE(references_of(db, "song_alt_dances"),
                 (QStringList{"dance_id->dances.id NO ACTION", "song_id->songs.id CASCADE"}));
        // Deleting a playlist takes its entries with it, but a song or file that an entry uses
        // cannot be deleted first while foreign keys are enforced.
        QCOMPARE(references_of(db, "playlist_songs"),
                 (QStringList{"file_id->files.id NO ACTION", "playlist_id->playlists.id CASCADE",
                              "song_id->songs.id NO ACTION"}));
        // table_info does not show AUTOINCREMENT, so this is read from the stored CREATE text. The
        // keyword keeps SQLite from giving the id of a deleted row to a new one.
        for (const char *integer_key : {"libraries", "dance_levels", "dances", "dance_names"}) {
            const QString sql = db.query_value(QStringLiteral("SELECT sql FROM sqlite_master "
                                                              "WHERE name = ?"),
                                               {QString::fromUtf8(integer_key)})
                                    .toString();
            QVERIFY2(sql.contains(QStringLiteral("AUTOINCREMENT")), integer_key);
        }

        // Rows are ordered by numeric id, so 10 follows 9. The literals are converted as UTF-8, so
        // this source must stay saved in that encoding for the Danish letters to match.
        QCOMPARE(level_rows(db), (QStringList{
                                     "1|10|Absolute Beginner|Ingen tidligere danse-erfaring kræves",
                                     "2|20|Beginner|Lidt tidligere erfaring",
                                     "3|30|High Beginner|God begynder, klar til mere",
                                     "4|40|Low Improver|Begyndende øvet",
                                     "5|50|Improver|Grundlæggende færdigheder på plads",
                                     "6|60|High Improver|Stærk øvet, næsten intermediate",
                                     "7|70|Low Intermediate|Begyndende intermediate",
                                     "8|80|Intermediate|Erfaren danser",
                                     "9|90|High Intermediate|Stærk intermediate",
                                     "10|99|Advanced|Fuld beherskelse af trin og teknik",
                                 }));
        // WAL mode is stored in the database file, so it also applies to connections opened later.
        QCOMPARE(db.query_value(QStringLiteral("PRAGMA journal_mode")).toString(),
                 QStringLiteral("wal"));
    }

    void second_init_changes_nothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("local.db"));
        init_db(path);
        // Opens its own connection on each call and drops it on return, so the second init_db does
        // not run beside a connection held by the test.
        const auto snapshot = [&] {
            DbConnection db = open_db(path, 5000, false);
            QStringList all;
            for (const DbRow &row : db.query(
                     QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY rowid")))
                all << row[0].toString() + row[1].toString() + row[2].toString();
            all << level_rows(db);
            // These are the AUTOINCREMENT counters, for example "dance_levels10" after ten seeded
            // levels. A second start that used up ids would show here even if the level rows
            // looked the same.
            all << db.query_value(QStringLiteral("SELECT group_concat(name || seq) "
                                                 "FROM sqlite_sequence"))
                       .toString();
            return all;
        };
        const QStringList before = snapshot();
        init_db(path);
        QCOMPARE(snapshot(), before);
    }

    // Seeding goes by name. With level 2 renamed no "Beginner" exists, so init_db adds it again,
    // while "High Beginner" still exists and its edited description is left alone.
    void renamed_level_is_seeded_again_edited_description_kept()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("local.db"));
        init_db(path);
        {
            // The inner block ends the connection's life before init_db opens the file again.
            auto db = get_db(path);
            db.execute(QStringLiteral("UPDATE dance_levels SET name = 'Nybegynder' WHERE id = 2"));
            db.execute(QStringLiteral("UPDATE dance_levels SET description = 'Egen tekst' "
                                      "WHERE id = 3"));
            db.commit();
        }
        init_db(path);
        DbConnection db = open_db(path, 5000, false);
        QCOMPARE(
            db.query_value(QStringLiteral("SELECT name FROM dance_levels WHERE id = 2")).toString(),
            QStringLiteral("Nybegynder"));
        // Ids 1 to 10 are taken, so the level added again gets 11, and the total below is 10 + 1 =
        // 11.
        QCOMPARE(db.query_value(QStringLiteral("SELECT id FROM dance_levels WHERE name = "
                                               "'Beginner'"))
                     .toInt(),
                 11);
        QCOMPARE(db.query_value(QStringLiteral("SELECT description FROM dance_levels WHERE id = 3"))
                     .toString(),
                 QStringLiteral("Egen tekst"));
        QCOMPARE(db.query_value(QStringLiteral("SELECT COUNT(*) FROM dance_levels")).toInt(), 11);
    }

    // An older layout keeps its own columns and gains the missing ones with their defaults.
    void older_layout_keeps_its_columns()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("local.db"));
        {
            // Only files exists beforehand, with four of its eight columns and no NOT NULL or
            // defaults.
            DbConnection db = open_db(path, 5000, false);
            db.execute(QStringLiteral("CREATE TABLE files (id TEXT PRIMARY KEY, song_id TEXT, "
                                      "local_path TEXT UNIQUE, file_missing INTEGER)"));
            db.commit();
        }
        init_db(path);
        DbConnection db = open_db(path, 5000, false);
        const QStringList files = columns_of(db, "files");
        QCOMPARE(files.size(), 8);
        // The old columns keep notnull 0, where a fresh files table has 1: init_db adds columns
        // but does not rebuild the table.
        QCOMPARE(files.mid(0, 4),
                 (QStringList{"id|TEXT|0||1", "song_id|TEXT|0||0", "local_path|TEXT|0||0",
                              "file_missing|INTEGER|0||0"}));
        // Entry 2 of EXPECTED_TABLES is files, and positions 4 to 6 are file_format,
        // file_modified_at and extra_tags. The eighth, created_at, is only counted: SQLite
        // restricts adding a column whose default is an expression such as datetime('now'), so its
        // definition may differ from a fresh one.
        QCOMPARE(files.mid(4, 3), EXPECTED_TABLES[2].second.mid(4, 3));
        // A table that was absent altogether is created in its full current form.
        QCOMPARE(columns_of(db, "songs"), EXPECTED_TABLES[1].second);
    }

    void community_table_created_by_its_reader()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("local.db"));
        init_db(path);
        // The song id matches nothing, so the result is empty, but the call still creates the
        // table that the checks below inspect.
        QVERIFY(get_community_alts_for_song(QStringLiteral("x"), path).isEmpty());
        DbConnection db = open_db(path, 5000, false);
        QCOMPARE(columns_of(db, "community_alt_dances"),
                 (QStringList{"id|TEXT|1||1", "song_id|TEXT|1||0", "dance_id|INTEGER|1||0",
                              "avg_rating|REAL|1|0|0", "rating_count|INTEGER|1|0|0",
                              "my_rating|INTEGER|0||0"}));
        QCOMPARE(unique_constraints(db, "community_alt_dances"), QStringList{"song_id,dance_id"});
        // Without references, a row here may name a song or dance that the local tables do not
        // hold.
        QVERIFY(references_of(db, "community_alt_dances").isEmpty());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDbSchema)
#include "test_db_schema.moc"
