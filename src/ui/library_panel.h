#pragma once

#include "core/song_record.h"

#include <QList>
#include <QWidget>

#include <memory>
#include <string>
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
    // Where one entry's lower-case search text lies in _haystack, built once per load so
    // typing never lowers 50,000 titles again. The texts are UTF-8, so a match is found by
    // a byte search and, UTF-8 being self-synchronising, only ever starts on a whole character.
    // The dances come first, so a match that starts before dances_end lies in a dance
    // name; fields are separated by line breaks, which a search text cannot hold, so no
    // match spans two fields. The alternative dances follow the rest, up to alt_end.
    struct SearchKey {
        size_t begin = 0;
        size_t dances_end = 0;
        size_t end = 0;
        size_t alt_end = 0;
    };
    void _append_key(const SongRecord &song);

    std::vector<std::shared_ptr<SongRecord>> _songs;
    std::vector<SearchKey> _keys;
    std::string _haystack;
    std::vector<int> _filtered;

    QLineEdit *_search = nullptr;
    QCheckBox *_alt_check = nullptr;
    QLabel *_count_label = nullptr;
    QPushButton *_refresh_button = nullptr;
    QPushButton *_folders_button = nullptr;
    DraggableLibraryList *_list = nullptr;
    QTimer *_search_timer = nullptr;
};
