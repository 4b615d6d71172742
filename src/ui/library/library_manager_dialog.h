#pragma once

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class BpmScanWorker;
class LoudnessRun;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The music folders of the library: add and remove them, see how many files each holds and
// how many still lack a BPM, and start a folder's BPM analysis. It is the only place where
// folders are added or removed; scanning them is left to the library panel once it closes.
class LibraryManagerDialog : public QDialog {
    Q_OBJECT
public:
    // How long the close control waits for each running BPM run to stop.
    static constexpr int CLOSE_WAIT_MS = 2000;
    // Delay before the rows are read again after a run, and before a removal is announced.
    static constexpr int SETTLE_MS = 300;

    // One folder's row as it is shown now.
    struct FolderRow {
        qint64 id = 0;
        QString path;
        QFrame *frame = nullptr;
        QLabel *path_label = nullptr;
        QLabel *info_label = nullptr;
        QLabel *status_label = nullptr;
        QLabel *loudness_label = nullptr;  // the loudness run's progress in this folder
        QPushButton *bpm_missing_button = nullptr;
        QPushButton *bpm_all_button = nullptr;
        QPushButton *remove_button = nullptr;
    };

    explicit LibraryManagerDialog(const QString &db_path, QWidget *parent = nullptr);
    ~LibraryManagerDialog() override;

    // Registers a folder as the add button does once the user has chosen it: under its
    // canonical path, and not when it is already listed under another spelling.
    void add_folder(const QString &chosen);
    // Removes a folder as the remove button does once the user has said yes.
    void remove_folder(qint64 id, const QString &path);
    // Asks for a folder (the folder chooser) and adds it, as the add button does.
    void choose_and_add();
    // Where choose_and_add gets the folder; a directory dialog unless a test gives its own.
    void set_folder_chooser(std::function<QString()> chooser) { _chooser = std::move(chooser); }
    // Shows the loudness run's progress per folder, as it stands and as it goes on.
    void set_loudness_run(LoudnessRun *run);
    // Starts a BPM run for the folder unless one already runs for it.
    void start_bpm(qint64 id, bool scan_all);

    const std::vector<FolderRow> &rows() const { return _rows; }
    const FolderRow *row_for(qint64 id) const;
    // The label shown instead of rows ("no folders yet" or a read error), or null.
    QLabel *message_label() const { return _message; }
    QPushButton *add_button() const { return _add_button; }
    QPushButton *close_button() const { return _close_button; }
    BpmScanWorker *worker_for(qint64 id) const;

    // "senest scannet": local day and time ("16-12-2026 20:15"), or the dash when the folder
    // has not been scanned to its end.
    static QString scanned_text(const QDateTime &when);

    // The text of the removal question for a folder.
    static QString remove_question(const QString &path);

signals:
    void libraries_changed();
    // A BPM run stored a song's BPM; its row may show it at once.
    void bpm_measured(const QString &song_id, int bpm);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct Run {
        QPointer<BpmScanWorker> worker;
        bool scan_all = false;
    };

    void _load_rows();
    void _clear_rows();
    void _add_row(qint64 id, const QString &path, int files, int without_bpm,
                  const QDateTime &last_scanned);
    void _ask_and_remove(qint64 id, const QString &path);
    void _on_progress(qint64 id, int done, int total);
    void _on_finished(qint64 id, BpmScanWorker *worker, int count);
    void _forget(qint64 id);
    void _show_loudness(qint64 id, int done, int total);
    QPushButton *_run_button(qint64 id, bool scan_all) const;

    const QString _db_path;
    std::function<QString()> _chooser;
    QPointer<LoudnessRun> _loudness;
    std::map<qint64, Run> _runs;
    std::vector<FolderRow> _rows;
    QVBoxLayout *_list = nullptr;
    QLabel *_message = nullptr;
    QPushButton *_add_button = nullptr;
    QPushButton *_close_button = nullptr;
};
