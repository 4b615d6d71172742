#include "ui/library_panel.h"

#include "translations/translations.h"
#include "ui/danse_button_delegate.h"
#include "ui/draggable_library_list.h"
#include "ui/library_list_model.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using translations::_;

LibraryPanel::LibraryPanel(QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(10, 6, 10, 6);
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
    // The refresh and folder commands arrive with the panel's actions; until then the
    // buttons are shown but cannot be pressed.
    _refresh_button->setEnabled(false);
    _folders_button->setEnabled(false);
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

    _search_timer = new QTimer(this);
    _search_timer->setSingleShot(true);
    _search_timer->setInterval(SEARCH_DELAY_MS);
    connect(_search_timer, &QTimer::timeout, this, &LibraryPanel::apply_search);
    connect(_search, &QLineEdit::textChanged, _search_timer, qOverload<>(&QTimer::start));
    connect(_alt_check, &QCheckBox::toggled, _search_timer, qOverload<>(&QTimer::start));
    connect(_list, &DraggableLibraryList::danse_clicked, this, &LibraryPanel::edit_tags_requested);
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
