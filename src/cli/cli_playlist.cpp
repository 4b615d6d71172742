/*
 * Lists, exports and imports the saved dance lists. run_playlist takes out --db and the action,
 * opens the database and hands the remaining arguments to run_export or run_import, which rely on
 * it being open. Their exceptions come back to it and end in code 1, except for a refused playlist
 * file, which run_import answers itself with code 2. At the end, a separate check on the raw
 * arguments tells whether the command is a PDF export.
 */
#include "cli/cli_commands.h"
#include "local/db/local_db.h"
#include "local/entries_ops.h"
#include "local/lists_ops.h"
#include "local/playlist_export.h"
#include "local/playlist_import.h"
#include "print/evening_sheet.h"
#include "translations/translations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>
#include <exception>
#include <optional>

// quavera-cli playlist list|export|import: the saved dance lists in and out, for scripts and
// for lists prepared away from the window.

namespace {

int playlist_usage()
{
    return cli_usage_error("playlist");
}

// The list of that name (the newest when several share it) or with that id.
std::optional<PlaylistInfo> find_list(const QString &name_or_id, const QString &db_path)
{
    // Three passes, so that a better match wins wherever it stands in the list: first the id, then
    // the exact name, then the name in any case. With "Waltz" before "waltz", asking for "waltz"
    // finds the second, while "WALTZ" finds the first. Within a pass the order of get_playlists
    // decides.
    const QList<PlaylistInfo> lists = get_playlists(db_path);
    for (const PlaylistInfo &list : lists)
        if (list.id == name_or_id)
            return list;
    for (const PlaylistInfo &list : lists)
        if (list.name == name_or_id)
            return list;
    for (const PlaylistInfo &list : lists)
        if (list.name.compare(name_or_id, Qt::CaseInsensitive) == 0)
            return list;
    return std::nullopt;
}

// Without a name, or with "-", the bytes go to standard output. Otherwise QSaveFile writes beside
// the target and replaces it only in commit(), so a failed write leaves an earlier file as it was.
// The exception is caught in run_playlist.
void write_out(const QString &out, const QByteArray &bytes)
{
    if (out.isEmpty() || out == QLatin1String("-")) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        return;
    }
    QSaveFile file(out);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

int run_export(QStringList args, const QString &db_path)
{
    QString format;
    QString out;
    if (!take_option_value(args, QStringLiteral("--format"), &format) ||
        !take_option_value(args, QStringLiteral("--out"), &out))
        return playlist_usage();
    const bool relative = args.removeAll(QStringLiteral("--relative")) > 0;
    // There is no default format: without --format the text stays empty, is not among the three
    // and leads to the usage text.
    if (args.size() != 1 ||
        !QStringList{QStringLiteral("m3u8"), QStringLiteral("csv"), QStringLiteral("pdf")}.contains(
            format))
        return playlist_usage();
    const std::optional<PlaylistInfo> list = find_list(args.first(), db_path);
    if (!list) {
        print_error(translations::_("cli.no_such_list", {{QStringLiteral("name"), args.first()}}));
        return 1;
    }
    const SavedPlaylist saved = read_saved_playlist(list->id, true, db_path);
    if (format == QLatin1String("m3u8")) {
        // With no output file, a made-up name in the current directory is passed as the place of
        // the playlist. Nothing is written under that name, since write_out still gets the empty
        // one.
        write_out(out, export_m3u8(saved.songs, list->name,
                                   out.isEmpty() ? QDir::currentPath() + QStringLiteral("/x") : out,
                                   relative));
    } else if (format == QLatin1String("csv")) {
        write_out(out, export_csv(saved.songs, saved.statuses));
    } else {
        // Reached only once the list is found, so an unknown name is reported with code 1 before a
        // missing --out is with code 2.
        if (out.isEmpty()) {
            print_error(translations::_("cli.pdf_needs_out"));
            return 2;
        }
        EveningSheet sheet;
        sheet.name = list->name;
        // The sheet's start is the moment of the export.
        sheet.start = QDateTime::currentDateTime();
        sheet.songs = saved.songs;
        sheet.statuses = saved.statuses;
        write_evening_pdf(out, sheet);
    }
    return 0;
}

int run_import(QStringList args, const QString &db_path)
{
    QString name;
    const bool allow_empty = args.removeAll(QStringLiteral("--allow-empty")) > 0;
    if (!take_option_value(args, QStringLiteral("--name"), &name) || args.size() != 1)
        return playlist_usage();
    // Reading and matching both get this absolute path, while the error message below shows the
    // file as it was typed.
    const QString path = QFileInfo(args.first()).absoluteFilePath();
    ParsedPlaylist parsed;
    try {
        parsed = read_playlist_file(path);
    } catch (const PlaylistRefused &refused) {
        std::fprintf(stderr, "error: %s: %s\n", qUtf8Printable(args.first()), refused.what());
        return 2;
    }
    const PlaylistImport result = match_playlist(parsed, path, db_path);
    QStringList unmatched;
    // Collects a text for each entry without a match, numbered from 1 and named by its location,
    // or by its title when it has no location. The third entry, a.mp3, gives "  3: a.mp3: " and
    // then the reason.
    for (qsizetype i = 0; i < result.lines.size(); ++i) {
        const ImportLine &line = result.lines[i];
        if (!is_matched(line.how))
            unmatched << QStringLiteral("  %1: %2: %3")
                             .arg(i + 1)
                             .arg(line.item.location.isEmpty() ? line.item.title
                                                               : line.item.location,
                                  import_match_text(line.how));
    }
    // An empty list helps nobody and crowds the saved lists.
    if (result.matched == 0 && !allow_empty) {
        // A file without entries ends here as well, since it has no matches either. The unmatched
        // entries go to standard error in this case; after a successful import they are part of
        // the normal output.
        std::fprintf(stderr,
                     "None of the %lld entries was found in the library; no list saved "
                     "(--allow-empty saves it anyway)\n",
                     static_cast<long long>(result.lines.size()));
        for (const QString &text : unmatched)
            std::fprintf(stderr, "%s\n", qUtf8Printable(text));
        return 1;
    }
    // Only a name taken from the file goes through unreserved_playlist_name; one given with --name
    // is used as typed.
    if (name.isEmpty())
        name = unreserved_playlist_name(parsed.name);
    const QString id = save_imported_playlist(name, result, db_path);
    // name and id are filled in by a single arg() call, so a list name that itself contains "%4"
    // is not replaced by the id.
    print_line(QStringLiteral("Imported %1 of %2 entries into \"%3\" (%4)")
                   .arg(result.matched)
                   .arg(result.lines.size())
                   .arg(name, id));
    for (const QString &text : unmatched)
        print_line(text);
    for (const QString &folder : result.outside_folders)
        print_line(QStringLiteral("Outside the library: %1 (quavera-cli library add)").arg(folder));
    return 0;
}

int run_playlist(const QStringList &arguments)
{
    QStringList args = arguments;
    QString db_path = DB_PATH();
    if (!take_option_value(args, QStringLiteral("--db"), &db_path) || args.isEmpty())
        return playlist_usage();
    const QString action = args.takeFirst();
    try {
        init_db(db_path);
        // "list" with a further argument fails this test, matches neither action below and ends at
        // the usage text.
        if (action == QLatin1String("list") && args.isEmpty()) {
            for (const PlaylistInfo &list : get_playlists(db_path))
                print_line(
                    QStringLiteral("%1\t%2\t%3").arg(list.id, list.name).arg(list.song_count));
            return 0;
        }
        if (action == QLatin1String("export"))
            return run_export(args, db_path);
        if (action == QLatin1String("import"))
            return run_import(args, db_path);
        return playlist_usage();
    } catch (const std::exception &error) {
        print_error(translations::_("cli.error",
                                    {{QStringLiteral("error"), QString::fromUtf8(error.what())}}));
        return 1;
    }
}

const CliCommand PLAYLIST_COMMAND(
    "playlist",
    "playlist list | export NAME --format m3u8|csv|pdf [--out FILE] [--relative] | import FILE "
    "[--name NAME] [--allow-empty]  [--db FILE]",
    run_playlist);

}  // namespace

// Expects the arguments with the command name first. In "playlist export Ball --format pdf" the
// option is at 3 and its value at 4, so the answer is true. value() gives an empty string beyond
// the end, so an empty list or a closing --format gives false without a check of the size.
bool cli_needs_painting(const QStringList &args)
{
    const qsizetype format = args.indexOf(QStringLiteral("--format"));
    return args.value(0) == QLatin1String("playlist") && format >= 0 &&
           args.value(format + 1) == QLatin1String("pdf");
}
