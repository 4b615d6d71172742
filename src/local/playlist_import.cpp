/*
 * Reads a playlist made by another program and finds its entries among the library's songs.
 * read_playlist_file checks and loads the file, parse_playlist decodes it and picks the M3U, PLS
 * or XSPF parser, and match_playlist runs the resulting items through a Matcher that tries the
 * path first, then the file name, then the title. The outcome keeps one line per item with how it
 * was matched or why not, and save_imported_playlist stores the matched ones as a new list. Files
 * over the limits or of the wrong kind are refused with PlaylistRefused, while read and XML errors
 * come as a plain std::runtime_error.
 */
#include "local/playlist_import.h"

#include "local/db/local_db.h"
#include "local/library_read.h"
#include "local/lists_ops.h"
#include "local/scanner.h"
#include "local/songs_ops.h"
#include "local/tags/tag_reader.h"
#include "translations/translations.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QXmlStreamReader>

#include <cstdlib>
#include <map>
#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using translations::_;

namespace {

[[noreturn]] void too_many_entries()
{
    throw PlaylistRefused(PlaylistRefused::Reason::TooManyEntries,
                          _("import.too_many", {{QStringLiteral("max"), MAX_PLAYLIST_ENTRIES}}));
}

[[noreturn]] void not_a_playlist()
{
    throw PlaylistRefused(PlaylistRefused::Reason::NotAPlaylist, _("import.not_a_playlist"));
}

// Control characters other than the white space of text files: an audio file or another
// binary file has them within its first bytes, a playlist never.
bool looks_binary(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r' && u != u'\f' && u != u'\v')
            return true;
    }
    return false;
}

// "Artist - Title" as players write it after #EXTINF's comma and in PLS titles; a text
// without the separator is a title alone.
void split_artist_title(const QString &text, PlaylistItem &item)
{
    // The first separator decides: "A - B - C" gives artist "A" and title "B - C". Without one the
    // item's artist is left untouched.
    const QString trimmed = text.trimmed();
    const qsizetype at = trimmed.indexOf(QLatin1String(" - "));
    if (at < 0) {
        item.title = trimmed;
        return;
    }
    item.artist = trimmed.left(at).trimmed();
    item.title = trimmed.mid(at + 3).trimmed();
}

// An #EXTINF line describes the location line after it, so its data waits in pending until that
// line comes and is cleared afterwards. Other lines starting with "#" are skipped without clearing
// it.
ParsedPlaylist parse_m3u(const QString &text)
{
    ParsedPlaylist list;
    PlaylistItem pending;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1String("#EXTINF:"), Qt::CaseInsensitive)) {
            // Starting afresh drops the data of an earlier #EXTINF that no location followed,
            // which would otherwise mix into this entry.
            pending = PlaylistItem{};
            const QString rest = line.mid(8);
            const qsizetype comma = rest.indexOf(QLatin1Char(','));
            // The length comes first, possibly followed by attributes (key="value").
            const QString length = rest.left(comma < 0 ? rest.size() : comma)
                                       .section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
            bool ok = false;
            // Fractions are accepted and rounded to whole seconds, so 215.6 becomes 216. A
            // negative length, as written for streams, or text that is no number leaves the item's
            // default.
            const double seconds = length.toDouble(&ok);
            if (ok && seconds >= 0)
                pending.duration_sec = int(seconds + 0.5);
            if (comma >= 0)
                split_artist_title(rest.mid(comma + 1), pending);
            continue;
        }
        if (line.startsWith(QLatin1String("#PLAYLIST:"), Qt::CaseInsensitive)) {
            list.name = line.mid(10).trimmed();
            continue;
        }
        if (line.startsWith(QLatin1Char('#')))
            continue;
        // Tested before the append, so a list of exactly the maximum passes and the next entry
        // refuses the whole file.
        if (list.items.size() >= MAX_PLAYLIST_ENTRIES)
            too_many_entries();
        pending.location = line;
        list.items << pending;
        pending = PlaylistItem{};
    }
    return list;
}

ParsedPlaylist parse_pls(const QString &text)
{
    // PLS ties its lines together by number (File1, Title1, Length1) and they may come in any
    // order. The ordered map gathers them and then yields the entries by number, not by place in
    // the file.
    std::map<int, PlaylistItem> by_number;
    static const QRegularExpression key_re(QStringLiteral("^(file|title|length)(\\d+)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        // The section header has no "=" and keys such as NumberOfEntries carry no trailing number,
        // so they fall out here or just above.
        const auto m = key_re.match(line.left(eq).trimmed());
        if (!m.hasMatch())
            continue;
        PlaylistItem &item = by_number[m.captured(2).toInt()];
        // Looking up a new number creates its item, so the limit is tested after the lookup.
        // Numbers that have only a title count towards it too.
        if (by_number.size() > size_t(MAX_PLAYLIST_ENTRIES))
            too_many_entries();
        const QString value = line.mid(eq + 1).trimmed();
        const QString key = m.captured(1).toLower();
        if (key == QLatin1String("file"))
            item.location = value;
        else if (key == QLatin1String("title"))
            split_artist_title(value, item);
        else if (value.toInt() >= 0)
            item.duration_sec = value.toInt();  // -1 means a stream of no length
    }
    ParsedPlaylist list;
    // A number with a title or length but no file is dropped.
    for (const auto &[number, item] : by_number)
        if (!item.location.isEmpty())
            list.items << item;
    return list;
}

// Takes the raw bytes, not the decoded text, because the XML reader follows the encoding that the
// document itself declares.
ParsedPlaylist parse_xspf(const QByteArray &data)
{
    ParsedPlaylist list;
    QXmlStreamReader xml(data);
    PlaylistItem item;
    bool in_track = false;
    bool root_seen = false;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            const auto name = xml.name();
            // Another kind of XML document (a web page, an office file's part) is no playlist.
            if (!root_seen && name != QLatin1String("playlist"))
                not_a_playlist();
            root_seen = true;
            if (name == QLatin1String("track")) {
                in_track = true;
                // A new track starts empty, so nothing of the previous one shows through where
                // this one lacks an element.
                item = PlaylistItem{};
            } else if (in_track && name == QLatin1String("location") && item.location.isEmpty()) {
                // readElementText also moves the reader on to the element's end. Only the first
                // location with text is kept, as a track may list several.
                item.location = xml.readElementText().trimmed();
            } else if (in_track && name == QLatin1String("title")) {
                item.title = xml.readElementText().trimmed();
            } else if (in_track && name == QLatin1String("creator")) {
                item.artist = xml.readElementText().trimmed();
            } else if (in_track && name == QLatin1String("duration")) {
                bool ok = false;
                // Durations are in milliseconds and are rounded to the nearest second: 215500
                // gives 216.
                const qint64 ms = xml.readElementText().trimmed().toLongLong(&ok);
                if (ok && ms >= 0)
                    item.duration_sec = int((ms + 500) / 1000);
            } else if (!in_track && name == QLatin1String("title") && list.name.isEmpty()) {
                // Outside a track, a title names the list. The in_track flag is what keeps the two
                // kinds of title apart.
                list.name = xml.readElementText().trimmed();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("track")) {
            in_track = false;
            // A track without a location is kept when it has a title, since the Matcher can still
            // find it by that.
            if (!item.location.isEmpty() || !item.title.isEmpty()) {
                if (list.items.size() >= MAX_PLAYLIST_ENTRIES)
                    too_many_entries();
                list.items << item;
            }
        }
    }
    // The loop also ends at a syntax error, so the tracks read up to there are discarded here and
    // a broken file never passes for a short list.
    if (xml.hasError())
        throw std::runtime_error(xml.errorString().toStdString());
    return list;
}

// Case and runs of white space do not tell two titles apart.
QString fold(const QString &text)
{
    return text.simplified().toCaseFolded();
}

QString title_key(const QString &artist, const QString &title)
{
    // fold() leaves no line break in either part, so the separator cannot occur inside them, and
    // "ab" with "c" gets another key than "a" with "bc".
    return fold(artist) + QLatin1Char('\n') + fold(title);
}

// The last part of a path, without the cost of a QFileInfo for each of the library's files.
QString file_name(const QString &path)
{
    // Without a slash lastIndexOf gives -1, and the whole text is the name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QStringList path_parts(const QString &path)
{
    return path.toCaseFolded().split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// How many trailing folders (and the file name) two paths share, without case.
int shared_tail(const QStringList &a, const QStringList &b)
{
    // Counts from the end: /a/Music/Salsa/x.mp3 and /b/music/salsa/x.mp3 share 3 parts. The case
    // is already folded by path_parts.
    int n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n])
        ++n;
    return n;
}

// A web address (http://, https://, ...), which no file of this machine can answer.
bool has_scheme(const QString &path)
{
    static const QRegularExpression scheme(QStringLiteral("^[a-zA-Z][a-zA-Z0-9+.-]+://"));
    return scheme.match(path).hasMatch();
}

bool is_windows_path(const QString &path)
{
    return path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter();
}

// A present file of the library. One song may have several, so path, id and format are kept per
// file and laid over the song's record when that file is matched.
struct LibraryFile {
    QString path;
    qsizetype song;  // index into the library's records
    QString file_id;
    QString file_format;
};

// Finds library songs for playlist lines. The constructor reads the library once and builds the
// indexes, so a long list needs no query per line. The indexes hold positions in _songs and
// _files, which must therefore not change or be reordered afterwards. set_playlist_dir has to be
// called before match, or relative locations resolve against the wrong folder.
class Matcher {
public:
    explicit Matcher(const QString &db_path)
    {
        _songs = read_library(db_path);
        QHash<QString, qsizetype> song_of;
        for (qsizetype i = 0; i < _songs.size(); ++i) {
            song_of.insert(_songs[i].id, i);
            _by_title.insert(title_key(_songs[i].artist, _songs[i].title), i);
            _by_title_only.insert(fold(_songs[i].title), i);
        }
        auto db = open_db(db_path, SHORT_BUSY_TIMEOUT_MS, false);
        DbStatement rows = db.prepare(QStringLiteral(
            "SELECT song_id, id, local_path, file_format FROM files WHERE file_missing = 0"));
        while (rows.step()) {
            const auto song = song_of.constFind(rows.text(0));
            // A file whose song is not among the records read above has nothing to match to and is
            // left out of the indexes.
            if (song == song_of.constEnd())
                continue;
            const qsizetype at = _files.size();
            _files.push_back(LibraryFile{rows.text(2), *song, rows.text(1), rows.text(3)});
            _by_path.insert(_files[at].path, at);
            // Where two paths differ only in case, the one read last holds this key. The exact
            // index is asked first, so each of them is still found by its own spelling.
            _by_folded_path.insert(_files[at].path.toCaseFolded(), at);
            _by_name.insert(file_name(_files[at].path).toCaseFolded(), at);
        }
        // Cleaning removes a trailing slash, which inside_library relies on when it appends its
        // own.
        for (const LibraryFolder &folder : get_libraries(db_path))
            _folders << QDir::cleanPath(folder.path);
    }

    // Goes from the surest evidence to the weakest and stops at the first hit: exact path, path
    // without case, file name, then title. Only when all of them fail does it work out the reason
    // to show the user.
    void match(ImportLine &line) const
    {
        const PlaylistItem &item = line.item;
        line.path = local_location(item.location, _playlist_dir);
        // An entry with no location at all counts as local, so that a failed title search reports
        // it as not found and not as a web address.
        const bool is_local = !line.path.isEmpty() || item.location.isEmpty();
        if (!line.path.isEmpty()) {
            if (const auto found = _by_path.constFind(line.path); found != _by_path.constEnd())
                return take(line, *found, ImportMatch::ByPath);
            if (const auto found = _by_folded_path.constFind(line.path.toCaseFolded());
                found != _by_folded_path.constEnd())
                return take(line, *found, ImportMatch::ByPathCase);
        }
        const QFileInfo here(line.path);
        // A path with a drive letter is never looked up on disk, but its file name and folders
        // still serve the search by name.
        const bool exists = !line.path.isEmpty() && !is_windows_path(line.path) && here.isFile();
        if (!line.path.isEmpty()) {
            // The size is known only when the playlist's own file is there. -1 tells match_by_name
            // to compare lengths instead.
            const ImportMatch by_name = match_by_name(line, exists ? here.size() : -1);
            if (by_name != ImportMatch::NotFound)
                return;
        }
        // The playlist's own words, else the file's tags when it is there to read and lies in a
        // library folder: a playlist is someone else's text and may point anywhere.
        QString title = item.title;
        QString artist = item.artist;
        // Both the path as written and the one with links resolved must lie in a library folder,
        // so a link inside the library that points elsewhere is not opened.
        if (title.isEmpty() && exists && inside_library(line.path) &&
            inside_library(here.canonicalFilePath())) {
            const TagRecord tags = read_tags(line.path, stderr);
            title = tags.title;
            artist = tags.artist;
        }
        if (!title.isEmpty() && match_by_title(line, artist, title))
            return;
        // An existing file is reported by where it lies, even if its name was ambiguous: inside
        // the library it only needs a scan, outside it the folder may be offered. Ambiguous
        // therefore survives only for a file that is not there.
        if (!is_local)
            line.how = ImportMatch::NotLocal;
        else if (exists)
            line.how =
                inside_library(line.path) ? ImportMatch::NotScanned : ImportMatch::OutsideLibrary;
        else
            line.how = line.how == ImportMatch::Ambiguous ? line.how : ImportMatch::NotFound;
    }

    void set_playlist_dir(const QString &dir) { _playlist_dir = dir; }

private:
    void take(ImportLine &line, qsizetype file, ImportMatch how) const
    {
        const LibraryFile &f = _files[file];
        // The whole record is copied first and the file's fields are then replaced, because the
        // record may name another file of the same song than the one matched.
        line.song = _songs[f.song];
        line.song.file_id = f.file_id;
        line.song.local_path = f.path;
        line.song.file_format = f.file_format;
        line.how = how;
    }

    // A file of the same name: the one that shares most trailing folders, and of the same
    // size as the playlist's file when that is there, or of about its length when the
    // playlist gives one.
    ImportMatch match_by_name(ImportLine &line, qint64 size) const
    {
        const QString name = file_name(line.path).toCaseFolded();
        const QList<qsizetype> found = _by_name.values(name);
        if (found.isEmpty())
            return ImportMatch::NotFound;
        const QStringList parts = path_parts(line.path);
        int best_score = -1;
        QList<qsizetype> best;
        for (const qsizetype file : found) {
            const LibraryFile &f = _files[file];
            // An equal size is demanded when it is known, which keeps a different recording under
            // a common name like "01.mp3" from matching.
            if (size >= 0 && QFileInfo(f.path).size() != size)
                continue;
            const int length = _songs[f.song].duration_sec;
            // Without a size the lengths may differ by 2 seconds: for an entry of 200 seconds, 202
            // is kept and 203 is dropped. A length unknown on either side rules nothing out.
            if (size < 0 && line.item.duration_sec > 0 && length > 0 &&
                std::abs(length - line.item.duration_sec) > 2)
                continue;
            const int score = shared_tail(parts, path_parts(f.path));
            // A better score discards the earlier finds and an equal one joins them, so best ends
            // up holding the files that tie for the most shared folders.
            if (score > best_score) {
                best = {file};
                best_score = score;
            } else if (score == best_score) {
                best << file;
            }
        }
        if (best.isEmpty())
            return ImportMatch::NotFound;
        if (best.size() > 1) {
            // The mark stays on the line while the return value sends match() on to the title
            // search, which overwrites it on a hit.
            line.how = ImportMatch::Ambiguous;
            return ImportMatch::NotFound;  // the title may still tell them apart
        }
        take(line, best.first(), ImportMatch::ByName);
        return ImportMatch::ByName;
    }

    // Fills in the song as the library's record has it, with no particular file chosen. Without an
    // artist the title alone is looked up, which may bring in songs by different artists.
    bool match_by_title(ImportLine &line, const QString &artist, const QString &title) const
    {
        QList<qsizetype> found = artist.isEmpty() ? _by_title_only.values(fold(title))
                                                  : _by_title.values(title_key(artist, title));
        if (found.isEmpty())
            return false;
        // Several songs of that title: the one closest in length, else the first by artist.
        std::sort(found.begin(), found.end());
        // The sort puts the library's order in place of the hash's arbitrary one, so the same
        // playlist gives the same result each time.
        qsizetype best = found.first();
        if (line.item.duration_sec > 0) {
            const auto distance = [&](qsizetype s) {
                return std::abs(_songs[s].duration_sec - line.item.duration_sec);
            };
            // Only a strictly smaller distance replaces the choice, so a tie stays with the
            // earlier song. For an entry of 198 seconds and songs of 180 and 200, the distances
            // are 18 and 2 and the second is taken.
            for (const qsizetype s : found)
                if (distance(s) < distance(best))
                    best = s;
        }
        line.song = _songs[best];
        line.how = ImportMatch::ByTitle;
        return true;
    }

    bool inside_library(const QString &path) const
    {
        // The slash in the comparison keeps /music2/a.mp3 from counting as inside /music.
        for (const QString &folder : _folders)
            if (path.startsWith(folder + QLatin1Char('/')))
                return true;
        return false;
    }

    QList<SongRecord> _songs;
    std::vector<LibraryFile> _files;
    // The path and name indexes hold positions in _files, while the two title indexes hold
    // positions in _songs. Mixing them up compiles but picks the wrong song.
    QHash<QString, qsizetype> _by_path;
    QHash<QString, qsizetype> _by_folded_path;
    QMultiHash<QString, qsizetype> _by_name;
    QMultiHash<QString, qsizetype> _by_title;
    QMultiHash<QString, qsizetype> _by_title_only;
    QStringList _folders;
    QString _playlist_dir;
};

}  // namespace

PlaylistRefused::PlaylistRefused(Reason reason, const QString &message)
    : std::runtime_error(message.toStdString()), _reason(reason)
{
}

// A byte-order mark settles the encoding and is cut off. Without one, strict UTF-8 is tried first,
// since text in an older 8-bit encoding rarely happens to be valid UTF-8.
QString decode_playlist_text(const QByteArray &data)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.mid(3));
    // Windows' "Unicode" text files.
    if (data.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(data.mid(2));
    if (data.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(data.mid(2));
    // Stateless makes a sequence cut off at the end count as an error, where the decoder would
    // otherwise wait for more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(data);
    if (!utf8.hasError())
        return text;
    // Latin-1 gives every byte a character, so this last resort cannot fail: a lone byte E9
    // becomes "é".
    return QString::fromLatin1(data);
}

ParsedPlaylist parse_playlist(const QByteArray &data)
{
    QString text = decode_playlist_text(data);
    // Has to come before the choice of format, because the M3U parser would take nearly any line
    // of a binary file for a location.
    if (looks_binary(text))
        not_a_playlist();
    const QString start = text.left(512).trimmed();
    if (start.startsWith(QLatin1String("<?xml")) || start.startsWith(QLatin1String("<playlist")))
        return parse_xspf(data);
    // Covers line ends of CR alone as well as CR LF. The latter turns into two line feeds, and
    // both parsers skip the empty line between them.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (start.startsWith(QLatin1String("[playlist]"), Qt::CaseInsensitive))
        return parse_pls(text);
    // M3U needs no header, so it is the fallback for any text that is not recognised as one of the
    // other two.
    return parse_m3u(text);
}

ParsedPlaylist read_playlist_file(const QString &path)
{
    // These helpers build the exception and leave the throw to the caller, so the Unix branch can
    // close its handle first.
    const auto not_a_file = [&] {
        return PlaylistRefused(
            PlaylistRefused::Reason::NotAFile,
            _("import.not_a_file", {{QStringLiteral("name"), QFileInfo(path).fileName()}}));
    };
    const auto too_large = [] {
        return PlaylistRefused(
            PlaylistRefused::Reason::TooLarge,
            _("import.too_large", {{QStringLiteral("max"), MAX_PLAYLIST_BYTES / (1024 * 1024)}}));
    };
    QFile file;
#ifdef Q_OS_UNIX
    // Opened without waiting (a pipe would wait for a writer for ever) and checked on the
    // handle itself, so nothing can be put in the file's place between the check and the read.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw std::runtime_error(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw not_a_file();
    }
    if (st.st_size > MAX_PLAYLIST_BYTES) {
        ::close(fd);
        throw too_large();
    }
    // From a successful open on, the QFile owns the handle and closes it. Until then each way out
    // has to close it by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw std::runtime_error(file.errorString().toStdString());
    }
#else
    const QFileInfo info(path);
    // A path that does not exist passes this test, so that the open below reports the system's own
    // error for it.
    if (info.exists() && !info.isFile())
        throw not_a_file();
    if (info.size() > MAX_PLAYLIST_BYTES)
        throw too_large();
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
#endif
    // A file that grew after the check is still read no further than the limit.
    const QByteArray data = file.read(MAX_PLAYLIST_BYTES + 1);
    // One byte more than allowed was asked for, which tells a file of exactly the limit from a
    // longer one.
    if (data.size() > MAX_PLAYLIST_BYTES)
        throw too_large();
    ParsedPlaylist list = parse_playlist(data);
    // Only the last suffix is removed: "summer.party.m3u8" gives the name "summer.party".
    if (list.name.isEmpty())
        list.name = QFileInfo(path).completeBaseName();
    return list;
}

// Gives the location as a path with forward slashes that can be compared with the library's. The
// result is empty for a web address or an empty location, and a path with a drive letter comes
// back without being resolved or cleaned.
QString local_location(const QString &location, const QString &playlist_dir)
{
    QString path = location.trimmed();
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        path = QUrl(path).toLocalFile();
        // file:///C:/Music/a.mp3 reads as /C:/Music/a.mp3 here.
        if (path.size() > 3 && path[0] == QLatin1Char('/') && is_windows_path(path.mid(1)))
            path = path.mid(1);
    } else if (has_scheme(path)) {
        return QString();
    }
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.isEmpty() || is_windows_path(path))
        return path;
    // A plain path with percent-encoding (some players write them) is decoded when the
    // text as written names no file.
    if (path.contains(QLatin1Char('%'))) {
        // "My%20Song.mp3" becomes "My Song.mp3", unless a file with the literal %20 in its name
        // exists next to the playlist.
        const QString decoded = QUrl::fromPercentEncoding(path.toUtf8());
        const QString as_is = QDir::isAbsolutePath(path) ? path : QDir(playlist_dir).filePath(path);
        if (decoded != path && !QFileInfo::exists(as_is))
            path = decoded;
    }
    if (QDir::isRelativePath(path))
        path = QDir(playlist_dir).filePath(path);
    // Resolves "." and ".." so that the text equals the stored path: /music/lists/../a.mp3 becomes
    // /music/a.mp3, which a plain comparison can find.
    return QDir::cleanPath(path);
}

// Keeps the playlist's order, and a song that is listed twice comes out twice.
QList<SongRecord> PlaylistImport::matched_songs() const
{
    QList<SongRecord> songs;
    for (const ImportLine &line : lines)
        if (is_matched(line.how))
            songs << line.song;
    return songs;
}

PlaylistImport match_playlist(const ParsedPlaylist &playlist, const QString &playlist_path,
                              const QString &db_path)
{
    Matcher matcher(db_path);
    matcher.set_playlist_dir(QFileInfo(playlist_path).absolutePath());
    PlaylistImport result;
    result.name = playlist.name;
    result.lines.reserve(playlist.items.size());
    for (const PlaylistItem &item : playlist.items) {
        // The line is filled in place, and the reference is used only within this round of the
        // loop.
        ImportLine &line = result.lines.emplace_back();
        line.item = item;
        matcher.match(line);
        if (is_matched(line.how))
            ++result.matched;
        if (line.how == ImportMatch::OutsideLibrary) {
            // Only a folder the scanner would find songs in, and never one of the system's.
            const QFileInfo file(line.path);
            // The folder is tested as written, and the file again with links resolved, so a link
            // in a home folder that leads into a system one does not get its folder offered. Each
            // folder is listed once, however many entries lie in it.
            const QString folder = file.absolutePath();
            if (SCANNER_EXTENSIONS.contains(QLatin1Char('.') + file.suffix().toLower()) &&
                !is_system_folder(folder) && !is_system_folder(file.canonicalFilePath()) &&
                !result.outside_folders.contains(folder))
                result.outside_folders << folder;
        }
    }
    return result;
}

// True for the root, an empty path, and the listed folders with everything below them. The
// comparison needs a slash after the name, so /var/music counts but /various does not.
bool is_system_folder(const QString &path)
{
    static const QStringList SYSTEM = {
        QStringLiteral("/bin"),   QStringLiteral("/boot"),   QStringLiteral("/dev"),
        QStringLiteral("/etc"),   QStringLiteral("/lib"),    QStringLiteral("/lib32"),
        QStringLiteral("/lib64"), QStringLiteral("/libx32"), QStringLiteral("/proc"),
        QStringLiteral("/run"),   QStringLiteral("/sbin"),   QStringLiteral("/sys"),
        QStringLiteral("/usr"),   QStringLiteral("/var"),
    };
    // Cleaning comes first so that a detour like /home/../etc is recognised as /etc.
    const QString clean = QDir::cleanPath(path);
    if (clean.isEmpty() || clean == QLatin1String("/"))
        return true;
    for (const QString &root : SYSTEM)
        if (clean == root || clean.startsWith(root + QLatin1Char('/')))
            return true;
    return false;
}

QString import_match_text(ImportMatch how)
{
    // There is no default case, so a compiler can warn when a new ImportMatch value is added
    // without a text. The empty string at the end serves a value outside the enumeration.
    switch (how) {
    case ImportMatch::ByPath:
        return _("import.by_path");
    case ImportMatch::ByPathCase:
        return _("import.by_path_case");
    case ImportMatch::ByName:
        return _("import.by_name");
    case ImportMatch::ByTitle:
        return _("import.by_title");
    case ImportMatch::NotFound:
        return _("import.not_found");
    case ImportMatch::OutsideLibrary:
        return _("import.outside_library");
    case ImportMatch::NotScanned:
        return _("import.not_scanned");
    case ImportMatch::Ambiguous:
        return _("import.ambiguous");
    case ImportMatch::NotLocal:
        return _("import.not_local");
    }
    return QString();
}

// Lines without a match are not passed on, so the saved list closes up around them. The whole list
// is refused if a matched song or file has left the database since the matching.
QString save_imported_playlist(const QString &name, const PlaylistImport &import,
                               const QString &db_path)
{
    QList<SavedEntry> entries;
    for (const SongRecord &song : import.matched_songs())
        entries << SavedEntry{song.id, song.file_id, QString(), false, QString(), QString()};
    return save_new_playlist(name, QString(), entries, db_path);
}
