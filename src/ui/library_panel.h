#pragma once

#include "core/library_search.h"
#include "core/song_record.h"

#include <QList>
#include <QWidget>

#include <memory>
#include <vector>

class DraggableLibraryList;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The right-hand half of the main window: the searchable library, the source of songs for
// the dance list. It never reads the database; the window hands it the songs.
class LibraryPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int SEARCH_DELAY_MS = 150;

    explicit LibraryPanel(QWidget *parent = nullptr);

    // Replaces the full list and applies the current search at once.
    void load_songs(const QList<SongRecord> &songs);

    // The entries now listed, in list order (copies).
    QList<SongRecord> filtered_songs() const;
    int song_count() const { return static_cast<int>(_songs.size()); }

    DraggableLibraryList *list() const { return _list; }
    QLineEdit *search_field() const { return _search; }
    QCheckBox *alt_check() const { return _alt_check; }
    QLabel *count_label() const { return _count_label; }
    QPushButton *refresh_button() const { return _refresh_button; }
    QPushButton *folders_button() const { return _folders_button; }

    // Applies the search now instead of waiting for the debounce.
    void apply_search();

signals:
    void song_selected(const SongRecord &song);
    void add_to_playlist(const SongRecord &song);
    void edit_tags_requested(const SongRecord &song);
    void send_mail_requested(const SongRecord &song);

private:
    std::vector<std::shared_ptr<SongRecord>> _songs;
    LibrarySearchIndex _index;
    std::vector<int> _filtered;

    QLineEdit *_search = nullptr;
    QCheckBox *_alt_check = nullptr;
    QLabel *_count_label = nullptr;
    QPushButton *_refresh_button = nullptr;
    QPushButton *_folders_button = nullptr;
    DraggableLibraryList *_list = nullptr;
    QTimer *_search_timer = nullptr;
};
