#pragma once

#include "core/song_record.h"
#include "local/song_dances_ops.h"

#include <QDialog>
#include <functional>
#include <optional>

class DanceLineEdit;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTimer;
class QVBoxLayout;

// Edits one song's dances (name, level, choreographer, in order) and its alternative dances.
// Nothing is written until "💾  Gem tags"; the dialog is accepted only when the save reached
// the database. The file write that follows may fail; file_result() tells the caller. Both
// writes run off the GUI thread; the dialog waits for them with its buttons off.
class TagEditorDialog : public QDialog {
    Q_OBJECT
public:
    explicit TagEditorDialog(const SongRecord &song, QWidget *parent = nullptr,
                             const QString &db_path = DB_PATH());
    ~TagEditorDialog() override;

    // Saves the rows in the background; accepts when the database holds them.
    void save();
    // A save is running.
    bool is_saving() const;
    void reject() override;
    // What became of the file write of the last save.
    DanceFileResult file_result() const { return _file_result; }

    // Runs the dance info dialog for the song; a test replaces the modal dialog.
    void set_dance_info_runner(std::function<void(const SongRecord &)> runner)
    {
        _run_dance_info = std::move(runner);
    }

    struct DanceRow {
        QWidget *widget = nullptr;
        DanceLineEdit *name = nullptr;
        QComboBox *level = nullptr;
        QLineEdit *choreographer = nullptr;
        QPushButton *info = nullptr;
        QPushButton *remove = nullptr;
        // The dance the row stands for while its name, level and choreographer are as loaded
        // or picked; none once the user changes them.
        std::optional<qint64> dance_id;
    };
    struct AltRow {
        QWidget *widget = nullptr;
        QPushButton *remove = nullptr;
        EditedAlt alt;
    };

    const QList<DanceRow> &dance_rows() const { return _dance_rows; }
    const QList<AltRow> &alt_rows() const { return _alt_rows; }
    QLabel *format_label() const { return _format_label; }
    QLineEdit *new_dance_field() const { return _new_dance; }
    QListWidget *dance_suggestions() const { return _dance_list; }
    QLineEdit *alt_search_field() const { return _alt_search; }
    QListWidget *alt_suggestions() const { return _alt_list; }
    QPushButton *save_button() const { return _save_button; }
    QPushButton *cancel_button() const { return _cancel_button; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *_build_song_frame();
    QWidget *_build_dances_panel();
    QWidget *_build_alts_panel();
    QWidget *_rows_area(QVBoxLayout *&rows_layout);

    QComboBox *_new_level_box(QWidget *parent) const;
    int _level_box_width();
    void _add_dance_row(const QString &name, std::optional<qint64> level_id,
                        const QString &choreographer, std::optional<qint64> dance_id);
    void _add_alt_row(const EditedAlt &alt);
    void _remove_dance_row(QWidget *widget);
    void _remove_alt_row(QWidget *widget);
    void _open_dance_info(QWidget *row_widget);

    void _fill_dances(QListWidget *list, const QString &prefix);
    void _fill_existing(const QString &prefix);
    void _on_dance_suggestion(QListWidgetItem *item);
    void _on_alt_suggestion(QListWidgetItem *item);
    void _on_new_dance_return();
    void _on_alt_search_return();
    // After the database took the rows: tells of a file that did not, and closes.
    void _saved(const DanceFileResult &file_result);

    SongRecord _song;
    // How the song is played, as the "Tempo og klip" section last set it; stored with the save.
    SongAdjustments _adjustments;
    QLabel *_tempo_summary = nullptr;
    QString _db_path;
    QList<DanceLevel> _levels;
    int _level_width = 0;
    DanceFileResult _file_result;
    std::function<void(const SongRecord &)> _run_dance_info;

    QList<DanceRow> _dance_rows;
    QList<AltRow> _alt_rows;
    QVBoxLayout *_dance_rows_layout = nullptr;
    QVBoxLayout *_alt_rows_layout = nullptr;
    QLabel *_format_label = nullptr;
    QLineEdit *_new_dance = nullptr;
    QListWidget *_dance_list = nullptr;
    QTimer *_dance_timer = nullptr;
    QLineEdit *_alt_search = nullptr;
    QListWidget *_alt_list = nullptr;
    QTimer *_alt_timer = nullptr;
    QPushButton *_save_button = nullptr;
    QPushButton *_cancel_button = nullptr;
};
