// Files handed to the running program from outside: its command line, a second start, the
// desktop's "Open with" and remote controls.
#include "event/event_controller.h"
#include "event/media_remote.h"
#include "translations/translations.h"
#include "ui/library_panel.h"
#include "ui/main_window.h"
#include "ui/playlist/dance_list_undo.h"
#include "ui/playlist/list_transfer.h"
#include "ui/playlist/playlist_panel.h"

#include <QFileInfo>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)

using translations::_;

namespace {

constexpr int NOT_IN_LIBRARY_MESSAGE_MS = 6000;

// Goes by the suffix alone, in any case: "Fest.M3U8" counts as a playlist, and the file is not
// opened to find out.
bool is_playlist_file(const QString &path)
{
    static const QStringList suffixes{QStringLiteral("m3u"), QStringLiteral("m3u8"),
                                      QStringLiteral("pls"), QStringLiteral("xspf")};
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

}  // namespace

void MainWindow::open_files(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // Paths that come before the library is shown are collected in order of arrival; several calls
    // add to the same list.
    if (!_library_shown) {
        _pending_open << paths;
        return;
    }
    _open_now(paths);
}

// Sorts each path into one of three: a playlist, a song the library knows, or the rest. Given
// a.m3u, a known b.mp3 and an unknown c.mp3, the first is imported, the second added, and the
// message names only c.mp3.
void MainWindow::_open_now(const QStringList &paths)
{
    QStringList outside;
    for (const QString &path : paths) {
        // A playlist is imported as the menu's import does: the result shows, the user chooses.
        if (is_playlist_file(path)) {
            _list_transfer->import_file(path);
            continue;
        }
        if (const std::optional<SongRecord> song = _library_panel->song_by_path(path)) {
            // Adding goes through the undo record, so the user can take it back. The lambda holds
            // the song by reference, so record() has to call it before it returns.
            _playlist_panel->undo()->record(DanceListUndo::entry_text("undo.add", *song),
                                            [&] { _controller->_add_song_to_playlist(*song); });
            continue;
        }
        outside << QFileInfo(path).fileName();
    }
    // One message after the loop names all the songs not found; a message for each would replace
    // the one before.
    if (!outside.isEmpty()) {
        qCInfo(lcMainWindow, "%lld fil(er) givet udefra er ikke i biblioteket",
               static_cast<long long>(outside.size()));
        _set_status(_("open.not_in_library", {{QStringLiteral("names"), outside.join(u", ")}}),
                    NOT_IN_LIBRARY_MESSAGE_MS);
    }
}
