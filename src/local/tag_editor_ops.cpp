/*
 * Stores dances and their details in a local SQL database and writes dance names into the song's
 * own file. Edited rows are first filtered by kept_dances and kept_alts, then save_song_dances
 * replaces the song's links in one transaction, and write_song_dance_file puts the names into the
 * file as a separate step that reports its outcome. A second path reads the details of a song's
 * dances with load_dance_info and puts them back on the dance rows with save_dance_info. Each
 * database function asks get_db for a handle by path, so no state is kept here between calls.
 */
#include "local/tag_editor_ops.h"

#include "local/catalog_ops.h"
#include "local/dance_ops.h"
#include "local/db/local_db.h"
#include "local/tags/tag_reader.h"
#include "local/tags/tag_writer.h"

#include <QHash>
#include <QLoggingCategory>
#include <exception>

Q_LOGGING_CATEGORY(lcTagEditorOps, "local.tag_editor_ops")

namespace {

// The spaces are part of the separator, so a name such as "Rock/Pop" is not split.
const QString LEVEL_SEPARATOR = QStringLiteral(" / ");

QVariant level_value(std::optional<qint64> level_id)
{
    // No level becomes a null QVariant, which find_dance compares with IS.
    return level_id ? QVariant(qlonglong(*level_id)) : QVariant();
}

std::optional<qint64> optional_id(const QVariant &value)
{
    // Covers both a query that gave no row and a column that is NULL; toLongLong would turn either
    // into the id 0.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toLongLong();
}

}  // namespace

QList<EditedDance> kept_dances(const QList<EditedDance> &rows)
{
    QList<EditedDance> kept;
    for (const EditedDance &row : rows) {
        // Trimmed before the test, so a name of spaces counts as blank, and the trimmed form is
        // what the kept row holds.
        const QString name = row.name.trimmed();
        if (!name.isEmpty())
            kept << EditedDance{name, row.level_id, row.choreographer.trimmed()};
    }
    return kept;
}

QList<EditedAlt> kept_alts(const QList<EditedAlt> &rows)
{
    QList<EditedAlt> kept;
    // Names are tested as they stand, without trimming, so a row is dropped only when its name has
    // no characters.
    for (const EditedAlt &row : rows)
        if (!row.name.isEmpty())
            kept << row;
    return kept;
}

NameAndLevel split_name_and_level(const QString &text, const QList<DanceLevel> &levels)
{
    // The first separator decides: "A / B / C" gives the name "A" and the level text "B / C".
    const int at = text.indexOf(LEVEL_SEPARATOR);
    if (at < 0)
        return {text.trimmed(), std::nullopt};
    NameAndLevel result{text.left(at).trimmed(), std::nullopt};
    const QString level_text = text.mid(at + LEVEL_SEPARATOR.size()).trimmed();
    // An unmatched level text is dropped and level_id stays empty; the name is still cut at the
    // separator.
    for (const DanceLevel &level : levels) {
        if (level.name.compare(level_text, Qt::CaseInsensitive) == 0) {
            result.level_id = level.id;
            break;
        }
    }
    return result;
}

void save_song_dances(const QString &song_id, const QList<EditedDance> &dances,
                      const QList<EditedAlt> &alts, const QString &db_path)
{
    auto db = get_db(db_path);
    // Takes the write lock before the ratings are read, so no other writer can change them between
    // that read and the inserts below.
    db.execute_script(QStringLiteral("BEGIN IMMEDIATE"));

    struct FormerAlt {
        qint64 dance_id;
        QString name;
        std::optional<qint64> level_id;
        QVariant rating;
    };
    // Must be read before the deletes, which remove the rows holding the ratings. Names are
    // lowercased here once, to match the lowercased name of a new row further down.
    QList<FormerAlt> former;
    for (const DbRow &row :
         db.query(QStringLiteral("SELECT d.id, d.name, d.level_id, sad.user_rating "
                                 "FROM song_alt_dances sad JOIN dances d ON d.id = sad.dance_id "
                                 "WHERE sad.song_id = ?"),
                  {song_id}))
        former << FormerAlt{row[0].toLongLong(), row[1].toString().toLower(), optional_id(row[2]),
                            row[3]};

    db.execute(QStringLiteral("DELETE FROM song_dances WHERE song_id = ?"), {song_id});
    db.execute(QStringLiteral("DELETE FROM song_alt_dances WHERE song_id = ?"), {song_id});

    int order = 0;
    for (const EditedDance &dance : dances) {
        ++order;  // a repeated dance still uses up its number
        const qint64 dance_id =
            get_or_create_dance(dance.name, dance.level_id, db, dance.choreographer);
        // The id is new each time, so a repeat is ignored because of its song and dance: A, B, A,
        // C are stored as A 1, B 2 and C 4.
        db.execute(QStringLiteral("INSERT OR IGNORE INTO song_dances "
                                  "(id, song_id, dance_id, dance_order) VALUES (?, ?, ?, ?)"),
                   {new_uuid(), song_id, dance_id, order});
    }

    for (const EditedAlt &alt : alts) {
        std::optional<qint64> dance_id;
        // Stays null when no former alternative matches.
        QVariant rating;
        // The dance of a loaded row may have been deleted since the row was read, and its old id
        // would then point at nothing. Such a row falls back to name and level like a newly added
        // one.
        if (alt.dance_id && db.query_value(QStringLiteral("SELECT 1 FROM dances WHERE id = ?"),
                                           {qlonglong(*alt.dance_id)})
                                .isValid()) {
            dance_id = alt.dance_id;
            for (const FormerAlt &was : former)
                if (was.dance_id == *dance_id)
                    rating = was.rating;
        } else {
            dance_id = get_or_create_dance(alt.name, alt.level_id, db, QString());
            const QString name = alt.name.toLower();
            // The dance id is not compared, so an alternative removed and added again gets its
            // rating back even when its former dance had a choreographer and the one found here
            // has none.
            for (const FormerAlt &was : former) {
                if (was.name == name && was.level_id == alt.level_id) {
                    rating = was.rating;
                    break;
                }
            }
        }
        db.execute(QStringLiteral("INSERT OR IGNORE INTO song_alt_dances "
                                  "(id, song_id, dance_id, note, user_rating) "
                                  "VALUES (?, ?, ?, '', ?)"),
                   {new_uuid(), song_id, qlonglong(*dance_id), rating});
    }
    // Reached only when no statement threw, so the deletes and inserts take effect together.
    db.commit();
}

DanceFileResult write_song_dance_file(const QString &local_path, const QStringList &names)
{
    qCInfo(lcTagEditorOps).noquote() << QStringLiteral("Gemmer %1 danse: %2, local_path=\"%3\"")
                                            .arg(names.size())
                                            .arg(names.join(QStringLiteral(", ")), local_path);
    if (local_path.isEmpty() || !can_write_dances(local_path)) {
        qCInfo(lcTagEditorOps).noquote()
            << QStringLiteral("Springer fil-skrivning over: local_path=\"%1\"").arg(local_path);
        return {};
    }
    DanceFileResult result;
    QString logged;  // the reason as the log says it, in Danish
    // The database is saved separately, so an error in the file does not reach the caller as an
    // exception; it becomes the Failed outcome with its text.
    try {
        // Carries a refusal in two wordings: shown goes to the user and logged to the log. An
        // exception has one text, used for both.
        TagWriteReason reason;
        const bool written = write_dances(local_path, names, stdout, &reason);
        qCInfo(lcTagEditorOps).noquote()
            << QStringLiteral("write_dances resultat: %1")
                   .arg(written ? QStringLiteral("True") : QStringLiteral("False"));
        if (written) {
            result.outcome = DanceFileOutcome::Written;
            return result;
        }
        result.outcome = DanceFileOutcome::Refused;
        result.error = reason.shown;
        logged = reason.logged;
    } catch (const std::exception &error) {
        result.outcome = DanceFileOutcome::Failed;
        result.error = QString::fromUtf8(error.what());
        logged = result.error;
        qCWarning(lcTagEditorOps).noquote() << QStringLiteral("write_dances fejl: %1").arg(logged);
    }
    // Reached by Refused and Failed only; Skipped and Written have returned above.
    qCWarning(lcTagEditorOps).noquote()
        << QStringLiteral("Dansene blev kun gemt i databasen, ikke i %1: %2")
               .arg(local_path, logged);
    return result;
}

DanceInfoList load_dance_info(const QString &song_id, const QString &db_path)
{
    DanceInfoList list;
    // The list lives outside the try, so entries read before an error are returned together with
    // its text.
    try {
        auto db = get_db(db_path);
        db.begin();  // both reads from one snapshot
        const QString columns = QStringLiteral(
            "SELECT d.id, d.name, l.name, d.choreographer, d.video_url, d.stepsheet_url, "
            "       d.notes ");
        // x stands for either link table, which lets both reads share these joins. The LEFT JOIN
        // keeps dances without a level, with an empty level name; an inner join would drop them.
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

void save_dance_info(const QList<DanceInfoEntry> &entries, const QString &db_path)
{
    auto db = get_db(db_path);
    // One commit follows the whole loop, so an error in a later entry leaves the earlier updates
    // uncommitted. choreographer_key is derived from choreographer and has to change with it. Null
    // strings are stored as empty ones, since the = in find_dance never matches NULL.
    for (const DanceInfoEntry &entry : entries)
        db.execute(QStringLiteral("UPDATE dances SET choreographer = ?, choreographer_key = ?, "
                                  "video_url = ?, stepsheet_url = ?, notes = ? WHERE id = ?"),
                   {entry.choreographer.isNull() ? QStringLiteral("") : entry.choreographer,
                    dance_search_key(entry.choreographer),
                    entry.video_url.isNull() ? QStringLiteral("") : entry.video_url,
                    entry.stepsheet_url.isNull() ? QStringLiteral("") : entry.stepsheet_url,
                    entry.notes.isNull() ? QStringLiteral("") : entry.notes,
                    qlonglong(entry.dance_id)});
    db.commit();
}

std::optional<qint64> find_dance(const QString &name, std::optional<qint64> level_id,
                                 const QString &choreographer, const QString &db_path)
{
    auto db = get_db(db_path);
    // IS lets a missing level match a NULL level_id, where = would find nothing.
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
    // Tells a dance that does not exist from one whose choreographer is an empty string.
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}
