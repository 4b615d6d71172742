/*
 * Edits the details of a song's dances in memory and writes them all in one background save. The
 * constructor loads the entries and builds either a form or, when there are none, a short notice.
 * _entries holds the working copies, and _shown says which of them the fields stand for. Fields go
 * back into their entry when the selector changes and when a save starts, so between those moments
 * the shown entry may lag behind the fields. Addresses are opened from the field's current text,
 * saved or not.
 */
#include "ui/dialogs/dance_info_dialog.h"

#include "core/web_address.h"
#include "translations/translations.h"
#include "ui/background_call.h"
#include "ui/elided_label.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

Q_LOGGING_CATEGORY(lcDanceInfo, "ui.dance_info_dialog")

using translations::_;

namespace {

QPushButton *plain_button(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    // Return belongs to the fields; no button of the dialog is pressed by it.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

DanceInfoDialog::DanceInfoDialog(const SongRecord &song, QWidget *parent, const QString &db_path)
    : QDialog(parent), _db_path(db_path),
      _open_url([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    const QString title = song.title.isEmpty() ? _("tags.no_title") : song.title;
    setWindowTitle(_("info.title", {{QStringLiteral("title"), title}}));
    setMinimumSize(560, 420);
    resize(620, 460);

    // Loaded before any widget is made, since the number of entries decides which layout is built.
    // A load error is only printed; if it leaves no entries, the dialog shows the same notice as
    // for a song without dances.
    const DanceInfoList list = load_dance_info(song.id, _db_path);
    if (!list.error.isEmpty())
        std::printf("DanceInfoDialog load fejl: %s\n", list.error.toUtf8().constData());
    _entries = list.entries;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto *song_frame = new QFrame(this);
    song_frame->setObjectName(QStringLiteral("track_display"));
    auto *song_layout = new QHBoxLayout(song_frame);
    song_layout->setContentsMargins(10, 8, 10, 8);
    // A long title ends in "…" rather than being cut at the frame.
    auto *title_label = new ElidedLabel(title, song_frame);
    title_label->setObjectName(QStringLiteral("track_title"));
    song_layout->addWidget(title_label, 1);
    layout->addWidget(song_frame);

    if (_entries.isEmpty())
        _build_empty(song_frame);
    else
        _build_form(song_frame);
}

// Only the close button is made here. The selector, fields, save button and status label stay
// null, so their accessors return null for such a song, and save() returns early on the empty
// list. The cast relies on the constructor having installed a QVBoxLayout.
void DanceInfoDialog::_build_empty(QWidget *)
{
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    layout->addWidget(new QLabel(_("info.no_dances"), this));
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _close_button = plain_button(_("btn.close"), this);
    connect(_close_button, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(_close_button);
    layout->addLayout(buttons);
}

void DanceInfoDialog::_build_form(QWidget *)
{
    auto *layout = static_cast<QVBoxLayout *>(this->layout());

    auto *dance_row = new QHBoxLayout;
    dance_row->addWidget(new QLabel(_("info.dance"), this));
    _selector = new QComboBox(this);
    // One item per entry and in the same order, so the selector's index is also the index into
    // _entries. An alternative with a level reads "↪ Name / Level".
    for (const DanceInfoEntry &entry : _entries) {
        QString text = entry.is_alt ? QStringLiteral("↪ ") : QString();
        text += entry.name;
        if (!entry.level_name.isEmpty())
            text += QStringLiteral(" / ") + translations::translate_level(entry.level_name);
        _selector->addItem(text);
    }
    dance_row->addWidget(_selector, 1);
    layout->addLayout(dance_row);

    auto *details = new QFrame(this);
    details->setObjectName(QStringLiteral("track_display"));
    auto *details_layout = new QVBoxLayout(details);
    details_layout->setContentsMargins(12, 10, 12, 10);
    details_layout->setSpacing(8);

    auto *choreographer_row = new QHBoxLayout;
    choreographer_row->addWidget(new QLabel(_("info.choreographer"), details));
    _choreographer = new QLineEdit(details);
    _choreographer->setPlaceholderText(_("info.choreographer_placeholder"));
    choreographer_row->addWidget(_choreographer, 1);
    details_layout->addLayout(choreographer_row);

    // The field and button are references to the member pointers, so one call both builds a row
    // and fills in the two members for it.
    const auto address_row = [&](const char *label, const char *placeholder, QLineEdit *&field,
                                 QPushButton *&button) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(_(label), details));
        field = new QLineEdit(details);
        field->setPlaceholderText(_(placeholder));
        row->addWidget(field, 1);
        button = plain_button(_("info.open"), details);
        button->setFixedWidth(28);
        // The theme gives this name a narrow padding, so the arrow is not cut to a sliver.
        button->setObjectName(QStringLiteral("btn_symbol"));
        button->setToolTip(_("info.open_tip"));
        // The handler outlives this call, so it holds the widget pointer itself and reads the text
        // when clicked; an address just typed can be tried before it is saved.
        QLineEdit *source = field;
        connect(button, &QPushButton::clicked, this,
                [this, source] { open_address(source->text()); });
        row->addWidget(button);
        details_layout->addLayout(row);
    };
    address_row("info.stepsheet", "info.stepsheet_placeholder", _stepsheet, _open_stepsheet);
    address_row("info.video", "info.video_placeholder", _video, _open_video);

    details_layout->addWidget(new QLabel(_("info.notes"), details));
    _notes = new QPlainTextEdit(details);
    _notes->setPlaceholderText(_("info.notes_placeholder"));
    _notes->setMaximumHeight(80);
    details_layout->addWidget(_notes);
    details_layout->addStretch(1);
    layout->addWidget(details, 1);

    // Why an address was not opened; empty otherwise.
    _status = new QLabel(this);
    _status->setObjectName(QStringLiteral("result_count"));
    // The message repeats what the user typed, which must show as written and not be read as
    // markup.
    _status->setTextFormat(Qt::PlainText);
    _status->setWordWrap(true);
    _status->hide();
    layout->addWidget(_status);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _close_button = plain_button(_("btn.close"), this);
    _save_button = plain_button(_("info.save"), this);
    _save_button->setObjectName(QStringLiteral("btn_play"));
    connect(_close_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(_save_button, &QPushButton::clicked, this, &DanceInfoDialog::save);
    buttons->addWidget(_close_button);
    buttons->addWidget(_save_button);
    layout->addLayout(buttons);

    // The selector already moved to index 0 when its first item was added, before anything was
    // connected, so the first entry has to be shown by hand. Connecting last keeps the handler
    // from running on a half-built form.
    _show_entry(0);
    connect(_selector, &QComboBox::currentIndexChanged, this,
            &DanceInfoDialog::_on_selector_changed);
}

// An index outside the list, such as the -1 of a selector without a choice, leaves both the fields
// and _shown as they were, so the two stay in step.
void DanceInfoDialog::_show_entry(int index)
{
    if (index < 0 || index >= _entries.size())
        return;
    const DanceInfoEntry &entry = _entries[index];
    _choreographer->setText(entry.choreographer);
    _stepsheet->setText(entry.stepsheet_url);
    _video->setText(entry.video_url);
    _notes->setPlainText(entry.notes);
    _shown = index;
}

// The counterpart of _show_entry(): copies the fields into the entry, without surrounding white
// space. Before the first entry is shown, _shown is -1 and nothing is copied.
void DanceInfoDialog::_keep_fields(int index)
{
    if (index < 0 || index >= _entries.size())
        return;
    DanceInfoEntry &entry = _entries[index];
    entry.choreographer = _choreographer->text().trimmed();
    entry.stepsheet_url = _stepsheet->text().trimmed();
    entry.video_url = _video->text().trimmed();
    entry.notes = _notes->toPlainText().trimmed();
}

// The order matters, as _show_entry() overwrites the fields and _shown. Going from entry 0 to 2,
// the fields are first kept in entry 0, then filled from entry 2; the other way round, the edits
// to entry 0 would be lost.
void DanceInfoDialog::_on_selector_changed(int index)
{
    _keep_fields(_shown);
    _show_entry(index);
}

// Asks BackgroundCall by owner, so the dialog has no flag of its own to keep right; save() must go
// on passing this as the owner.
bool DanceInfoDialog::is_saving() const
{
    return BackgroundCall::is_running(this);
}

void DanceInfoDialog::save()
{
    if (_entries.isEmpty() || is_saving())
        return;
    // The shown entry's latest edits are still only in the fields; without this they would be
    // missing from the save.
    _keep_fields(_shown);
    // The work gets copies of the entries and the path, so it never touches the dialog's members
    // from another thread. Success closes the dialog through accept(); a failure is logged and
    // shown, and the dialog stays open with the edits intact for another try.
    BackgroundCall{.owner = this,
                   .what = "dance info: save",
                   .controls = {_save_button, _close_button},
                   .cursor = Qt::BusyCursor}
        .run([entries = _entries, db_path = _db_path] { save_dance_info(entries, db_path); },
             [this] { accept(); },
             [this](const std::exception_ptr &error) {
                 const QString text = background::error_text(error);
                 qCWarning(lcDanceInfo).noquote()
                     << QStringLiteral("Dans-info gem fejl: %1").arg(text);
                 QMessageBox::warning(this, _("error.title"),
                                      _("error.save_tags", {{QStringLiteral("error"), text}}));
             });
}

// QDialog sends Escape and the window's close button here as well as the Close button's click, so
// this one test covers every way of dismissing it. Closing without a save drops the edits held in
// _entries.
void DanceInfoDialog::reject()
{
    // A running save ends in this dialog: closed as saved, or its error shown.
    if (is_saving())
        return;
    QDialog::reject();
}

// Three outcomes: an empty address does nothing and leaves an earlier message standing, a refused
// one is logged and named in the status line, and an accepted one hides the old message and goes
// to the opener. What is opened is the address made by browsable_address(), not the raw text.
void DanceInfoDialog::open_address(const QString &text)
{
    const WebAddress address = browsable_address(text);
    if (address.kind == WebAddress::Empty)
        return;
    if (address.kind == WebAddress::Refused) {
        qCWarning(lcDanceInfo).noquote()
            << QStringLiteral("Afviste adresse: %1").arg(text.trimmed());
        _status->setText(_("info.refused", {{QStringLiteral("address"), text.trimmed()}}));
        _status->show();
        return;
    }
    _status->hide();
    _open_url(address.url);
}
