/*
 * Shows the saved playlists with a tag filter and a name search, and either stores the given
 * entries under a name (Save mode) or loads and manages the lists. _load_data() reads the database
 * into _all and _tags, _filter() picks from _all, _render() draws the rows, and _selected() goes
 * from the marked row back to its record in _all. Tag edits, deletes, imports and server requests
 * run as a BackgroundCall with a job, a success handler and a failure handler, and a successful
 * change to the lists there ends in a new _load_data(). Results leave through signals such as
 * playlist_selected.
 */
#include "ui/playlist/playlist_browser_dialog.h"

#include "core/json_id.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "local/lists_ops.h"
#include "local/playlist_export.h"
#include "online/server_api.h"
#include "translations/translations.h"
#include "ui/playlist/import_result_dialog.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>

using translations::_;

namespace {

// The role under which a row in _list holds its playlist id; _render() writes it and _selected()
// reads it.
constexpr int RECORD_ROLE = Qt::UserRole;

// Reads what() as UTF-8, so letters outside ASCII survive in the message. This one takes a caught
// exception; the background handlers hold an exception_ptr and use background::error_text instead.
QString error_text(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// Cuts at commas, then trims and lowercases each piece: "Tango, Vals" gives "tango" and "vals".
// Empty pieces are kept, so an empty text gives one empty string and the result has at least one
// element. _update_suggestions() relies on that when it takes the last one.
QStringList split_tags(const QString &text)
{
    QStringList tags;
    for (const QString &piece : text.split(QLatin1Char(',')))
        tags << piece.trimmed().toLower();
    return tags;
}

// Hands the same label back so that a new label can be named and placed in one expression.
QLabel *count_style(QLabel *label)
{
    label->setObjectName(QStringLiteral("result_count"));
    return label;
}

}  // namespace

// _statuses runs parallel to _entries, matched by index in _save(). _build() has to come first,
// because _load_data() fills the widgets it creates.
PlaylistBrowserDialog::PlaylistBrowserDialog(Mode mode, const QList<SongRecord> &entries,
                                             const QString &suggested_name, const QString &db_path,
                                             CredentialsProvider credentials, QWidget *parent,
                                             const QStringList &statuses)
    : QDialog(parent), _mode(mode), _entries(entries), _statuses(statuses),
      _suggested_name(suggested_name), _db_path(db_path), _credentials(std::move(credentials))
{
    _build();
    _load_data();
}

// Builds the widgets for one mode. The name, tags and suggestion fields are created only when
// saving, and the six management buttons only when not saving, so a method that uses one of them
// must belong to that mode. Widgets made without a parent get one when their layout or container
// is placed under this dialog, which then owns them.
void PlaylistBrowserDialog::_build()
{
    const bool saving = _mode == Mode::Save;
    setObjectName(QStringLiteral("playlist_browser"));
    setWindowTitle(saving ? _("playlist.name_dialog") : _("playlist.load_dialog"));
    setMinimumSize(700, 480);
    resize(780, 520);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(8);

    if (saving) {
        auto *frame = new QFrame;
        frame->setObjectName(QStringLiteral("track_display"));
        auto *form = new QVBoxLayout(frame);
        form->setContentsMargins(10, 8, 10, 8);
        auto *name_row = new QHBoxLayout;
        name_row->addWidget(new QLabel(_("playlist.name_prompt")));
        _name_edit = new QLineEdit(_suggested_name);
        _name_edit->setPlaceholderText(_("browser.name_placeholder"));
        name_row->addWidget(_name_edit, 1);
        form->addLayout(name_row);
        auto *tags_row = new QHBoxLayout;
        tags_row->addWidget(new QLabel(_("browser.tags")));
        _tags_edit = new QLineEdit;
        _tags_edit->setPlaceholderText(_("browser.tags_placeholder"));
        tags_row->addWidget(_tags_edit, 1);
        form->addLayout(tags_row);
        _suggestions = new QListWidget;
        _suggestions->setMaximumHeight(80);
        _suggestions->hide();
        form->addWidget(_suggestions);
        form->addWidget(count_style(new QLabel(_(
            "browser.will_save", {{QStringLiteral("count"), QString::number(_entries.size())}}))));
        outer->addWidget(frame);
        // Runs on each change of the text, including changes made by code; _take_suggestion()
        // blocks the signal for that reason.
        connect(_tags_edit, &QLineEdit::textChanged, this,
                &PlaylistBrowserDialog::_update_suggestions);
        connect(_suggestions, &QListWidget::itemClicked, this,
                &PlaylistBrowserDialog::_take_suggestion);
    }

    auto *splitter = new QSplitter(Qt::Horizontal);
    auto *left = new QWidget;
    left->setMaximumWidth(180);
    auto *left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    auto *heading = new QLabel(_("browser.filter_title"));
    heading->setObjectName(QStringLiteral("section_title"));
    left_layout->addWidget(heading);
    _tag_list = new QListWidget;
    left_layout->addWidget(_tag_list, 1);
    auto *right = new QWidget;
    auto *right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    _search = new QLineEdit;
    _search->setPlaceholderText(_("browser.search"));
    right_layout->addWidget(_search);
    _count = count_style(new QLabel);
    right_layout->addWidget(_count);
    _list = new QListWidget;
    right_layout->addWidget(_list, 1);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setSizes({160, 580});
    outer->addWidget(splitter, 1);

    auto *buttons = new QHBoxLayout;
    if (!saving) {
        _delete_button = new QPushButton(_("browser.btn_delete"));
        _edit_tags_button = new QPushButton(_("browser.btn_edit_tags"));
        _share_button = new QPushButton(_("browser.btn_share"));
        _fetch_button = new QPushButton(_("browser.btn_fetch"));
        _import_button = new QPushButton(_("browser.btn_import"));
        _export_button = new QPushButton(_("browser.btn_export"));
        for (QPushButton *button : {_delete_button, _edit_tags_button, _share_button, _fetch_button,
                                    _import_button, _export_button})
            buttons->addWidget(button);
        connect(_delete_button, &QPushButton::clicked, this, &PlaylistBrowserDialog::_delete);
        connect(_edit_tags_button, &QPushButton::clicked, this, &PlaylistBrowserDialog::_edit_tags);
        connect(_share_button, &QPushButton::clicked, this, &PlaylistBrowserDialog::_share);
        connect(_fetch_button, &QPushButton::clicked, this, &PlaylistBrowserDialog::_fetch_shared);
        connect(_import_button, &QPushButton::clicked, this, [this] {
            const QString path = QFileDialog::getOpenFileName(this, _("import.title"), QString(),
                                                              _("import.filter"));
            // An empty path means that the file dialog was cancelled.
            if (!path.isEmpty())
                import_file(path);
        });
        connect(_export_button, &QPushButton::clicked, this, [this] {
            // Checked before the file dialog opens, since the suggested file name is built from
            // the list's name.
            const std::optional<PlaylistInfo> list = _selected();
            if (!list) {
                _message(false, _("browser.btn_export"), _("browser.share_choose"));
                return;
            }
            // The three filter texts are kept in variables because Qt reports the choice by
            // writing the chosen text into filter, and the format is found by comparing against
            // the same strings. With the relative filter chosen, csv is false and relative is
            // true; with the first filter both are false, which means absolute paths.
            const QString absolute = _("export.filter_m3u8_absolute");
            const QString relative = _("export.filter_m3u8_relative");
            const QString csv = _("export.filter_csv");
            QString filter;
            const QString path = QFileDialog::getSaveFileName(
                this, _("browser.btn_export"), list->name + QStringLiteral(".m3u8"),
                absolute + QStringLiteral(";;") + relative + QStringLiteral(";;") + csv, &filter);
            if (!path.isEmpty())
                export_selected(path, filter == csv, filter == relative);
        });
    }
    _busy_label = count_style(new QLabel(_("browser.fetching")));
    _busy_label->hide();
    buttons->addWidget(_busy_label);
    buttons->addStretch();
    _cancel_button = new QPushButton(_("btn.cancel"));
    buttons->addWidget(_cancel_button);
    _main_button = new QPushButton(saving ? _("playlist.btn_save_current") : _("browser.btn_load"));
    _main_button->setObjectName(QStringLiteral("btn_play"));
    _main_button->setDefault(true);
    buttons->addWidget(_main_button);
    outer->addLayout(buttons);
    // The buttons keep their whole text; where a language's texts need more than the
    // usual width, the window is wider instead.
    for (int i = 0; i < buttons->count(); ++i) {
        // The stretch in this layout is an item without a widget, so widget() gives null for it.
        if (QWidget *widget = buttons->itemAt(i)->widget())
            widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Must follow the loop above, since the fixed size policies count in minimumSizeHint().
    // expandedTo() takes the larger value in each direction: a hint of 860 x 400 against 700 x 480
    // gives a minimum of 860 x 480, and the next line then widens 780 x 520 to 860 x 520.
    setMinimumSize(minimumSize().expandedTo(minimumSizeHint()));
    resize(size().expandedTo(minimumSize()));

    connect(_cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(_main_button, &QPushButton::clicked, this,
            saving ? &PlaylistBrowserDialog::_save : &PlaylistBrowserDialog::_load);
    connect(_tag_list, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row 0 is the entry for all lists, so row 1 stands for _tags[0], row 2 for _tags[1] and
        // so on. Row 0, and row -1 when nothing is current, give an empty tag, which _filter()
        // takes as no tag filter.
        _active_tag = row > 0 ? _tags.value(row - 1) : QString();
        _filter();
    });
    connect(_search, &QLineEdit::textChanged, this, &PlaylistBrowserDialog::_filter);
    connect(_list, &QListWidget::itemDoubleClicked, this, &PlaylistBrowserDialog::_on_double_click);
}

// --- Filling and showing ----------------------------------------------------------------

void PlaylistBrowserDialog::_load_data()
{
    try {
        // Both reads go into local variables first. If the second one throws, _all and _tags still
        // hold their former contents and still belong together.
        QList<PlaylistInfo> lists = get_playlists(_db_path);
        QStringList tags = get_all_playlist_tags(_db_path);
        _all = std::move(lists);
        _tags = std::move(tags);
    } catch (const std::exception &error) {
        std::fprintf(stdout, "Playlist browser load fejl: %s\n", error.what());
        std::fflush(stdout);
        // The rows already on screen stay as they are, and no message box is shown.
        return;
    }
    // Clearing and refilling the tag list changes its current row, which would run the handler
    // that sets _active_tag and calls _filter() while the list is half built. The signals stay
    // blocked to the end of the method, so _active_tag is reset by hand and _render() is called
    // directly.
    const QSignalBlocker block(_tag_list);
    _tag_list->clear();
    _tag_list->addItem(_("browser.all_lists"));
    for (const QString &tag : std::as_const(_tags))
        _tag_list->addItem(QStringLiteral("# ") + tag);
    _tag_list->setCurrentRow(0);
    _active_tag.clear();
    _render(_all);
}

// Goes through _all afresh each time, so a wider search brings rows back without reading the
// database. A list must pass both tests, and an empty tag or an empty search text lets everything
// through.
void PlaylistBrowserDialog::_filter()
{
    const QString needle = _search->text();
    QList<PlaylistInfo> shown;
    for (const PlaylistInfo &list : std::as_const(_all)) {
        // Whole tags are compared, not parts of the text: a list tagged "Tango, Vals" passes for
        // the active tag "vals" but not for "val".
        if (!_active_tag.isEmpty() && !split_tags(list.tags).contains(_active_tag))
            continue;
        if (!needle.isEmpty() && !list.name.contains(needle, Qt::CaseInsensitive))
            continue;
        shown << list;
    }
    _render(shown);
}

// Draws exactly the lists it is given and counts those, not _all. Clearing _list also removes the
// current row, so _selected() finds nothing until the user marks a row again.
void PlaylistBrowserDialog::_render(const QList<PlaylistInfo> &lists)
{
    const int n = static_cast<int>(lists.size());
    _count->setText(_(n == 1 ? "browser.count_one" : "browser.count_many",
                      {{QStringLiteral("count"), QString::number(n)}}));
    _list->clear();
    for (const PlaylistInfo &list : lists) {
        // Only the first ten characters of created_at are shown as the date.
        QString detail =
            _("browser.row_detail", {{QStringLiteral("date"), list.created_at.left(10)},
                                     {QStringLiteral("count"), QString::number(list.song_count)}});
        if (!list.tags.isEmpty())
            detail += QStringLiteral("  [") + list.tags + QLatin1Char(']');
        auto *item = new QListWidgetItem(list.name + QLatin1Char('\n') + detail);
        // The id ties the row to its record. The row number could not do that, since a filtered
        // view has other positions than _all.
        item->setData(RECORD_ROLE, list.id);
        _list->addItem(item);
    }
}

// Returns a copy, so the caller's record stays valid when a later _load_data() replaces _all.
// Callers must handle the empty result, which comes when no row is marked or the id is no longer
// in _all.
std::optional<PlaylistInfo> PlaylistBrowserDialog::_selected() const
{
    const QListWidgetItem *item = _list->currentItem();
    // In Qt a row can be current, that is, hold the keyboard focus, without being selected. Both
    // are required, so that delete or load does not act on a row the user has not marked.
    if (!item || !item->isSelected())
        return std::nullopt;
    const QString id = item->data(RECORD_ROLE).toString();
    for (const PlaylistInfo &list : _all)
        if (list.id == id)
            return list;
    return std::nullopt;
}

// --- Tag suggestions --------------------------------------------------------------------

void PlaylistBrowserDialog::_update_suggestions()
{
    // The last piece is the tag being typed and the rest are finished ones. For "vals, tango, va"
    // the prefix is "va", and "vals" is left out of the suggestions because it is already in
    // parts.
    QStringList parts = split_tags(_tags_edit->text());
    const QString prefix = parts.takeLast();
    _suggestions->clear();
    // Every tag starts with the empty string, so without this check an empty field or a text
    // ending in a comma would bring up tags that have nothing to do with the input.
    if (prefix.isEmpty()) {
        _suggestions->hide();
        return;
    }
    for (const QString &tag : std::as_const(_tags)) {
        if (_suggestions->count() >= SUGGESTION_LIMIT)
            break;
        if (tag.startsWith(prefix) && !parts.contains(tag))
            _suggestions->addItem(tag);
    }
    _suggestions->setVisible(_suggestions->count() > 0);
}

void PlaylistBrowserDialog::_take_suggestion(QListWidgetItem *item)
{
    // Splits the raw text instead of using split_tags(), so the tags already typed keep their case
    // and spacing. Taking "tango" in "Vals, ta" gives "Vals, tango, ", ready for the next tag.
    QStringList parts = _tags_edit->text().split(QLatin1Char(','));
    parts.last() = QLatin1Char(' ') + item->text();
    const QString text = parts.join(QLatin1Char(',')) + QStringLiteral(", ");
    {
        // Without the block, setText() would run _update_suggestions(), which clears _suggestions
        // and so deletes the clicked item while the list is still handling its click.
        const QSignalBlocker block(_tags_edit);
        _tags_edit->setText(text);
    }
    _suggestions->hide();
    _tags_edit->setFocus();
}

// --- Save and load ----------------------------------------------------------------------

void PlaylistBrowserDialog::_save()
{
    // The name is trimmed before the tests, so a name of spaces counts as missing and the
    // comparison with existing names is not misled by spaces at the ends.
    const QString name = _name_edit->text().trimmed();
    if (name.isEmpty()) {
        _message(true, _("browser.name_missing_title"), _("browser.name_missing"));
        _name_edit->setFocus();
        return;
    }
    if (is_reserved_playlist_name(name)) {
        _message(true, _("browser.reserved_title"),
                 _("browser.reserved", {{QStringLiteral("name"), name}}));
        _name_edit->setFocus();
        return;
    }
    const QString tags = _tags_edit->text().trimmed();
    // Entries are built one for one and in the order of _entries. The positions in a
    // VanishedSongsError can therefore be looked up in _entries to tell the user which songs are
    // meant.
    QList<SavedEntry> entries;
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        const SongRecord &song = _entries.at(i);
        // value(i) gives an empty status when _statuses is shorter than _entries, as when no
        // statuses were passed in.
        entries << SavedEntry{song.id,          song.file_id,      _statuses.value(i),
                              song.is_workshop, song.active_dance, song.alt_dance,
                              song.entry_tempo};
    }

    std::optional<PlaylistInfo> existing;
    for (const PlaylistInfo &list : std::as_const(_all)) {
        // Names that differ only in case count as the same list: typing "friday" when "Friday"
        // exists leads to the question about overwriting, not to a second list.
        if (list.name.compare(name, Qt::CaseInsensitive) == 0) {
            existing = list;
            break;
        }
    }
    if (existing) {
        // Answering no leaves the dialog open with the typed name and tags intact, so another name
        // can be tried.
        if (!_ask(_("browser.exists_title"), _("browser.exists", {{QStringLiteral("name"), name}})))
            return;
        try {
            // Writes to the existing id, so the list keeps its identity. The call is made directly
            // and not as a BackgroundCall: the dialog closes only once the write has succeeded,
            // and on failure it stays open with the input.
            overwrite_playlist(existing->id, tags, entries, _db_path);
        } catch (const VanishedSongsError &error) {
            _message(true, _("error.title"),
                     _("browser.overwrite_failed",
                       {{QStringLiteral("e"),
                         PlaylistStore::vanished_entries_text(error.positions(), _entries)}}));
            return;
        } catch (const std::exception &error) {
            _message(true, _("error.title"),
                     _("browser.overwrite_failed", {{QStringLiteral("e"), error_text(error)}}));
            return;
        }
        // Sent before accept(), so a directly connected receiver has the id and name before the
        // dialog closes.
        emit playlist_selected(existing->id, name);
        accept();
        return;
    }
    QString id;
    try {
        // Reached only when no list in _all has this name. The new id comes from the database call
        // and is passed on in the signal.
        id = save_new_playlist(name, tags, entries, _db_path);
    } catch (const VanishedSongsError &error) {
        _message(true, _("error.title"),
                 _("browser.save_failed",
                   {{QStringLiteral("e"),
                     PlaylistStore::vanished_entries_text(error.positions(), _entries)}}));
        return;
    } catch (const std::exception &error) {
        _message(true, _("error.title"),
                 _("browser.save_failed", {{QStringLiteral("e"), error_text(error)}}));
        return;
    }
    emit playlist_selected(id, name);
    accept();
}

// Reads no songs itself; it passes the id and name on through playlist_selected and closes.
void PlaylistBrowserDialog::_load()
{
    const std::optional<PlaylistInfo> list = _selected();
    if (!list) {
        _message(false, _("browser.choose_title"), _("playlist.load_choose"));
        return;
    }
    emit playlist_selected(list->id, list->name);
    accept();
}

void PlaylistBrowserDialog::_on_double_click(QListWidgetItem *item)
{
    // When saving, the clicked row plays no part: _save() takes the name from the name field and
    // runs all its checks.
    if (_mode == Mode::Save) {
        _save();
        return;
    }
    // _load() works from the current row, so the clicked item is made current first.
    _list->setCurrentItem(item);
    _load();
}

// --- Tags, delete, share ------------------------------------------------------------------

void PlaylistBrowserDialog::_edit_tags()
{
    const std::optional<PlaylistInfo> list = _selected();
    if (!list)
        return;
    QInputDialog input(this);
    input.setWindowTitle(_("browser.edit_tags_title"));
    input.setLabelText(_("browser.edit_tags_label"));
    input.setTextValue(list->tags);
    input.setOkButtonText(_("btn.ok"));
    input.setCancelButtonText(_("btn.cancel"));
    if (input.exec() != QDialog::Accepted)
        return;
    // The job gets copies of the id, the tags and the database path and does not capture this, so
    // it touches no member of the dialog. The two handlers after it do use the dialog.
    _write_call("browser: edit tags")
        .run([id = list->id, tags = input.textValue().trimmed(),
              db_path = _db_path] { update_playlist_tags(id, tags, db_path); },
             [this] { _load_data(); },
             [this](const std::exception_ptr &error) {
                 _message(true, _("error.title"),
                          _("browser.edit_tags_failed",
                            {{QStringLiteral("e"), background::error_text(error)}}));
             });
}

void PlaylistBrowserDialog::_delete()
{
    const std::optional<PlaylistInfo> list = _selected();
    if (!list)
        return;
    if (!_ask(_("browser.delete_title"),
              _("browser.delete_text", {{QStringLiteral("name"), list->name}})))
        return;
    // The id is copied into the job, so a change of the marked row meanwhile cannot redirect the
    // delete. sync_requested goes out only after the delete has succeeded.
    _write_call("browser: delete")
        .run([id = list->id, db_path = _db_path] { delete_playlist(id, db_path); },
             [this] {
                 _load_data();
                 emit sync_requested();
             },
             [this](const std::exception_ptr &error) {
                 _message(true, _("error.title"),
                          _("browser.delete_failed",
                            {{QStringLiteral("e"), background::error_text(error)}}));
             });
}

void PlaylistBrowserDialog::_share()
{
    const std::optional<PlaylistInfo> list = _selected();
    if (!list) {
        _message(false, _("browser.share_title"), _("browser.share_choose"));
        return;
    }
    // The provider is asked at each click instead of the login being stored when the dialog opens.
    // Where none was given, default credentials go through the same is_online() test, and an empty
    // provider is not called.
    const OnlineCredentials credentials = _credentials ? _credentials() : OnlineCredentials{};
    if (!credentials.is_online()) {
        _message(true, _("browser.not_logged_in"), _("browser.share_login"));
        return;
    }
    // Sharing addresses the list by its project id on the server, so a list without one gets a
    // message in place of the share signal.
    if (list->api_project_id.isEmpty()) {
        _message(true, _("browser.not_synced_title"), _("browser.not_synced"));
        return;
    }
    emit share_requested(list->api_project_id, list->name, credentials);
}

// --- Lists shared with the user -----------------------------------------------------------

BackgroundCall PlaylistBrowserDialog::_write_call(const char *what)
{
    // The common settings for work on the lists, with the delete, tag and main buttons handed over
    // as the controls of the call. Designated initializers must follow the order in which
    // BackgroundCall declares its fields, and fields left out keep their defaults.
    return BackgroundCall{.owner = this,
                          .what = what,
                          .controls = {_delete_button, _edit_tags_button, _main_button},
                          .cursor = Qt::BusyCursor};
}

BackgroundCall PlaylistBrowserDialog::_fetch_call(const char *what)
{
    // For server requests: names the busy label as the status to show and, unlike _write_call(),
    // lists no controls.
    return BackgroundCall{.owner = this,
                          .what = what,
                          .status = _busy_label,
                          .status_text = _("browser.fetching"),
                          .cursor = Qt::WaitCursor};
}

void PlaylistBrowserDialog::_fetch_shared()
{
    // _fetch_call() names no controls, so this test is what turns away a second click while a call
    // is running.
    if (is_busy())
        return;
    const OnlineCredentials credentials = _credentials ? _credentials() : OnlineCredentials{};
    if (!credentials.is_online()) {
        _message(true, _("browser.not_logged_in"), _("browser.fetch_login"));
        return;
    }
    const ServerApi api(credentials.server_url, credentials.token);
    _fetch_call("Delte lister kunne ikke hentes")
        .run([api] { return api.shared_with_me(); },
             [this, credentials](const QJsonArray &lists) { _choose_shared(credentials, lists); },
             [this](const std::exception_ptr &error) {
                 _message(true, _("error.title"),
                          _("browser.fetch_failed",
                            {{QStringLiteral("e"), api_error_of(error).message()}}));
             });
}

void PlaylistBrowserDialog::_choose_shared(const OnlineCredentials &credentials,
                                           const QJsonArray &lists)
{
    if (lists.isEmpty()) {
        _message(false, _("browser.no_shared_title"), _("browser.no_shared"));
        return;
    }
    // One text per array entry in the same order, because the position of the chosen text is used
    // below as the index into lists.
    QStringList lines;
    for (const QJsonValue &value : lists) {
        const QJsonObject list = value.toObject();
        const QJsonValue count = list.value(QLatin1String("song_count"));
        lines << _(
            "browser.shared_line",
            {{QStringLiteral("name"), list.value(QLatin1String("name")).toString()},
             {QStringLiteral("owner"), list.value(QLatin1String("owner")).toString()},
             {QStringLiteral("count"),
              count.isString() ? count.toString() : QString::number(count.toInt())},
             {QStringLiteral("permission"), list.value(QLatin1String("permission")).toString()}});
    }
    QInputDialog choice(this);
    choice.setWindowTitle(_("browser.pick_shared_title"));
    choice.setLabelText(_("browser.pick_shared"));
    choice.setComboBoxItems(lines);
    // With free typing off, the returned text is one of the lines, so indexOf() does not give -1.
    choice.setComboBoxEditable(false);
    choice.setTextValue(lines.first());
    choice.setOkButtonText(_("btn.ok"));
    choice.setCancelButtonText(_("btn.cancel"));
    if (choice.exec() != QDialog::Accepted)
        return;
    const QJsonObject chosen = lists.at(lines.indexOf(choice.textValue())).toObject();
    const QString project_id = json_id::text(chosen.value(QLatin1String("project_id")));
    QString permission = chosen.value(QLatin1String("permission")).toString();
    // An answer without a permission is treated as "view", so the import and the closing message
    // have a value to work with.
    if (permission.isEmpty())
        permission = QStringLiteral("view");

    const ServerApi api(credentials.server_url, credentials.token);
    _fetch_call("Delt liste kunne ikke hentes")
        .run([api, project_id] { return api.playlist(project_id, ServerApi::BROWSER_TIMEOUT_MS); },
             [this, permission](const QJsonObject &answer) {
                 _import_shared_playlist(answer, permission);
             },
             [this](const std::exception_ptr &error) {
                 _message(true, _("error.title"),
                          _("browser.fetch_failed",
                            {{QStringLiteral("e"), api_error_of(error).message()}}));
             });
}

void PlaylistBrowserDialog::_import_shared_playlist(const QJsonObject &answer,
                                                    const QString &permission)
{
    SharedImport imported;
    try {
        imported = import_shared_playlist(answer, permission, _db_path);
    } catch (const std::exception &error) {
        // The list itself may have been created; show it.
        _load_data();
        _message(true, _("error.title"),
                 _("browser.fetch_failed", {{QStringLiteral("e"), error_text(error)}}));
        return;
    }
    // The reload puts the imported list among the rows. The signal is sent before the message box,
    // which waits for the user, so receivers need not wait for OK. The dialog itself stays open,
    // unlike after _load().
    _load_data();
    emit playlist_selected(imported.playlist_id, imported.name);
    _message(false, _("browser.linked_title"),
             _("browser.linked", {{QStringLiteral("name"), imported.name},
                                  {QStringLiteral("perm"), permission_text(permission)},
                                  {QStringLiteral("matched"), QString::number(imported.matched)},
                                  {QStringLiteral("total"), QString::number(imported.total)}}));
}

// A value other than the three known ones is shown as it came, so the message still says
// something.
QString PlaylistBrowserDialog::permission_text(const QString &permission)
{
    if (permission == QLatin1String("view"))
        return _("browser.perm_view");
    if (permission == QLatin1String("copy"))
        return _("browser.perm_copy");
    if (permission == QLatin1String("edit"))
        return _("browser.perm_edit");
    return permission;
}

// --- Boxes ------------------------------------------------------------------------------

void PlaylistBrowserDialog::_message(bool warning, const QString &title, const QString &text)
{
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, title, text,
                    QMessageBox::Ok, this);
    // Replaces Qt's own button text, so the label follows the program's language and not Qt's
    // translations.
    box.button(QMessageBox::Ok)->setText(_("btn.ok"));
    box.exec();
}

bool PlaylistBrowserDialog::_ask(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, this);
    box.button(QMessageBox::Yes)->setText(_("btn.yes"));
    box.button(QMessageBox::No)->setText(_("btn.no"));
    // Only Yes gives true; closing the box or pressing Escape counts as no.
    return box.exec() == QMessageBox::Yes;
}

// --- Playlists of other players -----------------------------------------------------------

void PlaylistBrowserDialog::import_file(const QString &path)
{
    // Two calls with a dialog between them: the first reads and matches the file, its success
    // handler shows the result, and the second call saves only if the user chose to save as a
    // list. A failure in either step ends in the same kind of message.
    _write_call("browser: import read")
        .run(
            [path, db_path = _db_path] {
                return match_playlist(read_playlist_file(path), path, db_path);
            },
            [this](const PlaylistImport &result) {
                ImportResultDialog dialog(result, ImportResultDialog::Target::NamedList, this);
                if (dialog.exec() != QDialog::Accepted ||
                    dialog.choice() != ImportResultDialog::Choice::SaveAsList)
                    return;
                // The name from the dialog goes through unreserved_playlist_name() here, where
                // _save() instead turns a reserved name down and asks again.
                const QString name = unreserved_playlist_name(dialog.list_name());
                _write_call("browser: import save")
                    .run(
                        [result, name, db_path = _db_path] {
                            return save_imported_playlist(name, result, db_path);
                        },
                        [this](const QString &) { _load_data(); },
                        [this](const std::exception_ptr &error) {
                            _message(true, _("import.title"),
                                     _("import.failed",
                                       {{QStringLiteral("error"), background::error_text(error)}}));
                        });
            },
            [this](const std::exception_ptr &error) {
                _message(
                    true, _("import.title"),
                    _("import.failed", {{QStringLiteral("error"), background::error_text(error)}}));
            });
}

// Exports the list marked at the moment of the call. csv takes precedence over relative, which
// matters only for M3U8. exported(true) or exported(false) tells the outcome, but with no row
// marked the method returns without a signal.
void PlaylistBrowserDialog::export_selected(const QString &path, bool csv, bool relative)
{
    const std::optional<PlaylistInfo> list = _selected();
    if (!list)
        return;
    _write_call("browser: export")
        .run(
            [path, csv, relative, id = list->id, name = list->name, db_path = _db_path] {
                // The songs are read from the database by id inside the job, since the records in
                // _all hold only the list's own data and not its songs.
                const SavedPlaylist saved = read_saved_playlist(id, true, db_path);
                const QByteArray bytes = csv ? export_csv(saved.songs, saved.statuses)
                                             : export_m3u8(saved.songs, name, path, relative);
                // QSaveFile writes to a temporary file and puts it in place of the target on
                // commit(), so a failed export leaves an existing file as it was. The tests run in
                // order and stop at the first failure; a short write counts as one.
                QSaveFile file(path);
                if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() ||
                    !file.commit())
                    throw std::runtime_error(file.errorString().toStdString());
            },
            [this] { emit exported(true); },
            [this](const std::exception_ptr &error) {
                _message(
                    true, _("browser.btn_export"),
                    _("export.failed", {{QStringLiteral("error"), background::error_text(error)}}));
                // Sent after the message box has been closed, so a receiver hears of the failure
                // only then.
                emit exported(false);
            });
}
