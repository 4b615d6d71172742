/*
 * Lets the user pick a dance name by typing it or by clicking a row in a list of up to three
 * sections. Typing restarts a short timer, and its timeout rebuilds the list through fill(). Rows
 * with a dance hold a Choice under CHOICE_ROLE, and the click, selection and rating handlers work
 * from that rather than from the row's text. A click copies the name into the field, and accept()
 * takes its result from the field, so a name found in no row can be chosen too. Clearing goes
 * round that path and leaves an empty name with a flag.
 */
#include "ui/dialogs/alt_dance_picker_dialog.h"

#include "local/dances_ops.h"
#include "translations/translations.h"
#include "ui/dialogs/picker_list_delegate.h"
#include "ui/dialogs/star_rating_widget.h"
#include "ui/palette.h"
#include "ui/themes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include <exception>

using translations::_;

Q_LOGGING_CATEGORY(lcAltDancePicker, "ui.alt_dance_picker_dialog")

namespace {

constexpr int MIN_WIDTH = 600;
constexpr int MIN_HEIGHT = 520;
constexpr int LIST_MIN_HEIGHT = 320;
constexpr int CHOICE_ROLE = Qt::UserRole;

const QString SLASH = QStringLiteral("  /  ");
const QString DOT = QStringLiteral("  ·  ");

// Having no flags, the item can be neither selected nor enabled, and since no Choice is stored on
// it, choice_of() gives none and the click handlers pass over it.
void add_separator(QListWidget *list, const QString &text)
{
    auto *item = new QListWidgetItem(text, list);
    item->setForeground(palette::PICK_MUTED);
    item->setFlags(Qt::NoItemFlags);
}

// A dance "Tango" with a level shows as "Tango  /  " and the translated level; with an empty level
// the name stands alone, without a slash.
QString display_name(const QString &name, const QString &level)
{
    return level.isEmpty() ? name : name + SLASH + translations::translate_level(level);
}

QString colour_rule(const QColor &colour)
{
    return QStringLiteral("color: %1;").arg(colour.name());
}

// Fixed notation with one digit, so an average of 3.666 reads "3.7" and a whole 4 reads "4.0".
QString one_decimal(double value)
{
    return QString::number(value, 'f', 1);
}

// A rated row's name, average and stars in their section's colours, or all in the theme's
// selected text while the row is chosen: green and orange would vanish into the light
// theme's orange selection.
void colour_rated_row(QWidget *row, AltDancePickerDialog::Kind kind, bool selected)
{
    const bool dark = ThemeNotifier::instance()->is_dark();
    const QColor chosen = palette::selected_text(dark);
    const QColor own = selected ? chosen : palette::on_theme(palette::PICK_OWN, dark);
    const QColor community = selected ? chosen : palette::on_theme(palette::PICK_COMMUNITY, dark);
    // The children are looked up by object name, so the names given in _add_rated_row() must match
    // these. An own row has no community stars, which is why a missing child is passed over.
    if (auto *name = row->findChild<QLabel *>(QStringLiteral("alt_name")))
        name->setStyleSheet(colour_rule(kind == AltDancePickerDialog::Kind::Own ? own : community));
    if (auto *stars = row->findChild<QLabel *>(QStringLiteral("alt_community_stars")))
        stars->setStyleSheet(colour_rule(community) + QStringLiteral(" font-size: 13px;"));
    if (auto *rating = row->findChild<StarRatingWidget *>())
        rating->set_colours(own, selected ? chosen : palette::on_theme(palette::PICK_MUTED, dark));
}

}  // namespace

AltDancePickerDialog::AltDancePickerDialog(const SongRecord &song, QWidget *parent,
                                           const QString &db_path)
    : QDialog(parent), _song(song), _db_path(db_path)
{
    setWindowTitle(_("alt.title"));
    setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    const QString title = song.title.isEmpty() ? QStringLiteral("?") : song.title;
    _song_label = new QLabel(song.artist.isEmpty() ? title : title + DOT + song.artist);
    _song_label->setObjectName(QStringLiteral("track_title"));
    // Titles and names come from data; as plain text, a title holding something like "<b>" is
    // shown as written instead of being taken for markup.
    _song_label->setTextFormat(Qt::PlainText);
    _song_label->setWordWrap(true);
    layout->addWidget(_song_label);

    _field = new QLineEdit;
    _field->setPlaceholderText(_("alt.search"));
    layout->addWidget(_field);

    _list = new QListWidget;
    _list->setMinimumHeight(LIST_MIN_HEIGHT);
    _list->setItemDelegate(new PickerListDelegate(_list));
    layout->addWidget(_list);

    _info = new QLabel;
    _info->setObjectName(QStringLiteral("result_count"));
    _info->setTextFormat(Qt::PlainText);
    _info->setWordWrap(true);
    layout->addWidget(_info);

    auto *buttons = new QHBoxLayout;
    _clear = new QPushButton(_("alt.clear"));
    buttons->addWidget(_clear);
    buttons->addStretch();
    _cancel = new QPushButton(_("btn.cancel"));
    _choose = new QPushButton(_("picker.choose"));
    _choose->setObjectName(QStringLiteral("btn_play"));
    buttons->addWidget(_cancel);
    buttons->addWidget(_choose);
    // Return belongs to the field (accept with its text), not to a default button.
    for (QPushButton *button : {_clear, _cancel, _choose})
        button->setAutoDefault(false);
    layout->addLayout(buttons);

    // Each change of the text starts the timer again, so the list is rebuilt once, 150 ms after
    // the last keystroke, and not for every letter.
    _timer.setSingleShot(true);
    _timer.setInterval(TYPING_DELAY_MS);
    // The first fill runs at once with an empty prefix, which every name contains, so all the
    // song's alternatives show before anything is typed.
    fill(QString());

    connect(_field, &QLineEdit::textChanged, &_timer, qOverload<>(&QTimer::start));
    connect(&_timer, &QTimer::timeout, this, [this] { fill(_field->text().trimmed()); });
    connect(_field, &QLineEdit::returnPressed, this, &AltDancePickerDialog::accept);
    connect(_choose, &QPushButton::clicked, this, &AltDancePickerDialog::accept);
    connect(_cancel, &QPushButton::clicked, this, &AltDancePickerDialog::reject);
    connect(_clear, &QPushButton::clicked, this, &AltDancePickerDialog::_clear_choice);
    connect(_list, &QListWidget::itemClicked, this, &AltDancePickerDialog::_on_clicked);
    // The signal doesn't say which rows changed, so all are coloured anew, the one that lost the
    // selection included. Separators and rows of the last section have no row widget and are
    // skipped.
    connect(_list, &QListWidget::itemSelectionChanged, this, [this] {
        for (int i = 0; i < _list->count(); ++i) {
            QListWidgetItem *item = _list->item(i);
            QWidget *row = _list->itemWidget(item);
            if (const std::optional<Choice> choice = choice_of(item); row && choice)
                colour_rated_row(row, choice->kind, item->isSelected());
        }
    });
    connect(_list, &QListWidget::itemDoubleClicked, this,
            &AltDancePickerDialog::_on_double_clicked);
    _field->setFocus();
}

// The type test tells the rows apart: data that was never set cannot be converted to Choice, so a
// separator gives none, as does a null item.
std::optional<AltDancePickerDialog::Choice>
AltDancePickerDialog::choice_of(const QListWidgetItem *item)
{
    if (!item || !item->data(CHOICE_ROLE).canConvert<Choice>())
        return std::nullopt;
    return item->data(CHOICE_ROLE).value<Choice>();
}

// Rebuilds the list from the database. clear() deletes the old items, so no item pointer may be
// kept across a call. The first two sections are filtered here, by a match anywhere in the name
// and regardless of case: "wal" finds "Slow Waltz". The last gets the prefix and the limit through
// its query.
void AltDancePickerDialog::fill(const QString &prefix)
{
    _list->clear();
    const auto matches = [&prefix](const QString &name) {
        return name.contains(prefix, Qt::CaseInsensitive);
    };
    try {
        const QList<AltDanceRating> own = get_alt_dances_for_song_with_ratings(_song.id, _db_path);
        // Collected from all own alternatives, before the filter, because the later sections use
        // the set both to leave out duplicates and to choose markers. Names are put in lower case
        // here and at each lookup, so "Tango" and "tango" count as one.
        QSet<QString> own_names;
        for (const AltDanceRating &alt : own)
            own_names.insert(alt.name.toLower());

        bool section = false;
        for (const AltDanceRating &alt : own) {
            if (!matches(alt.name))
                continue;
            // exchange returns the old value and sets the flag, so the heading is added just
            // before the first matching row, and a section without matches gets no heading.
            if (!std::exchange(section, true))
                add_separator(_list, _("alt.own"));
            _add_rated_row({alt.name, alt.level_name, alt.choreographer, alt.user_rating,
                            std::nullopt, alt.id, Kind::Own});
        }

        const QList<CommunityAlt> community = get_community_alts_for_song(_song.id, _db_path);
        QSet<QString> community_names;
        section = false;
        for (const CommunityAlt &alt : community) {
            // Recorded before the skip below, so the set covers the filtered names as well.
            community_names.insert(alt.name.toLower());
            // A dance that is already the user's own is listed only in the first section, where
            // its stars can be changed.
            if (!matches(alt.name) || own_names.contains(alt.name.toLower()))
                continue;
            if (!std::exchange(section, true))
                add_separator(_list, _("alt.community"));
            _add_rated_row({alt.name, alt.level_name, alt.choreographer, alt.my_rating,
                            alt.avg_rating, alt.id, Kind::Community});
        }

        const QList<DanceSuggestion> dances =
            get_dance_suggestions(prefix, SUGGESTION_LIMIT, _db_path);
        if (!dances.isEmpty())
            add_separator(_list, _("picker.all"));
        const QColor other =
            ThemeNotifier::instance()->is_dark() ? palette::PICK_OTHER : palette::PICK_OTHER_LIGHT;
        for (const DanceSuggestion &dance : dances) {
            QString marker = QStringLiteral("    ");
            QColor colour = other;
            // Own is tested before community, so a dance found in both sets gets the green marker.
            // Dances from the sections above are not left out here; they appear again, marked.
            if (own_names.contains(dance.name.toLower())) {
                marker = QStringLiteral("🟢  ");
                colour = palette::PICK_OWN;
            } else if (community_names.contains(dance.name.toLower())) {
                marker = QStringLiteral("🟡  ");
                colour = palette::PICK_COMMUNITY;
            }
            QString text = marker + display_name(dance.name, dance.level_name);
            if (!dance.choreographer.isEmpty())
                text += DOT + dance.choreographer;
            auto *item = new QListWidgetItem(text, _list);
            item->setForeground(colour);
            // No ratings are carried, even for a dance marked as own, so a click on this row shows
            // only level and choreographer.
            item->setData(CHOICE_ROLE, QVariant::fromValue(Choice{
                                           dance.name, dance.level_name, dance.choreographer,
                                           std::nullopt, std::nullopt, dance.id, Kind::Other}));
        }
    } catch (const std::exception &error) {
        // What was added so far stays; the field and the buttons keep working.
        qCWarning(lcAltDancePicker).noquote()
            << QStringLiteral("AltDancePicker fejl: %1").arg(QString::fromUtf8(error.what()));
    }
}

// Builds a row as a widget laid over an item without text. The item holds the Choice and the
// height, and the widget shows the name and stars. Own rows get clickable stars that are stored at
// once; community rows get the average as well, and stars that cannot be changed.
void AltDancePickerDialog::_add_rated_row(const Choice &choice)
{
    const bool own = choice.kind == Kind::Own;
    auto *item = new QListWidgetItem(_list);
    item->setSizeHint(QSize(0, RATED_ROW_HEIGHT));
    item->setData(CHOICE_ROLE, QVariant::fromValue(choice));

    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("alt_rated_row"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(6);
    auto *name = new QLabel((own ? QStringLiteral("🟢  ") : QStringLiteral("🟡  ")) +
                            display_name(choice.name, choice.level_name));
    name->setObjectName(QStringLiteral("alt_name"));
    name->setTextFormat(Qt::PlainText);
    layout->addWidget(name, 1);
    if (!own) {
        // A missing average counts as 0 here, so both a missing one and a real 0 get the tip for
        // no community rating.
        const double average = choice.community_average.value_or(0);
        auto *stars = new QLabel(make_stars(choice.community_average));
        stars->setObjectName(QStringLiteral("alt_community_stars"));
        stars->setToolTip(average > 0 ? _("alt.community_tip",
                                          {{QStringLiteral("average"), one_decimal(average)}})
                                      : _("alt.no_community"));
        layout->addWidget(stars);
    }
    auto *rating = new StarRatingWidget(choice.user_rating, 5, palette::PICK_OWN);
    if (own) {
        // Copied out because the handler below runs long after the choice reference has ended.
        const qint64 dance_id = choice.dance_id;
        connect(rating, &StarRatingWidget::rating_changed, this, [this, item, dance_id](int stars) {
            store_rating(dance_id, stars);
            // The row's details follow the stars it shows.
            Choice rated = *choice_of(item);
            rated.user_rating = stars;
            item->setData(CHOICE_ROLE, QVariant::fromValue(rated));
        });
    } else {
        // The community's row holds the user's rating as the server last sent it; a click
        // could be kept nowhere the synchronisation reads, so the stars only show it.
        rating->set_read_only(true);
        rating->setToolTip(_("alt.my_server_rating_tip"));
    }
    layout->addWidget(rating);
    // Must come after the labels and stars are in the row, since the colours are applied to
    // children found by search. A new row starts unselected.
    colour_rated_row(row, choice.kind, false);
    _list->setItemWidget(item, row);
}

// The exception stops here with a log line, since this is called from a signal handler and Qt
// doesn't support exceptions passing through its event loop.
void AltDancePickerDialog::store_rating(qint64 dance_id, int rating)
{
    try {
        save_alt_rating(_song.id, dance_id, rating, _db_path);
    } catch (const std::exception &error) {
        qCWarning(lcAltDancePicker).noquote()
            << QStringLiteral("save_rating fejl: %1").arg(QString::fromUtf8(error.what()));
    }
}

// Puts the name in the field and describes the choice below the list. If the text changes, the
// timer starts too, so the list is soon narrowed to the clicked name.
void AltDancePickerDialog::_on_clicked(QListWidgetItem *item)
{
    const std::optional<Choice> choice = choice_of(item);
    if (!choice)
        return;
    // get_dance() gives this name from now on, even if the dialog is then cancelled, so a caller
    // must look at the dialog's result first. accept() replaces it with the field's text.
    _chosen = choice->name;
    _field->setText(choice->name);
    QStringList details;
    // Empty parts are dropped before the join, so a dance with only a choreographer gets no
    // leading dot.
    for (const QString &part :
         {translations::translate_present_level(choice->level_name), choice->choreographer}) {
        if (!part.isEmpty())
            details << part;
    }
    QString info = details.join(DOT);
    if (choice->community_average)
        info += _("alt.info_community",
                  {{QStringLiteral("stars"), make_stars(choice->community_average)},
                   {QStringLiteral("average"), one_decimal(*choice->community_average)}});
    if (choice->user_rating)
        info += _("alt.info_mine", {{QStringLiteral("stars"), make_stars(*choice->user_rating)}});
    _info->setText(info);
}

void AltDancePickerDialog::_on_double_clicked(QListWidgetItem *item)
{
    if (!choice_of(item))
        return;
    // The field has to hold the name before accept(), which reads its result from there. A
    // separator has already returned, so a double click on one leaves the dialog open.
    _on_clicked(item);
    accept();
}

// Calls the base class directly, because the override would read the field again and put its text
// back into the emptied choice. The flag tells this ending from an accept with an empty field,
// which also gives an empty name.
void AltDancePickerDialog::_clear_choice()
{
    _chosen.clear();
    _cleared = true;
    QDialog::accept();
}

// Return in the field, the choose button and a double click all end here. Text edited after a
// click on a row wins over that row's name, and the field is read directly, without waiting for
// the typing timer.
void AltDancePickerDialog::accept()
{
    _chosen = _field->text().trimmed();
    QDialog::accept();
}
