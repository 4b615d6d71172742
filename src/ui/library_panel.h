#pragma once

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
    static inline const QColor COLOR_MISSING{0x5a, 0x60, 0x70};
    static inline const QColor COLOR_DANCE_MATCH{0xe8, 0xa0, 0x20};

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
    // Lower-case search text of one entry, built once per load so typing never lowers
    // 50,000 titles again. The dances come first, so a match that starts before
    // _dances_end lies in a dance name; fields are separated by line breaks, which a
    // search text cannot hold, so no match spans two fields.
    struct SearchKey {
        QString text;
        qsizetype dances_end = 0;
        QString alt;
    };
    static SearchKey _make_key(const SongRecord &song);

    void _render(const QString &query);

    std::vector<std::shared_ptr<SongRecord>> _songs;
    std::vector<SearchKey> _keys;
    std::vector<int> _filtered;

    QLineEdit *_search = nullptr;
    QCheckBox *_alt_check = nullptr;
    QLabel *_count_label = nullptr;
    QPushButton *_refresh_button = nullptr;
    QPushButton *_folders_button = nullptr;
    DraggableLibraryList *_list = nullptr;
    QTimer *_search_timer = nullptr;
};
