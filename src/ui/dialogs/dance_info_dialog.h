#pragma once

#include "core/song_record.h"
#include "local/dances_ops.h"

#include <QDialog>
#include <QUrl>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The details of a song's dances (choreographer, step-sheet and video addresses, notes). They
// belong to the dance, so an edit shows on every song tagged with it. Edits of several dances
// are kept while the user switches between them and stored together by "💾  Gem".
class DanceInfoDialog : public QDialog {
    Q_OBJECT
public:
    explicit DanceInfoDialog(const SongRecord &song, QWidget *parent = nullptr,
                             const QString &db_path = DB_PATH());

    // What hands an address to the desktop; QDesktopServices unless a test replaces it.
    void set_url_opener(std::function<void(const QUrl &)> opener) { _open_url = std::move(opener); }

    // Stores every entry's fields off the GUI thread and then accepts; on failure shows the
    // error and stays open.
    void save();
    // A save is running.
    bool is_saving() const;
    void reject() override;
    // Opens the address in the field when it is a web address; otherwise says why not.
    void open_address(const QString &text);

    const QList<DanceInfoEntry> &entries() const { return _entries; }
    QComboBox *dance_selector() const { return _selector; }
    QLineEdit *choreographer_field() const { return _choreographer; }
    QLineEdit *stepsheet_field() const { return _stepsheet; }
    QLineEdit *video_field() const { return _video; }
    QPlainTextEdit *notes_field() const { return _notes; }
    QPushButton *stepsheet_button() const { return _open_stepsheet; }
    QPushButton *video_button() const { return _open_video; }
    QPushButton *save_button() const { return _save_button; }
    QPushButton *close_button() const { return _close_button; }
    QLabel *status_label() const { return _status; }

private:
    void _build_empty(QWidget *song_frame);
    void _build_form(QWidget *song_frame);
    void _show_entry(int index);
    void _keep_fields(int index);
    void _on_selector_changed(int index);

    QString _db_path;
    QList<DanceInfoEntry> _entries;
    int _shown = -1;
    std::function<void(const QUrl &)> _open_url;

    QComboBox *_selector = nullptr;
    QLineEdit *_choreographer = nullptr;
    QLineEdit *_stepsheet = nullptr;
    QLineEdit *_video = nullptr;
    QPlainTextEdit *_notes = nullptr;
    QPushButton *_open_stepsheet = nullptr;
    QPushButton *_open_video = nullptr;
    QPushButton *_save_button = nullptr;
    QPushButton *_close_button = nullptr;
    QLabel *_status = nullptr;
};
