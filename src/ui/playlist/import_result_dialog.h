#pragma once

#include "local/playlist_import.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

// What an imported playlist came to: how many entries were found in the library and, for
// each that was not, where it pointed and why. Then what to do with the found ones: into the
// dance list (appended, or in place of it) or, from the playlist browser, saved as a new list
// under a name. Files outside every library folder can have their folders added.
class ImportResultDialog : public QDialog {
    Q_OBJECT
public:
    enum class Target { DanceList, NamedList };
    enum class Choice { None, Append, Replace, SaveAsList };

    ImportResultDialog(const PlaylistImport &result, Target target, QWidget *parent = nullptr);

    Choice choice() const { return _choice; }
    // The name typed for a new list.
    QString list_name() const;

    QLabel *summary_label() const { return _summary; }
    QListView *unmatched_list() const { return _unmatched; }
    QPushButton *add_folders_button() const { return _add_folders; }
    QPushButton *append_button() const { return _append; }
    QPushButton *replace_button() const { return _replace; }
    QPushButton *save_button() const { return _save; }

signals:
    // "Tilføj mappen til biblioteket": the folders of the files outside the library.
    void add_folders_requested(const QStringList &folders);

private:
    void _choose(Choice choice);

    Choice _choice = Choice::None;
    QLabel *_summary = nullptr;
    QListView *_unmatched = nullptr;
    QLineEdit *_name = nullptr;
    QPushButton *_add_folders = nullptr;
    QPushButton *_append = nullptr;
    QPushButton *_replace = nullptr;
    QPushButton *_save = nullptr;
};
