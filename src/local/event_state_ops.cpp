/*
 * Keeps the progress of an event as three text rows in event_state (current index, statuses as
 * JSON, list id) and writes statuses to the rows of a list. write_event_progress does not commit,
 * so that save_event_progress and write_event_status can each include it in their own transaction.
 * load_event_progress turns the text back through the event_state_text helpers, which throw
 * std::runtime_error on malformed values.
 */
#include "local/event_state_ops.h"

#include "local/db/local_db.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <stdexcept>

namespace event_state_text {

// Statuses are stored as a JSON array with ", " between the elements.
QString statuses_to_json(const QStringList &statuses)
{
    QStringList elements;
    elements.reserve(statuses.size());
    for (const QString &status : statuses) {
        // Wrapping each status in an array of one lets Qt do the quoting and escaping; cutting the
        // first and last character then removes the brackets, so ["done"] becomes "done". Two
        // statuses a and b end up as ["a", "b"], and an empty list as [].
        const QByteArray one = QJsonDocument(QJsonArray{status}).toJson(QJsonDocument::Compact);
        elements << QString::fromUtf8(one.mid(1, one.size() - 2));
    }
    return QLatin1Char('[') + elements.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QStringList statuses_from_json(const QString &value)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(value.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw std::runtime_error(
            (QStringLiteral("Ugyldig event-status (statuses): ") + value.left(80)).toStdString());
    QStringList statuses;
    for (const QJsonValue &element : document.array()) {
        // One element that is not a string rejects the whole value, because skipping it would
        // shift the later statuses to the wrong entries.
        if (!element.isString())
            throw std::runtime_error(
                (QStringLiteral("Ugyldig event-status (statuses): ") + value.left(80))
                    .toStdString());
        statuses << element.toString();
    }
    return statuses;
}

int index_from_text(const QString &value)
{
    static const QRegularExpression DECIMAL(QStringLiteral("^\\s*[-+]?[0-9]+\\s*$"));
    bool ok = false;
    const int index = value.trimmed().toInt(&ok);
    // Both checks are needed for the range and the form: "3000000000" fits the pattern but
    // overflows int, so toInt refuses it. " 12 " gives 12, and a negative number such as "-1" is
    // accepted.
    if (!DECIMAL.match(value).hasMatch() || !ok)
        throw std::runtime_error(
            (QStringLiteral("Ugyldig event-status (current_idx): ") + value.left(80))
                .toStdString());
    return index;
}

}  // namespace event_state_text

using namespace event_state_text;

namespace {

// Writing, loading and clearing share these keys; a changed key would leave rows already stored
// under the old one unread.
const QString KEY_CURRENT = QStringLiteral("current_idx");
const QString KEY_STATUSES = QStringLiteral("statuses");
const QString KEY_PLAYLIST = QStringLiteral("playlist_id");

}  // namespace

void write_event_progress(DbConnection &db, const EventProgress &progress)
{
    DbStatement put =
        db.prepare(QStringLiteral("INSERT OR REPLACE INTO event_state (key, value) VALUES (?, ?)"));
    const QList<QPair<QString, QString>> rows = {
        {KEY_CURRENT, QString::number(progress.current_idx)},
        {KEY_STATUSES, statuses_to_json(progress.statuses)},
        {KEY_PLAYLIST, progress.playlist_id},
    };
    for (const auto &[key, value] : rows) {
        // The one prepared statement serves all three rows, and SQLite takes new bindings only
        // after a reset.
        put.reset();
        put.bind_all({key, value});
        put.step();
    }
}

void save_event_progress(const EventProgress &progress, const QString &db_path)
{
    auto db = get_db(db_path);
    write_event_progress(db, progress);
    db.commit();
}

std::optional<StoredEventProgress> load_event_progress(const QString &db_path)
{
    auto db = get_db(db_path);
    // One statement, so the three rows come from one snapshot.
    QHash<QString, QString> values;
    for (const DbRow &row :
         db.query(QStringLiteral("SELECT key, value FROM event_state WHERE key IN (?, ?, ?)"),
                  {KEY_CURRENT, KEY_STATUSES, KEY_PLAYLIST}))
        values.insert(row[0].toString(), row[1].toString());
    db.commit();
    // Index and statuses are useless without each other, so if either row is absent there is no
    // progress to restore.
    if (!values.contains(KEY_CURRENT) || !values.contains(KEY_STATUSES))
        return std::nullopt;
    StoredEventProgress stored;
    stored.progress.current_idx = index_from_text(values.value(KEY_CURRENT));
    stored.progress.statuses = statuses_from_json(values.value(KEY_STATUSES));
    // Tells a missing list id row apart from one stored with an empty id; both give an empty
    // playlist_id.
    stored.owner_known = values.contains(KEY_PLAYLIST);
    stored.progress.playlist_id = values.value(KEY_PLAYLIST);
    return stored;
}

void clear_event_progress(const QString &db_path)
{
    auto db = get_db(db_path);
    // Removes just the progress keys; other rows in event_state stay. Loading afterwards returns
    // nothing.
    db.execute(QStringLiteral("DELETE FROM event_state WHERE key IN (?, ?, ?)"),
               {KEY_CURRENT, KEY_STATUSES, KEY_PLAYLIST});
    db.commit();
}

QString write_event_status(const QString &playlist_id, const QStringList &statuses,
                           const std::optional<EventProgress> &progress, const QString &db_path)
{
    auto db = get_db(db_path);
    // Takes the write lock at the start, so a competing writer is met before any status has been
    // written.
    db.begin_immediate();
    QString api_id;
    if (!playlist_id.isEmpty()) {
        DbStatement update = db.prepare(QStringLiteral(
            "UPDATE playlist_songs SET status = ? WHERE playlist_id = ? AND position = ?"));
        // Index 0 goes to position 1. A status whose position has no row updates nothing, and rows
        // beyond the end of statuses keep what they had.
        for (qsizetype i = 0; i < statuses.size(); ++i) {
            update.reset();
            update.bind_all({statuses.at(i), playlist_id, static_cast<qlonglong>(i + 1)});
            update.step();
        }
        const QVariant id = db.query_value(
            QStringLiteral("SELECT api_project_id FROM playlists WHERE id = ?"), {playlist_id});
        // A list with no api_project_id gives an empty result, the same as a call without a list
        // id.
        api_id = id.isNull() ? QString() : id.toString();
    }
    // Part of the same transaction as the row statuses, so the two cannot be stored apart. With an
    // empty playlist_id this is all that gets written.
    if (progress)
        write_event_progress(db, *progress);
    db.commit();
    return api_id;
}
