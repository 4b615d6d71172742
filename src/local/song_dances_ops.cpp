/*
 * Takes a song's edited dances from table rows to the database and to the song's file. The helpers
 * first drop rows without a name and split a typed "name / level" text; save_song_dances filters
 * nothing itself, so its rows should have been through them. It replaces the song's links in one
 * transaction and carries the user's ratings over to the new rows. Writing the file is a separate
 * step that does not touch the database and reports its outcome in a result.
 */
#include "local/song_dances_ops.h"

#include "local/dances_ops.h"
#include "local/db/local_db.h"
#include "local/songs_ops.h"
#include "local/tags/tag_reader.h"
#include "local/tags/tag_writer.h"

#include <QHash>
#include <QLoggingCategory>
#include <exception>

Q_LOGGING_CATEGORY(lcSongDancesOps, "local.song_dances_ops")

namespace {

const QString LEVEL_SEPARATOR = QStringLiteral(" / ");

// Keeps a NULL level apart from level 0, which toLongLong() would make of it, so that it compares
// equal to an edited row without a level.
std::optional<qint64> optional_id(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toLongLong();
}

}  // namespace

// A row whose name is blank is dropped even when it has a level or choreographer. Dropping it
// before the save also keeps it from using up an order number.
QList<EditedDance> kept_dances(const QList<EditedDance> &rows)
{
    QList<EditedDance> kept;
    for (const EditedDance &row : rows) {
        const QString name = row.name.trimmed();
        if (!name.isEmpty())
            kept << EditedDance{name, row.level_id, row.choreographer.trimmed()};
    }
    return kept;
}

// Only an exactly empty name drops a row; the others pass through unchanged, without trimming.
QList<EditedAlt> kept_alts(const QList<EditedAlt> &rows)
{
    QList<EditedAlt> kept;
    for (const EditedAlt &row : rows)
        if (!row.name.isEmpty())
            kept << row;
    return kept;
}

NameAndLevel split_name_and_level(const QString &text, const QList<DanceLevel> &levels)
{
    // The first separator counts, and it needs its spaces: "AC/DC" stays whole, while "A / B / C"
    // gives the name "A" and the level text "B / C".
    const int at = text.indexOf(LEVEL_SEPARATOR);
    if (at < 0)
        return {text.trimmed(), std::nullopt};
    NameAndLevel result{text.left(at).trimmed(), std::nullopt};
    const QString level_text = text.mid(at + LEVEL_SEPARATOR.size()).trimmed();
    for (const DanceLevel &level : levels) {
        // A level text that matches no level leaves level_id empty; the name is still cut at the
        // separator.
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
    // The write lock is taken before the ratings are read, so no other writer can change them
    // between the read and the deletes.
    db.execute_script(QStringLiteral("BEGIN IMMEDIATE"));

    struct FormerAlt {
        qint64 dance_id;
        QString name;
        std::optional<qint64> level_id;
        QVariant rating;
    };
    // The ratings live in the rows deleted below, so they are collected first.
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
        // For A, A, B the link to B gets order 3.
        ++order;  // a repeated dance still uses up its number
        const qint64 dance_id =
            get_or_create_dance(db, dance.name, dance.level_id, dance.choreographer);
        db.execute(QStringLiteral("INSERT OR IGNORE INTO song_dances "
                                  "(id, song_id, dance_id, dance_order) VALUES (?, ?, ?, ?)"),
                   {new_uuid(), song_id, dance_id, order});
    }

    for (const EditedAlt &alt : alts) {
        std::optional<qint64> dance_id;
        QVariant rating;
        // The id counts only while its dance still exists; otherwise the row is resolved by name
        // and level. With a valid id the row's name and level are not used.
        if (alt.dance_id && db.query_value(QStringLiteral("SELECT 1 FROM dances WHERE id = ?"),
                                           {qlonglong(*alt.dance_id)})
                                .isValid()) {
            dance_id = alt.dance_id;
            for (const FormerAlt &was : former)
                if (was.dance_id == *dance_id)
                    rating = was.rating;
        } else {
            dance_id = get_or_create_dance(db, alt.name, alt.level_id, QString());
            const QString name = alt.name.toLower();
            for (const FormerAlt &was : former) {
                // The id may be new here, so the rating follows name and level: a former "Waltz"
                // at level 2 passes its rating to "waltz" at level 2, but not to "waltz" without a
                // level.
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
    db.commit();
}

// Call it after the database save has succeeded: the closing warning says that the dances are
// stored there.
DanceFileResult write_song_dance_file(const QString &local_path, const QStringList &names)
{
    qCInfo(lcSongDancesOps).noquote() << QStringLiteral("Gemmer %1 danse: %2, local_path=\"%3\"")
                                             .arg(names.size())
                                             .arg(names.join(QStringLiteral(", ")), local_path);
    if (local_path.isEmpty() || !can_write_dances(local_path)) {
        qCInfo(lcSongDancesOps).noquote()
            << QStringLiteral("Springer fil-skrivning over: local_path=\"%1\"").arg(local_path);
        return {};
    }
    DanceFileResult result;
    QString logged;  // the reason as the log says it, in Danish
    try {
        TagWriteReason reason;
        const bool written = write_dances(local_path, names, stdout, &reason);
        qCInfo(lcSongDancesOps).noquote()
            << QStringLiteral("write_dances resultat: %1")
                   .arg(written ? QStringLiteral("True") : QStringLiteral("False"));
        if (written) {
            result.outcome = DanceFileOutcome::Written;
            return result;
        }
        // A refusal comes as a false return with two texts, one for the caller and one for the
        // log; an exception has a single text that serves both.
        result.outcome = DanceFileOutcome::Refused;
        result.error = reason.shown;
        logged = reason.logged;
    } catch (const std::exception &error) {
        result.outcome = DanceFileOutcome::Failed;
        result.error = QString::fromUtf8(error.what());
        logged = result.error;
        qCWarning(lcSongDancesOps).noquote() << QStringLiteral("write_dances fejl: %1").arg(logged);
    }
    qCWarning(lcSongDancesOps).noquote()
        << QStringLiteral("Dansene blev kun gemt i databasen, ikke i %1: %2")
               .arg(local_path, logged);
    return result;
}
