// Screenshots of what the dance list offers for one entry, in both themes:
//
//   bench_entry_choices PREFIX [LANGUAGE]
//
// writes PREFIX-menu, -dance-picker, -alt-picker and -manual-match, each -dark.png and
// -light.png, from a small made-up library in the database of the current HOME.
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "local/db/local_db.h"
#include "translations/translations.h"
#include "ui/dialogs/alt_dance_picker_dialog.h"
#include "ui/dialogs/dance_picker_dialog.h"
#include "ui/dialogs/manual_match_dialog.h"
#include "ui/playlist/playlist_context_menu.h"
#include "ui/playlist/playlist_list_view.h"
#include "ui/playlist/playlist_panel.h"
#include "ui/themes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include <cstdio>
#include <functional>

namespace {

// Takes a database handle of its own and commits after the statement, so the rows are there for
// whichever handle reads next.
void sql(const QString &statement, const QVariantList &params = {})
{
    auto db = get_db();
    db.execute(statement, params);
    db.commit();
}

// Dances and songs go in before the rows that refer to them by id. The ids are fixed and the
// inserts plain, so this counts on a database that does not hold these rows yet.
void fill_library()
{
    init_db();
    sql(QStringLiteral(
        "INSERT INTO dances (id, name, level_id, choreographer, use_count) VALUES "
        "(1, 'Cha Cha Slide', 2, 'Casper', 9), (2, 'Cowboy Charleston', 5, 'Jo Thompson', 6), "
        "(3, 'Waltz Across Texas', 1, 'Ann Lee', 5), (4, 'Copperhead Road', 2, '', 4), "
        "(5, 'Two Step Shuffle', 2, '', 3), (6, 'Tush Push', 5, 'Jim Ferrazzano', 3), "
        "(7, 'Country Strut', NULL, '', 2)"));
    const QString music = QDir::homePath() + QStringLiteral("/music");
    QDir().mkpath(music);
    const QList<QStringList> songs = {
        {"s1", "Boot Scootin' Boogie", "Brooks & Dunn", "mp3"},
        {"s2", "Copperhead Road", "Steve Earle", "flac"},
        {"s3", "Achy Breaky Heart", "Billy Ray Cyrus", "mp3"},
        {"s4", "Boot Scootin' Boogie (Remix)", "Brooks & Dunn", "m4a"},
        {"s5", "Chattahoochee", "Alan Jackson", "mp3"},
    };
    for (const QStringList &song : songs) {
        sql(QStringLiteral("INSERT INTO songs (id, title, artist) VALUES (?, ?, ?)"),
            {song[0], song[1], song[2]});
        const QString path = music + QStringLiteral("/%1.%2").arg(song[0], song[3]);
        // Opening for writing creates an empty file, or empties one of that name, so the path in
        // the files row exists. For s2 that is music/s2.flac, with the file id fs2.
        QFile(path).open(QIODevice::WriteOnly);
        sql(QStringLiteral("INSERT INTO files (id, song_id, local_path, file_format) "
                           "VALUES (?, ?, ?, ?)"),
            {QStringLiteral("f") + song[0], song[0], path, song[3]});
    }
    // Song s1 gets two alternatives here, dance 3 rated 4 and dance 7 unrated, and two more from
    // the community below, dance 5 with a my_rating and dance 6 without.
    sql(QStringLiteral("INSERT INTO song_alt_dances (id, song_id, dance_id, user_rating) VALUES "
                       "('a1', 's1', 3, 4), ('a2', 's1', 7, NULL)"));
    {
        // Has to run before the insert into community_alt_dances below; the block lets this handle
        // go before sql() takes its own.
        auto db = get_db();
        ensure_community_alt_dances(db);
        db.commit();
    }
    sql(QStringLiteral("INSERT INTO community_alt_dances (id, song_id, dance_id, avg_rating, "
                       "rating_count, my_rating) VALUES ('c1', 's1', 5, 3.6, 12, 3), "
                       "('c2', 's1', 6, 2.4, 5, NULL)"));
}

// The callers go by position: entry 0 is the song with the alternative dances, and entry 2 is the
// missing one, s9, which gets neither a song row nor a file in fill_library. Each call builds a
// new list, so a caller may change what it gets.
QList<SongRecord> entries()
{
    QList<SongRecord> list;
    const QList<QStringList> rows = {
        {"s1", "Boot Scootin' Boogie", "Brooks & Dunn", "Cha Cha Slide", "green"},
        {"s2", "Copperhead Road", "Steve Earle", "Copperhead Road", "green"},
        {"s9", "Lost Highway", "Hank Williams", "Tush Push", "red"},
        {"s3", "Achy Breaky Heart", "Billy Ray Cyrus", "Country Strut", "green"},
        {"s5", "Chattahoochee", "Alan Jackson", "Two Step Shuffle", "green"},
    };
    for (const QStringList &row : rows) {
        SongRecord song;
        song.id = row[0];
        song.title = row[1];
        song.artist = row[2];
        song.dances = {row[3]};
        song.availability = row[4];
        list << song;
    }
    list[0].alt_dance = QStringLiteral("Waltz Across Texas");
    list[3].is_workshop = true;
    return list;
}

// The widget on its own window background, saved in both themes.
// Shown and painted before it is grabbed; the shots are made anyway when a window manager
// is slow to say so.
void expose(QWidget *widget)
{
    if (!QTest::qWaitForWindowExposed(widget))
        std::fprintf(stderr, "%s was not exposed\n", widget->metaObject()->className());
}

// Calls grab once per theme, after the theme is applied, so a widget built inside grab is made
// under it. With the prefix out and the name menu, the files are out-menu-dark.png and
// out-menu-light.png. A picture that cannot be saved is reported and the rest go on.
void shoot(const QString &prefix, const QString &name, const std::function<QPixmap()> &grab)
{
    for (const bool dark : {true, false}) {
        apply_theme(qApp, dark);
        QCoreApplication::processEvents();
        const QString file = prefix + QLatin1Char('-') + name +
                             (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
        if (!grab().save(file))
            std::fprintf(stderr, "could not save %s\n", qPrintable(file));
    }
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Checked before fill_library, so a call without a prefix writes nothing to the database.
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_entry_choices PREFIX\n");
        return 2;
    }
    const QString prefix = QString::fromLocal8Bit(argv[1]);
    // The program's language, as its settings would choose it: da (default) or en.
    translations::load_language(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("da"));
    translations::install_qt_translations(&app);
    fill_library();

    PlaylistModel model;
    PlaylistStore store(&model, DB_PATH());
    PlaylistPanel panel(&model, &store);
    panel.resize(620, 720);
    model.load_songs(entries(), true, QStringLiteral("Fredag"));
    model.set_current(1);
    panel.show();
    expose(&panel);

    // The panel with the menu of the missing entry over it.
    shoot(prefix, QStringLiteral("menu"), [&] {
        model.refresh();
        std::unique_ptr<QMenu> menu = panel.context_menu()->build(2);
        const QRect row = panel.list()->visualRect(model.index(2));
        // visualRect counts from the viewport, so the point is moved into the panel's coordinates;
        // it then serves both to open the menu and to paint it.
        const QPoint at = panel.list()->viewport()->mapTo(&panel, row.center());
        menu->popup(panel.mapToGlobal(at));
        expose(menu.get());
        // The menu is a window of its own and so no part of the panel's picture; it is painted in
        // at the same point, wherever the popup landed on the screen.
        QPixmap shot = panel.grab();
        QPainter painter(&shot);
        painter.drawPixmap(at, menu->grab());
        return shot;
    });

    shoot(prefix, QStringLiteral("dance-picker"), [&] {
        DancePickerDialog picker(
            QStringLiteral("Cha Cha Slide"), QStringLiteral("Boot Scootin' Boogie"),
            {QStringLiteral("Cha Cha Slide"), QStringLiteral("Country Strut")}, &panel);
        picker.show();
        expose(&picker);
        QListWidget *list = picker.list();
        // The click goes through the list's mouse handling, which a row set from code would pass
        // by. Row 5 has to exist, since item() gives null past the end.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(5)).center());
        picker.typing_timer()->stop();
        return picker.grab();
    });

    shoot(prefix, QStringLiteral("alt-picker"), [&] {
        AltDancePickerDialog picker(entries().first(), &panel);
        picker.show();
        expose(&picker);
        QListWidget *list = picker.list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(4)).topLeft() + QPoint(30, 10));
        picker.typing_timer()->stop();
        return picker.grab();
    });

    shoot(prefix, QStringLiteral("manual-match"), [&] {
        // Only this copy is renamed: two library titles begin with Boot, those of s1 and s4, while
        // none contains Lost Highway.
        SongRecord lost = entries().at(2);
        lost.title = QStringLiteral("Boot");
        ManualMatchDialog dialog(lost, &panel);
        dialog.show();
        expose(&dialog);
        dialog.list()->setCurrentRow(1);
        return dialog.grab();
    });
    return 0;
}
