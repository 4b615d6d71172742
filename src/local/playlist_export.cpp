/*
 * Turns a list of songs into the bytes of an M3U8 or a CSV file without writing anything to disk.
 * The M3U8 side keeps each entry on lines of its own by flattening names and encoding awkward
 * paths as URLs. The CSV side builds rows of cells from the small text helpers, which also stand
 * alone for other callers, and passes free text through csv_field.
 */
#include "local/playlist_export.h"

#include "core/play_adjustments.h"
#include "translations/translations.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cmath>

using translations::_;

namespace {

// Line breaks count as white space here, so a title of "A", a line break and "B" becomes "A B" and
// cannot start a line of its own in the playlist.
QString one_line(const QString &text)
{
    return text.simplified();
}

// A path that would not read back as itself on a line of its own: a line break would end the
// entry and start one of the name's choosing, a leading "#" makes it a comment, and readers
// trim white space at the ends. Such a path goes out as a file: URL, encoded.
bool needs_url(const QString &line)
{
    return line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')) ||
           line.startsWith(QLatin1Char('#')) || line != line.trimmed();
}

}  // namespace

QByteArray export_m3u8(const QList<SongRecord> &songs, const QString &name, const QString &out_path,
                       bool relative)
{
    const QDir base = QFileInfo(out_path).absoluteDir();
    QString text = QStringLiteral("#EXTM3U\n");
    if (!name.isEmpty())
        text += QStringLiteral("#PLAYLIST:") + one_line(name) + QLatin1Char('\n');
    for (const SongRecord &song : songs) {
        if (song.local_path.isEmpty())
            continue;
        const QString who = song.artist.isEmpty() ? one_line(song.title)
                                                  : one_line(song.artist) + QStringLiteral(" - ") +
                                                        one_line(song.title);
        // An unknown length goes out as -1, the format's usual value for it. The name is put in
        // last, so a "%1" inside a title is left as it is and not taken for a placeholder.
        text += QStringLiteral("#EXTINF:%1,%2\n")
                    .arg(song.duration_sec > 0 ? song.duration_sec : -1)
                    .arg(who);
        // The check is made on the form that would be written: "/music/#1.mp3" passes as an
        // absolute path, but as "#1.mp3" relative to /music it would read as a comment. The URL is
        // built from the full path, so such an entry is absolute even in a relative list.
        QString where = relative ? base.relativeFilePath(song.local_path) : song.local_path;
        if (needs_url(where))
            where = QString::fromLatin1(QUrl::fromLocalFile(song.local_path).toEncoded());
        text += where + QLatin1Char('\n');
    }
    return text.toUtf8();
}

QString csv_field(const QString &text)
{
    // The apostrophe is added before the quoting so that it ends up inside the quotes: =1,2
    // becomes "'=1,2". Inner quotes are doubled. The semicolon forces quotes as well, because
    // spreadsheets in some locales split columns on it.
    QString field = text;
    if (!field.isEmpty() && QStringLiteral("=+-@\t\r").contains(field[0]))
        field.prepend(QLatin1Char('\''));
    if (field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
        field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r')) ||
        field.contains(QLatin1Char(';')))
        field = QLatin1Char('"') + field.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                QLatin1Char('"');
    return field;
}

EntryDance entry_dance(const SongRecord &song)
{
    EntryDance dance;
    dance.name = song.active_dance.isEmpty() ? song.dances.value(0) : song.active_dance;
    // The three dance lists run in parallel by index. A chosen dance that is not among the song's
    // own keeps its name but gets no level or choreographer, and value() gives an empty text where
    // a list is shorter.
    const qsizetype at = song.dances.indexOf(dance.name);
    if (at >= 0) {
        dance.level = song.dance_levels.value(at);
        dance.choreographer = song.dance_choreographers.value(at);
    }
    return dance;
}

QString length_text(int seconds)
{
    // Zero or less means an unknown length and leaves the cell empty. Minutes are not carried into
    // hours: 3725 seconds reads "62:05".
    if (seconds <= 0)
        return QString();
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString tempo_text(double tempo)
{
    return QStringLiteral("%1 %").arg(std::lround(tempo * 100.0));
}

QString status_text(const QString &status)
{
    if (status == QLatin1String("played"))
        return _("export.status_played");
    if (status == QLatin1String("skipped"))
        return _("export.status_skipped");
    if (status == QLatin1String("playing"))
        return _("export.status_playing");
    // Any other value lands here, including the empty one that export_csv passes when statuses is
    // shorter than the songs.
    return _("export.status_pending");
}

QByteArray export_csv(const QList<SongRecord> &songs, const QStringList &statuses)
{
    const QStringList header = {
        _("export.col_position"),      _("export.col_dance"),  _("export.col_level"),
        _("export.col_choreographer"), _("export.col_title"),  _("export.col_artist"),
        _("export.col_bpm"),           _("export.col_length"), _("export.col_tempo"),
        _("export.col_heard"),         _("export.col_status")};
    QStringList lines;
    QStringList cells;
    for (const QString &name : header)
        cells << csv_field(name);
    lines << cells.join(QLatin1Char(','));
    for (qsizetype i = 0; i < songs.size(); ++i) {
        const SongRecord &song = songs[i];
        const EntryDance dance = entry_dance(song);
        // As the hall plays the entry: its tempo, and its length between start and end at it.
        const PlayAdjustments play = play_adjustments(song);
        // The cells must stay in the order of the header above, since nothing but position ties
        // them together. Numbers and lengths skip csv_field because they hold no character that
        // needs quoting.
        cells = {QString::number(i + 1),
                 csv_field(dance.name),
                 csv_field(dance.level),
                 csv_field(dance.choreographer),
                 csv_field(song.title),
                 csv_field(song.artist),
                 song.bpm > 0 ? QString::number(song.bpm) : QString(),
                 length_text(song.duration_sec),
                 csv_field(tempo_text(play.tempo)),
                 length_text(play.heard_seconds(song.duration_sec)),
                 csv_field(status_text(statuses.value(i)))};
        lines << cells.join(QLatin1Char(','));
    }
    // Line ends as the format asks for them; spreadsheets accept either.
    return QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}
