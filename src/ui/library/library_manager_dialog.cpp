/*
 * Lists the library's folders from the database as rows of widgets and lets each folder have one
 * background BPM run at a time. The rows are thrown away and rebuilt by _load_rows after an add, a
 * removal or a finished run, so the runs are kept apart from them in _runs, under the folder's id,
 * and a signal finds its row again through row_for. A run goes from start_bpm through _on_progress
 * to _on_finished, and _forget cuts its ties to the dialog. Loudness progress comes from a
 * separate run handed in through set_loudness_run.
 */
#include "ui/library/library_manager_dialog.h"

#include "event/loudness_run.h"
#include "local/bpm_scan_worker.h"
#include "local/library_folder_counts.h"
#include "local/library_path.h"
#include "local/songs_ops.h"
#include "translations/translations.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcLibraryManager, "ui.library_manager_dialog")

using translations::_;

namespace {

// Plain text keeps a folder name or an error message with markup characters in it from being read
// as rich text. The label has no parent until a layout takes it in.
QLabel *note_label(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("result_count"));
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

LibraryManagerDialog::LibraryManagerDialog(const QString &db_path, QWidget *parent)
    : QDialog(parent), _db_path(db_path)
{
    setWindowTitle(_("folders.title"));
    setModal(true);
    setMinimumSize(600, 300);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    QLabel *intro = note_label(_("folders.note"));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("folder_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("folder_list"));
    _list = new QVBoxLayout(content);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(6);
    // The stretch must stay the last item: it holds the rows at the top, _add_row inserts in front
    // of it, and _clear_rows stops when it alone is left.
    _list->addStretch();
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    _add_button = new QPushButton(_("folders.btn_add"));
    _close_button = new QPushButton(_("folders.btn_close"));
    buttons->addWidget(_add_button);
    buttons->addStretch();
    buttons->addWidget(_close_button);
    layout->addLayout(buttons);

    connect(_add_button, &QPushButton::clicked, this, &LibraryManagerDialog::choose_and_add);
    // "Luk" closes at once; running BPM runs go on by themselves (see start_bpm).
    connect(_close_button, &QPushButton::clicked, this, &QDialog::accept);

    // Comes last because it fills _list, which has to exist by then.
    _load_rows();
}

LibraryManagerDialog::~LibraryManagerDialog() = default;

QString LibraryManagerDialog::scanned_text(const QDateTime &when)
{
    if (!when.isValid())
        return _("folders.never_scanned");
    return when.toLocalTime().toString(QStringLiteral("dd-MM-yyyy HH:mm"));
}

void LibraryManagerDialog::_clear_rows()
{
    // The rows and _message hold plain pointers to the widgets deleted below, so they are emptied
    // first and nothing can look up a dead label.
    _rows.clear();
    _message = nullptr;
    // Everything but the final stretch goes.
    while (_list->count() > 1) {
        // A layout item does not own its widget, so both are deleted. Deleting a row's frame takes
        // its labels and buttons along as children.
        QLayoutItem *item = _list->takeAt(0);
        if (QWidget *widget = item->widget())
            delete widget;
        delete item;
    }
}

void LibraryManagerDialog::_load_rows()
{
    _clear_rows();
    QList<LibraryFolderCounts> folders;
    try {
        // The list ends up with either one message or the rows. After a read error _rows stays
        // empty, so row_for finds nothing and late progress signals are ignored.
        folders = get_library_folder_counts(_db_path);
    } catch (const std::exception &e) {
        qCWarning(lcLibraryManager, "Musikmapper kunne ikke læses: %s", e.what());
        _message = note_label(
            _("folders.load_error", {{QStringLiteral("error"), QString::fromUtf8(e.what())}}));
        _list->insertWidget(0, _message);
        return;
    }
    if (folders.isEmpty()) {
        _message = note_label(_("folders.empty"));
        _list->insertWidget(0, _message);
        return;
    }
    for (const LibraryFolderCounts &entry : folders)
        _add_row(entry.folder.id, entry.folder.path, entry.files, entry.without_bpm,
                 entry.last_scanned);
}

void LibraryManagerDialog::_add_row(qint64 id, const QString &path, int files, int without_bpm,
                                    const QDateTime &last_scanned)
{
    // Looked up anew at each rebuild. A folder that is not there, such as one on an unplugged
    // disk, keeps its row and can still be removed, but not analysed.
    const bool exists = QFileInfo(path).isDir();
    // Rows may be rebuilt in the middle of a run, for instance when another folder is added; the
    // new buttons must then start out disabled.
    const bool running = _runs.count(id) > 0;

    FolderRow row;
    row.id = id;
    row.path = path;
    row.frame = new QFrame;
    row.frame->setObjectName(QStringLiteral("track_display"));
    auto *column = new QVBoxLayout(row.frame);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(4);

    row.path_label = new QLabel(exists ? path : QStringLiteral("⚠  ") + path);
    row.path_label->setObjectName(exists ? QStringLiteral("track_title")
                                         : QStringLiteral("result_count"));
    row.path_label->setTextFormat(Qt::PlainText);
    QString info = QStringLiteral("  ") +
                   _("folders.songs_count", {{QStringLiteral("count"), files},
                                             {QStringLiteral("last"), scanned_text(last_scanned)},
                                             {QStringLiteral("no_bpm"), without_bpm}});
    if (!exists)
        info += QStringLiteral("  ·  ") + _("folders.not_found");
    row.info_label = note_label(info);
    row.status_label = note_label(QString());
    // Hidden until a run reports. After a rebuild during a run, the next progress signal fills it
    // in again.
    row.status_label->hide();
    row.loudness_label = note_label(QString());
    row.loudness_label->setObjectName(QStringLiteral("loudness_progress"));
    row.loudness_label->hide();
    column->addWidget(row.path_label);
    column->addWidget(row.info_label);
    column->addWidget(row.status_label);
    column->addWidget(row.loudness_label);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    row.bpm_missing_button =
        new QPushButton(_("folders.btn_bpm_missing", {{QStringLiteral("count"), without_bpm}}));
    row.bpm_missing_button->setFixedHeight(30);
    // With 40 files and none lacking a BPM, this button is off while the full analysis stays
    // available.
    row.bpm_missing_button->setEnabled(exists && without_bpm > 0 && !running);
    row.bpm_all_button = new QPushButton(_("folders.btn_bpm_all"));
    row.bpm_all_button->setFixedHeight(30);
    row.bpm_all_button->setEnabled(exists && !running);
    row.remove_button = new QPushButton(_("folders.btn_remove"));
    row.remove_button->setFixedHeight(30);
    buttons->addWidget(row.bpm_missing_button);
    buttons->addWidget(row.bpm_all_button);
    buttons->addStretch();
    buttons->addWidget(row.remove_button);
    column->addLayout(buttons);

    connect(row.bpm_missing_button, &QPushButton::clicked, this,
            [this, id] { start_bpm(id, false); });
    connect(row.bpm_all_button, &QPushButton::clicked, this, [this, id] { start_bpm(id, true); });
    // The id and path are captured by value, since the local row is gone by the time the button is
    // clicked.
    connect(row.remove_button, &QPushButton::clicked, this,
            [this, id, path] { _ask_and_remove(id, path); });

    // In front of the stretch: with two rows present the count is 3, so the new row goes in at
    // index 2.
    _list->insertWidget(_list->count() - 1, row.frame);
    // Must come before _show_loudness, which finds the row by searching _rows.
    _rows.push_back(row);
    if (_loudness) {
        if (const auto progress = _loudness->folder_progress(id))
            _show_loudness(id, progress->first, progress->second);
    }
}

void LibraryManagerDialog::set_loudness_run(LoudnessRun *run)
{
    // Without this an earlier run would go on writing into the same labels, and setting the same
    // run twice would deliver each signal twice.
    if (_loudness)
        _loudness->disconnect(this);
    _loudness = run;
    if (!run)
        return;
    connect(run, &LoudnessRun::folder_progress_changed, this,
            &LibraryManagerDialog::_show_loudness);
    // The signal tells only of later changes, so the progress so far is fetched once for the rows
    // already shown.
    for (const FolderRow &row : _rows) {
        if (const auto progress = run->folder_progress(row.id))
            _show_loudness(row.id, progress->first, progress->second);
    }
}

void LibraryManagerDialog::_show_loudness(qint64 id, int done, int total)
{
    const FolderRow *row = row_for(id);
    // A folder without a row, or with nothing to measure, leaves the label as it is.
    if (!row || total <= 0)
        return;
    row->loudness_label->setText(
        _("loudness.progress", {{QStringLiteral("done"), done}, {QStringLiteral("total"), total}}));
    row->loudness_label->show();
}

// The pointer leads into _rows and is valid only until the next _load_rows; look it up again
// instead of keeping it.
const LibraryManagerDialog::FolderRow *LibraryManagerDialog::row_for(qint64 id) const
{
    for (const FolderRow &row : _rows) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

BpmScanWorker *LibraryManagerDialog::worker_for(qint64 id) const
{
    const auto it = _runs.find(id);
    // Null has two causes: no run is entered for the folder, or its worker has deleted itself and
    // the QPointer has cleared.
    return it == _runs.end() ? nullptr : it->second.worker.data();
}

QPushButton *LibraryManagerDialog::_run_button(qint64 id, bool scan_all) const
{
    const FolderRow *row = row_for(id);
    if (!row)
        return nullptr;
    return scan_all ? row->bpm_all_button : row->bpm_missing_button;
}

void LibraryManagerDialog::choose_and_add()
{
    const QString path =
        _chooser ? _chooser() : QFileDialog::getExistingDirectory(this, _("folders.choose"));
    // The directory dialog returns an empty string when the user cancels.
    if (path.isEmpty())
        return;
    add_folder(path);
}

void LibraryManagerDialog::add_folder(const QString &chosen)
{
    // One spelling per folder (absolute, links resolved): a folder reached through a link and
    // through its real path would otherwise be listed, and scanned, twice.
    const QString path = library_path::canonical_folder(chosen);
    std::optional<LibraryFolder> elsewhere;
    AddLibraryOutcome outcome = AddLibraryOutcome::AlreadyPresent;
    try {
        // Asked before anything is written: add_library is called only when the folder is not
        // listed under another spelling. Either finding leads to the same "already there" message
        // below.
        elsewhere = library_path::registered_elsewhere(path, _db_path);
        if (!elsewhere)
            outcome = add_library(path, _db_path);
    } catch (const std::exception &e) {
        qCWarning(lcLibraryManager, "Mappe kunne ikke tilføjes: %s", e.what());
        QMessageBox::warning(
            this, _("error.title"),
            _("folders.add_error", {{QStringLiteral("error"), QString::fromUtf8(e.what())}}));
        return;
    }
    // A folder chosen under a spelling other than the listed one (a link) is named as listed.
    const QString listed = elsewhere ? elsewhere->path : path;
    if (elsewhere || outcome == AddLibraryOutcome::AlreadyPresent) {
        // Cleans the chosen path without resolving links. "/home/a/../music" becomes "/home/music"
        // and matches a listing of that name; a link "/home/m" to "/data/music" stays "/home/m",
        // so the message names the listed path.
        const bool same_spelling = QDir::cleanPath(QFileInfo(chosen).absoluteFilePath()) == listed;
        QMessageBox::information(this, _("folders.already_title"),
                                 same_spelling
                                     ? _("folders.already_text")
                                     : _("folders.already_as", {{QStringLiteral("path"), listed}}));
        return;
    }
    // The rows are read again before the signal goes out, so a listener finds the new folder in
    // rows().
    _load_rows();
    emit libraries_changed();
}

QString LibraryManagerDialog::remove_question(const QString &path)
{
    return _("folders.confirm_remove", {{QStringLiteral("path"), path}});
}

void LibraryManagerDialog::_ask_and_remove(qint64 id, const QString &path)
{
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, _("folders.remove_title"), remove_question(path), QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    remove_folder(id, path);
}

void LibraryManagerDialog::remove_folder(qint64 id, const QString &path)
{
    // The run stops after its current song; its end is of no interest any more.
    if (BpmScanWorker *worker = worker_for(id))
        worker->cancel();
    // Also cuts the worker's signals to the dialog, so a late progress or end cannot touch the
    // rows; the worker still deletes itself.
    _forget(id);
    try {
        remove_library(id, path, _db_path);
    } catch (const std::exception &e) {
        qCWarning(lcLibraryManager, "Mappe kunne ikke fjernes: %s", e.what());
        QMessageBox::warning(
            this, _("error.title"),
            _("error.folder_remove", {{QStringLiteral("error"), QString::fromUtf8(e.what())}}));
        return;
    }
    _load_rows();
    QTimer::singleShot(SETTLE_MS, this, &LibraryManagerDialog::libraries_changed);
}

void LibraryManagerDialog::start_bpm(qint64 id, bool scan_all)
{
    // The limit is per folder: runs for different folders may go on side by side.
    if (_runs.count(id) > 0)
        return;
    // Not parented to the dialog: a run left going when "Luk" closes the dialog must finish
    // its work in the background, and deletes itself when it ends.
    auto *worker = new BpmScanWorker(id, _db_path, scan_all);
    // Entered before the thread starts, so that the first progress signal finds its run.
    _runs[id] = Run{worker, scan_all};
    // The dialog as context: when it is gone, nothing is delivered to it.
    connect(worker, &BpmScanWorker::progress, this,
            [this, id](int done, int total) { _on_progress(id, done, total); });
    connect(worker, &BpmScanWorker::bpm_measured, this, &LibraryManagerDialog::bpm_measured);
    connect(worker, &BpmScanWorker::bpm_finished, this,
            [this, id, worker](int count) { _on_finished(id, worker, count); });
    // The QPointer in _runs turns null once this deletion has happened, which is why it is tested
    // before use.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // A run still going when the program quits is stopped rather than torn down mid-write.
    connect(qApp, &QCoreApplication::aboutToQuit, worker, [worker] {
        // With the worker as context, this connection disappears together with it when the run
        // ends earlier.
        worker->cancel();
        worker->wait(CLOSE_WAIT_MS);
    });
    // Lowest priority lets the other threads go first when the processor is busy.
    worker->start(QThread::LowestPriority);
}

void LibraryManagerDialog::_on_progress(qint64 id, int done, int total)
{
    const FolderRow *row = row_for(id);
    const auto it = _runs.find(id);
    if (!row || it == _runs.end())
        return;
    row->status_label->setText(_("library.bpm_scanning", {{QStringLiteral("done"), done},
                                                          {QStringLiteral("total"), total}}));
    row->status_label->show();
    // Until the first progress signal the button can still be clicked; such a click ends at the
    // check in start_bpm.
    if (QPushButton *button = _run_button(id, it->second.scan_all))
        button->setEnabled(false);
}

// The worker is passed along because the id alone cannot tell a late end of an old run from the
// end of a newer one for the same folder.
void LibraryManagerDialog::_on_finished(qint64 id, BpmScanWorker *worker, int count)
{
    const auto it = _runs.find(id);
    // A run that was cancelled by a removal has been forgotten already.
    if (it == _runs.end() || it->second.worker != worker)
        return;
    // Read before _forget, which erases the entry that the iterator points to.
    const bool scan_all = it->second.scan_all;
    _forget(id);
    if (const FolderRow *row = row_for(id)) {
        row->status_label->setText(_("library.bpm_all_done", {{QStringLiteral("count"), count}}));
        row->status_label->show();
        if (QPushButton *button = _run_button(id, scan_all))
            button->setEnabled(true);
    }
    // Brings the counts up to date and, by replacing the row, also takes down the text just set.
    // The timer is tied to the dialog and does not fire once that is gone.
    QTimer::singleShot(SETTLE_MS, this, &LibraryManagerDialog::_load_rows);
}

void LibraryManagerDialog::_forget(qint64 id)
{
    const auto it = _runs.find(id);
    if (it == _runs.end())
        return;
    // Only the connections to the dialog are cut; the worker's own deleteLater and its quit
    // handler stay in place.
    if (it->second.worker)
        it->second.worker->disconnect(this);
    _runs.erase(it);
}

void LibraryManagerDialog::closeEvent(QCloseEvent *event)
{
    // The close control stops the runs; "Luk" does not come through here.
    for (auto &[id, run] : _runs) {
        // All runs are told to stop before the first wait, so they wind down at the same time
        // instead of one after the other.
        if (run.worker)
            run.worker->cancel();
    }
    for (auto &[id, run] : _runs) {
        // The limit holds for each run: three that do not stop hold the close up for 3 * 2000 ms =
        // 6 seconds. A run that misses it is logged and left to end by itself.
        if (run.worker && !run.worker->wait(CLOSE_WAIT_MS))
            qCWarning(lcLibraryManager, "BPM-analyse for mappe %lld stoppede ikke i tide",
                      static_cast<long long>(id));
    }
    QDialog::closeEvent(event);
}
