#include "ui/library_panel.h"

#include "core/background.h"
#include "local/bpm.h"
#include "local/local_db.h"
#include "translations/translations.h"
#include "ui/danse_button_delegate.h"
#include "ui/draggable_library_list.h"
#include "ui/library/library_manager_dialog.h"
#include "ui/library/preview_bar.h"
#include "ui/library_list_model.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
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
    _count_label = new QLabel(_("library.songs", {{QStringLiteral("count"), 0}}));
    _count_label->setObjectName(QStringLiteral("result_count"));
    auto *drag_hint = new QLabel(_("library.drag_hint"));
    drag_hint->setObjectName(QStringLiteral("result_count"));
    hints->addWidget(_count_label);
    hints->addStretch();
    hints->addWidget(drag_hint);
    outer->addLayout(hints);

    _list = new DraggableLibraryList;
    _list->setObjectName(QStringLiteral("library_list"));
    _list->setItemDelegate(new DanseButtonDelegate(_list));
    outer->addWidget(_list, 1);

    _preview_bar = new PreviewBar;
    outer->addWidget(_preview_bar);

    _search_timer = new QTimer(this);
    _search_timer->setSingleShot(true);
    _search_timer->setInterval(SEARCH_DELAY_MS);
    connect(_search_timer, &QTimer::timeout, this, &LibraryPanel::apply_search);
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
    connect(_folders_button, &QPushButton::clicked, this, &LibraryPanel::open_folder_manager);
}

void LibraryPanel::load_songs(const QList<SongRecord> &songs)
{
    _search_timer->stop();
    _songs.clear();
    _songs.reserve(songs.size());
    for (const SongRecord &song : songs)
        _songs.push_back(std::make_shared<SongRecord>(song));
    _index.build(_songs);
    _filtered.clear();
    _list->library_model()->set_entries(_songs);
    apply_search();
}

void LibraryPanel::apply_search()
{
    _search_timer->stop();
    const QString typed = _search->text().trimmed();
    LibrarySearchIndex::Result found = _index.search(typed, _alt_check->isChecked());
    _filtered = found.rows;

    if (typed.isEmpty()) {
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
    for (const int i : _filtered)
        result << *_songs[i];
    return result;
}

void LibraryPanel::set_preview_player(PreviewPlayer *player)
{
    _preview_bar->set_preview_player(player);
}

void LibraryPanel::start_preview(const SongRecord &song)
{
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
    auto *menu = new QMenu(this);
    connect(menu->addAction(_("library.ctx_add")), &QAction::triggered, this,
            [this, song] { emit add_to_playlist(song); });
    connect(menu->addAction(_("library.ctx_play")), &QAction::triggered, this,
            [this, song] { emit song_selected(song); });
    const QString preview_text =
        _preview_bar->is_previewing() ? _("library.ctx_stop_preview") : _("library.ctx_preview");
    connect(menu->addAction(preview_text), &QAction::triggered, this,
            [this, song] { _preview_bar->toggle(song); });
    menu->addSeparator();
    connect(menu->addAction(_("library.ctx_tags")), &QAction::triggered, this,
            [this, song] { emit edit_tags_requested(song); });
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
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(_list->viewport()->mapToGlobal(pos));
}

void LibraryPanel::analyze_song_bpm(const SongRecord &song)
{
    if (song.local_path.isEmpty() || song.id.isEmpty())
        return;
    const QString path = song.local_path;
    const QString song_id = song.id;
    const QString db_path = _db_path;
    // Each analysis has its own thread that outlives the panel if need be; its result is
    // dropped when the panel is gone.
    background::run(
        this, lcLibraryPanel(), "BPM-analyse",
        [path, song_id, db_path] { return analyze_and_save_bpm(path, song_id, db_path); },
        [this, song_id](const std::optional<double> &bpm) {
            if (bpm)
                show_measured_bpm(song_id, *bpm);
        },
        {}, QThread::NormalPriority);
}

void LibraryPanel::show_measured_bpm(const QString &song_id, double bpm)
{
    for (const std::shared_ptr<SongRecord> &song : _songs) {
        if (song->id == song_id) {
            // The database may have kept an earlier value; the row shows what was measured
            // until the next reload.
            song->bpm = round_bpm(bpm);
            break;
        }
    }
    apply_search();
}

void LibraryPanel::open_folder_manager()
{
    // Not on the stack of a slot that a reload could re-enter: a guarded pointer.
    QPointer<LibraryManagerDialog> dialog = new LibraryManagerDialog(_db_path, window());
    connect(dialog, &LibraryManagerDialog::libraries_changed, this,
            &LibraryPanel::library_reload_requested);
    emit folder_manager_opened(dialog);
    dialog->exec();
    delete dialog.data();
    emit library_reload_requested();
    QTimer::singleShot(SCAN_DELAY_MS, this, &LibraryPanel::background_scan_requested);
}
