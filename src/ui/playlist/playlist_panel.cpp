/*
 * Lays out the dance list with its toolbar and start row, and turns clicks, drops and menu choices
 * into calls on the PlaylistModel and the PlaylistStore. Adding a song, clearing the list and
 * loading another run inside DanceListUndo, so each becomes a step that can be undone. Results
 * come back as signals of the model and the store, which the constructor ties to the labels and
 * buttons or passes on to the window. Starting, clearing and loading consult the live lock first,
 * so running music is not cut without consent. The evening check works in the background on a copy
 * of the list, and its result is matched against the list as it is by then.
 */
#include "ui/playlist/playlist_panel.h"

#include "ui/playlist/dance_list_undo.h"

#include "core/settings_store.h"
#include "core/song_drag.h"
#include "event/availability_check.h"
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "translations/translations.h"
#include "ui/background_call.h"
#include "ui/dialogs/share_dialog.h"
#include "ui/elided_label.h"
#include "ui/playlist/evening_check_dialog.h"
#include "ui/playlist/playlist_browser_dialog.h"
#include "ui/playlist/playlist_context_menu.h"
#include "ui/playlist/playlist_list_view.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

using translations::_;

namespace {

constexpr int TOOL_BUTTON_H = 26;
constexpr int START_BUTTON_H = 28;
constexpr int INFO_BUTTON_W = 24;
constexpr int INFO_BUTTON_H = 28;

// A toolbar button that gives way when the panel is narrow: it asks for the room of its
// whole text, but may be squeezed down to a symbol's width and then ends its text in "…".
class SqueezableButton : public QPushButton {
public:
    // Wide enough for a symbol; an explicit minimum overrides the one a push button asks for its
    // whole text, which would otherwise hold the panel wide.
    static constexpr int LEAST_WIDTH = 34;

    explicit SqueezableButton(const QString &text) : QPushButton(text)
    {
        setMinimumWidth(LEAST_WIDTH);
    }

protected:
    // Shortens only the copy of the text in the style option. The button's own text stays whole,
    // so the full caption comes back as soon as there is room again.
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // The width inside the frame and padding, as the style in use computes it; measuring
        // against the button's full width would let the text run into the padding.
        const int room =
            style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
        if (fontMetrics().horizontalAdvance(option.text) > room)
            option.text = fontMetrics().elidedText(option.text, Qt::ElideRight, room);
        painter.drawControl(QStyle::CE_PushButton, option);
    }
};

// The button has no parent yet; the toolbar layout it is added to gives it one.
QPushButton *tool_button(const QString &text, const QString &tooltip)
{
    auto *button = new SqueezableButton(text);
    button->setFixedHeight(TOOL_BUTTON_H);
    button->setToolTip(tooltip);
    return button;
}

// A label whose text changes while the user works: it asks for no more room than "…", so
// a longer text never widens the panel and moves the splitter under the pointer.
ElidedLabel *state_label(const QString &text)
{
    auto *label = new ElidedLabel(text);
    label->setObjectName(QStringLiteral("result_count"));
    return label;
}

}  // namespace

// Order matters in here: the widgets come first, since the connections and the two helpers use
// them, and the undo recorder exists before the constructor ends, because the commands below use
// it without a null check.
PlaylistPanel::PlaylistPanel(PlaylistModel *model, PlaylistStore *store, QWidget *parent)
    : QWidget(parent), _model(model), _store(store)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(10, 6, 10, 6);
    _title = new QLabel(_model->title());
    _title->setObjectName(QStringLiteral("section_title"));
    // A list name is typed by the user; as plain text a name like "<b>Jul</b>" is shown as typed
    // instead of being read as markup.
    _title->setTextFormat(Qt::PlainText);
    header->addWidget(_title);
    outer->addLayout(header);

    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(8, 2, 8, 4);
    toolbar->setSpacing(4);
    _new_button = tool_button(_("playlist.btn_new"), _("playlist.new_tip"));
    _save_as_button = tool_button(_("playlist.btn_save"), _("playlist.save_as_tip"));
    // Tooltip, enabled state and the save text further down are read once here, since the store's
    // signals only tell of later changes.
    _save_button = tool_button(_("playlist.btn_save_current"), _store->save_tooltip());
    _save_button->setEnabled(_store->can_save());
    _load_button = tool_button(_("playlist.btn_load"), _("playlist.load_tip"));
    _offline_button = tool_button(_("playlist.btn_offline"), _("playlist.offline_tip"));
    for (QPushButton *button :
         {_new_button, _save_as_button, _save_button, _load_button, _offline_button})
        toolbar->addWidget(button);
    toolbar->addStretch();
    _save_state = state_label(_store->save_state());
    // The state takes what the buttons leave and is the first to give way: its text never
    // squeezes the buttons.
    _save_state->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _save_state->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    toolbar->addWidget(_save_state, 1);
    outer->addLayout(toolbar);

    auto *control = new QHBoxLayout;
    control->setContentsMargins(8, 2, 8, 4);
    control->setSpacing(6);
    _start_button = new QPushButton(_("playlist.btn_start"));
    _start_button->setFixedHeight(START_BUTTON_H);
    _start_button->setToolTip(_("playlist.start_tip"));
    control->addWidget(_start_button);
    _compact_check = new QCheckBox(_("library.compact"));
    _compact_check->setObjectName(QStringLiteral("dance_list_compact"));
    _compact_check->setToolTip(_("playlist.compact_tip"));
    control->addWidget(_compact_check);
    control->addStretch();
    // Until the first redraw the label shows no "played" word.
    _progress = state_label(QStringLiteral("0 / 0"));
    control->addWidget(_progress);
    _info_button = new QPushButton(_("playlist.btn_info"));
    _info_button->setFixedSize(INFO_BUTTON_W, INFO_BUTTON_H);
    // 24 px leave no room for the usual padding; the theme gives this name a narrow one.
    _info_button->setObjectName(QStringLiteral("btn_symbol"));
    _info_button->setToolTip(_("playlist.info_tip"));
    control->addWidget(_info_button);
    outer->addLayout(control);

    _list = new PlaylistListView(_model);
    outer->addWidget(_list, 1);
    // Set before the toggled connection exists, so restoring the stored choice does not write it
    // back; show_compact is therefore called once by hand below.
    _compact_check->setChecked(read_state(state_keys::DANCE_LIST_COMPACT).value_or(false));
    const auto show_compact = [this](bool compact) {
        // The theme gives compact rows less padding.
        _list->setProperty("compact", compact);
        // A style sheet rule that depends on a property is not looked up again when the property
        // changes. Taking the style off and putting it on again makes the new padding count.
        _list->style()->unpolish(_list);
        _list->style()->polish(_list);
        _model->set_compact(compact);
    };
    show_compact(_compact_check->isChecked());
    connect(_compact_check, &QCheckBox::toggled, this, [show_compact](bool compact) {
        write_state(state_keys::DANCE_LIST_COMPACT, compact);
        show_compact(compact);
    });
    setAcceptDrops(true);

    connect(_new_button, &QPushButton::clicked, this, &PlaylistPanel::_new_playlist);
    connect(_save_as_button, &QPushButton::clicked, this, &PlaylistPanel::_save_as);
    connect(_save_button, &QPushButton::clicked, this, &PlaylistPanel::_save_current);
    connect(_load_button, &QPushButton::clicked, this, &PlaylistPanel::_load_dialog);
    // The button only emits the signal, as the row menu does. The panel's own _check_offline
    // listens to it further down, so both ways run the same check and the window can listen too.
    connect(_offline_button, &QPushButton::clicked, this, &PlaylistPanel::offline_check_requested);
    connect(_start_button, &QPushButton::clicked, this, &PlaylistPanel::_start_event);
    connect(_info_button, &QPushButton::clicked, this, &PlaylistPanel::info_requested);
    connect(_list, &QAbstractItemView::doubleClicked, this, &PlaylistPanel::_on_double_click);
    _context_menu = new PlaylistContextMenu(_model, _store, this);
    _undo = new DanceListUndo(_model, _store, this);
    _context_menu->set_undo(_undo);
    _list->set_undo(_undo);
    connect(_list, &QWidget::customContextMenuRequested, this, &PlaylistPanel::_show_context_menu);
    connect(_context_menu, &PlaylistContextMenu::dance_info_requested, this,
            &PlaylistPanel::dance_info_requested);
    connect(_context_menu, &PlaylistContextMenu::tempo_requested, this,
            &PlaylistPanel::tempo_requested);
    connect(_context_menu, &PlaylistContextMenu::offline_check_requested, this,
            &PlaylistPanel::offline_check_requested);
    // A workshop mark is set by the menu and not through the store's signals, so the panel reports
    // it itself, both as a change and as an edit by the user.
    connect(_context_menu, &PlaylistContextMenu::workshop_changed, this,
            &PlaylistPanel::playlist_changed);
    connect(_context_menu, &PlaylistContextMenu::workshop_changed, this,
            &PlaylistPanel::playlist_edited);

    connect(_model, &PlaylistModel::refreshed, this, &PlaylistPanel::_update_progress);
    connect(_model, &PlaylistModel::title_changed, this, &PlaylistPanel::_show_title);
    _status_msg_timer.setSingleShot(true);
    // The title is read when the time is over, not when the message was set, so a list renamed or
    // loaded in the meantime shows its new name.
    connect(&_status_msg_timer, &QTimer::timeout, this,
            [this] { _title->setText(_model->title()); });
    connect(this, &PlaylistPanel::offline_check_requested, this, &PlaylistPanel::_check_offline);
    connect(_model, &PlaylistModel::scroll_requested, this, &PlaylistPanel::_scroll_to);
    connect(_store, &PlaylistStore::save_state_changed, _save_state, &ElidedLabel::set_full_text);
    connect(_store, &PlaylistStore::save_action_changed, this,
            [this](bool enabled, const QString &tooltip) {
                _save_button->setEnabled(enabled);
                _save_button->setToolTip(tooltip);
            });
    connect(_store, &PlaylistStore::save_failed, this, [this](const QString &error) {
        _inform(_("error.title"), _("error.save_tags", {{QStringLiteral("error"), error}}), true);
    });

    // The list's signals, as the rest of the window knows them.
    connect(_model, &PlaylistModel::song_selected, this, &PlaylistPanel::song_selected);
    connect(_model, &PlaylistModel::status_changed, this, &PlaylistPanel::status_changed);
    connect(_model, &PlaylistModel::song_dropped, this, &PlaylistPanel::song_dropped);
    connect(_store, &PlaylistStore::playlist_changed, this, &PlaylistPanel::playlist_changed);
    connect(_store, &PlaylistStore::playlist_edited, this, &PlaylistPanel::playlist_edited);
    connect(_model, &PlaylistModel::event_started, this, &PlaylistPanel::event_started);
    connect(_model, &PlaylistModel::next_song_ready, this, &PlaylistPanel::next_song_ready);
    connect(_store, &PlaylistStore::sync_requested, this, &PlaylistPanel::sync_requested);
}

void PlaylistPanel::_update_progress()
{
    _progress->set_full_text(_model->progress_text());
}

void PlaylistPanel::_refresh()
{
    _model->refresh();
}

void PlaylistPanel::_scroll_to(int idx)
{
    // The playing row stays in view, unless the DJ is looking elsewhere in the list.
    _list->follow(idx);
}

// The entry is taken from the row's own data, not from the row number.
void PlaylistPanel::_on_double_click(const QModelIndex &index)
{
    if (index.isValid())
        _model->select_entry(index.data(PlaylistModel::ENTRY_INDEX_ROLE).toInt());
}

// The lambda refers to the caller's song, so it may only run while record is still on the stack.
void PlaylistPanel::_append_song(const SongRecord &song)
{
    _undo->record(DanceListUndo::entry_text("undo.add", song), [&] { _model->append_song(song); });
}

// The worker gets copies of the songs, the levelling switch and the database path, and touches
// neither the model nor a widget. Only a finished check calls done; after a failure there is just
// the message in place of the title, so an event waiting for the check does not start.
void PlaylistPanel::_run_evening_check(CheckDone done)
{
    const QList<SongRecord> songs = _model->get_songs();
    BackgroundCall{.owner = this,
                   .what = "evening check",
                   .controls = {_start_button},
                   .cursor = Qt::BusyCursor}
        .run(
            [songs, levelling = _levelling_on, db_path = _store->db_path()] {
                return evening_check::check(songs, levelling, db_path);
            },
            [this, songs, done](const QList<evening_check::Finding> &findings) {
                // A file the hall cannot play gets its own dot, not the green of a present one.
                for (const evening_check::Finding &finding : findings) {
                    // The list may have been edited while the check ran. If the finding is for
                    // entry 3 and entry 1 was removed meanwhile, entry 3 is now another song: its
                    // id differs from the checked one and it is not marked. An index past the
                    // checked songs yields an empty record, and an entry already marked is not
                    // written again.
                    std::optional<SongRecord> entry = _model->get_song(finding.idx);
                    if (finding.kind == evening_check::Kind::Undecodable && entry &&
                        entry->id == songs.value(finding.idx).id &&
                        entry->availability != QLatin1String(AVAILABILITY_UNPLAYABLE)) {
                        entry->availability = QLatin1String(AVAILABILITY_UNPLAYABLE);
                        _model->update_song(finding.idx, *entry);
                    }
                }
                // The checked songs are handed on, not the present list, because the indexes in
                // the findings belong to them.
                done(songs, findings);
            },
            [this](const std::exception_ptr &error) {
                _set_status_msg(background::error_text(error), SOME_MISSING_MS);
            });
}

// Null before the first check and again once a closed dialog has been deleted.
EveningCheckDialog *PlaylistPanel::evening_check_dialog() const
{
    return _evening_dialog;
}

void PlaylistPanel::show_evening_check()
{
    _run_evening_check(
        [this](const QList<SongRecord> &songs, const QList<evening_check::Finding> &findings) {
            _show_findings(songs, findings);
        });
}

void PlaylistPanel::_show_findings(const QList<SongRecord> &songs,
                                   const QList<evening_check::Finding> &findings)
{
    // One findings dialog at a time: the old one is closed before the pointer moves to the new
    // one.
    if (_evening_dialog)
        _evening_dialog->close();
    auto *dialog = new EveningCheckDialog(songs, findings, this);
    // The dialog is not modal and outlives this call, so it deletes itself when closed;
    // _evening_dialog is a QPointer and turns null by itself then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &EveningCheckDialog::entry_chosen, this, &PlaylistPanel::go_to_entry);
    _evening_dialog = dialog;
    dialog->show();
}

// Scrolls directly instead of through follow, which would refuse within ten seconds of the user's
// own scrolling; here the user asked for the row.
void PlaylistPanel::go_to_entry(int idx)
{
    const QModelIndex index = _model->index(idx);
    if (!index.isValid())
        return;
    _list->setCurrentIndex(index);
    _list->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

// Blocks until answered. Esc and the window's close button count as No, so only a click on Yes, or
// its key, lets the caller go on.
bool PlaylistPanel::_ask(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, this);
    box.button(QMessageBox::Yes)->setText(_("btn.yes"));
    box.button(QMessageBox::No)->setText(_("btn.no"));
    return box.exec() == QMessageBox::Yes;
}

void PlaylistPanel::_inform(const QString &title, const QString &text, bool warning)
{
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, title, text,
                    QMessageBox::Ok, this);
    box.button(QMessageBox::Ok)->setText(_("btn.ok"));
    box.exec();
}

bool PlaylistPanel::live_allows(LiveAction action) const
{
    return !_live_lock || _live_lock->allow(action);
}

// The steps are: an empty list does nothing, running music brings the lock's question, then the
// evening check if it is to be offered, and last the start itself. The start waits in a lambda
// because the check returns at once and reports later.
void PlaylistPanel::_start_event()
{
    if (_model->count() == 0)
        return;
    // While music plays the one question says that it stops; it comes before anything else.
    const bool playing = music_playing();
    if (playing && !live_allows(LiveAction::StartEvent))
        return;
    // playing is kept as it was at the click. If it was true, the lock has already asked and the
    // confirmation is left out; if false, the confirmation is still to come. The count is tested
    // again because the list can be emptied while the check runs.
    const auto start = [this, playing] {
        if (_model->count() == 0 ||
            (!playing && !_ask(_("playlist.start_dialog"), _("playlist.confirm_event"))))
            return;
        _model->start_event();
    };
    // With the offer switched off, or once it has been made, the event starts without a new check.
    if (!_offer_check_at_start || _check_offered) {
        start();
        return;
    }
    _run_evening_check([this, start](const QList<SongRecord> &songs,
                                     const QList<evening_check::Finding> &findings) {
        // Nothing found means no offer was made, so _check_offered stays false and the next start
        // checks again.
        if (findings.isEmpty()) {
            start();
            return;
        }
        // Offered once: a DJ who has seen the findings and starts anyway is not asked again.
        _check_offered = true;
        QMessageBox box(
            QMessageBox::Warning, _("evening.title"),
            _("evening.offer", {{QStringLiteral("count"), static_cast<int>(findings.size())}}),
            QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("evening_offer_box"));
        QPushButton *show = box.addButton(_("evening.offer_show"), QMessageBox::AcceptRole);
        QPushButton *go = box.addButton(_("evening.offer_start"), QMessageBox::DestructiveRole);
        box.addButton(_("btn.cancel"), QMessageBox::RejectRole);
        // Enter opens the findings rather than starting the event. Cancel, like Esc, does neither,
        // but the offer still counts as made, so the next press goes straight to the start.
        box.setDefaultButton(show);
        box.exec();
        if (box.clickedButton() == show)
            _show_findings(songs, findings);
        else if (box.clickedButton() == go)
            start();
    });
}

void PlaylistPanel::_new_playlist()
{
    // One question at most: while music plays the lock decides alone, otherwise a list with
    // entries needs a Yes. With no music and an empty list nothing is asked.
    if (music_playing()
            ? !live_allows(LiveAction::NewList)
            : _model->count() > 0 && !_ask(_("playlist.new_dialog"), _("playlist.confirm_new")))
        return;
    // record_list is used where the whole list is replaced; record is for a change to a single
    // entry.
    _undo->record_list(_("undo.new"), [this] { _store->_new_playlist(); });
}

void PlaylistPanel::_save_as()
{
    if (_model->count() == 0) {
        _inform(_("playlist.save_dialog"), _("playlist.empty"), false);
        return;
    }
    // The list's own name, as it was typed: saving under it must not rename the list.
    emit save_as_requested(_model->name());
    open_playlist_browser(true, _model->name());
}

void PlaylistPanel::_save_current()
{
    if (_store->_save_current() == PlaylistStore::SaveOutcome::Empty)
        _inform(_("playlist.save_dialog"), _("playlist.empty"), false);
}

// Asks only when entries would be lost: a list with an id of its own is replaced without a
// question. The live lock is not asked here but when a list is chosen, so the browser can be
// opened and left again while music plays.
void PlaylistPanel::_load_dialog()
{
    // A list saved under no name lives only in the working copy, which the loaded list
    // replaces.
    if (_model->count() > 0 && _store->get_named_playlist_id().isEmpty() &&
        !_ask(_("playlist.load_dialog"), _("playlist.confirm_load")))
        return;
    emit load_requested();
    open_playlist_browser(false);
}

void PlaylistPanel::set_online_credentials(CredentialsProvider provider)
{
    _online_credentials = std::move(provider);
}

// The dialog lives on the stack and exec keeps it there, so the connections that refer to it end
// together with it. What the user picks arrives through playlist_selected while exec is still
// running.
void PlaylistPanel::open_playlist_browser(bool save_mode, const QString &suggested_name)
{
    const auto mode =
        save_mode ? PlaylistBrowserDialog::Mode::Save : PlaylistBrowserDialog::Mode::Load;
    // Stands in until set_online_credentials has been called: the browser then gets empty
    // credentials instead of an empty function, which would throw when called.
    const CredentialsProvider offline = [] { return OnlineCredentials{}; };
    PlaylistBrowserDialog dialog(mode, _model->get_songs(), suggested_name, _store->db_path(),
                                 _online_credentials ? _online_credentials : offline, this,
                                 _model->get_statuses());
    // Saving ties the present list to the stored one that was picked; loading replaces the present
    // list with it.
    if (save_mode)
        connect(&dialog, &PlaylistBrowserDialog::playlist_selected, _store,
                &PlaylistStore::bind_saved_playlist);
    else
        connect(&dialog, &PlaylistBrowserDialog::playlist_selected, this,
                &PlaylistPanel::_load_playlist_by_id);
    connect(&dialog, &PlaylistBrowserDialog::sync_requested, _store, &PlaylistStore::_request_sync);
    connect(&dialog, &PlaylistBrowserDialog::share_requested, &dialog,
            [&dialog](const QString &api_id, const QString &name,
                      const OnlineCredentials &credentials) {
                ShareDialog share(api_id, name, credentials, &dialog);
                share.exec();
            });
    dialog.exec();
}

// The lock is asked first, so a refusal leaves the list and the undo history untouched. This does
// not ask whether an unnamed list may go; that question belongs to _load_dialog, and other callers
// have to ask it themselves.
void PlaylistPanel::_load_playlist_by_id(const QString &playlist_id, const QString &name)
{
    if (!live_allows(LiveAction::LoadList))
        return;
    // Filled in by the lambda and read right after record_list, which therefore has to run the
    // change before it returns. It stays empty when the load succeeded.
    std::optional<QString> error;
    _undo->record_list(_("undo.load", {{QStringLiteral("name"), name}}),
                       [&] { error = _store->_load_playlist_by_id(playlist_id, name); });
    if (error)
        _inform(_("error.title"), _("playlist.load_failed", {{QStringLiteral("error"), *error}}),
                true);
}

void PlaylistPanel::_request_sync()
{
    _store->_request_sync();
}

void PlaylistPanel::_show_context_menu(const QPoint &pos)
{
    _context_menu->open_at(_list, pos);
}

// Called for drops on the panel around the rows; drops on the rows are handled by the list view.
// The song is read out before anything is recorded, so a payload without one leaves no undo step.
bool PlaylistPanel::accept_drop(const QMimeData *mime)
{
    // A row of the list let go outside the rows (on the title, on the buttons) carries its
    // song too; it was meant to move, never to be added again.
    if (PlaylistModel::is_own_row(mime))
        return false;
    const std::optional<SongRecord> song = song_from_mime(mime);
    if (!song)
        return false;
    _undo->record(DanceListUndo::entry_text("undo.add", *song), [&] { _model->drop_song(*song); });
    return true;
}

// Refuses here already what accept_drop would turn down by type or origin, so the pointer shows
// during the drag that a drop on the title or the buttons does nothing.
void PlaylistPanel::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasFormat(QLatin1String(SONG_MIME_TYPE)) &&
        !PlaylistModel::is_own_row(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PlaylistPanel::dropEvent(QDropEvent *event)
{
    // The action is accepted only if a song was really added, so the source of the drag learns
    // whether the drop was taken.
    if (accept_drop(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// --- Availability, messages and timings ----------------------------------------------

void PlaylistPanel::_show_title(const QString &title)
{
    // A message keeps its place until its time is over; the new title follows then.
    if (!_status_msg_timer.isActive())
        _title->setText(title);
}

void PlaylistPanel::_set_status_msg(const QString &message, int duration_ms)
{
    _title->setText(message);
    // Starting a running timer begins its time anew. A 3000 ms message set two seconds after
    // another one thus stays its full three seconds, and the earlier message's end no longer
    // clears it.
    _status_msg_timer.start(duration_ms);
}

// The same check as _check_offline but without a message, for callers that use the numbers
// themselves. 38 playable entries out of 40 come back as (38, 40).
std::optional<std::pair<int, int>> PlaylistPanel::check_offline_availability()
{
    const availability::OfflineOutcome outcome = availability::run_offline_check(
        *_model, _store->get_named_playlist_id(), _store->db_path());
    if (!outcome.ok)
        return std::nullopt;
    return std::make_pair(outcome.green, outcome.total);
}

// Failures and missing songs stay longer than the good news, 6000 ms against 4000 ms, as there is
// more to read.
void PlaylistPanel::_check_offline()
{
    const availability::OfflineOutcome outcome = availability::run_offline_check(
        *_model, _store->get_named_playlist_id(), _store->db_path());
    if (!outcome.ok) {
        _set_status_msg(_("availability.check_failed", {{QStringLiteral("error"), outcome.error}}),
                        SOME_MISSING_MS);
    } else if (outcome.red() == 0) {
        _set_status_msg(
            _("availability.all_ok", {{QStringLiteral("total"), QString::number(outcome.total)}}),
            ALL_AVAILABLE_MS);
    } else {
        _set_status_msg(_("availability.some_missing",
                          {{QStringLiteral("green"), QString::number(outcome.green)},
                           {QStringLiteral("total"), QString::number(outcome.total)},
                           {QStringLiteral("red"), QString::number(outcome.red())}}),
                        SOME_MISSING_MS);
    }
}

// Only stores the values and emits nothing. An info window that is already open keeps the timings
// it took when it was made.
void PlaylistPanel::set_timings(int pause_seconds, int workshop_seconds)
{
    _pause_seconds = pause_seconds;
    _workshop_seconds = workshop_seconds;
}
