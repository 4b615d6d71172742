/*
 * Shows who a project is shared with on the server and lets the user change its visibility, invite
 * someone by email or remove a share. Each request is described by _call and run through
 * BackgroundCall, with one handler for success and one for failure, and both the work and the
 * handlers are lambdas. Opening starts a chain: the shares are loaded, then the visibility, once.
 * A successful invite or removal loads the shares again, so the list shows what the server holds
 * rather than a local edit. The status label carries the outcome of the user's actions.
 */
#include "ui/dialogs/share_dialog.h"

#include "core/json_id.h"
#include "online/server_api.h"
#include "translations/translations.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using translations::_;

namespace {

// Each list item shows the email and keeps the share's id under this role, because removal needs
// the id and not the address.
constexpr int SHARE_ID_ROLE = Qt::UserRole;

// The frame has no parent yet; adding it to the dialog's layout hands it over, along with the
// widgets already placed in the given layout.
QFrame *framed(QLayout *layout)
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("track_display"));
    frame->setLayout(layout);
    layout->setContentsMargins(10, 8, 10, 8);
    return frame;
}

QString error_text(const std::exception_ptr &error)
{
    return api_error_of(error).description();
}

}  // namespace

// Every widget is created before the closing _load_shares, since _call reads the buttons and the
// status label straight away.
ShareDialog::ShareDialog(const QString &api_project_id, const QString &name,
                         const OnlineCredentials &credentials, QWidget *parent)
    : QDialog(parent), _id(api_project_id), _credentials(credentials)
{
    setWindowTitle(_("share.title", {{QStringLiteral("name"), name}}));
    setMinimumWidth(440);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    auto *visibility_row = new QHBoxLayout;
    visibility_row->addWidget(new QLabel(_("share.visibility")));
    _visibility = new QComboBox;
    // The second argument is the value exchanged with the server, the first only the translated
    // label. Saving and loading go by the value, so the labels can change freely.
    _visibility->addItem(_("share.private"), QStringLiteral("private"));
    _visibility->addItem(_("share.shared"), QStringLiteral("shared"));
    _visibility->addItem(_("share.public"), QStringLiteral("public"));
    visibility_row->addWidget(_visibility, 1);
    _save = new QPushButton(_("share.save"));
    _save->setFixedHeight(28);
    visibility_row->addWidget(_save);
    layout->addWidget(framed(visibility_row));

    auto *invite = new QVBoxLayout;
    invite->setSpacing(6);
    invite->addWidget(new QLabel(_("share.with")));
    auto *invite_row = new QHBoxLayout;
    _email = new QLineEdit;
    _email->setPlaceholderText(_("share.email_placeholder"));
    invite_row->addWidget(_email, 1);
    _share = new QPushButton(_("share.share"));
    _share->setFixedHeight(28);
    invite_row->addWidget(_share);
    invite->addLayout(invite_row);
    auto *note = new QLabel(_("share.note"));
    note->setObjectName(QStringLiteral("result_count"));
    note->setWordWrap(true);
    invite->addWidget(note);
    layout->addWidget(framed(invite));

    auto *shared_with = new QLabel(_("share.shared_with"));
    shared_with->setObjectName(QStringLiteral("track_meta"));
    layout->addWidget(shared_with);
    _shares = new QListWidget;
    _shares->setMaximumHeight(120);
    layout->addWidget(_shares);
    _remove = new QPushButton(_("share.remove"));
    layout->addWidget(_remove);
    _status = new QLabel;
    _status->setObjectName(QStringLiteral("result_count"));
    // The label shows error descriptions and typed addresses; plain text keeps Qt from reading
    // markup in them.
    _status->setTextFormat(Qt::PlainText);
    _status->setWordWrap(true);
    layout->addWidget(_status);
    auto *close = new QPushButton(_("btn.close"));
    layout->addWidget(close);

    connect(_save, &QPushButton::clicked, this, &ShareDialog::_save_visibility);
    connect(_share, &QPushButton::clicked, this, &ShareDialog::_invite);
    connect(_email, &QLineEdit::returnPressed, this, &ShareDialog::_invite);
    connect(_remove, &QPushButton::clicked, this, &ShareDialog::_remove_share);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // The shares first, then the visibility; the dialog shows at once and fills in.
    _load_shares();
}

// Builds the settings common to all requests. The status label is passed only while it is empty:
// after a removal it already reads "share.removed", so the reload that follows gets nullptr and
// the fetching text does not replace that message.
BackgroundCall ShareDialog::_call(const char *what)
{
    return BackgroundCall{.owner = this,
                          .what = what,
                          .controls = {_save, _share, _remove},
                          .status = _status->text().isEmpty() ? _status : nullptr,
                          .status_text = _("browser.fetching"),
                          .cursor = Qt::BusyCursor};
}

void ShareDialog::_load_shares()
{
    const ServerApi api(_credentials.server_url, _credentials.token);
    // The work captures its own copies of the api object and the id, so it does not reach into the
    // dialog's members while it runs.
    _call("share dialog: shares")
        .run([api, id = _id] { return api.shares(id); },
             [this](const QJsonArray &shares) {
                 // The list is emptied first because this also runs as a reload; otherwise the
                 // earlier entries would appear twice.
                 _shares->clear();
                 for (const QJsonValue &share : shares) {
                     auto *item = new QListWidgetItem(share[QLatin1String("email")].toString());
                     item->setData(SHARE_ID_ROLE, json_id::text(share[QLatin1String("id")]));
                     _shares->addItem(item);
                 }
                 _after_shares_loaded();
             },
             [this](const std::exception_ptr &error) {
                 _status->setText(
                     _("share.load_failed", {{QStringLiteral("error"), error_text(error)}}));
                 // A failed load continues the chain too, so the visibility is still fetched when
                 // the shares could not be.
                 _after_shares_loaded();
             });
}

void ShareDialog::_after_shares_loaded()
{
    // At opening the visibility follows the shares.
    if (!_visibility_loaded) {
        // Set before the request, so the visibility is asked for once even if that request fails.
        // Reloads after an invite or removal find it true and leave alone a choice the user has
        // not saved yet.
        _visibility_loaded = true;
        _load_visibility();
    }
}

void ShareDialog::_load_visibility()
{
    const ServerApi api(_credentials.server_url, _credentials.token);
    _call("share dialog: visibility")
        .run([api, id = _id] { return api.shared_playlist(id); },
             [this](const QJsonObject &playlist) {
                 // A missing or non-text visibility counts as "private". For example, "shared"
                 // finds index 1, while a value the selector doesn't know gives -1 and leaves the
                 // selection as it is.
                 const int index = _visibility->findData(
                     playlist[QLatin1String("visibility")].toString(QStringLiteral("private")));
                 if (index >= 0)
                     _visibility->setCurrentIndex(index);
             },
             // The selector stays on its first entry.
             [](const std::exception_ptr &) {});
}

void ShareDialog::_save_visibility()
{
    if (is_busy())
        return;
    const ServerApi api(_credentials.server_url, _credentials.token);
    // Read before the request starts, so changing the selector meanwhile does not alter what is
    // sent.
    const QString value = _visibility->currentData().toString();
    _call("share dialog: save visibility")
        .run(

            [api, id = _id, value] { api.set_visibility(id, value); },
            [this] { _status->setText(_("share.visibility_saved")); },
            [this](const std::exception_ptr &error) {
                _status->setText(_("share.error", {{QStringLiteral("error"), error_text(error)}}));
            });
}

void ShareDialog::_invite()
{
    // The email field is not among the controls given to _call, and Enter in it calls this method
    // without going through the button, so a running request is checked for here.
    if (is_busy())
        return;
    const QString email = _email->text().trimmed();
    // Only a non-empty text containing an @ is required: " a@b " is trimmed and sent as "a@b",
    // while "ab" stops here without a request.
    if (email.isEmpty() || !email.contains(QLatin1Char('@'))) {
        _status->setText(_("share.invalid_email"));
        return;
    }
    const ServerApi api(_credentials.server_url, _credentials.token);
    _call("share dialog: share")
        .run([api, id = _id, email] { api.share(id, email); },
             [this, email] {
                 // Cleared on success only, so after an error the address is still there to
                 // correct or resend.
                 _email->clear();
                 _status->setText(_("share.shared_with_ok", {{QStringLiteral("email"), email}}));
                 _load_shares();
             },
             [this](const std::exception_ptr &error) {
                 _status->setText(_("share.error", {{QStringLiteral("error"), error_text(error)}}));
             });
}

void ShareDialog::_remove_share()
{
    if (is_busy())
        return;
    const QListWidgetItem *item = _shares->currentItem();
    if (!item)
        return;
    const ServerApi api(_credentials.server_url, _credentials.token);
    // Copied out of the item before the request, because a reload deletes the list's items and the
    // pointer with them.
    const QString share_id = item->data(SHARE_ID_ROLE).toString();
    _call("share dialog: remove share")
        .run(

            [api, id = _id, share_id] { api.remove_share(id, share_id); },
            [this] {
                // Set before the reload, since _call decides by the label's text whether to hand
                // it over.
                _status->setText(_("share.removed"));
                _load_shares();
            },
            [this](const std::exception_ptr &error) {
                _status->setText(_("share.error", {{QStringLiteral("error"), error_text(error)}}));
            });
}
