// Files handed to the running program from outside: its command line, a second start, the
// desktop's "Open with" and remote controls.
#include "event/event_controller.h"
#include "event/media_remote.h"
#include "translations/translations.h"
#include "ui/library_panel.h"
#include "ui/main_window.h"

#include <QFileInfo>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)

using translations::_;

namespace {

constexpr int NOT_IN_LIBRARY_MESSAGE_MS = 6000;

}  // namespace

void MainWindow::open_files(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    if (!_library_shown) {
        _pending_open << paths;
        return;
    }
    _open_now(paths);
}

void MainWindow::_open_now(const QStringList &paths)
{
    QStringList outside;
    for (const QString &path : paths) {
        if (const std::optional<SongRecord> song = _library_panel->song_by_path(path)) {
            _controller->_add_song_to_playlist(*song);
            continue;
        }
        outside << QFileInfo(path).fileName();
    }
    if (!outside.isEmpty()) {
        qCInfo(lcMainWindow, "%lld fil(er) givet udefra er ikke i biblioteket",
               static_cast<long long>(outside.size()));
        _set_status(_("open.not_in_library", {{QStringLiteral("names"), outside.join(u", ")}}),
                    NOT_IN_LIBRARY_MESSAGE_MS);
    }
}
