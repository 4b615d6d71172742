#pragma once

#include "local/db/db_path.h"

#include <QDialog>
#include <QStringList>
#include <QTimer>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// Chooses the dance one entry of the dance list is announced with: one tagged on the song,
// any known dance, a typed name or none. It changes no tags and no dance data.
class DancePickerDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int SUGGESTION_LIMIT = 25;
    static constexpr int TYPING_DELAY_MS = 150;

    DancePickerDialog(const QString &current_dance, const QString &song_title,
                      const QStringList &dance_names, QWidget *parent = nullptr,
                      const QString &db_path = DB_PATH());

    // After acceptance the field's trimmed text (empty = no dance); otherwise the current
    // dance given to the constructor.
    QString get_dance() const { return _chosen; }

    // Fills the list for a prefix: "no dance", the matching tagged names, the known dances.
    void fill(const QString &prefix);

    QLineEdit *field() const { return _field; }
    QListWidget *list() const { return _list; }
    QLabel *info_label() const { return _info; }
    QPushButton *choose_button() const { return _choose; }
    QPushButton *cancel_button() const { return _cancel; }
    QTimer *typing_timer() { return &_timer; }

public slots:
    void accept() override;

private:
    void _on_clicked(QListWidgetItem *item);
    void _on_double_clicked(QListWidgetItem *item);

    QString _db_path;
    QString _chosen;
    QStringList _dance_names;
    QLineEdit *_field = nullptr;
    QListWidget *_list = nullptr;
    QLabel *_info = nullptr;
    QPushButton *_choose = nullptr;
    QPushButton *_cancel = nullptr;
    QTimer _timer;
};
