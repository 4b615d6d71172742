/*
 * Edits the dances and alternative dances of one song, together with its playback adjustments, and
 * stores them in the database and then in the song's file. The constructor loads the stored values
 * and turns each dance into a row of widgets; from then on the row lists are the working copy, and
 * nothing is written until save. Two search fields feed suggestion lists through short timers, and
 * a picked suggestion or Return adds a row. Saving collects the rows into plain values on the UI
 * thread, hands them to a background call, and closes the dialog once that call has delivered its
 * result. While it runs, neither a second save nor a cancel gets through.
 */
#include "ui/dialogs/tag_editor_dialog.h"

#include "local/adjustments_ops.h"
#include "local/dances_ops.h"
#include "translations/translations.h"
#include "ui/background_call.h"
#include "ui/dialogs/dance_info_dialog.h"
#include "ui/dialogs/dance_line_edit.h"
#include "ui/dialogs/tempo_dialog.h"
#include "ui/elided_label.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <memory>

Q_LOGGING_CATEGORY(lcTagEditor, "ui.tag_editor_dialog")

using translations::_;

namespace {

// The pause after the last key before a search runs. Each key restarts the timer, so quick typing
// costs one database query rather than one per letter.
constexpr int SEARCH_DELAY_MS = 150;
constexpr int DANCE_FILL_LIMIT = 15;
constexpr int EXISTING_FILL_LIMIT = 20;
constexpr int LEVEL_BOX_WIDTH = 130;

// Data roles of a suggestion item.
constexpr int LEVEL_ROLE = Qt::UserRole;
// The item's text joins name, level and choreographer for reading, so the parts are also stored
// separately for the code that builds a row from the item.
constexpr int NAME_ROLE = Qt::UserRole + 1;
constexpr int CHOREOGRAPHER_ROLE = Qt::UserRole + 2;
// Set by _fill_dances only. An item without it gives an invalid QVariant, which
// _on_dance_suggestion turns into a row with no dance id.
constexpr int DANCE_ID_ROLE = Qt::UserRole + 3;

// Compared in lower case. The list decides only which note stands beside the title; save calls the
// file writer whatever the format is.
const QStringList WRITABLE_FORMATS{QStringLiteral("mp3"), QStringLiteral("flac"),
                                   QStringLiteral("ogg"), QStringLiteral("opus"),
                                   QStringLiteral("m4a")};

QPushButton *plain_button(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    // Return belongs to the fields; no button of the dialog is pressed by it.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// A row button whose theme rules select on its object name.
QPushButton *row_button(const QString &text, int width, const QString &tip, const QString &name,
                        QWidget *parent)
{
    QPushButton *button = plain_button(text, parent);
    button->setFixedSize(width, 24);
    button->setToolTip(tip);
    button->setObjectName(name);
    // The button was created before it had its object name. Polishing it again makes the style
    // look up its rules with the name in place.
    button->style()->unpolish(button);
    button->style()->polish(button);
    return button;
}

QLabel *small_label(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("result_count"));
    return label;
}

// Turns the data of a level box or suggestion item into an optional id. The "no level" entry
// carries an empty QVariant and becomes nullopt, while an id of 0 would stay a real id.
std::optional<qint64> level_of(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toLongLong();
}

}  // namespace

// The order matters here: the levels come first because every level box is filled from them, the
// panels are built next because they create the row layouts, and only then can rows be added.
TagEditorDialog::TagEditorDialog(const SongRecord &song, QWidget *parent, const QString &db_path)
    : QDialog(parent), _song(song), _db_path(db_path)
{
    // Held as a callable that _open_dance_info invokes. exec() runs its own event loop, so the
    // call returns only when the info dialog has closed.
    _run_dance_info = [this](const SongRecord &record) {
        DanceInfoDialog dialog(record, this, _db_path);
        dialog.exec();
    };

    try {
        _levels = get_dance_levels(_db_path);
    } catch (const std::exception &error) {
        qCWarning(lcTagEditor).noquote()
            << QStringLiteral("Niveauer kunne ikke læses: %1").arg(QString::fromUtf8(error.what()));
    }
    QList<SongDance> dances;
    QList<AltDance> alts;
    try {
        dances = get_dances_for_song(_song.id, _db_path);
        alts = get_alt_dances_for_song(_song.id, _db_path);
    } catch (const std::exception &error) {
        std::printf("load fejl: %s\n", error.what());
        std::fflush(stdout);
    }

    const QString title = _song.title.isEmpty() ? _("tags.no_title") : _song.title;
    setWindowTitle(_("tags.title", {{QStringLiteral("title"), title}}));
    setMinimumSize(860, 520);
    resize(980, 600);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(_build_song_frame());
    QLabel *hint = small_label(_("tags.hint"), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    // How the song is played: a section of its own, edited in the "Tempo og klip" dialog.
    _adjustments = _song.adjustments;
    auto *tempo_row = new QHBoxLayout;
    QLabel *tempo_heading = small_label(_("tempo.section"), this);
    _tempo_summary = new QLabel(TempoDialog::summary(_adjustments), this);
    _tempo_summary->setObjectName(QStringLiteral("tempo_summary"));
    QPushButton *tempo_button = plain_button(_("tempo.menu"), this);
    tempo_button->setObjectName(QStringLiteral("tempo_open"));
    connect(tempo_button, &QPushButton::clicked, this, [this] {
        // The tempo dialog gets a copy of the song carrying the adjustments accepted last, so
        // opening it a second time continues from there. _song keeps the loaded values, which save
        // compares against to see whether anything changed.
        SongRecord song = _song;
        song.adjustments = _adjustments;
        TempoDialog dialog(song, false, this);
        if (dialog.exec() == QDialog::Accepted) {
            // Only this dialog's copy changes here; the database gets it when the user saves.
            // Cancelling the tempo dialog leaves both the copy and the summary as they were.
            _adjustments = dialog.adjustments();
            _tempo_summary->setText(TempoDialog::summary(_adjustments));
        }
    });
    tempo_row->addWidget(tempo_heading);
    tempo_row->addWidget(_tempo_summary, 1);
    tempo_row->addWidget(tempo_button);
    layout->addLayout(tempo_row);

    auto *columns = new QHBoxLayout;
    columns->setSpacing(12);
    columns->addWidget(_build_dances_panel(), 3);
    columns->addWidget(_build_alts_panel(), 2);
    layout->addLayout(columns, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _cancel_button = plain_button(_("tags.btn_cancel"), this);
    _save_button = plain_button(_("tags.btn_save"), this);
    _save_button->setObjectName(QStringLiteral("btn_play"));
    connect(_cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(_save_button, &QPushButton::clicked, this, &TagEditorDialog::save);
    buttons->addWidget(_cancel_button);
    buttons->addWidget(_save_button);
    layout->addLayout(buttons);

    // Loaded dances keep their id, so the info button can use it directly instead of looking the
    // dance up by name.
    for (const SongDance &dance : dances)
        _add_dance_row(dance.name, dance.level_id, dance.choreographer, dance.id);
    for (const AltDance &alt : alts)
        _add_alt_row({alt.name, alt.level_id, alt.id});

    // An empty prefix fills both lists before anything has been typed.
    _fill_dances(_dance_list, QString());
    _fill_existing(QString());
}

TagEditorDialog::~TagEditorDialog() = default;

QWidget *TagEditorDialog::_build_song_frame()
{
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("track_display"));
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 8, 10, 8);
    // A long title ends in "…" rather than being cut at the format note.
    auto *title = new ElidedLabel(_song.title.isEmpty() ? _("tags.no_title") : _song.title, frame);
    title->setObjectName(QStringLiteral("track_title"));
    row->addWidget(title, 1);
    const bool writable = WRITABLE_FORMATS.contains(_song.file_format.toLower());
    _format_label = small_label(_(writable ? "tags.can_write" : "tags.cant_write"), frame);
    row->addWidget(_format_label);
    return frame;
}

// Builds a scrolling column and hands its layout back through rows_layout. The scroll area owns
// the content widget, which owns the layout, so the caller's pointer is valid as long as the panel
// exists.
QWidget *TagEditorDialog::_rows_area(QVBoxLayout *&rows_layout)
{
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget(scroll);
    rows_layout = new QVBoxLayout(content);
    rows_layout->setContentsMargins(0, 0, 0, 0);
    rows_layout->setSpacing(4);
    // This stretch must remain the last item: new rows are inserted at count() - 1, just above it.
    // With two rows the count is 3, so the third row goes in at index 2.
    rows_layout->addStretch(1);  // rows stack from the top
    scroll->setWidget(content);
    return scroll;
}

QWidget *TagEditorDialog::_build_dances_panel()
{
    auto *group = new QGroupBox(_("tags.dances"), this);
    auto *layout = new QVBoxLayout(group);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(4);
    header->addWidget(small_label(_("tags.col_dance"), group), 2);
    QLabel *level = small_label(_("tags.col_level"), group);
    level->setFixedWidth(_level_box_width());
    header->addWidget(level);
    QLabel *choreographer = small_label(_("tags.col_choreographer"), group);
    choreographer->setFixedWidth(140);
    header->addWidget(choreographer);
    auto *spacer = new QLabel(group);
    // Stands above the two row buttons and is as wide as they are together: 36 for info, 4 for the
    // spacing and 32 for remove make 72. A change to a button width or to the row spacing has to
    // be followed here, or the headings drift away from their columns.
    spacer->setFixedWidth(72);
    header->addWidget(spacer);
    layout->addLayout(header);

    layout->addWidget(_rows_area(_dance_rows_layout), 1);

    _new_dance = new QLineEdit(group);
    _new_dance->setPlaceholderText(_("tags.new_dance"));
    layout->addWidget(_new_dance);
    _dance_list = new QListWidget(group);
    _dance_list->setFixedHeight(150);
    // A click on a suggestion leaves the keyboard focus in the search field, so typing can go on.
    _dance_list->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(_dance_list);

    _dance_timer = new QTimer(this);
    _dance_timer->setSingleShot(true);
    _dance_timer->setInterval(SEARCH_DELAY_MS);
    // start() on a running timer begins the interval again, and the timer is single-shot, so the
    // search runs once, after the typing has paused. The text is read when the timer fires, not
    // when it was started.
    connect(_new_dance, &QLineEdit::textChanged, _dance_timer, qOverload<>(&QTimer::start));
    connect(_dance_timer, &QTimer::timeout, this,
            [this] { _fill_dances(_dance_list, _new_dance->text().trimmed()); });
    connect(_new_dance, &QLineEdit::returnPressed, this, &TagEditorDialog::_on_new_dance_return);
    connect(_dance_list, &QListWidget::itemClicked, this, &TagEditorDialog::_on_dance_suggestion);
    return group;
}

QWidget *TagEditorDialog::_build_alts_panel()
{
    auto *group = new QGroupBox(_("tags.alts"), this);
    auto *layout = new QVBoxLayout(group);
    layout->addWidget(_rows_area(_alt_rows_layout), 1);
    layout->addWidget(small_label(_("tags.note"), group));
    _alt_search = new QLineEdit(group);
    _alt_search->setPlaceholderText(_("tags.new_alt"));
    layout->addWidget(_alt_search);
    _alt_list = new QListWidget(group);
    _alt_list->setFixedHeight(150);
    _alt_list->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(_alt_list);

    _alt_timer = new QTimer(this);
    _alt_timer->setSingleShot(true);
    _alt_timer->setInterval(SEARCH_DELAY_MS);
    connect(_alt_search, &QLineEdit::textChanged, _alt_timer, qOverload<>(&QTimer::start));
    connect(_alt_timer, &QTimer::timeout, this,
            [this] { _fill_existing(_alt_search->text().trimmed()); });
    connect(_alt_search, &QLineEdit::returnPressed, this, &TagEditorDialog::_on_alt_search_return);
    connect(_alt_list, &QListWidget::itemClicked, this, &TagEditorDialog::_on_alt_suggestion);
    return group;
}

QComboBox *TagEditorDialog::_new_level_box(QWidget *parent) const
{
    auto *box = new QComboBox(parent);
    // The first entry added becomes the current one, so a new box stands on "no level" until
    // something else is chosen.
    box->addItem(_("tags.no_level"), QVariant());
    for (const DanceLevel &level : _levels)
        box->addItem(translations::translate_level(level.name), level.id);
    return box;
}

int TagEditorDialog::_level_box_width()
{
    // 130 px unless an entry needs more in the theme's type ("— intet niveau —" does), so
    // no chosen level is cut; the column heading takes the same width.
    if (_level_width == 0) {
        // A throwaway box with the same entries is measured. It has no parent, so the unique_ptr
        // is its only owner. Polishing first applies the theme's font and padding, without which
        // the size hint could be too small. The result is kept, so this happens once per dialog,
        // and the levels must be loaded before the first call.
        std::unique_ptr<QComboBox> probe(_new_level_box(nullptr));
        probe->ensurePolished();
        _level_width = std::max(LEVEL_BOX_WIDTH, probe->sizeHint().width());
    }
    return _level_width;
}

// Adds one editable row at the bottom of the list. The fields hold the values that save reads;
// dance_id only records which stored dance the row came from and is not part of what is saved.
void TagEditorDialog::_add_dance_row(const QString &name, std::optional<qint64> level_id,
                                     const QString &choreographer, std::optional<qint64> dance_id)
{
    DanceRow row;
    row.widget = new QWidget;
    row.dance_id = dance_id;
    auto *layout = new QHBoxLayout(row.widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    row.name = new DanceLineEdit(_("tags.dance_placeholder"), row.widget);
    row.name->setText(name);
    layout->addWidget(row.name, 2);

    row.level = _new_level_box(row.widget);
    if (level_id) {
        // findData gives -1 for a level that is not among the loaded ones, and the box then stays
        // on "no level".
        const int index = row.level->findData(qlonglong(*level_id));
        if (index >= 0)
            row.level->setCurrentIndex(index);
    }
    row.level->setFixedWidth(_level_box_width());
    layout->addWidget(row.level);

    row.choreographer = new QLineEdit(row.widget);
    row.choreographer->setPlaceholderText(_("tags.choreographer_placeholder"));
    // Connected before the text is set, so the loaded name reaches the tooltip too. A name wider
    // than the fixed field can then be read by hovering.
    connect(row.choreographer, &QLineEdit::textChanged, row.choreographer, &QWidget::setToolTip);
    row.choreographer->setText(choreographer);
    row.choreographer->setFixedWidth(140);
    layout->addWidget(row.choreographer);

    row.info = row_button(QStringLiteral("•••"), 36, _("tags.info_tip"),
                          QStringLiteral("btn_info_row"), row.widget);
    row.remove = row_button(QStringLiteral("✕"), 32, _("tags.remove_tip"),
                            QStringLiteral("btn_rm_row"), row.widget);
    layout->addWidget(row.info);
    layout->addWidget(row.remove);

    // The handlers capture the widget pointer, not an index or a reference into _dance_rows, since
    // both of those go wrong when rows are added or removed. The widget identifies its row for as
    // long as the row exists.
    QWidget *widget = row.widget;
    // Once the user changes what the row says it no longer stands for the loaded dance.
    const auto forget_dance = [this, widget] {
        for (DanceRow &each : _dance_rows)
            if (each.widget == widget)
                each.dance_id.reset();
    };
    // textEdited and activated are sent for the user's changes only. Text set from code, as
    // _open_dance_info does with the choreographer, therefore does not clear the id.
    connect(row.name, &QLineEdit::textEdited, this, forget_dance);
    connect(row.choreographer, &QLineEdit::textEdited, this, forget_dance);
    connect(row.level, &QComboBox::activated, this, forget_dance);
    connect(row.info, &QPushButton::clicked, this, [this, widget] { _open_dance_info(widget); });
    connect(row.remove, &QPushButton::clicked, this, [this, widget] { _remove_dance_row(widget); });

    // The row widget was made without a parent; inserting it into the layout gives it to the
    // scroll area's content widget, which deletes it along with the dialog.
    _dance_rows_layout->insertWidget(_dance_rows_layout->count() - 1, row.widget);
    _dance_rows << row;
}

// Adds a row that can be removed but not edited. The values stay in row.alt, from which save takes
// them, so the labels are for display only.
void TagEditorDialog::_add_alt_row(const EditedAlt &alt)
{
    AltRow row;
    row.alt = alt;
    row.widget = new QWidget;
    auto *layout = new QHBoxLayout(row.widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *arrow = new QLabel(QStringLiteral("→"), row.widget);
    arrow->setObjectName(QStringLiteral("track_meta"));
    layout->addWidget(arrow);
    // A long name ends in "…" rather than pushing the level and the remove button away.
    auto *name = new ElidedLabel(alt.name, row.widget);
    name->setObjectName(QStringLiteral("track_title"));
    layout->addWidget(name, 1);
    // The level label appears only when the id is found among the loaded levels. An unknown id
    // shows nothing but is still kept in row.alt.
    if (alt.level_id) {
        for (const DanceLevel &level : _levels) {
            if (level.id == *alt.level_id) {
                QLabel *level_label =
                    small_label(translations::translate_level(level.name), row.widget);
                level_label->setFixedWidth(110);
                layout->addWidget(level_label);
                break;
            }
        }
    }
    row.remove = row_button(QStringLiteral("✕"), 32, _("tags.remove_alt_tip"),
                            QStringLiteral("btn_rm_row"), row.widget);
    layout->addWidget(row.remove);
    QWidget *widget = row.widget;
    connect(row.remove, &QPushButton::clicked, this, [this, widget] { _remove_alt_row(widget); });

    _alt_rows_layout->insertWidget(_alt_rows_layout->count() - 1, row.widget);
    _alt_rows << row;
}

void TagEditorDialog::_remove_dance_row(QWidget *widget)
{
    for (int i = 0; i < _dance_rows.size(); ++i) {
        if (_dance_rows[i].widget == widget) {
            _dance_rows.removeAt(i);
            // The call comes from the clicked signal of a button inside this widget, so deleting
            // it at once would destroy the sender while it is still emitting. The row has already
            // left the list, so save no longer counts it in the meantime.
            widget->deleteLater();
            return;
        }
    }
}

void TagEditorDialog::_remove_alt_row(QWidget *widget)
{
    for (int i = 0; i < _alt_rows.size(); ++i) {
        if (_alt_rows[i].widget == widget) {
            _alt_rows.removeAt(i);
            widget->deleteLater();
            return;
        }
    }
}

// Opens the info dialog for a row and afterwards brings the choreographer stored for that dance
// back into the row. The dance is settled before the dialog opens, from the row's own id or by a
// lookup on name, level and choreographer. If neither gives an id, the dialog still opens but
// nothing is taken over.
void TagEditorDialog::_open_dance_info(QWidget *row_widget)
{
    // Finds the row anew on each call, because a pointer into _dance_rows does not survive changes
    // to the list. It gives null once the row has been removed.
    const auto find_row = [this, row_widget]() -> DanceRow * {
        for (DanceRow &row : _dance_rows)
            if (row.widget == row_widget)
                return &row;
        return nullptr;
    };
    DanceRow *row = find_row();
    if (!row)
        return;
    const QString name = row->name->text().trimmed();
    if (name.isEmpty()) {
        row->name->setFocus();
        row->name->setPlaceholderText(_("tags.name_first"));
        return;
    }
    // The dance this row stands for, so that its choreographer can be taken over afterwards
    // even when another dance has the same name.
    std::optional<qint64> dance_id = row->dance_id;
    if (!dance_id) {
        try {
            dance_id = find_dance(name, level_of(row->level->currentData()),
                                  row->choreographer->text().trimmed(), _db_path);
        } catch (const std::exception &) {
        }
    }
    _run_dance_info(_song);

    row = find_row();  // the list may have changed while the other dialog was open
    if (!row || !dance_id)
        return;
    try {
        const std::optional<QString> choreographer = get_dance_choreographer(*dance_id, _db_path);
        // An empty or missing choreographer in the database does not wipe out what the user has
        // typed in the row.
        if (choreographer && !choreographer->isEmpty()) {
            row->choreographer->setText(*choreographer);
            // A row whose dance was found by lookup now remembers it, so the next press of the
            // info button skips the search. Editing the row clears the id again.
            row->dance_id = dance_id;
        }
    } catch (const std::exception &) {
        // The field keeps what it had; the lookup is only a convenience.
    }
}

void TagEditorDialog::_fill_dances(QListWidget *list, const QString &prefix)
{
    // Cleared before the query, so a failed search leaves an empty list rather than suggestions
    // for an earlier text.
    list->clear();
    try {
        // The field offers "dance or choreographer", so a choreographer's name finds their
        // dances too.
        for (const DanceSuggestion &dance :
             get_dance_suggestions_with_choreographers(prefix, DANCE_FILL_LIMIT, _db_path)) {
            QStringList parts{dance.name};
            if (!dance.level_name.isEmpty())
                parts << translations::translate_level(dance.level_name);
            if (!dance.choreographer.isEmpty())
                parts << dance.choreographer;
            auto *item = new QListWidgetItem(parts.join(QStringLiteral("  /  ")), list);
            // A dance without a level stores an empty QVariant, which level_of reads back as
            // nullopt.
            item->setData(LEVEL_ROLE,
                          dance.level_id ? QVariant(qlonglong(*dance.level_id)) : QVariant());
            item->setData(NAME_ROLE, dance.name);
            item->setData(CHOREOGRAPHER_ROLE, dance.choreographer);
            item->setData(DANCE_ID_ROLE, qlonglong(dance.id));
        }
    } catch (const std::exception &error) {
        qCWarning(lcTagEditor).noquote()
            << QStringLiteral("Dans-forslag fejl: %1").arg(QString::fromUtf8(error.what()));
    }
}

void TagEditorDialog::_fill_existing(const QString &prefix)
{
    _alt_list->clear();
    try {
        for (const DanceSuggestion &dance :
             get_dance_suggestions(prefix, EXISTING_FILL_LIMIT, _db_path)) {
            QStringList parts{dance.name};
            if (!dance.level_name.isEmpty())
                parts << translations::translate_level(dance.level_name);
            if (!dance.choreographer.isEmpty())
                parts << dance.choreographer;
            auto *item = new QListWidgetItem(parts.join(QStringLiteral("  /  ")), _alt_list);
            item->setData(LEVEL_ROLE,
                          dance.level_id ? QVariant(qlonglong(*dance.level_id)) : QVariant());
            item->setData(NAME_ROLE, dance.name);
            item->setData(CHOREOGRAPHER_ROLE, dance.choreographer);
        }
    } catch (const std::exception &) {
        // An empty list is answer enough here.
    }
}

// Copies the suggestion into a new row, including its dance id, and then readies the search field
// for the next dance. The values are taken from the item before the list is refilled, since that
// deletes the item.
void TagEditorDialog::_on_dance_suggestion(QListWidgetItem *item)
{
    QString name = item->data(NAME_ROLE).toString();
    if (name.isEmpty())
        name = item->text().section(QStringLiteral(" / "), 0, 0);
    const QVariant id = item->data(DANCE_ID_ROLE);
    _add_dance_row(name, level_of(item->data(LEVEL_ROLE)),
                   item->data(CHOREOGRAPHER_ROLE).toString(),
                   id.isValid() ? std::optional<qint64>(id.toLongLong()) : std::nullopt);
    _new_dance->clear();
    _new_dance->setFocus();
    // clear() changes the text and so starts the timer; stopping it afterwards avoids a second,
    // identical search for the empty text that is filled in right here.
    _dance_timer->stop();
    _fill_dances(_dance_list, QString());
}

void TagEditorDialog::_on_alt_suggestion(QListWidgetItem *item)
{
    // The last value is the id of a stored alternative. A newly picked one has none yet, whereas
    // the rows loaded by the constructor carry theirs.
    _add_alt_row(
        {item->data(NAME_ROLE).toString(), level_of(item->data(LEVEL_ROLE)), std::nullopt});
    _alt_search->clear();
    _alt_search->setFocus();
    _alt_timer->stop();
    _fill_dances(_alt_list, QString());
}

// Return adds what was typed, whatever the suggestions show, so a dance that is not in the
// database can be entered. The text is split into a name and a level using the loaded levels; the
// choreographer starts empty and there is no dance id.
void TagEditorDialog::_on_new_dance_return()
{
    const QString text = _new_dance->text().trimmed();
    if (text.isEmpty())
        return;
    const NameAndLevel split = split_name_and_level(text, _levels);
    _add_dance_row(split.name, split.level_id, QString(), std::nullopt);
    _new_dance->clear();
    // Stopped after clear(), which has just started it again.
    _dance_timer->stop();
    _fill_dances(_dance_list, QString());
}

void TagEditorDialog::_on_alt_search_return()
{
    // A search still waiting for its pause would otherwise pick from the list of the text
    // before the last keys.
    if (_alt_timer->isActive()) {
        _alt_timer->stop();
        _fill_existing(_alt_search->text().trimmed());
    }
    // Unlike the dance field, this one accepts suggestions only: with no match, Return adds
    // nothing and the text stays for correction.
    if (_alt_list->count() == 0)
        return;
    QListWidgetItem *first = _alt_list->item(0);
    _alt_list->setCurrentItem(first);
    _on_alt_suggestion(first);
}

void TagEditorDialog::keyPressEvent(QKeyEvent *event)
{
    // The fields have had their Return already; the dialog must neither close nor press a
    // button because of it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TagEditorDialog::is_saving() const
{
    return BackgroundCall::is_running(this);
}

void TagEditorDialog::save()
{
    // Covers calls from code as well, which the disabled save button would not stop.
    if (is_saving())
        return;
    QList<EditedDance> rows;
    // The level comes from the data of the chosen entry, not its text, because the text is
    // translated.
    for (const DanceRow &row : _dance_rows)
        rows << EditedDance{row.name->text(), level_of(row.level->currentData()),
                            row.choreographer->text()};
    QList<EditedAlt> alts;
    for (const AltRow &row : _alt_rows)
        alts << row.alt;
    // The rows are filtered before the file's names are drawn from them, so the database and the
    // file get the same dances in the same order.
    const QList<EditedDance> dances = kept_dances(rows);
    QStringList names;
    for (const EditedDance &dance : dances)
        names << dance.name;

    // The database first; the file only once the database holds the dances.
    BackgroundCall{.owner = this,
                   .what = "tag editor: save",
                   .controls = {_save_button, _cancel_button},
                   .cursor = Qt::BusyCursor}
        .run(
            [song_id = _song.id, path = _song.local_path, dances, kept = kept_alts(alts), names,
             db_path = _db_path, adjustments = _adjustments,
             adjusted = !(_adjustments == _song.adjustments)] {
                // This part uses only values copied when the save began and touches no widget,
                // since it runs in the background. An exception from either database call skips
                // the file and goes to the error handler below, which does not close the dialog,
                // so the rows remain for another try.
                save_song_dances(song_id, dances, kept, db_path);
                if (adjusted)
                    set_song_adjustments(song_id, adjustments, db_path);
                return write_song_dance_file(path, names);
            },
            [this](const DanceFileResult &file_result) { _saved(file_result); },
            [this](const std::exception_ptr &error) {
                const QString text = background::error_text(error);
                qCWarning(lcTagEditor).noquote()
                    << QStringLiteral("Kunne ikke gemme: %1").arg(text);
                QMessageBox::warning(this, _("error.title"),
                                     _("error.save_tags", {{QStringLiteral("error"), text}}));
            });
}

void TagEditorDialog::_saved(const DanceFileResult &file_result)
{
    // Stored before accept(), so it is already in place for whatever reacts to the dialog closing.
    _file_result = file_result;
    if (_file_result.outcome == DanceFileOutcome::Refused ||
        _file_result.outcome == DanceFileOutcome::Failed) {
        // The writer chose its format by the file's own extension, so that is the one named.
        const QFileInfo file(_song.local_path);
        // A path ending in ".MP3" gives "mp3"; a file name without an extension falls back to the
        // format recorded for the song.
        const QString format =
            file.suffix().isEmpty() ? _song.file_format.toLower() : file.suffix().toLower();
        QMessageBox::warning(
            this, _("tags.warning_title"),
            _("tags.warn_file_named", {{QStringLiteral("format"), format},
                                       {QStringLiteral("file"), file.fileName()},
                                       {QStringLiteral("reason"), _file_result.error}}));
    }
    // Reached after a file warning too: the database already holds the dances by then, so the
    // dialog counts as saved.
    accept();
}

// The cancel button, Escape and the window's close button all end up here, because QDialog sends
// the latter two through reject(). The test therefore keeps the dialog open against each of them
// during a save.
void TagEditorDialog::reject()
{
    // What follows a running save (the message, closing as saved) belongs to this dialog.
    if (is_saving())
        return;
    QDialog::reject();
}
