// The window's part in keeping one evening safe: a second start of the program brings this
// window to the front, the machine stays awake while the evening runs, and a preview that
// would be heard in the hall asks first.
#include "event/event_controller.h"
#include "event/media_remote.h"
#include "event/sleep_inhibitor.h"
#include "ui/library/preview_bar.h"
#include "ui/library_panel.h"
#include "ui/main_window.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)

void MainWindow::_connect_guards(SleepInhibitor *inhibitor)
{
    _library_panel->preview_bar()->set_hall_player(_player);
    _sleep_inhibitor = inhibitor;
    if (!_sleep_inhibitor)
        return;
    // Destroyed with the window, which gives back what it holds: quitting mid-evening
    // leaves the desktop free to sleep again.
    _sleep_inhibitor->setParent(this);
    connect(_controller, &EventController::event_running, _sleep_inhibitor,
            &SleepInhibitor::set_active);
}

void MainWindow::bring_to_front()
{
    qCInfo(lcMainWindow, "Vinduet hentes frem: programmet blev startet igen");
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::_connect_media_remote(MediaRemote *remote)
{
    if (!remote)
        return;
    remote->setParent(this);
    connect(remote, &MediaRemote::raise_requested, this, &MainWindow::bring_to_front);
    connect(remote, &MediaRemote::open_requested, this, &MainWindow::open_files);
}
