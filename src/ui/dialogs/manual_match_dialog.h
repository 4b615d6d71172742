#pragma once

#include "core/song_record.h"
#include "local/entries_ops.h"

#include <QDialog>
#include <QList>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// Matches an entry whose file is not found to a present file of the library, searched by
// title or artist. Only a file that is on disk when chosen is accepted.
class ManualMatchDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int RESULT_LIMIT = 100;

    explicit ManualMatchDialog(const SongRecord &song, QWidget *parent = nullptr,
                               const QString &db_path = DB_PATH());

    // The accepted file; none until the dialog is accepted.
    std::optional<MatchCandidate> chosen() const { return _chosen; }
    // The files shown for the search text, in the list's order.
    const QList<MatchCandidate> &results() const { return _results; }
    // Row text: "title  ·  artist  [format]".
    static QString row_text(const MatchCandidate &candidate);

    void search(const QString &text);
    // Accepts the selected row when its file exists; otherwise the dialog stays open.
    void use_selected();

    QLabel *prompt_label() const { return _prompt; }
    QLineEdit *field() const { return _field; }
    QListWidget *list() const { return _list; }
    QPushButton *use_button() const { return _use; }
    QPushButton *cancel_button() const { return _cancel; }

private:
    QString _db_path;
    QList<MatchCandidate> _results;
    std::optional<MatchCandidate> _chosen;
    QLabel *_prompt = nullptr;
    QLineEdit *_field = nullptr;
    QListWidget *_list = nullptr;
    QPushButton *_use = nullptr;
    QPushButton *_cancel = nullptr;
};
