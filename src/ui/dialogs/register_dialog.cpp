/*
 * Collects the details of a new account, checks them locally and sends them to the server without
 * blocking the window. _register drives this: first_failed_check must pass and the address must be
 * usable before the request starts, and one of two callbacks then writes the outcome to the status
 * label. The server address is fixed at construction, so the heading and the request name the same
 * one. Success does not close the dialog; the user reads the message and leaves by the cancel
 * button.
 */
#include "ui/dialogs/register_dialog.h"

#include "core/server_address.h"
#include "core/settings_store.h"
#include "online/server_api.h"
#include "translations/translations.h"
#include "ui/background_call.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcRegisterDialog, "ui.register_dialog")

using translations::_;

namespace {

constexpr int MIN_PASSWORD_LENGTH = 8;

// The placeholder is a translation key, not the text shown. The field is made without a parent,
// and the form takes it over when its row is added.
QLineEdit *field(const char *placeholder, bool secret = false)
{
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(_(placeholder));
    if (secret)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

}  // namespace

RegisterDialog::RegisterDialog(const QString &server_url, QWidget *parent)
    : QDialog(parent), _server(http_client::base_address(
                           server_url.isEmpty() ? SettingsValues().server_url : server_url))
{
    setWindowTitle(_("register.title"));
    setMinimumWidth(400);
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto *heading = new QLabel(_("register.heading", {{QStringLiteral("server"), _server}}));
    heading->setObjectName(QStringLiteral("result_count"));
    // The heading contains an address that can come from a settings field, so it is never read as
    // markup.
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    auto *group = new QGroupBox(_("register.group"));
    auto *form = new QFormLayout(group);
    _name = field("register.name_placeholder");
    _username = field("register.username_placeholder");
    _email = field("register.email_placeholder");
    _password = field("register.password_placeholder", true);
    _repeat = field("register.repeat_placeholder", true);
    form->addRow(_("register.name"), _name);
    form->addRow(_("register.username"), _username);
    form->addRow(_("register.email"), _email);
    form->addRow(_("register.password"), _password);
    form->addRow(_("register.repeat"), _repeat);
    layout->addWidget(group);

    _status = new QLabel;
    _status->setObjectName(QStringLiteral("result_count"));
    // Error texts from the request end up here and must be shown as they are, not read as markup.
    _status->setTextFormat(Qt::PlainText);
    _status->setWordWrap(true);
    _status->setAlignment(Qt::AlignCenter);
    layout->addWidget(_status);

    _create = new QPushButton(_("register.btn_create"));
    _create->setObjectName(QStringLiteral("btn_play"));
    connect(_create, &QPushButton::clicked, this, &RegisterDialog::_register);
    layout->addWidget(_create);
    _cancel = new QPushButton(_("btn.cancel"));
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(_cancel);
}

QString RegisterDialog::first_failed_check(const QString &username, const QString &email,
                                           const QString &password, const QString &repeat)
{
    // The order decides which message is seen: with every field empty this one wins. An empty
    // repeat field is not caught here but fails the last check as a mismatch. The display name is
    // not checked, so it may be left empty.
    if (username.isEmpty() || email.isEmpty() || password.isEmpty())
        return _("register.fill_all");
    // Only the space itself: a tab is the service's business.
    if (username.contains(QLatin1Char(' ')))
        return _("register.no_spaces");
    // Asks for no more than the sign itself, so "a@" passes.
    if (!email.contains(QLatin1Char('@')))
        return _("register.bad_email");
    // size() on the string would count UTF-16 units: four emoji of two units each make 8 there,
    // but 4 here, which is too short.
    if (password.toUcs4().size() < MIN_PASSWORD_LENGTH)
        return _("register.short_password");
    if (password != repeat)
        return _("register.mismatch");
    return {};
}

void RegisterDialog::_register()
{
    // Trimming comes before the checks, so " anna " is accepted as "anna" while "an na" is refused
    // for its space.
    const QString name = _name->text().trimmed();
    const QString username = _username->text().trimmed();
    const QString email = _email->text().trimmed();
    // The password goes as typed: spaces at its ends are part of it.
    const QString password = _password->text();
    const QString failed = first_failed_check(username, email, password, _repeat->text());
    if (!failed.isEmpty()) {
        _status->setText(failed);
        return;
    }

    // As at the login: the password goes nowhere whose address does not parse.
    if (server_address::transport_of(_server) == server_address::Transport::Unusable) {
        _status->setText(_("online.unusable_address", {{QStringLiteral("url"), _server}}));
        return;
    }
    // The work function gets its own copies of this and of the field texts, so the pool thread
    // never touches a widget.
    const ServerApi api(_server);
    // The request runs on a pool thread; the dialog stays painted and may be closed meanwhile,
    // in which case the answer is dropped.
    BackgroundCall{.owner = this,
                   .what = "Registrering",
                   .controls = {_create},
                   .status = _status,
                   .status_text = _("register.creating")}
        .run([api, username, email, name,
              password] { api.register_account(username, email, name, password); },
             [this, email] {
                 qCInfo(lcRegisterDialog, "Konto oprettet på %s", qUtf8Printable(_server));
                 // The button stays off: a second account needs the dialog opened again.
                 _create->setEnabled(false);
                 _status->setText(_("register.created", {{QStringLiteral("email"), email}}));
             },
             [this](const std::exception_ptr &failure) {
                 const ApiError error = api_error_of(failure);
                 qCWarning(lcRegisterDialog, "Registrering fejlede: %s",
                           qUtf8Printable(error.description()));
                 // A Status error is shown with its message alone; every other kind is reported as
                 // a missing connection, with the full description that also goes to the log.
                 if (error.kind() == ApiError::Status)
                     _status->setText(
                         _("register.error", {{QStringLiteral("error"), error.message()}}));
                 else
                     _status->setText(_("register.no_connection",
                                        {{QStringLiteral("error"), error.description()}}));
             });
}
