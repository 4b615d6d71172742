#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// Creates an account on the online service. It neither signs in nor stores anything: the
// user signs in afterwards with the user name and password of the settings.
class RegisterDialog : public QDialog {
    Q_OBJECT
public:
    // An empty address means the default server address.
    explicit RegisterDialog(const QString &server_url, QWidget *parent = nullptr);

    // The address the account is created on, without trailing "/".
    const QString &server_address() const { return _server; }

    QLineEdit *name_field() const { return _name; }
    QLineEdit *username_field() const { return _username; }
    QLineEdit *email_field() const { return _email; }
    QLineEdit *password_field() const { return _password; }
    QLineEdit *repeat_field() const { return _repeat; }
    QPushButton *create_button() const { return _create; }
    QPushButton *cancel_button() const { return _cancel; }
    QLabel *status_label() const { return _status; }

    // The text of the first check the fields fail, in the order they are checked; empty when
    // they pass. The password's length is counted in characters (code points), not bytes.
    static QString first_failed_check(const QString &username, const QString &email,
                                      const QString &password, const QString &repeat);

private:
    void _register();

    QString _server;
    QLineEdit *_name = nullptr;
    QLineEdit *_username = nullptr;
    QLineEdit *_email = nullptr;
    QLineEdit *_password = nullptr;
    QLineEdit *_repeat = nullptr;
    QPushButton *_create = nullptr;
    QPushButton *_cancel = nullptr;
    QLabel *_status = nullptr;
};
