/*
 * Moves the dance list in and out of the program: playlist files in, and playlist files, CSV,
 * paper and PDF out. The dialog methods ask for a path or a printer and hand over to methods that
 * do the work without asking for one. Reading and writing files runs through BackgroundCall, whose
 * work gets copies of what it needs and whose callbacks come back to the panel. Changes to the
 * dance list go through the panel's DanceListUndo, so an import is undone as one step. Outcomes
 * are mostly told through _report, which sets the panel's status message and emits finished.
 */
#include "ui/playlist/list_transfer.h"

#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "local/library_path.h"
#include "local/playlist_export.h"
#include "local/songs_ops.h"
#include "translations/translations.h"
#include "ui/background_call.h"
#include "ui/playlist/dance_list_undo.h"
#include "ui/playlist/playlist_panel.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSaveFile>

using translations::_;

Q_LOGGING_CATEGORY(lcListTransfer, "ui.list_transfer")

namespace {

// QSaveFile writes to a temporary file and puts it in place at commit(), so a failed export leaves
// an earlier file of that name as it was. A short write counts as a failure too. The exception is
// what brings the caller's error callback into play.
void write_file(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

}  // namespace

ListTransfer::ListTransfer(PlaylistPanel *panel) : QObject(panel), _panel(panel) {}

QWidget *ListTransfer::_window() const
{
    return _panel->window();
}

// The outcome picks how long the message stands; finished carries the same outcome and text to
// listeners.
void ListTransfer::_report(bool ok, const QString &message)
{
    _panel->_set_status_msg(message,
                            ok ? PlaylistPanel::ALL_AVAILABLE_MS : PlaylistPanel::SOME_MISSING_MS);
    emit finished(ok, message);
}

QMenu *ListTransfer::build_menu(QWidget *parent)
{
    auto *menu = new QMenu(_("lists.menu"), parent);
    menu->setObjectName(QStringLiteral("lists_menu"));
    // These are the undo object's own actions, not copies, so the menu follows their changing
    // texts and enabled states.
    DanceListUndo *undo = _panel->undo();
    menu->addAction(undo->undo_action());
    menu->addAction(undo->redo_action());
    // The shortcuts work wherever the focus is in the window, not only with the menu open.
    parent->addAction(undo->undo_action());
    parent->addAction(undo->redo_action());
    menu->addSeparator();
    QAction *check = menu->addAction(_("evening.menu"), _panel, &PlaylistPanel::show_evening_check);
    check->setObjectName(QStringLiteral("evening_check_action"));
    menu->addSeparator();
    QAction *import = menu->addAction(_("lists.import"), this, &ListTransfer::import_dialog);
    import->setShortcut(QKeySequence(QStringLiteral("Ctrl+I")));
    // The lambda drops the checked flag that triggered carries; connected directly, it would
    // arrive as the csv argument.
    menu->addAction(_("lists.export_m3u8"), this, [this] { export_dialog(false); });
    menu->addAction(_("lists.export_csv"), this, [this] { export_dialog(true); });
    menu->addSeparator();
    QAction *print = menu->addAction(_("lists.print"), this, &ListTransfer::print_dialog);
    print->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
    menu->addAction(_("lists.print_preview"), this, &ListTransfer::print_preview);
    menu->addAction(_("lists.pdf"), this, &ListTransfer::pdf_dialog);
    return menu;
}

// --- Import ---------------------------------------------------------------------------------

void ListTransfer::import_dialog()
{
    const QString path =
        QFileDialog::getOpenFileName(_window(), _("import.title"), QString(), _("import.filter"));
    if (!path.isEmpty())
        import_file(path);
}

void ListTransfer::import_file(const QString &path)
{
    // Reading and matching use only the path and the database path, both copied before the work
    // starts. Widgets and the model are touched in the two callbacks alone.
    BackgroundCall{.owner = this,
                   .what = "import: read",
                   .status = _panel->title_label(),
                   .status_text = _("import.reading"),
                   .cursor = Qt::BusyCursor}
        .run(
            [path, db_path = _panel->store()->db_path()] {
                return match_playlist(read_playlist_file(path), path, db_path);
            },
            [this, path](const PlaylistImport &result) {
                qCInfo(lcListTransfer, "Spilleliste læst: %lld af %lld fundet i biblioteket (%s)",
                       static_cast<long long>(result.matched),
                       static_cast<long long>(result.lines.size()),
                       qUtf8Printable(QFileInfo(path).fileName()));
                ImportResultDialog dialog(result, ImportResultDialog::Target::DanceList, _window());
                // exec() runs an event loop, so folders can be added while the dialog is open.
                // That does not change the result: what is applied below is what was matched when
                // the file was read.
                connect(&dialog, &ImportResultDialog::add_folders_requested, this,
                        &ListTransfer::add_folders);
                if (dialog.exec() == QDialog::Accepted)
                    apply_import(result, dialog.choice());
            },
            [this](const std::exception_ptr &error) {
                const QString text = background::error_text(error);
                qCWarning(lcListTransfer, "Import fejlede: %s", qUtf8Printable(text));
                QMessageBox::warning(_window(), _("import.title"),
                                     _("import.failed", {{QStringLiteral("error"), text}}));
                // The message box has already told the user, so just the signal is sent, without a
                // status message.
                emit finished(false, text);
            });
}

void ListTransfer::apply_import(const PlaylistImport &result, ImportResultDialog::Choice choice)
{
    const QList<SongRecord> songs = result.matched_songs();
    // Leaving here, before the choice is looked at, means that an import without matches can never
    // empty the list through Replace.
    if (songs.isEmpty())
        return;
    PlaylistModel *model = _panel->model();
    const QString text = _("undo.import", {{QStringLiteral("name"), result.name}});
    if (choice == ImportResultDialog::Choice::Replace) {
        // While music plays, live_allows alone decides. Otherwise a list with entries needs a Yes
        // first: 12 entries bring the question, an empty list is replaced without one.
        if (_panel->music_playing()
                ? !_panel->live_allows(LiveAction::ImportReplace)
                : model->count() > 0 &&
                      QMessageBox::question(_window(), _("playlist.load_dialog"),
                                            _("playlist.confirm_load")) != QMessageBox::Yes)
            return;
        // Both calls lie inside one recorded edit, so undo brings back the old entries together
        // with the list they were bound to. Capturing by reference works because record_list runs
        // the edit before it returns.
        _panel->undo()->record_list(text, [&] {
            _panel->store()->_new_playlist();
            model->load_songs(songs, true, result.name);
        });
    } else if (choice == ImportResultDialog::Choice::Append) {
        // The loop is inside the edit: 30 appended songs make one undo step, not 30.
        _panel->undo()->record(text, [&] {
            for (const SongRecord &song : songs)
                model->append_song(song);
        });
    } else {
        // None and SaveAsList change nothing here and report nothing.
        return;
    }
    _report(true, _("import.done", {{QStringLiteral("matched"), result.matched},
                                    {QStringLiteral("total"), int(result.lines.size())}}));
}

void ListTransfer::add_folders(const QStringList &folders)
{
    BackgroundCall{.owner = this, .what = "import: add folders"}.run(
        [folders, db_path = _panel->store()->db_path()] {
            for (const QString &folder : folders)
                add_library(library_path::canonical_folder(folder), db_path);
        },
        [this] {
            // Sent from the success callback, so listeners hear of the folders after the whole
            // loop has run.
            emit folders_added();
            _report(true, _("import.folders_added"));
        },
        [this](const std::exception_ptr &error) { _report(false, background::error_text(error)); });
}

// --- Export ---------------------------------------------------------------------------------

void ListTransfer::export_dialog(bool csv)
{
    QString filter;
    // The dialog hands back the chosen filter as its text, so the same strings must serve both for
    // offering the filters and for the comparison below.
    const QString absolute = _("export.filter_m3u8_absolute");
    const QString relative = _("export.filter_m3u8_relative");
    const QString name =
        _panel->model()->name().isEmpty() ? _("print.untitled") : _panel->model()->name();
    const QString path = QFileDialog::getSaveFileName(
        _window(), csv ? _("lists.export_csv") : _("lists.export_m3u8"),
        name + (csv ? QStringLiteral(".csv") : QStringLiteral(".m3u8")),
        csv ? _("export.filter_csv") : absolute + QStringLiteral(";;") + relative, &filter);
    if (path.isEmpty())
        return;
    // Absolute paths are the fallback: any filter text other than the relative one, an empty one
    // included, ends there.
    export_to(path, csv ? Format::Csv
                        : (filter == relative ? Format::M3u8Relative : Format::M3u8Absolute));
}

void ListTransfer::export_to(const QString &path, Format format)
{
    const PlaylistModel *model = _panel->model();
    // The bytes are made before the background work starts, so later edits of the list do not
    // reach the file. The target path goes along because relative entries depend on where the file
    // will lie.
    const QByteArray bytes =
        format == Format::Csv
            ? export_csv(model->get_songs(), model->get_statuses())
            : export_m3u8(model->get_songs(), model->name(), path, format == Format::M3u8Relative);
    BackgroundCall{.owner = this, .what = "export: write"}.run(
        [path, bytes] { write_file(path, bytes); },
        [this, path] {
            _report(true, _("export.done", {{QStringLiteral("path"), path}}));
        },
        [this](const std::exception_ptr &error) {
            _report(false,
                    _("export.failed", {{QStringLiteral("error"), background::error_text(error)}}));
        });
}

// --- Print ----------------------------------------------------------------------------------

EveningSheet ListTransfer::sheet() const
{
    EveningSheet sheet;
    sheet.name = _panel->model()->name();
    // The start is the moment of the call, so two sheets taken at different times can differ even
    // when the list is unchanged.
    sheet.start = QDateTime::currentDateTime();
    sheet.songs = _panel->model()->get_songs();
    sheet.statuses = _panel->model()->get_statuses();
    sheet.pause_seconds = _panel->pause_seconds();
    sheet.workshop_seconds = _panel->workshop_seconds();
    return sheet;
}

void ListTransfer::print_dialog()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(sheet().name);
    QPrintDialog dialog(&printer, _window());
    if (dialog.exec() != QDialog::Accepted)
        return;
    try {
        // The sheet is taken anew after the print dialog closes, so its start time is that of
        // printing, not of opening the dialog. Painting runs right here and not in a
        // BackgroundCall, hence the try block around it.
        paint_evening(&printer, sheet());
    } catch (const std::exception &error) {
        _report(false, QString::fromUtf8(error.what()));
    }
}

void ListTransfer::print_preview()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, _window());
    preview.setObjectName(QStringLiteral("print_preview"));
    preview.setWindowTitle(_("lists.print_preview"));
    preview.resize(900, 800);
    // The preview asks for painting again when the page setup changes. One sheet taken up front
    // keeps the start time and the entries the same through all of it.
    const EveningSheet shown = sheet();
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [shown](QPrinter *target) { paint_evening(target, shown); });
    preview.exec();
}

void ListTransfer::pdf_dialog()
{
    const QString name =
        _panel->model()->name().isEmpty() ? _("print.untitled") : _panel->model()->name();
    const QString path = QFileDialog::getSaveFileName(
        _window(), _("lists.pdf"), name + QStringLiteral(".pdf"), _("export.filter_pdf"));
    if (!path.isEmpty())
        write_pdf(path);
}

void ListTransfer::write_pdf(const QString &path)
{
    // sheet() is evaluated as the lambda is made, before the work starts; the work then paints
    // from that copy and does not read the model.
    BackgroundCall{.owner = this, .what = "print: pdf"}.run(
        [path, shown = sheet()] { write_evening_pdf(path, shown); },
        [this, path] {
            _report(true, _("export.done", {{QStringLiteral("path"), path}}));
        },
        [this](const std::exception_ptr &error) {
            _report(false,
                    _("export.failed", {{QStringLiteral("error"), background::error_text(error)}}));
        });
}
