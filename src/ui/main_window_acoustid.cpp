// The main window's part in acoustic identification: the worker starts when the start-up
// sequence says fingerprinting is due, its progress reaches the status bar, and it is asked
// to stop when the window closes.
#include "event/startup_sequence.h"
#include "online/acoustid.h"
#include "online/acoustid_worker.h"
#include "translations/translations.h"
#include "ui/main_window.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcWindowAcoustId, "ui.main_window_acoustid")

using translations::_;

namespace {

constexpr int STARTED_MESSAGE_MS = 4000;
constexpr int PROGRESS_MESSAGE_MS = 3000;

}  // namespace

void MainWindow::_connect_acoustid()
{
    connect(_startup, &StartupSequence::fingerprinting_due, this, &MainWindow::_start_acoustid);
}

void MainWindow::_start_acoustid()
{
    if (find_fpcalc().isEmpty()) {
        qCInfo(lcWindowAcoustId).noquote()
            << QStringLiteral("AcoustID: fpcalc ikke fundet — springer over");
        return;
    }
    if (!_acoustid_worker)
        _acoustid_worker = std::make_shared<AcoustIDWorker>(_startup->db_path());
    if (_acoustid_worker->is_running())
        return;
    // Called on the worker's thread: only the queued _status_signal may carry it over.
    _acoustid_worker->start(
        _settings.acoustid_api_key, [this](int done, int total, const QString &title) {
            if (total <= 0 || done % 10 != 0)
                return;
            emit _status_signal(_("acoustid.progress", {{QStringLiteral("done"), done},
                                                        {QStringLiteral("total"), total},
                                                        {QStringLiteral("title"), title}}),
                                PROGRESS_MESSAGE_MS);
        });
    _set_status(_("acoustid.started"), STARTED_MESSAGE_MS);
}

void MainWindow::_stop_acoustid()
{
    if (_acoustid_worker)
        _acoustid_worker->stop();
}
