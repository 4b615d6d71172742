/*
 * Shows the song library with search, sorting and preview, and passes what the user picks on to
 * its owner as signals. load_songs() has _prepare() make the entries, search index and ranks, in
 * the background for a long list, and _show_prepared() swaps them in together and runs
 * apply_search(). They belong together because the index's results, _ranks, _filtered and the
 * model's rows all name a song by its position in _songs. A new sort choice therefore needs new
 * ranks first and then a search, while a measured BPM is written into the entry in place.
 */
#include "ui/library_panel.h"

#include "core/background.h"
#include "core/settings_store.h"
#include "event/loudness_run.h"
#include "local/bpm.h"
#include "local/db/local_db.h"
#include "translations/translations.h"
#include "ui/danse_button_delegate.h"
#include "ui/draggable_library_list.h"
#include "ui/library/library_manager_dialog.h"
#include "ui/library/preview_bar.h"
#include "ui/library_list_model.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcLibraryPanel, "ui.library_panel")

using translations::_;

LibraryPanel::LibraryPanel(QWidget *parent) : QWidget(parent), _db_path(DB_PATH())
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(10, 6, 10, 6);
    // The panel's own spacing: without it the row would take the outer layout's 0 and
    // the two buttons would touch.
    header->setSpacing(6);
    auto *title = new QLabel(_("library.title"));
    title->setObjectName(QStringLiteral("section_title"));
    header->addWidget(title);
    header->addStretch();
    _refresh_button = new QPushButton(_("library.btn_refresh"));
    _refresh_button->setFixedHeight(28);
    _refresh_button->setToolTip(_("library.refresh_tip"));
    _folders_button = new QPushButton(_("library.btn_manage"));
    _folders_button->setFixedHeight(28);
    _folders_button->setToolTip(_("library.manage_tip"));
    header->addWidget(_refresh_button);
    header->addWidget(_folders_button);
    outer->addLayout(header);

    auto *search_row = new QHBoxLayout;
    // The header's margins: "Inkl. alt." keeps clear of the window's edge.
    search_row->setContentsMargins(10, 0, 10, 0);
    search_row->setSpacing(6);
    _search = new QLineEdit;
    _search->setPlaceholderText(_("library.search"));
    _alt_check = new QCheckBox(_("library.include_alt"));
    _alt_check->setToolTip(_("library.include_alt_tip"));
    search_row->addWidget(_search);
    search_row->addWidget(_alt_check);
    outer->addLayout(search_row);

    auto *hints = new QHBoxLayout;
    hints->setContentsMargins(8, 2, 8, 2);
    hints->setSpacing(6);
    _count_label = new QLabel(_("library.songs", {{QStringLiteral("count"), 0}}));
    _count_label->setObjectName(QStringLiteral("result_count"));
    // Takes no room it cannot give back, so the panel can narrow.
    auto *drag_hint = new QLabel(_("library.drag_hint"));
    drag_hint->setObjectName(QStringLiteral("result_count"));
    drag_hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    drag_hint->setMinimumWidth(0);
    drag_hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _sort_box = new QComboBox;
    _sort_box->setObjectName(QStringLiteral("library_sort"));
    _sort_box->setToolTip(_("library.sort_tip"));
    using Sort = LibraryListModel::Sort;
    // Each choice carries its Sort value as a number, and that number is also what is saved.
    // Reordering the enum would change what an already saved choice means.
    for (const auto &[key, sort] :
         {std::pair{"library.sort_artist", Sort::Artist},
          std::pair{"library.sort_title", Sort::Title}, std::pair{"library.sort_bpm", Sort::Bpm},
          std::pair{"library.sort_dance", Sort::Dance},
          std::pair{"library.sort_level", Sort::Level}})
        _sort_box->addItem(_(key), static_cast<int>(sort));
    _compact_check = new QCheckBox(_("library.compact"));
    _compact_check->setToolTip(_("library.compact_tip"));
    hints->addWidget(_count_label);
    hints->addWidget(drag_hint, 1);
    hints->addWidget(_sort_box);
    hints->addWidget(_compact_check);
    outer->addLayout(hints);

    _list = new DraggableLibraryList;
    _list->setObjectName(QStringLiteral("library_list"));
    _list->setItemDelegate(new DanseButtonDelegate(_list));
    outer->addWidget(_list, 1);

    _empty_hint = new QWidget;
    _empty_hint->setObjectName(QStringLiteral("library_empty_hint"));
    auto *hint_column = new QVBoxLayout(_empty_hint);
    hint_column->addStretch();
    auto *hint_text = new QLabel(_("library.empty_hint"));
    hint_text->setObjectName(QStringLiteral("track_title"));
    hint_text->setAlignment(Qt::AlignCenter);
    hint_text->setWordWrap(true);
    _add_folder_button = new QPushButton(_("library.btn_add_folder"));
    _add_folder_button->setFixedHeight(32);
    hint_column->addWidget(hint_text);
    hint_column->addWidget(_add_folder_button, 0, Qt::AlignHCenter);
    hint_column->addStretch();
    _empty_hint->hide();
    // The hint has the same stretch as the list and takes its place: _show_empty_hint() shows one
    // and hides the other.
    outer->addWidget(_empty_hint, 1);

    _preview_bar = new PreviewBar;
    outer->addWidget(_preview_bar);

    _search_timer = new QTimer(this);
    _search_timer->setSingleShot(true);
    _search_timer->setInterval(SEARCH_DELAY_MS);
    connect(_search_timer, &QTimer::timeout, this, &LibraryPanel::apply_search);
    // start() on a running timer begins the wait again, so the search runs once, after a pause in
    // the typing. qOverload<>() picks the start() without arguments, which keeps the interval set
    // above.
    connect(_search, &QLineEdit::textChanged, _search_timer, qOverload<>(&QTimer::start));
    connect(_alt_check, &QCheckBox::toggled, _search_timer, qOverload<>(&QTimer::start));
    connect(_list, &DraggableLibraryList::danse_clicked, this, &LibraryPanel::edit_tags_requested);
    connect(_list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (const std::shared_ptr<SongRecord> song = _list->song_at(index.row()))
            start_preview(*song);
    });
    _list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(_list, &QWidget::customContextMenuRequested, this, &LibraryPanel::_show_context_menu);
    connect(_refresh_button, &QPushButton::clicked, this, &LibraryPanel::library_reload_requested);
    connect(_folders_button, &QPushButton::clicked, this, [this] { open_folder_manager(); });
    connect(_add_folder_button, &QPushButton::clicked, this, [this] { open_folder_manager(true); });

    // The saved choices are put back before the handlers below are connected, so restoring them
    // neither writes them again nor starts a search.
    const int sort_index = _sort_box->findData(read_state(state_keys::LIBRARY_SORT).value_or(0));
    // findData() gives -1 for a saved number that no choice has; the first choice, by artist, is
    // then used.
    _sort_box->setCurrentIndex(std::max(0, sort_index));
    _compact_check->setChecked(read_state(state_keys::LIBRARY_COMPACT).value_or(false));
    // Set by hand, because the handler that passes the check box on to the model is not connected
    // yet.
    _list->library_model()->set_compact(_compact_check->isChecked());
    connect(_sort_box, &QComboBox::currentIndexChanged, this, [this] {
        write_state(state_keys::LIBRARY_SORT, _sort_box->currentData().toInt());
        // The ranks come first, since apply_search() orders the rows by them.
        _rank_entries();
        apply_search();
    });
    connect(_compact_check, &QCheckBox::toggled, this, [this](bool compact) {
        write_state(state_keys::LIBRARY_COMPACT, compact);
        _list->library_model()->set_compact(compact);
    });
}

void LibraryPanel::load_songs(const QList<SongRecord> &songs)
{
    // The old list sits behind a shared pointer so that the pool task can own it too. The task's
    // clear() lets the records go on the pool thread, whichever side drops its pointer last; a
    // short list goes when this function returns.
    auto previous = std::make_shared<QList<SongRecord>>(std::exchange(_library, songs));
    if (previous->size() > PREPARE_APART_FROM)
        QThreadPool::globalInstance()->start([previous] { previous->clear(); });
    // A short load takes a ticket as well, so that a longer one still being prepared is found out
    // of date when it arrives.
    const quint64 ticket = _loads.issue();
    // Read here because _prepare() may run on another thread, where widgets must not be touched.
    const int sort = _sort_box->currentData().toInt();
    // A short list is prepared at once, so its songs are in the list when this function returns.
    if (songs.size() <= PREPARE_APART_FROM) {
        _loads.accept(ticket);
        _show_prepared(_prepare(songs, sort));
        return;
    }
    background::run(
        this, lcLibraryPanel(), "Biblioteket kunne ikke vises",
        [songs, sort] { return _prepare(songs, sort); },
        [this, ticket](Prepared prepared) {
            // A newer load has been shown or is on its way: this one is out of date.
            if (_loads.accept(ticket))
                _show_prepared(std::move(prepared));
        });
}

LibraryPanel::Prepared LibraryPanel::_prepare(const QList<SongRecord> &songs, int sort)
{
    Prepared prepared;
    // Kept with the result so that _show_prepared() can tell whether the ranks still fit the
    // choice in the box.
    prepared.sort = sort;
    prepared.songs.reserve(static_cast<size_t>(songs.size()));
    // The entries are copies, apart from the records in _library: a BPM written into an entry
    // later does not change what song_by_path() finds.
    for (const SongRecord &song : songs)
        prepared.songs.push_back(std::make_shared<SongRecord>(song));
    // The index is built from the same vector that becomes _songs, so the positions it returns fit
    // that vector.
    prepared.index.build(prepared.songs);
    prepared.ranks = LibraryListModel::sort_ranks(
        prepared.songs, static_cast<LibraryListModel::Sort>(sort), default_level_rank);
    return prepared;
}

void LibraryPanel::_show_prepared(Prepared prepared)
{
    // A search still waiting is not needed, as apply_search() below reads the current text anyway.
    _search_timer->stop();
    // The old entries are let go on a pool thread: freeing 20,000 records takes a while.
    auto old = std::make_shared<Prepared>();
    old->songs = std::exchange(_songs, std::move(prepared.songs));
    old->index = std::exchange(_index, std::move(prepared.index));
    // These positions belong to the entries just replaced.
    _filtered.clear();
    // The model gets its own vector of pointers to the same records. A change made through _songs
    // therefore reaches the model, which still has to be told to draw the row again.
    _list->library_model()->set_entries(_songs);
    _ranks = std::move(prepared.ranks);
    // The order was chosen again while the rows were made.
    if (prepared.sort != _sort_box->currentData().toInt())
        _rank_entries();
    // Must be set before _show_empty_hint(), which otherwise takes the library as still being
    // read.
    _loaded = true;
    apply_search();
    _show_empty_hint();
    // set_entries() above made the model give up its pointers to the old records. A shorter list
    // is let go when this function returns.
    if (old->songs.size() > static_cast<size_t>(PREPARE_APART_FROM))
        QThreadPool::globalInstance()->start([old] { old->songs.clear(); });
}

void LibraryPanel::_rank_entries()
{
    const auto sort = static_cast<LibraryListModel::Sort>(_sort_box->currentData().toInt());
    // Changes the ranks alone; the rows keep their old order until the caller runs apply_search().
    _ranks = LibraryListModel::sort_ranks(_songs, sort, default_level_rank);
}

void LibraryPanel::_show_empty_hint()
{
    // Not before the first read: a library that is still being read is not empty.
    const bool empty = _loaded && _songs.empty();
    _empty_hint->setVisible(empty);
    _list->setVisible(!empty);
}

void LibraryPanel::apply_search()
{
    // The search is also run directly, after a load or a new sort choice, and a timer still
    // running would then repeat it.
    _search_timer->stop();
    const QString typed = _search->text().trimmed();
    LibrarySearchIndex::Result found = _index.search(typed, _alt_check->isChecked());
    LibraryListModel::order_rows(found.rows, found.tints, _ranks);
    // Copied after the ordering, so that filtered_songs() follows the order on screen, and before
    // the rows are moved into the model below.
    _filtered = found.rows;

    if (typed.isEmpty()) {
        // With nothing typed the label counts the whole library, not the rows found.
        const auto count = static_cast<qsizetype>(_songs.size());
        _count_label->setText(
            _(count == 1 ? "library.song" : "library.songs", {{QStringLiteral("count"), count}}));
    } else {
        const auto count = static_cast<qsizetype>(_filtered.size());
        _count_label->setText(
            _(count == 1 ? "library.result" : "library.results",
              {{QStringLiteral("count"), count}, {QStringLiteral("query"), typed}}));
    }
    // The view is rebuilt from the new rows in one reset.
    _list->library_model()->set_rows(std::move(found.rows), std::move(found.tints));
}

QList<SongRecord> LibraryPanel::filtered_songs() const
{
    QList<SongRecord> result;
    result.reserve(static_cast<qsizetype>(_filtered.size()));
    // Each record is copied, so the caller's list stays as it is when a reload replaces the
    // entries.
    for (const int i : _filtered)
        result << *_songs[i];
    return result;
}

std::optional<SongRecord> LibraryPanel::song_by_path(const QString &path) const
{
    // Both paths are cleaned before comparing, so "music//a/../b.mp3" matches "music/b.mp3".
    const QString wanted = QDir::cleanPath(path);
    for (const SongRecord &song : _library) {
        // Songs without a file are passed over, as an empty path would otherwise match them. The
        // first match wins.
        if (!song.local_path.isEmpty() && QDir::cleanPath(song.local_path) == wanted)
            return song;
    }
    return std::nullopt;
}

void LibraryPanel::set_preview_player(PreviewPlayer *player)
{
    _preview_bar->set_preview_player(player);
}

void LibraryPanel::start_preview(const SongRecord &song)
{
    // start() returns false when no preview player is set; the song is then offered to the owner
    // through song_selected.
    if (!_preview_bar->start(song))
        emit song_selected(song);
}

QMenu *LibraryPanel::context_menu_for(int row)
{
    const std::shared_ptr<SongRecord> entry = _list->song_at(row);
    if (!entry)
        return nullptr;
    // A copy: the menu's actions must not depend on the rows, which a reload replaces.
    const SongRecord song = *entry;
    // As a child of the panel the menu lives as long as the panel does, unless whoever shows it
    // arranges for it to go earlier, as _show_context_menu() does.
    auto *menu = new QMenu(this);
    connect(menu->addAction(_("library.ctx_add")), &QAction::triggered, this,
            [this, song] { emit add_to_playlist(song); });
    connect(menu->addAction(_("library.ctx_play")), &QAction::triggered, this,
            [this, song] { emit song_selected(song); });
    // The text follows the state that toggle() acts on: while a preview plays, the action stops
    // it, whichever song was clicked.
    const QString preview_text =
        _preview_bar->is_previewing() ? _("library.ctx_stop_preview") : _("library.ctx_preview");
    connect(menu->addAction(preview_text), &QAction::triggered, this,
            [this, song] { _preview_bar->toggle(song); });
    menu->addSeparator();
    connect(menu->addAction(_("library.ctx_tags")), &QAction::triggered, this,
            [this, song] { emit edit_tags_requested(song); });
    connect(menu->addAction(_("tempo.menu")), &QAction::triggered, this,
            [this, song] { emit tempo_requested(song); });
    connect(menu->addAction(_("library.ctx_info")), &QAction::triggered, this,
            [this, song] { emit dance_info_requested(song); });
    connect(menu->addAction(_("library.ctx_bpm")), &QAction::triggered, this,
            [this, song] { analyze_song_bpm(song); });
    menu->addSeparator();
    QMenu *send_menu = menu->addMenu(_("library.ctx_send"));
    connect(send_menu->addAction(_("library.ctx_mail")), &QAction::triggered, this,
            [this, song] { emit send_mail_requested(song); });
    return menu;
}

void LibraryPanel::_show_context_menu(const QPoint &pos)
{
    const QModelIndex index = _list->indexAt(pos);
    if (!index.isValid())
        return;
    QMenu *menu = context_menu_for(index.row());
    if (!menu)
        return;
    // popup() returns while the menu is still open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The position is in the viewport's coordinates, as indexAt() expects, and so it is mapped
    // from the viewport and not from the list's frame.
    menu->popup(_list->viewport()->mapToGlobal(pos));
}

void LibraryPanel::analyze_song_bpm(const SongRecord &song)
{
    // The analysis needs a file to read and an id to save the result under.
    if (song.local_path.isEmpty() || song.id.isEmpty())
        return;
    // The work runs after this function has returned and may outlast the panel, so it gets copies
    // and does not use the panel's members.
    const QString path = song.local_path;
    const QString song_id = song.id;
    const QString db_path = _db_path;
    // Each analysis has its own thread that outlives the panel if need be; its result is
    // dropped when the panel is gone.
    background::run(
        this, lcLibraryPanel(), "BPM-analyse",
        [path, song_id, db_path] { return analyze_and_save_bpm(path, song_id, db_path); },
        [this, song_id](const std::optional<double> &bpm) {
            // Without a result the row keeps the BPM it had.
            if (bpm)
                show_measured_bpm(song_id, *bpm);
        },
        {}, QThread::NormalPriority);
}

void LibraryPanel::show_measured_bpm(const QString &song_id, double bpm)
{
    // Looked up by id, because a reload may have replaced the entries while the analysis ran. An
    // id that is no longer there changes nothing.
    for (size_t i = 0; i < _songs.size(); ++i) {
        if (_songs[i]->id == song_id) {
            // The database may have kept an earlier value; the row shows what was measured
            // until the next reload.
            _songs[i]->bpm = round_bpm(bpm);
            // Redraws the row but leaves the ranks alone, so in BPM order the song keeps its place
            // until the entries are ranked again.
            _list->library_model()->entry_changed(static_cast<int>(i));
            emit song_changed(*_songs[i]);
            break;
        }
    }
}

void LibraryPanel::set_loudness_run(LoudnessRun *run)
{
    _loudness = run;
    // The bar keeps this function and may call it after the run is gone; the guarded pointer is
    // then null and the gain is 0 dB, which changes nothing.
    _preview_bar->set_levelling([run = QPointer<LoudnessRun>(run)](const QString &song_id) {
        return run ? run->levelling_gain_db(song_id) : 0.0;
    });
}

void LibraryPanel::open_folder_manager(bool choose_folder)
{
    // Not on the stack of a slot that a reload could re-enter: a guarded pointer.
    QPointer<LibraryManagerDialog> dialog = new LibraryManagerDialog(_db_path, window());
    connect(dialog, &LibraryManagerDialog::libraries_changed, this,
            &LibraryPanel::library_reload_requested);
    connect(dialog, &LibraryManagerDialog::bpm_measured, this, &LibraryPanel::show_measured_bpm);
    dialog->set_loudness_run(_loudness);
    // The zero delay lets exec() below start its event loop first, so the folder choice opens on
    // top of the running dialog. With the dialog as context, the call is dropped if the dialog is
    // gone.
    if (choose_folder)
        QTimer::singleShot(0, dialog, [dialog] { dialog->choose_and_add(); });
    // Sent before exec(), which does not return until the dialog has closed.
    emit folder_manager_opened(dialog);
    dialog->exec();
    // If the dialog was already destroyed while it was open, the pointer is null and the delete
    // does nothing.
    delete dialog.data();
    // Asked for after each visit, whether or not the dialog reported a change.
    emit library_reload_requested();
    QTimer::singleShot(SCAN_DELAY_MS, this, &LibraryPanel::background_scan_requested);
}
