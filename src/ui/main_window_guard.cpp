// The window's part in keeping one evening safe: a second start of the program brings this
// window to the front, the machine stays awake while the evening runs, and a preview that
// would be heard in the hall asks first.
#include "ui/main_window.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)

void MainWindow::bring_to_front()
{
    qCInfo(lcMainWindow, "Vinduet hentes frem: programmet blev startet igen");
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}
