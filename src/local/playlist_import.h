#pragma once

#include "core/song_record.h"
#include "local/db/db_path.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

// Playlists written by other players (M3U and extended M3U/M3U8, PLS, XSPF), read and matched
// to the library. Reading and matching never write; the result is saved by the caller in one
// transaction (save_imported_playlist, or the dance list's own load), so an import that fails
// leaves nothing half-written.

// One entry as the playlist gives it: where it points, as written, and what the playlist says
// of it (an empty text or -1 where it says nothing).
struct PlaylistItem {
    QString location;
    QString title;
    QString artist;
    int duration_sec = -1;

    bool operator==(const PlaylistItem &) const = default;
};

struct ParsedPlaylist {
    QString name;  // the playlist's own title; empty when it gives none
    QList<PlaylistItem> items;
};

// A playlist is a list of songs for an evening or two, written by a person or a player: the
// largest file and the most entries read. Anything bigger is refused, not cut short.
inline constexpr qint64 MAX_PLAYLIST_BYTES = 16 * 1024 * 1024;
inline constexpr int MAX_PLAYLIST_ENTRIES = 20000;

// A file that is refused before anything of it is matched: its message says why, for the user.
class PlaylistRefused : public std::runtime_error {
public:
    enum class Reason {
        NotAFile,        // a folder, a pipe, a device or a link to one
        TooLarge,        // more than MAX_PLAYLIST_BYTES
        TooManyEntries,  // more than MAX_PLAYLIST_ENTRIES
        NotAPlaylist,    // binary content (a song renamed .m3u), or XML that is no XSPF
    };
    PlaylistRefused(Reason reason, const QString &message);
    Reason reason() const { return _reason; }

private:
    Reason _reason;
};

// Reads a playlist's bytes. The format follows the content ("[playlist]" is PLS, an XML
// document is XSPF, anything else M3U), so a file with the wrong extension still reads. M3U is
// UTF-16 with its byte-order mark, UTF-8 with or without one, or Latin-1 when it is not valid
// UTF-8. Throws std::runtime_error for an XSPF document that is not well-formed, and
// PlaylistRefused for content that is no playlist or has too many entries.
ParsedPlaylist parse_playlist(const QByteArray &data);
// The same for a file; the name falls back to the file's base name. Only a regular file (links
// followed) of at most MAX_PLAYLIST_BYTES is read: anything else is PlaylistRefused without a
// byte read, so a pipe cannot block the reading thread and a device cannot fill the memory.
// std::runtime_error when it cannot be opened.
ParsedPlaylist read_playlist_file(const QString &path);

// The playlist's text as it was meant: a byte-order mark dropped (UTF-8 or UTF-16), UTF-8
// when the bytes are valid UTF-8, else Latin-1.
QString decode_playlist_text(const QByteArray &data);

// A location as a path of this machine: file:// URLs and percent-encoding decoded,
// backslashes made slashes, a relative path taken from the playlist's folder. A Windows
// path with a drive letter ("C:/Music/a.mp3") is kept as it is: only its name and folders
// can match. Empty for a location that is not a file (http://...).
QString local_location(const QString &location, const QString &playlist_dir);

// How an entry was matched, or why it was not.
enum class ImportMatch {
    ByPath,          // the same path as a library file
    ByPathCase,      // the same path but for upper and lower case
    ByName,          // a library file of the same name (and size, or length, when known)
    ByTitle,         // title and artist, from the playlist or the file's own tags
    NotFound,        // no file there and nothing in the library by name or title
    OutsideLibrary,  // the file is there but outside every library folder
    NotScanned,      // the file is inside a library folder but not in the library yet
    Ambiguous,       // several library files fit equally well
    NotLocal,        // a web address, and its title matched nothing
};

inline bool is_matched(ImportMatch how)
{
    return how == ImportMatch::ByPath || how == ImportMatch::ByPathCase ||
           how == ImportMatch::ByName || how == ImportMatch::ByTitle;
}

// One entry of the playlist and its outcome.
struct ImportLine {
    PlaylistItem item;
    ImportMatch how = ImportMatch::NotFound;
    QString path;     // the location as a local path (may not exist)
    SongRecord song;  // the library's record with the matched file (when matched)
};

struct PlaylistImport {
    QString name;
    QList<ImportLine> lines;
    int matched = 0;
    // The folders of audio files that exist but lie outside every library folder, each once;
    // never a folder of the system's own (/etc, /proc, ...).
    QStringList outside_folders;

    QList<SongRecord> matched_songs() const;
};

// Matches every entry to the library's present files (the library as read_library gives it,
// each song with the file the playlist named). Reads the database once; stats only files
// the library does not know by path, and reads the tags only of files inside a library folder:
// a playlist may name any path, and its entries are looked up in the library, not opened.
PlaylistImport match_playlist(const ParsedPlaylist &playlist, const QString &playlist_path,
                              const QString &db_path = DB_PATH());

// A folder of the system's own (/etc, /proc, /usr, ...), never offered as a music folder.
bool is_system_folder(const QString &path);

// The text of an outcome for the user ("ikke i biblioteket", ...).
QString import_match_text(ImportMatch how);

// Saves the matched entries as a new named list in one transaction; returns its id.
QString save_imported_playlist(const QString &name, const PlaylistImport &import,
                               const QString &db_path = DB_PATH());
