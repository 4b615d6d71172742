#pragma once

#include "local/playlist_import.h"
#include "print/evening_sheet.h"
#include "ui/playlist/import_result_dialog.h"

#include <QObject>
#include <QString>

class PlaylistPanel;
class QMenu;
class QPrinter;
class QWidget;

// The dance list in and out: importing playlists of other players, exporting the list as
// M3U8 or CSV, printing the evening (printer, preview, PDF), and the menu that holds these
// with undo and redo. Files are read and written off the GUI thread.
class ListTransfer : public QObject {
    Q_OBJECT
public:
    explicit ListTransfer(PlaylistPanel *panel);

    // The window's "Lister" menu.
    QMenu *build_menu(QWidget *parent);

    // --- Import ---------------------------------------------------------------------------
    // Asks for a playlist file, then imports it.
    void import_dialog();
    // Reads and matches the file off the GUI thread, then shows the result and does what the
    // user chooses there.
    void import_file(const QString &path);
    // Lays the matched entries into the dance list: appended, or in place of the list after
    // the usual question. One step to undo.
    void apply_import(const PlaylistImport &result, ImportResultDialog::Choice choice);
    // Registers the folders as library folders (off the GUI thread) and asks for a scan.
    void add_folders(const QStringList &folders);

    // --- Export ---------------------------------------------------------------------------
    enum class Format { M3u8Absolute, M3u8Relative, Csv };
    void export_dialog(bool csv);
    void export_to(const QString &path, Format format);

    // --- Print ----------------------------------------------------------------------------
    // The evening as it stands, starting now.
    EveningSheet sheet() const;
    void print_dialog();
    void print_preview();
    void pdf_dialog();
    void write_pdf(const QString &path);

signals:
    // Library folders were added from an import; their scan is due.
    void folders_added();
    // A file was written or an import done (for tests and the status line).
    void finished(bool ok, const QString &message);

private:
    QWidget *_window() const;
    void _report(bool ok, const QString &message);

    PlaylistPanel *_panel;
};
