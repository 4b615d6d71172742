/*
 * Builds the picker's list from three sources and reduces whatever the user does to the text of
 * one field. Typing restarts a single-shot timer whose timeout refills the list; a click copies a
 * row's stored name into the field, and a double click also accepts. Accepting reads the field
 * alone, so the list's selection never decides the result directly. Separator rows carry no name
 * data, and the click handlers use that to tell them from real choices.
 */
#include "ui/dialogs/dance_picker_dialog.h"

#include "local/dances_ops.h"
#include "translations/translations.h"
#include "ui/dialogs/picker_list_delegate.h"
#include "ui/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

using translations::_;

Q_LOGGING_CATEGORY(lcDancePicker, "ui.dance_picker_dialog")

namespace {

constexpr int DIALOG_WIDTH = 460;
constexpr int LIST_MIN_HEIGHT = 200;
// Holds the bare dance name, apart from the decorated row text. A row without this data is a
// separator.
constexpr int NAME_ROLE = Qt::UserRole;
constexpr int LEVEL_ROLE = Qt::UserRole + 1;
constexpr int CHOREOGRAPHER_ROLE = Qt::UserRole + 2;

QListWidgetItem *add_item(QListWidget *list, const QString &text, const QColor &colour)
{
    auto *item = new QListWidgetItem(text, list);
    item->setForeground(colour);
    return item;
}

void add_separator(QListWidget *list, const QString &text)
{
    add_item(list, text, palette::PICK_MUTED)->setFlags(Qt::NoItemFlags);
}

// Drops empty parts before joining, so "A", "" and "C" joined with " / " give "A / C" and not two
// separators in a row.
QString joined(const QStringList &parts, const QString &between)
{
    QStringList present;
    for (const QString &part : parts) {
        if (!part.isEmpty())
            present << part;
    }
    return present.join(between);
}

}  // namespace

DancePickerDialog::DancePickerDialog(const QString &current_dance, const QString &song_title,
                                     const QStringList &dance_names, QWidget *parent,
                                     const QString &db_path)
    : QDialog(parent), _db_path(db_path), _chosen(current_dance), _dance_names(dance_names)
{
    setWindowTitle(_("picker.title"));
    setFixedWidth(DIALOG_WIDTH);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    if (!song_title.isEmpty()) {
        auto *title = new QLabel(song_title);
        title->setObjectName(QStringLiteral("track_title"));
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        layout->addWidget(title);
    }
    layout->addWidget(new QLabel(_("info.dance")));
    _field = new QLineEdit(current_dance);
    _field->setPlaceholderText(_("picker.placeholder"));
    // The first key typed replaces the current dance instead of adding to it.
    _field->selectAll();
    layout->addWidget(_field);

    _list = new QListWidget;
    _list->setMinimumHeight(LIST_MIN_HEIGHT);
    // A view does not own its delegate, so the list is made its parent and deletes it.
    _list->setItemDelegate(new PickerListDelegate(_list));
    layout->addWidget(_list);

    _info = new QLabel;
    _info->setObjectName(QStringLiteral("result_count"));
    _info->setTextFormat(Qt::PlainText);
    _info->setWordWrap(true);
    layout->addWidget(_info);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    _cancel = new QPushButton(_("btn.cancel"));
    _choose = new QPushButton(_("picker.choose"));
    _choose->setObjectName(QStringLiteral("btn_play"));
    // Return belongs to the field (accept with its text), not to a default button.
    for (QPushButton *button : {_cancel, _choose}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    _timer.setSingleShot(true);
    _timer.setInterval(TYPING_DELAY_MS);
    // The text the dialog opens with does not filter the first fill.
    fill(QString());

    // Each change restarts the 150 ms wait, so the lookup runs once typing pauses. Clicking a row
    // also changes the text, so the list is then refilled for the name just taken.
    connect(_field, &QLineEdit::textChanged, &_timer, qOverload<>(&QTimer::start));
    connect(&_timer, &QTimer::timeout, this, [this] { fill(_field->text().trimmed()); });
    connect(_field, &QLineEdit::returnPressed, this, &DancePickerDialog::accept);
    connect(_choose, &QPushButton::clicked, this, &DancePickerDialog::accept);
    connect(_cancel, &QPushButton::clicked, this, &DancePickerDialog::reject);
    connect(_list, &QListWidget::itemClicked, this, &DancePickerDialog::_on_clicked);
    connect(_list, &QListWidget::itemDoubleClicked, this, &DancePickerDialog::_on_double_clicked);
    _field->setFocus();
}

void DancePickerDialog::fill(const QString &prefix)
{
    QList<DanceSuggestion> suggestions;
    try {
        suggestions = get_dance_suggestions(prefix, SUGGESTION_LIMIT, _db_path);
    } catch (const std::exception &error) {
        // The field still works, so any typed name can be chosen.
        qCWarning(lcDancePicker).noquote()
            << QStringLiteral("Dans-forslag fejl: %1").arg(QString::fromUtf8(error.what()));
        // Leaves before the list is cleared, so the rows of the last good lookup stay in place.
        return;
    }
    _list->clear();
    // This row gets name data, unlike a separator, so the handlers accept it as a choice.
    add_item(_list, _("picker.no_dance"), palette::PICK_MUTED)
        ->setData(NAME_ROLE, QStringLiteral(""));

    QStringList tagged;
    // Tagged names match anywhere in the name, not just at its start: "walk" finds "Moonwalk". An
    // empty prefix matches every name, so the first fill shows them all.
    for (const QString &name : _dance_names) {
        if (name.contains(prefix, Qt::CaseInsensitive))
            tagged << name;
    }
    if (!tagged.isEmpty()) {
        add_separator(_list, _("picker.tagged"));
        for (const QString &name : tagged)
            add_item(_list, QStringLiteral("★  ") + name, palette::PICK_COMMUNITY)
                ->setData(NAME_ROLE, name);
    }
    if (!suggestions.isEmpty()) {
        add_separator(_list, _("picker.all"));
        for (const DanceSuggestion &dance : suggestions) {
            QListWidgetItem *item = new QListWidgetItem(
                joined({dance.name, translations::translate_present_level(dance.level_name),
                        dance.choreographer},
                       QStringLiteral("  /  ")),
                _list);
            item->setData(NAME_ROLE, dance.name);
            // Stored untranslated; _on_clicked translates it when it shows the row's details.
            item->setData(LEVEL_ROLE, dance.level_name);
            item->setData(CHOREOGRAPHER_ROLE, dance.choreographer);
        }
    }
}

void DancePickerDialog::_on_clicked(QListWidgetItem *item)
{
    if (!item || !item->data(NAME_ROLE).isValid())
        return;
    _field->setText(item->data(NAME_ROLE).toString());
    // Rows without these two roles hand in empty strings, and joined leaves out whichever parts
    // come out empty.
    _info->setText(joined({translations::translate_present_level(item->data(LEVEL_ROLE).toString()),
                           item->data(CHOREOGRAPHER_ROLE).toString()},
                          QStringLiteral("  ·  ")));
}

void DancePickerDialog::_on_double_clicked(QListWidgetItem *item)
{
    if (!item || !item->data(NAME_ROLE).isValid())
        return;
    // Fills the field first, because accept takes the name from there.
    _on_clicked(item);
    accept();
}

void DancePickerDialog::accept()
{
    // Set before the base class closes the dialog, so a slot on its accepted signal already gets
    // the new dance. The text need not match any row.
    _chosen = _field->text().trimmed();
    QDialog::accept();
}
