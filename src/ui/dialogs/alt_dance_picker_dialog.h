#pragma once

#include "core/song_record.h"
#include "local/db/db_path.h"

#include <QDialog>
#include <QTimer>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// Chooses an alternative dance for one entry of the dance list: the user's own alternatives
// of the song with the user's stars, the community's alternatives with their average, and
// every known dance. Stars clicked on an own alternative are stored at once; the
// community's rows show the user's rating as the server last sent it, read-only, since
// nothing here could keep a change to it.
class AltDancePickerDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int SUGGESTION_LIMIT = 20;
    static constexpr int TYPING_DELAY_MS = 150;
    static constexpr int RATED_ROW_HEIGHT = 34;

    // What a row carries (the separators carry nothing).
    enum class Kind { Own, Community, Other };
    struct Choice {
        QString name;
        QString level_name;
        QString choreographer;
        std::optional<int> user_rating;
        std::optional<double> community_average;
        qint64 dance_id = 0;
        Kind kind = Kind::Other;
    };

    AltDancePickerDialog(const SongRecord &song, QWidget *parent = nullptr,
                         const QString &db_path = DB_PATH());

    QString get_dance() const { return _chosen; }
    // True only when the dialog was closed with "✕  Ingen alternativ".
    bool was_cleared() const { return _cleared; }
    // Always none: the stars are stored by their clicks.
    std::optional<int> get_rating() const { return std::nullopt; }

    // Fills the list for a prefix: own, community and all dances.
    void fill(const QString &prefix);
    // The choice a row carries, or none for a separator.
    static std::optional<Choice> choice_of(const QListWidgetItem *item);
    // The user's stars for one of the song's own alternatives; the row already shows them.
    void store_rating(qint64 dance_id, int rating);

    QLineEdit *field() const { return _field; }
    QListWidget *list() const { return _list; }
    QLabel *info_label() const { return _info; }
    QLabel *song_label() const { return _song_label; }
    QPushButton *clear_button() const { return _clear; }
    QPushButton *choose_button() const { return _choose; }
    QPushButton *cancel_button() const { return _cancel; }
    QTimer *typing_timer() { return &_timer; }

public slots:
    void accept() override;

private:
    void _add_rated_row(const Choice &choice);
    void _on_clicked(QListWidgetItem *item);
    void _on_double_clicked(QListWidgetItem *item);
    void _clear_choice();

    SongRecord _song;
    QString _db_path;
    QString _chosen;
    bool _cleared = false;
    QLabel *_song_label = nullptr;
    QLineEdit *_field = nullptr;
    QListWidget *_list = nullptr;
    QLabel *_info = nullptr;
    QPushButton *_clear = nullptr;
    QPushButton *_choose = nullptr;
    QPushButton *_cancel = nullptr;
    QTimer _timer;
};

Q_DECLARE_METATYPE(AltDancePickerDialog::Choice)
