#pragma once

#include "core/song_record.h"
#include "local/db/db_records.h"
#include "online/online_credentials.h"
#include "ui/background_call.h"

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSplitter;

// The saved dance lists with their date, size and tags, filtered by tag and name. In save
// mode it saves the current entries under a name with tags; in load mode it picks a list to
// load, edits a list's tags, deletes lists, checks a list for sharing and fetches the lists
// other users shared, importing one as a list linked to the server.
//
// The two server requests run on a thread of their own: the dialog stays painted, shows
// "Henter..." with a wait cursor, and ignores another fetch until the answer is in.
class PlaylistBrowserDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Save, Load };

    static constexpr int SUGGESTION_LIMIT = 5;

    // entries and statuses (one per entry) are the current dance list, used in save mode;
    // statuses may be empty (every row then "pending").
    PlaylistBrowserDialog(Mode mode, const QList<SongRecord> &entries,
                          const QString &suggested_name, const QString &db_path,
                          CredentialsProvider credentials, QWidget *parent = nullptr,
                          const QStringList &statuses = {});

    Mode mode() const { return _mode; }
    // What the dialog shows, for whoever drives it.
    QLineEdit *name_edit() const { return _name_edit; }
    QLineEdit *tags_edit() const { return _tags_edit; }
    QListWidget *suggestion_list() const { return _suggestions; }
    QListWidget *tag_list() const { return _tag_list; }
    QLineEdit *search_edit() const { return _search; }
    QLabel *count_label() const { return _count; }
    QListWidget *playlist_list() const { return _list; }
    QLabel *busy_label() const { return _busy_label; }
    QPushButton *delete_button() const { return _delete_button; }
    QPushButton *edit_tags_button() const { return _edit_tags_button; }
    QPushButton *share_button() const { return _share_button; }
    QPushButton *fetch_button() const { return _fetch_button; }
    QPushButton *import_button() const { return _import_button; }
    QPushButton *export_button() const { return _export_button; }
    QPushButton *cancel_button() const { return _cancel_button; }
    QPushButton *main_button() const { return _main_button; }
    bool is_busy() const { return BackgroundCall::is_running(this); }

    // The dialog's commands under the names the product knows them by.
    void _load_data();
    void _filter();
    void _save();
    void _load();
    void _edit_tags();
    void _delete();
    void _share();
    void _fetch_shared();
    void _import_shared_playlist(const QJsonObject &answer, const QString &permission);
    // "Importér...": a playlist file of another player, matched to the library, shown with
    // its outcome and saved as a new list under the name given there.
    void import_file(const QString &path);
    // "Eksportér...": the selected list written as M3U8 (full or relative paths) or CSV.
    // exported says whether it was written.
    void export_selected(const QString &path, bool csv, bool relative);

    // The permission's word in "Du har rettighed til at ... listen.".
    static QString permission_text(const QString &permission);

signals:
    void playlist_selected(const QString &playlist_id, const QString &name);
    void sync_requested();
    // "↗  Del..." passed its checks: the list's server id and name, and where to share it.
    void share_requested(const QString &api_project_id, const QString &name,
                         const OnlineCredentials &credentials);
    void exported(bool ok);

private:
    void _build();
    void _render(const QList<PlaylistInfo> &lists);
    void _update_suggestions();
    void _take_suggestion(QListWidgetItem *item);
    void _on_double_click(QListWidgetItem *item);
    std::optional<PlaylistInfo> _selected() const;
    // A server request that shows "Henter..." with a wait cursor.
    BackgroundCall _fetch_call(const char *what);
    // A change of a saved list, its buttons off meanwhile.
    BackgroundCall _write_call(const char *what);
    void _choose_shared(const OnlineCredentials &credentials, const QJsonArray &lists);
    void _message(bool warning, const QString &title, const QString &text);
    bool _ask(const QString &title, const QString &text);

    const Mode _mode;
    const QList<SongRecord> _entries;
    const QStringList _statuses;
    const QString _suggested_name;
    const QString _db_path;
    CredentialsProvider _credentials;
    QList<PlaylistInfo> _all;
    QStringList _tags;
    QString _active_tag;  // empty = every list

    QLineEdit *_name_edit = nullptr;
    QLineEdit *_tags_edit = nullptr;
    QListWidget *_suggestions = nullptr;
    QListWidget *_tag_list = nullptr;
    QLineEdit *_search = nullptr;
    QLabel *_count = nullptr;
    QListWidget *_list = nullptr;
    QLabel *_busy_label = nullptr;
    QPushButton *_delete_button = nullptr;
    QPushButton *_edit_tags_button = nullptr;
    QPushButton *_share_button = nullptr;
    QPushButton *_fetch_button = nullptr;
    QPushButton *_import_button = nullptr;
    QPushButton *_export_button = nullptr;
    QPushButton *_cancel_button = nullptr;
    QPushButton *_main_button = nullptr;
};
