#pragma once

#include "core/background.h"
#include "core/library_search.h"
#include "core/song_record.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class DraggableLibraryList;
class LoudnessRun;
class PreviewBar;
class PreviewPlayer;
class QCheckBox;
class QComboBox;
class QDialog;
class QMenu;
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

    // Above this many songs, the rows and the search index are made on a worker thread and
    // the list shows them when they are ready (for 20,000 songs the window's thread would
    // otherwise stand still for about 100 ms); a smaller library is shown at once.
    static constexpr int PREPARE_APART_FROM = 2000;

    // Replaces the full list and applies the current search (at once, or once a large
    // library's rows are ready; the lookups below know the new songs at once).
    void load_songs(const QList<SongRecord> &songs);

    // The entries now listed, in list order (copies).
    QList<SongRecord> filtered_songs() const;
    // The library last given, which the list shows or is about to.
    int song_count() const { return static_cast<int>(_library.size()); }
    // The library's song whose file is at path (compared as a cleaned absolute path).
    std::optional<SongRecord> song_by_path(const QString &path) const;

    DraggableLibraryList *list() const { return _list; }
    QLineEdit *search_field() const { return _search; }
    QCheckBox *alt_check() const { return _alt_check; }
    QLabel *count_label() const { return _count_label; }
    QPushButton *refresh_button() const { return _refresh_button; }
    QPushButton *folders_button() const { return _folders_button; }
    // Shown instead of the list while the library holds no song: what to do first, and a
    // button that adds a music folder.
    QWidget *empty_hint() const { return _empty_hint; }
    QPushButton *add_folder_button() const { return _add_folder_button; }
    // The order of the rows ("Sortér"), and one line per song ("Kompakt"); both remembered.
    QComboBox *sort_box() const { return _sort_box; }
    QCheckBox *compact_check() const { return _compact_check; }

    // Applies the search now instead of waiting for the debounce.
    void apply_search();

    // The headphone output that double clicks play on; without it they go to the main player.
    void set_preview_player(PreviewPlayer *player);
    PreviewBar *preview_bar() const { return _preview_bar; }
    // Previews the song, or, without a preview player, asks for it on the main player.
    void start_preview(const SongRecord &song);

    // The context menu of a row (the caller owns it); null when the row holds no song.
    QMenu *context_menu_for(int row);
    // Measures one song's BPM on a thread of its own; the row shows the result when it comes.
    void analyze_song_bpm(const SongRecord &song);
    // Sets the BPM shown for the song and redraws its row (in place: the list keeps its
    // order and scroll position).
    void show_measured_bpm(const QString &song_id, double bpm);
    // Opens the folder manager, modally; asks for a reload on every change and once it
    // closes, and for the background scan SCAN_DELAY_MS after that. With choose_folder the
    // manager asks for a folder to add as soon as it shows.
    void open_folder_manager(bool choose_folder = false);

    // The library's loudness run, whose progress the folder manager shows per folder.
    void set_loudness_run(LoudnessRun *run);

    // The database that BPM analyses and the folder manager work on (DB_PATH by default).
    void set_db_path(const QString &path) { _db_path = path; }
    const QString &db_path() const { return _db_path; }

    static constexpr int SCAN_DELAY_MS = 1000;

signals:
    void song_selected(const SongRecord &song);
    void add_to_playlist(const SongRecord &song);
    void edit_tags_requested(const SongRecord &song);
    void tempo_requested(const SongRecord &song);
    void send_mail_requested(const SongRecord &song);
    void dance_info_requested(const SongRecord &song);
    // A song's record changed here without a reload (a BPM measured); carries the new one.
    void song_changed(const SongRecord &song);
    // Ask the window to read the library again, and to scan the active folders.
    void library_reload_requested();
    void background_scan_requested();
    // The folder manager is open (modal); tests and the window can reach it here.
    void folder_manager_opened(QDialog *dialog);

private:
    void _show_context_menu(const QPoint &pos);
    void _show_empty_hint();
    // The places of the entries in the chosen order, made again on a load or a new choice.
    void _rank_entries();
    // What a load makes of the songs: the entries, their search index and their order.
    struct Prepared {
        std::vector<std::shared_ptr<SongRecord>> songs;
        LibrarySearchIndex index;
        std::vector<int> ranks;
        int sort = 0;
    };
    static Prepared _prepare(const QList<SongRecord> &songs, int sort);
    void _show_prepared(Prepared prepared);

    QList<SongRecord> _library;
    background::Latest _loads;
    std::vector<std::shared_ptr<SongRecord>> _songs;
    LibrarySearchIndex _index;
    std::vector<int> _filtered;
    std::vector<int> _ranks;

    QLineEdit *_search = nullptr;
    QCheckBox *_alt_check = nullptr;
    QLabel *_count_label = nullptr;
    QPushButton *_refresh_button = nullptr;
    QPushButton *_folders_button = nullptr;
    QWidget *_empty_hint = nullptr;
    QPushButton *_add_folder_button = nullptr;
    QComboBox *_sort_box = nullptr;
    QCheckBox *_compact_check = nullptr;
    bool _loaded = false;
    DraggableLibraryList *_list = nullptr;
    QTimer *_search_timer = nullptr;
    PreviewBar *_preview_bar = nullptr;
    QString _db_path;
    QPointer<LoudnessRun> _loudness;
};
