#pragma once

#include "online/online_credentials.h"
#include "ui/background_call.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// Sets who may see a list that is on the server: its visibility, and the users it is shared
// with by e-mail address. Every change is sent at once when its button is clicked; closing
// undoes nothing. The server calls run in the background: while one runs the dialog stays
// painted, shows that it waits, and takes no second command.
class ShareDialog : public QDialog {
    Q_OBJECT
public:
    // The list's server id and name, and the session's address and token. The shares and
    // then the visibility start loading at once.
    ShareDialog(const QString &api_project_id, const QString &name,
                const OnlineCredentials &credentials, QWidget *parent = nullptr);

    QComboBox *visibility_box() const { return _visibility; }
    QLineEdit *email_field() const { return _email; }
    QListWidget *shares_list() const { return _shares; }
    QLabel *status_label() const { return _status; }
    QPushButton *save_button() const { return _save; }
    QPushButton *share_button() const { return _share; }
    QPushButton *remove_button() const { return _remove; }
    // A server call is running.
    bool is_busy() const { return BackgroundCall::is_running(this); }

    void _load_shares();
    void _load_visibility();
    void _save_visibility();
    void _invite();
    void _remove_share();

private:
    // A server call that shows the wait: buttons off, "Henter..." unless a message of the
    // last step is showing.
    BackgroundCall _call(const char *what);
    void _after_shares_loaded();

    QString _id;
    OnlineCredentials _credentials;
    bool _visibility_loaded = false;
    QComboBox *_visibility = nullptr;
    QLineEdit *_email = nullptr;
    QListWidget *_shares = nullptr;
    QLabel *_status = nullptr;
    QPushButton *_save = nullptr;
    QPushButton *_share = nullptr;
    QPushButton *_remove = nullptr;
};
