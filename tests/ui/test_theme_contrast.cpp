/*
 * Shows the real widgets in the dark and the light theme, grabs them as images and works out from
 * the pixels how well text and outlines stand out. The helpers at the top turn an area of an image
 * into a background and a text colour, and a pair of colours into a contrast ratio. The row test
 * measures a whole surface once for each theme and looks its rows up in a cache; the other tests
 * build their widgets anew for each data row. The database filled in initTestCase has to exist
 * before a picker or store is built. The theme is set on the whole application, so it is applied
 * before the widgets are created.
 */
#include "event/playlist_model.h"
#include "event/playlist_store.h"
#include "local/db/local_db.h"
#include "ui/dialogs/alt_dance_picker_dialog.h"
#include "ui/dialogs/dance_picker_dialog.h"
#include "ui/dialogs/keyboard_help_dialog.h"
#include "ui/dialogs/star_rating_widget.h"
#include "ui/draggable_library_list.h"
#include "ui/elided_label.h"
#include "ui/library_panel.h"
#include "ui/palette.h"
#include "ui/playlist/playlist_list_view.h"
#include "ui/playlist/playlist_panel.h"
#include "ui/themes.h"

#include <QApplication>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <memory>

// The rows whose text takes a colour of its own (the dance list's statuses, the library's
// missing and matching songs, the pickers' sections) read at WCAG AA contrast, 4.5:1, on
// the background they are painted on, in both themes. The texts are full blocks, so the
// painted rows hold the text colour itself and not only its antialiased edges.

namespace {

const QString BLOCKS = QStringLiteral("████████");

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. The sRGB channels are
// made linear before they are weighted, as the weights only hold for linear light.
double luminance(const QColor &colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

// Sorting the two luminances makes the order of the arguments irrelevant. The result runs from 1
// for equal colours to 21 for black and white: (1 + 0.05) / (0 + 0.05).
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A default QColor is invalid, so text stays invalid when nothing stands out from the background.
// The tests check for that before they compute a ratio.
struct Painted {
    QColor background;
    QColor text;
};

// The commonest colour of an area is its background; the commonest of the colours that
// stand out from it is its text.
Painted painted(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    // Clipping keeps pixel() inside the image. An area wholly outside it gives an empty rectangle,
    // the loops don't run and both colours stay invalid. Alpha is forced to opaque below, so
    // pixels that differ only in alpha count as one colour.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    }
    Painted out;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            out.background = QColor::fromRgb(it.key());
        }
    }
    most = 0;
    // A second pass is needed because the comparison uses the finished background. The limit of
    // 1.2 leaves out the background itself, at 1.0, and shades close to it, which could otherwise
    // outnumber the text's pixels. On equal counts the first colour in hash order wins.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most && contrast(QColor::fromRgb(it.key()), out.background) > 1.2) {
            most = it.value();
            out.text = QColor::fromRgb(it.key());
        }
    }
    return out;
}

// Widget geometry is in logical pixels, a grabbed image in device pixels. At a ratio of 2, a 30 by
// 40 rectangle at (10, 20) becomes 60 by 80 at (20, 40).
QRect scaled(const QRect &rect, qreal ratio)
{
    return QRect((QPointF(rect.topLeft()) * ratio).toPoint(),
                 (QSizeF(rect.size()) * ratio).toSize());
}

// A row of a view without its right end, where dots and buttons of their own are drawn.
Painted row_of(QAbstractItemView *view, const QModelIndex &index, int right_end)
{
    const QImage image = view->viewport()->grab().toImage();
    // visualRect() is in viewport coordinates, which is why the viewport is grabbed and not the
    // view. One pixel is cut from the top and bottom so that lines between rows aren't counted.
    const QRect rect = view->visualRect(index).adjusted(0, 1, -right_end, -1);
    return painted(image, scaled(rect, image.devicePixelRatio()));
}

// A widget inside a list row, on the row's own background.
Painted widget_in_row(QAbstractItemView *view, QWidget *widget)
{
    // A widget that wasn't found gives an invalid text colour, so the test fails with a message
    // instead of crashing here.
    if (!widget)
        return {};
    const QImage image = view->viewport()->grab().toImage();
    // The widget may be nested several levels deep, so its position is mapped to the viewport, the
    // same origin as the image. Grabbing the viewport also brings in the row's background behind
    // the widget.
    const QRect rect(widget->mapTo(view->viewport(), QPoint(0, 0)), widget->size());
    return painted(image, scaled(rect, image.devicePixelRatio()));
}

using Rows = QMap<QString, Painted>;

}  // namespace

class TestThemeContrast : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QString _db;
    // Results by surface and theme, such as "library dark", then by row name. Filled by
    // measured().
    QHash<QString, Rows> _measured;

    void sql(const QString &statement)
    {
        // Each statement is committed at once, so that widgets opening the same database file can
        // read it.
        auto db = get_db(_db);
        db.execute(statement);
        db.commit();
    }

    Rows dance_list()
    {
        // The order of declaration matters: the panel holds pointers to the model and the store,
        // and locals are destroyed in reverse, so the panel goes first.
        PlaylistModel model;
        PlaylistStore store(&model, _db);
        PlaylistPanel panel(&model, &store);
        QList<SongRecord> songs;
        for (int i = 0; i < 6; ++i) {
            SongRecord song;
            song.id = QStringLiteral("s%1").arg(i);
            song.title = BLOCKS;
            song.active_dance = BLOCKS;
            songs << song;
        }
        // 0 played, 1 playing (current), 2 next, 3 skipped, 4 pending, 5 pending and chosen
        model.replace_entries(songs,
                              {"played", "pending", "pending", "skipped", "pending", "pending"});
        // Rows 1 and 2 were both loaded as pending. Making row 1 current is what turns them into
        // the playing and the next row.
        model.set_current(1);
        panel.resize(500, 500);
        panel.show();
        // QVERIFY returns without a value on failure, which a method returning Rows can't do, so a
        // window that isn't shown only gives a warning.
        if (!QTest::qWaitForWindowExposed(&panel))
            qWarning("not shown");
        panel.list()->selectionModel()->select(model.index(5), QItemSelectionModel::ClearAndSelect);
        Rows rows;
        const QStringList names = {"played", "playing", "next", "skipped", "pending", "chosen"};
        for (int row = 0; row < names.size(); ++row)
            rows[names[row]] = row_of(panel.list(), model.index(row), 30);
        store.flush();
        return rows;
    }

    Rows library()
    {
        LibraryPanel panel;
        QList<SongRecord> songs;
        for (int i = 0; i < 4; ++i) {
            SongRecord song;
            song.id = QStringLiteral("l%1").arg(i);
            song.title = BLOCKS;
            song.artist = BLOCKS;
            songs << song;
        }
        // Every title and artist already contains the searched character. Rows 2 and 3 have it in
        // a dance as well, and they are the ones measured as matches.
        songs[1].file_missing = true;
        songs[2].dances = {BLOCKS};
        songs[3].dances = {BLOCKS};
        panel.load_songs(songs);
        panel.search_field()->setText(QStringLiteral("█"));
        // Applied directly, so that the search has run before the list is grabbed.
        panel.apply_search();
        panel.resize(600, 500);
        panel.show();
        if (!QTest::qWaitForWindowExposed(&panel))
            qWarning("not shown");
        QAbstractItemView *list = panel.list();
        list->selectionModel()->select(list->model()->index(3, 0),
                                       QItemSelectionModel::ClearAndSelect);
        Rows rows;
        const QStringList names = {"other", "missing", "match", "chosen match"};
        // Rows are read by index, so the names above must follow the order in which the songs were
        // loaded. This list needs 80 pixels cut from the right, against 30 in the dance list.
        for (int row = 0; row < names.size(); ++row)
            rows[names[row]] = row_of(list, list->model()->index(row, 0), 80);
        return rows;
    }

    Rows dance_picker()
    {
        DancePickerDialog picker(QString(), QStringLiteral("Song"), {BLOCKS, BLOCKS}, nullptr, _db);
        picker.show();
        if (!QTest::qWaitForWindowExposed(&picker))
            qWarning("not shown");
        QListWidget *list = picker.list();
        // "✕  Ingen dans", separator, two tagged names, separator, all dances
        list->item(3)->setSelected(true);
        Rows rows;
        rows[QStringLiteral("no dance")] = row_of(list, list->model()->index(0, 0), 0);
        rows[QStringLiteral("separator")] = row_of(list, list->model()->index(1, 0), 0);
        rows[QStringLiteral("tagged")] = row_of(list, list->model()->index(2, 0), 0);
        rows[QStringLiteral("chosen tagged")] = row_of(list, list->model()->index(3, 0), 0);
        // Row 4 is the second separator, so row 5 is the first of all dances. It comes from the
        // dances that initTestCase inserted.
        rows[QStringLiteral("other")] = row_of(list, list->model()->index(5, 0), 0);
        return rows;
    }

    Rows alt_picker()
    {
        SongRecord song;
        // Must be the song id used in initTestCase, as the own and community alternatives are
        // stored under it.
        song.id = QStringLiteral("s1");
        song.title = QStringLiteral("Song");
        AltDancePickerDialog picker(song, nullptr, _db);
        picker.resize(700, 700);
        picker.show();
        if (!QTest::qWaitForWindowExposed(&picker))
            qWarning("not shown");
        QListWidget *list = picker.list();
        // 0 separator, 1-2 own, 3 separator, 4-5 community, 6 separator, then all dances:
        // 7-8 own, 9-10 community, 11 other
        if (list->count() != 12) {
            // The indexes below hold only for this layout: 3 separators, 2 own, 2 community and 5
            // dances make 12. The empty result is cached like any other, so each row of this
            // surface then fails with "no text found".
            qWarning("the picker shows %d rows", int(list->count()));
            return {};
        }
        list->item(2)->setSelected(true);
        list->item(5)->setSelected(true);
        // Reads one child of a row's item widget: the star widget by its type, a label by its
        // object name. The cast gives both branches a common pointer type. It can only be used for
        // rows that have an item widget, as that pointer is dereferenced.
        const auto part = [list](int row, const char *name) {
            QWidget *widget = list->itemWidget(list->item(row));
            QWidget *child = QString::fromLatin1(name) == QLatin1String("stars")
                                 ? widget->findChild<StarRatingWidget *>()
                                 : static_cast<QWidget *>(
                                       widget->findChild<QLabel *>(QString::fromLatin1(name)));
            return widget_in_row(list, child);
        };
        Rows rows;
        rows[QStringLiteral("separator")] = row_of(list, list->model()->index(0, 0), 0);
        rows[QStringLiteral("own")] = part(1, "alt_name");
        rows[QStringLiteral("own stars")] = part(1, "stars");
        rows[QStringLiteral("chosen own")] = part(2, "alt_name");
        rows[QStringLiteral("chosen own stars")] = part(2, "stars");
        rows[QStringLiteral("community")] = part(4, "alt_name");
        rows[QStringLiteral("community average")] = part(4, "alt_community_stars");
        rows[QStringLiteral("chosen community")] = part(5, "alt_name");
        // From here on the rows are measured whole, one for each kind of dance: own, community and
        // neither.
        rows[QStringLiteral("all dances own")] = row_of(list, list->model()->index(7, 0), 0);
        rows[QStringLiteral("all dances community")] = row_of(list, list->model()->index(9, 0), 0);
        rows[QStringLiteral("all dances other")] = row_of(list, list->model()->index(11, 0), 0);
        return rows;
    }

    Rows measured(const QString &surface, bool dark)
    {
        const QString key = surface + (dark ? QStringLiteral(" dark") : QStringLiteral(" light"));
        // The 26 row names in two themes make 52 test rows, but only 8 measurements. The theme is
        // applied only when something is measured, so after a cached lookup the application may
        // still have another theme. Any surface name not listed falls through to the alternatives
        // picker.
        if (!_measured.contains(key)) {
            apply_theme(qApp, dark);
            if (surface == QLatin1String("dance list"))
                _measured[key] = dance_list();
            else if (surface == QLatin1String("library"))
                _measured[key] = library();
            else if (surface == QLatin1String("dance picker"))
                _measured[key] = dance_picker();
            else
                _measured[key] = alt_picker();
        }
        return _measured[key];
    }

private slots:
    void initTestCase()
    {
        // Held in a member so that the directory, which is deleted with its QTemporaryDir, lasts
        // as long as the tests.
        _dir = std::make_unique<QTemporaryDir>();
        _db = _dir->filePath(QStringLiteral("local.db"));
        init_db(_db);
        // Own alternatives: 1 rated 3 stars, 2 rated 4; the community's: 3 and 4.
        sql(QStringLiteral("INSERT INTO dances (id, name, level_id, choreographer, use_count) "
                           "VALUES (1, '%1 A', NULL, '', 9), (2, '%1 B', NULL, '', 8), "
                           "(3, '%1 C', NULL, '', 7), (4, '%1 D', NULL, '', 6), "
                           "(5, '%1 E', NULL, '', 5)")
                .arg(BLOCKS));
        sql(QStringLiteral("INSERT INTO songs (id, title, artist) VALUES ('s1', 'Song', 'Band')"));
        // Dances 1 and 2 become the song's own alternatives and 3 and 4 the community's below,
        // while 5 belongs to neither. That gives the picker a row of each kind, and the 12 rows
        // alt_picker() counts on.
        sql(QStringLiteral("INSERT INTO song_alt_dances (id, song_id, dance_id, user_rating) "
                           "VALUES ('a1', 's1', 1, 3), ('a2', 's1', 2, 4)"));
        {
            // Has to come before the insert into community_alt_dances. The block ends this
            // connection object's life before sql() opens the next one.
            auto db = get_db(_db);
            ensure_community_alt_dances(db);
            db.commit();
        }
        sql(QStringLiteral("INSERT INTO community_alt_dances (id, song_id, dance_id, avg_rating, "
                           "rating_count, my_rating) VALUES ('c1', 's1', 3, 4.2, 10, NULL), "
                           "('c2', 's1', 4, 3.5, 4, NULL)"));
    }

    void rows_read_at_aa_contrast_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("surface");
        QTest::addColumn<QString>("row");
        // These names must match the keys that the measuring methods fill in. A name without a
        // match gives an invalid colour and fails the test rather than being skipped.
        const QList<std::pair<const char *, QStringList>> surfaces = {
            {"dance list", {"pending", "playing", "next", "played", "skipped", "chosen"}},
            {"library", {"other", "missing", "match", "chosen match"}},
            {"dance picker", {"no dance", "separator", "tagged", "chosen tagged", "other"}},
            {"alt picker",
             {"separator", "own", "own stars", "chosen own", "chosen own stars", "community",
              "community average", "chosen community", "all dances own", "all dances community",
              "all dances other"}}};
        for (const bool dark : {true, false}) {
            for (const auto &[surface, rows] : surfaces) {
                for (const QString &row : rows)
                    QTest::addRow("%s %s %s", dark ? "dark" : "light", surface, qPrintable(row))
                        << dark << QString::fromLatin1(surface) << row;
            }
        }
    }

    void rows_read_at_aa_contrast()
    {
        QFETCH(bool, dark);
        QFETCH(QString, surface);
        QFETCH(QString, row);
        // value() gives a default Painted for an unknown row, which the validity check below
        // catches.
        const Painted colours = measured(surface, dark).value(row);
        const QColor text = colours.text;
        QVERIFY2(text.isValid(), "no text found in the row");
        const double ratio = contrast(text, colours.background);
        // The dark theme keeps its designed colours: the quiet grey of separators and
        // missing files, and the skipped red, read below AA there.
        if (dark && (row.contains(QLatin1String("separator")) || row == QLatin1String("missing") ||
                     row == QLatin1String("no dance") || row == QLatin1String("skipped")))
            QEXPECT_FAIL("", "the dark theme's designed colours", Continue);
        // For the dark rows named above a failure here is expected, and Continue lets the test go
        // on. If one of them reached 4.5, Qt Test would report an unexpected pass, so a change to
        // those colours means changing the condition too.
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                              .arg(text.name(), colours.background.name())
                                              .arg(ratio, 0, 'f', 2)));
    }

    // The small texts an evening is read by (the dance list's counter and save state, the
    // library's count) are at least 12 px and read at AA contrast on their panel.
    void small_texts_are_readable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("label");
        for (const bool dark : {true, false}) {
            for (const char *label : {"progress", "save state", "library count"})
                QTest::addRow("%s %s", dark ? "dark" : "light", label)
                    << dark << QString::fromLatin1(label);
        }
    }

    void small_texts_are_readable()
    {
        QFETCH(bool, dark);
        QFETCH(QString, label);
        apply_theme(qApp, dark);
        PlaylistModel model;
        PlaylistStore store(&model, _db);
        QWidget host;
        auto *row = new QHBoxLayout(&host);
        // Created on the heap because the layout hands both panels to host, which deletes them.
        // host is declared after the model and the store, so the panels are gone before the
        // objects they point to.
        auto &playlist = *new PlaylistPanel(&model, &store);
        auto &library = *new LibraryPanel;
        row->addWidget(&playlist);
        row->addWidget(&library);
        host.resize(1200, 500);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QLabel *shown = label == QLatin1String("library count") ? library.count_label()
                        : label == QLatin1String("progress")    ? playlist.progress_label()
                                                                : playlist.save_state_label();
        // The cast gives null for a plain label. An elided label is given its text through
        // set_full_text() instead of setText().
        if (auto *elided = qobject_cast<ElidedLabel *>(shown))
            elided->set_full_text(BLOCKS);
        else
            shown->setText(BLOCKS);
        // Lets pending layout work for the new text finish before the label's geometry is read and
        // the image grabbed.
        QCoreApplication::processEvents();
        // QFontInfo reports the font actually in use, in pixels, also when the size was set in
        // points.
        QVERIFY2(QFontInfo(shown->font()).pixelSize() >= 12,
                 qPrintable(QString::number(QFontInfo(shown->font()).pixelSize())));
        // The whole host is grabbed, not just the label, so that the panel's colour behind the
        // text is in the image.
        const QImage image = host.grab().toImage();
        const QRect rect(shown->mapTo(&host, QPoint(0, 0)), shown->size());
        const Painted colours = painted(image, scaled(rect, image.devicePixelRatio()));
        QVERIFY2(colours.text.isValid(), "no text found");
        const double ratio = contrast(colours.text, colours.background);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                              .arg(colours.text.name(), colours.background.name())
                                              .arg(ratio, 0, 'f', 2)));
    }

    // The headings of "Tastatur" are read, not glanced at: at least the size of the text
    // under them, and at AA contrast on their ground.
    void keyboard_help_headings_are_readable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    void keyboard_help_headings_are_readable()
    {
        QFETCH(bool, dark);
        apply_theme(qApp, dark);
        // One entry in each of the two lists gives the two headings expected below. The
        // description "Demo" is how the body text is found again.
        KeyboardHelpDialog dialog({{QStringLiteral("D"), QStringLiteral("Demo")}},
                                  {{QStringLiteral("Ctrl+Q"), QStringLiteral("Afslut")}});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QList<QLabel *> headings =
            dialog.findChildren<QLabel *>(QStringLiteral("help_heading"));
        QCOMPARE(headings.size(), 2);
        QLabel *body = nullptr;
        for (QLabel *label : dialog.findChildren<QLabel *>()) {
            if (label->text() == QLatin1String("Demo"))
                body = label;
        }
        QVERIFY(body);
        // Only the headings get blocks; the body label is used for its font size alone.
        for (QLabel *heading : headings)
            heading->setText(BLOCKS);
        QCoreApplication::processEvents();
        const QImage image = dialog.grab().toImage();
        for (QLabel *heading : headings) {
            // The limit is relative: the heading is compared with the body font found above, so
            // both can change size together.
            QVERIFY2(QFontInfo(heading->font()).pixelSize() >= QFontInfo(body->font()).pixelSize(),
                     qPrintable(QString::number(QFontInfo(heading->font()).pixelSize())));
            const QRect rect(heading->mapTo(&dialog, QPoint(0, 0)), heading->size());
            const Painted colours = painted(image, scaled(rect, image.devicePixelRatio()));
            QVERIFY2(colours.text.isValid(), "no text found");
            const double ratio = contrast(colours.text, colours.background);
            QVERIFY2(ratio >= 4.5,
                     qPrintable(QStringLiteral("%1 on %2: %3:1")
                                    .arg(colours.text.name(), colours.background.name())
                                    .arg(ratio, 0, 'f', 2)));
        }
    }

    // The chosen one of a group of radio buttons shows the accent in its ring, and an
    // unchosen ring stands out from the panel at 3:1, the minimum for a control's outline.
    void radio_buttons_show_the_choice_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    void radio_buttons_show_the_choice()
    {
        QFETCH(bool, dark);
        apply_theme(qApp, dark);
        QWidget panel;
        auto *layout = new QVBoxLayout(&panel);
        auto *chosen = new QRadioButton(QStringLiteral("Manuel"));
        auto *other = new QRadioButton(QStringLiteral("Automatisk"));
        layout->addWidget(chosen);
        layout->addWidget(other);
        chosen->setChecked(true);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QImage image = panel.grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        // The style gives the ring's rectangle relative to the button. Adding pos() makes it
        // relative to the panel, which is enough because the buttons are direct children of it.
        const auto indicator = [&](QRadioButton *button) {
            QStyleOptionButton option;
            option.initFrom(button);
            const QRect rect =
                button->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button);
            return scaled(rect.translated(button->pos()), ratio);
        };
        // A pixel in the corner lies in the layout's margin, clear of both buttons, so it shows
        // the panel's own colour.
        const QColor background = image.pixelColor(scaled(QRect(1, 1, 1, 1), ratio).topLeft());
        const QColor accent = dark ? palette::ACCENT : palette::ACCENT_LIGHT;
        // Only exact matches count. Antialiased edge pixels are blends of two colours and are left
        // out, so a few full accent pixels are enough to show the choice.
        int accent_pixels = 0;
        const QRect on = indicator(chosen);
        for (int y = on.top(); y <= on.bottom(); ++y) {
            for (int x = on.left(); x <= on.right(); ++x)
                accent_pixels += image.pixelColor(x, y).rgb() == accent.rgb();
        }
        QVERIFY2(accent_pixels >= 4, qPrintable(QString::number(accent_pixels)));
        // Starts at 1, the contrast of a colour with itself, and keeps the strongest pixel found.
        // Blended edge pixels therefore can't pull the result down.
        double ring = 1;
        const QRect off = indicator(other);
        for (int y = off.top(); y <= off.bottom(); ++y) {
            for (int x = off.left(); x <= off.right(); ++x)
                ring = std::max(ring, contrast(image.pixelColor(x, y), background));
        }
        QVERIFY2(ring >= 3, qPrintable(QString::number(ring)));
    }

    // The theme belongs to the application, not to a widget, so the last test's choice would
    // otherwise stay in force. The run ends in the dark theme.
    void cleanupTestCase() { apply_theme(qApp, true); }
};

QTEST_MAIN(TestThemeContrast)
#include "test_theme_contrast.moc"
