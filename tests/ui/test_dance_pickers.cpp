/*
 * Drives two dance-choosing dialogs as a user would, with typed text, key presses and mouse
 * clicks, and compares the rows, colours and results they give. Before a test or data row runs, a
 * new temporary database is filled with six dances, one song and its own and community
 * alternatives, and the expected rows follow from that seed. Small helpers turn a list widget into
 * plain strings, so a whole list is compared in one step. Other helpers run SQL on the same
 * database, either to change what a dialog will read or to see what it stored.
 */
#include "local/db/local_db.h"
#include "ui/dialogs/alt_dance_picker_dialog.h"
#include "ui/dialogs/dance_picker_dialog.h"
#include "ui/dialogs/star_rating_widget.h"
#include "ui/palette.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The dance picker and the alternative-dance picker on a real database: their sections and
// separators for a prefix, what they give back, and the stars of the alternative picker.

namespace {

// Takes the item text alone, which is enough for the dance picker's rows. Rows drawn by an item
// widget need shown() instead.
QStringList texts(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// A row of the alternative picker as the user reads it: its text, or for a rated row the
// labels and stars it shows, joined by " | ".
QString shown(QListWidget *list, int row)
{
    QListWidgetItem *item = list->item(row);
    // A row without an item widget gives null here and is read from its item text. That covers the
    // separators and the plain dance rows.
    QWidget *widget = list->itemWidget(item);
    if (!widget)
        return item->text();
    QStringList parts;
    // The direct children come in the order they were added to the row, which sets the order of
    // the parts. Children that are neither a label nor a star widget, such as a layout, are passed
    // over.
    for (QObject *child : widget->children()) {
        if (auto *label = qobject_cast<QLabel *>(child))
            parts << label->text();
        else if (auto *stars = qobject_cast<StarRatingWidget *>(child))
            parts << stars->text();
    }
    return parts.join(QStringLiteral(" | "));
}

QStringList shown_rows(QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << shown(list, i);
    return out;
}

// Gives null for a row that has no widget or no stars. The pointer belongs to the row's widget, so
// it must not be used once that row has been removed from the list.
StarRatingWidget *stars_of(QListWidget *list, int row)
{
    QWidget *widget = list->itemWidget(list->item(row));
    return widget ? widget->findChild<StarRatingWidget *>() : nullptr;
}

// The first match from the top wins, and that matters: with an empty prefix "🟢  Polka Dot" fits
// both row 2, which has stars, and row 9 under all dances, which has none. Row 2 is returned. No
// match gives -1.
int row_of(QListWidget *list, const QString &start)
{
    for (int i = 0; i < list->count(); ++i) {
        if (shown(list, i).startsWith(start))
            return i;
    }
    return -1;
}

}  // namespace

// Qt Test calls init() before each test function, and again before each data row, so no test sees
// the changes of another. Clicks and dropped tables therefore need no undoing.
class TestDancePickers : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    // Lies inside _dir, so it is usable just as long as that directory object lives. The dialogs
    // and the SQL helpers are given this same path.
    QString _db;
    // Matches the seeded row 's1'; its id ties the alternative picker to the seeded alternatives.
    SongRecord _song;

    // Commits before it returns, so the change is there for whatever reads the database next.
    void sql(const QString &statement)
    {
        auto db = get_db(_db);
        db.execute(statement);
        db.commit();
    }

    // Asks the database and not the dialog, so a check made with it proves that a rating was
    // stored and not merely drawn.
    QVariant value(const QString &statement)
    {
        auto db = get_db(_db);
        return db.query_value(statement);
    }

private slots:
    void init()
    {
        // Assigning a new directory destroys the one of the previous test, and its database goes
        // with it.
        _dir = std::make_unique<QTemporaryDir>();
        _db = _dir->filePath(QStringLiteral("local.db"));
        // Has to come before the inserts below, which need its tables and the level that two of
        // the dances refer to.
        init_db(_db);
        // Level 2 is "Beginner" in a new database.
        sql(QStringLiteral(
            "INSERT INTO dances (id, name, level_id, choreographer, use_count) VALUES "
            "(1, 'Cha Cha Slide', NULL, '', 9), (2, 'Cowboy Boogie', 2, 'Jo', 5), "
            "(3, 'Waltz Across', NULL, 'Ann', 3), (4, 'Polka Dot', NULL, '', 2), "
            "(5, 'Two Step', 2, '', 1), (6, 'Tush Push', NULL, '', 1)"));
        // The alternatives below refer to this song by its id, so it goes in first.
        sql(QStringLiteral("INSERT INTO songs (id, title, artist) VALUES ('s1', 'Song', 'Band')"));
        // Own alternatives: Waltz Across rated 4, Polka Dot unrated.
        sql(QStringLiteral("INSERT INTO song_alt_dances (id, song_id, dance_id, user_rating) "
                           "VALUES ('a1', 's1', 3, 4), ('a2', 's1', 4, NULL)"));
        {
            // Comes before the insert into community_alt_dances, which relies on that table being
            // there. The inner block ends this database handle before sql() gets its own.
            auto db = get_db(_db);
            ensure_community_alt_dances(db);
            db.commit();
        }
        // The community also has Waltz Across (the own row wins) and Two Step.
        sql(QStringLiteral("INSERT INTO community_alt_dances (id, song_id, dance_id, avg_rating, "
                           "rating_count, my_rating) VALUES ('c1', 's1', 3, 4.8, 10, NULL), "
                           "('c2', 's1', 5, 3.5, 4, 2)"));
        _song = SongRecord();
        _song.id = QStringLiteral("s1");
        _song.title = QStringLiteral("Song");
        _song.artist = QStringLiteral("Band");
    }

    // The rows cover a missing rating, zero, values just off a whole number, both kinds of half
    // and a value above five.
    void make_stars_rounds_halves_to_even_data()
    {
        QTest::addColumn<std::optional<double>>("rating");
        QTest::addColumn<QString>("stars");
        QTest::newRow("none") << std::optional<double>() << QStringLiteral("☆☆☆☆☆");
        QTest::newRow("0") << std::optional<double>(0) << QStringLiteral("☆☆☆☆☆");
        QTest::newRow("0.4") << std::optional<double>(0.4) << QStringLiteral("☆☆☆☆☆");
        // 2.5 lies midway between 2 and 3 and goes to the even 2, while 3.5 below goes to 4.
        // Rounding halves up would show three stars here, so the two rows together pin the rule.
        QTest::newRow("2.5") << std::optional<double>(2.5) << QStringLiteral("★★☆☆☆");
        QTest::newRow("3.5") << std::optional<double>(3.5) << QStringLiteral("★★★★☆");
        QTest::newRow("2.6") << std::optional<double>(2.6) << QStringLiteral("★★★☆☆");
        // More than five is cut to five full stars, so the text keeps its length of five
        // characters.
        QTest::newRow("7") << std::optional<double>(7) << QStringLiteral("★★★★★");
    }

    void make_stars_rounds_halves_to_even()
    {
        QFETCH(std::optional<double>, rating);
        QFETCH(QString, stars);
        QCOMPARE(make_stars(rating), stars);
    }

    void a_star_click_sets_the_rating_and_never_clears_it()
    {
        // Starts with no rating, which shows as five empty stars.
        StarRatingWidget widget(std::nullopt, 5, palette::PICK_OWN);
        QCOMPARE(widget.text(), QStringLiteral("☆☆☆☆☆"));
        QSignalSpy changed(&widget, &StarRatingWidget::rating_changed);
        widget.star(3)->click();
        QCOMPARE(widget.text(), QStringLiteral("★★★☆☆"));
        // Clicking the star that is already set must not work as a toggle: the rating stays 3.
        widget.star(3)->click();
        QCOMPARE(widget.rating(), std::optional<int>(3));
        QCOMPARE(widget.text(), QStringLiteral("★★★☆☆"));
        widget.star(1)->click();
        QCOMPARE(widget.text(), QStringLiteral("★☆☆☆☆"));
        // Three clicks give three signals, so the repeated click on star 3 is announced too,
        // although it changed nothing.
        QCOMPARE(changed.count(), 3);
        // The third signal carries the new rating as its first argument, here 1 for the last
        // click.
        QCOMPARE(changed.at(2).at(0).toInt(), 1);
        QCOMPARE(widget.star(1)->size(), QSize(18, 18));
    }

    // Tagged names match anywhere in the name, the known dances only at its start, both regardless
    // of case. A section with no match loses its separator as well.
    void dance_picker_sections_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("tagged");
        QTest::addColumn<QStringList>("rows");
        // Stays the first row for every prefix, even when nothing else matches, so "no dance" can
        // always be picked.
        const QString none = QStringLiteral("✕  Ingen dans");
        const QString tagged_sep = QStringLiteral("── Registreret på denne sang ──");
        const QString all_sep = QStringLiteral("── Alle danse ──");
        // The order follows use_count downwards: 9, 5, 3, 2, then the two with 1 by name, which
        // puts Tush Push before Two Step although its id is higher. A missing level or
        // choreographer is left out together with its slash.
        const QStringList all = {"Cha Cha Slide",
                                 "Cowboy Boogie  /  Begynder  /  Jo",
                                 "Waltz Across  /  Ann",
                                 "Polka Dot",
                                 "Tush Push",
                                 "Two Step  /  Begynder"};
        // "My Own Dance" is not in the dances table: tagged names are shown as given, in the given
        // order. Waltz Across appears twice, as tagged and among all dances.
        QTest::newRow("empty prefix")
            << QString() << QStringList{"Waltz Across", "My Own Dance"}
            << (QStringList{none, tagged_sep, "★  Waltz Across", "★  My Own Dance", all_sep} + all);
        // "push" is inside "Tush Push" but starts no dance name.
        QTest::newRow("inside a tagged name only")
            << QStringLiteral("push") << QStringList{"Tush Push", "Cha Cha Slide"}
            << QStringList{none, tagged_sep, "★  Tush Push"};
        // "co" is not in "Tush Push", so the tagged section goes, while Cowboy Boogie starts with
        // it.
        QTest::newRow("no tagged name matches")
            << QStringLiteral("co") << QStringList{"Tush Push"}
            << QStringList{none, all_sep, "Cowboy Boogie  /  Begynder  /  Jo"};
        QTest::newRow("a song without tagged dances")
            << QStringLiteral("t") << QStringList{}
            << QStringList{none, all_sep, "Tush Push", "Two Step  /  Begynder"};
        QTest::newRow("nothing matches")
            << QStringLiteral("zz") << QStringList{"Tush Push"} << QStringList{none};
    }

    void dance_picker_sections()
    {
        QFETCH(QString, prefix);
        QFETCH(QStringList, tagged);
        QFETCH(QStringList, rows);
        DancePickerDialog picker(QString(), QStringLiteral("Song"), tagged, nullptr, _db);
        picker.fill(prefix);
        QCOMPARE(texts(picker.list()), rows);
        // Separators must be the only rows without flags; that is what keeps them from being
        // selected. The "no dance" row shares their muted colour but can be picked.
        for (int i = 0; i < picker.list()->count(); ++i) {
            const QListWidgetItem *item = picker.list()->item(i);
            const bool separator = item->text().startsWith(QStringLiteral("──"));
            QCOMPARE(item->flags() == Qt::NoItemFlags, separator);
            if (separator || i == 0)
                QCOMPARE(item->foreground().color(), palette::PICK_MUTED);
            if (item->text().startsWith(QStringLiteral("★")))
                QCOMPARE(item->foreground().color(), palette::PICK_COMMUNITY);
        }
    }

    void dance_picker_opens_unfiltered_with_the_current_dance_selected()
    {
        DancePickerDialog picker(QStringLiteral("Polka Dot"), QStringLiteral("Song"),
                                 {QStringLiteral("Cha Cha Slide")}, nullptr, _db);
        QCOMPARE(picker.windowTitle(), QStringLiteral("Vælg dans"));
        QCOMPARE(picker.field()->text(), QStringLiteral("Polka Dot"));
        // The whole text is selected, so the first key typed replaces the current dance.
        QCOMPARE(picker.field()->selectedText(), QStringLiteral("Polka Dot"));
        QCOMPARE(picker.field()->placeholderText(), QStringLiteral("Skriv dans-navn..."));
        // One "no dance" row, a separator with one tagged dance, a separator and six dances: 10
        // rows. The name already in the field does not filter the list on opening.
        QCOMPARE(picker.list()->count(), 1 + 2 + 1 + 6);
        QCOMPARE(picker.findChild<QLabel *>(QStringLiteral("track_title"))->text(),
                 QStringLiteral("Song"));
        QCOMPARE(picker.choose_button()->objectName(), QStringLiteral("btn_play"));
        QCOMPARE(picker.choose_button()->text(), QStringLiteral("✓  Vælg"));
        QCOMPARE(picker.cancel_button()->text(), QStringLiteral("Annuller"));
        QCOMPARE(picker.minimumWidth(), 460);
        QCOMPARE(picker.maximumWidth(), 460);

        // An empty song title gives no title label at all, not an empty one.
        DancePickerDialog untitled(QString(), QString(), {}, nullptr, _db);
        QVERIFY(!untitled.findChild<QLabel *>(QStringLiteral("track_title")));
    }

    void dance_picker_filters_what_is_typed()
    {
        DancePickerDialog picker(QString(), QString(), {}, nullptr, _db);
        // The new text starts a timer and the list is filled when it runs out, so the comparison
        // below has to keep trying. The spaces are trimmed and the case ignored: "  wal " finds
        // Waltz Across.
        picker.field()->setText(QStringLiteral("  wal "));
        QVERIFY(picker.typing_timer()->isActive());
        QTRY_COMPARE(texts(picker.list()),
                     (QStringList{"✕  Ingen dans", "── Alle danse ──", "Waltz Across  /  Ann"}));
    }

    // "how" is a verb, one space and its argument. The numbers are rows of the unfiltered list: 0
    // no dance, 1 separator, 2 the tagged Cha Cha Slide, 3 separator, then the known dances from
    // 4, which makes 6 Waltz Across.
    void dance_picker_gives_back_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("dance");
        QTest::newRow("rejected: the dance it was given") << "reject"
                                                          << "Polka Dot";
        QTest::newRow("a typed name, trimmed") << "type   Brand New  "
                                               << "Brand New";
        QTest::newRow("no dance") << "click 0"
                                  << "";
        QTest::newRow("a tagged dance") << "click 2"
                                        << "Cha Cha Slide";
        QTest::newRow("double click on a known dance") << "double 6"
                                                       << "Waltz Across";
        QTest::newRow("a separator does nothing") << "click 1"
                                                  << "Polka Dot";
    }

    void dance_picker_gives_back()
    {
        QFETCH(QString, how);
        QFETCH(QString, dance);
        DancePickerDialog picker(QStringLiteral("Polka Dot"), QString(),
                                 {QStringLiteral("Cha Cha Slide")}, nullptr, _db);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        const QString verb = how.section(QLatin1Char(' '), 0, 0);
        // Takes everything after the first space, so the extra spaces around "Brand New" reach the
        // field and the dialog has to trim them.
        const QString rest = how.section(QLatin1Char(' '), 1);
        if (verb == QLatin1String("reject")) {
            // The typed text must be dropped on Escape: the result is the dance the dialog was
            // opened with.
            picker.field()->setText(QStringLiteral("Something"));
            QTest::keyClick(&picker, Qt::Key_Escape);
        } else if (verb == QLatin1String("type")) {
            picker.field()->setText(rest);
            QTest::keyClick(picker.field(), Qt::Key_Return);
        } else {
            QListWidget *list = picker.list();
            // The rectangle is in viewport coordinates, so the mouse events go to the viewport and
            // not to the list.
            const QRect rect = list->visualItemRect(list->item(rest.toInt()));
            if (verb == QLatin1String("double")) {
                // A double click starts as a click.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
            } else {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
                // A single click only fills the field; the button accepts. After a click on the
                // separator the field still holds "Polka Dot", which is then given back.
                picker.choose_button()->click();
            }
        }
        QVERIFY(!picker.isVisible());
        QCOMPARE(picker.get_dance(), dance);
        QCOMPARE(picker.result() == QDialog::Accepted, verb != QLatin1String("reject"));
    }

    void dance_picker_shows_the_details_of_a_clicked_dance()
    {
        DancePickerDialog picker(QString(), QString(), {}, nullptr, _db);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QListWidget *list = picker.list();
        // The row is looked up by its full text, yet the click puts just the dance name in the
        // field; level and choreographer go to the info label.
        const int cowboy = texts(list).indexOf(QStringLiteral("Cowboy Boogie  /  Begynder  /  Jo"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(cowboy)).center());
        QCOMPARE(picker.field()->text(), QStringLiteral("Cowboy Boogie"));
        QCOMPARE(picker.info_label()->text(), QStringLiteral("Begynder  ·  Jo"));
        const int polka = texts(list).indexOf(QStringLiteral("Polka Dot"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(polka)).center());
        // Polka Dot has neither level nor choreographer, so the details of the dance clicked
        // before must be cleared.
        QCOMPARE(picker.info_label()->text(), QString());
    }

    // The rated rows are expected as shown() joins them: name, then stars. Community rows have two
    // sets, the average first and the user's own rating second.
    void alt_picker_sections_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("rows");
        const QString own_sep = QStringLiteral("── 🟢 Mine alternativ-danse ──");
        const QString community_sep = QStringLiteral("── 🟡 Community ──");
        const QString all_sep = QStringLiteral("── Alle danse ──");
        // Waltz Across is missing from the community section because the own row wins. Two Step's
        // average of 3.5 shows as four stars, beside the user's own 2. Among all dances the
        // coloured marks repeat which section a dance is in, and four spaces stand where there is
        // none.
        QTest::newRow("empty prefix")
            << QString()
            << QStringList{own_sep,
                           "🟢  Waltz Across | ★★★★☆",
                           "🟢  Polka Dot | ☆☆☆☆☆",
                           community_sep,
                           "🟡  Two Step  /  Begynder | ★★★★☆ | ★★☆☆☆",
                           all_sep,
                           "    Cha Cha Slide",
                           "    Cowboy Boogie  /  Begynder  ·  Jo",
                           "🟢  Waltz Across  ·  Ann",
                           "🟢  Polka Dot",
                           "    Tush Push",
                           "🟡  Two Step  /  Begynder"};
        // Own and community rows match anywhere, the known dances only at the start.
        QTest::newRow("inside names")
            << QStringLiteral("step")
            << QStringList{community_sep,
                           "🟡  Two Step  /  Begynder | ★★★★☆ | ★★☆☆☆"};
        QTest::newRow("start of a name")
            << QStringLiteral("po")
            << QStringList{own_sep, "🟢  Polka Dot | ☆☆☆☆☆", all_sep,
                           "🟢  Polka Dot"};
        // Unlike the dance picker, no row is left when nothing matches; choosing no alternative
        // has its own button.
        QTest::newRow("nothing") << QStringLiteral("zz") << QStringList{};
    }

    void alt_picker_sections()
    {
        QFETCH(QString, prefix);
        QFETCH(QStringList, rows);
        AltDancePickerDialog picker(_song, nullptr, _db);
        picker.fill(prefix);
        QCOMPARE(shown_rows(picker.list()), rows);
        for (int i = 0; i < picker.list()->count(); ++i) {
            QListWidgetItem *item = picker.list()->item(i);
            // A separator carries no choice, which tells it apart without looking at its text.
            const bool separator = !AltDancePickerDialog::choice_of(item);
            QCOMPARE(item->flags() == Qt::NoItemFlags, separator);
            if (separator)
                QCOMPARE(item->foreground().color(), palette::PICK_MUTED);
            else if (picker.list()->itemWidget(item))
                QCOMPARE(item->sizeHint().height(), 34);
            else if (item->text().startsWith(QStringLiteral("🟢")))
                QCOMPARE(item->foreground().color(), palette::PICK_OWN);
            else if (item->text().startsWith(QStringLiteral("🟡")))
                QCOMPARE(item->foreground().color(), palette::PICK_COMMUNITY);
        }
    }

    void alt_picker_without_alternatives_lists_only_dances()
    {
        SongRecord other;
        // No alternative refers to this id, so the own and community sections disappear with their
        // separators.
        other.id = QStringLiteral("no-such-song");
        AltDancePickerDialog picker(other, nullptr, _db);
        picker.fill(QStringLiteral("Co"));
        QCOMPARE(shown_rows(picker.list()),
                 (QStringList{"── Alle danse ──", "    Cowboy Boogie  /  Begynder  ·  Jo"}));
        picker.fill(QStringLiteral("x"));
        QCOMPARE(picker.list()->count(), 0);
    }

    // A missing title is replaced by "?", while a missing artist is dropped along with its dot.
    void alt_picker_names_the_song_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("label");
        QTest::newRow("title and artist") << "Song"
                                          << "Band"
                                          << "Song  ·  Band";
        QTest::newRow("no artist") << "Song"
                                   << ""
                                   << "Song";
        QTest::newRow("no title") << ""
                                  << "Band"
                                  << "?  ·  Band";
    }

    void alt_picker_names_the_song()
    {
        QFETCH(QString, title);
        QFETCH(QString, artist);
        QFETCH(QString, label);
        // Works on a copy, so the seeded record keeps its title and artist.
        SongRecord song = _song;
        song.title = title;
        song.artist = artist;
        AltDancePickerDialog picker(song, nullptr, _db);
        QCOMPARE(picker.song_label()->text(), label);
        QCOMPARE(picker.song_label()->objectName(), QStringLiteral("track_title"));
        QCOMPARE(picker.windowTitle(), QStringLiteral("Vælg alternativ dans"));
        QCOMPARE(picker.minimumSize(), QSize(600, 520));
        QCOMPARE(picker.field()->placeholderText(), QStringLiteral("Søg dans-navn..."));
    }

    // Clearing and accepting an empty field both give an empty dance and an accepted dialog;
    // "cleared" is what lets a caller tell them apart.
    void alt_picker_gives_back_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("dance");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("no alternative") << "clear"
                                        << "" << true << true;
        QTest::newRow("empty field") << "choose"
                                     << "" << false << true;
        QTest::newRow("typed, trimmed") << "type  Mine "
                                        << "Mine" << false << true;
        QTest::newRow("double click on a community row") << "double"
                                                         << "Two Step" << false << true;
        QTest::newRow("cancel") << "cancel"
                                << "" << false << false;
    }

    void alt_picker_gives_back()
    {
        QFETCH(QString, how);
        QFETCH(QString, dance);
        QFETCH(bool, cleared);
        QFETCH(bool, accepted);
        AltDancePickerDialog picker(_song, nullptr, _db);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        if (how == QLatin1String("clear")) {
            // Text in the field must not survive the clear button, which gives back an empty
            // dance.
            picker.field()->setText(QStringLiteral("Polka Dot"));
            picker.clear_button()->click();
        } else if (how == QLatin1String("choose")) {
            picker.choose_button()->click();
        } else if (how.startsWith(QLatin1String("type"))) {
            // Cuts off just the word "type", so the spaces around "Mine" stay in and test the
            // trimming.
            picker.field()->setText(how.mid(4));
            QTest::keyClick(picker.field(), Qt::Key_Return);
        } else if (how == QLatin1String("double")) {
            QListWidget *list = picker.list();
            const int row = row_of(list, QStringLiteral("🟡  Two Step"));
            // Aims near the left end of the row, at the name, and not at the centre as the dance
            // picker tests do, since this row also holds stars. The 10 pixels down stay within the
            // row height of 34.
            const QPoint on_name = list->visualItemRect(list->item(row)).topLeft() + QPoint(30, 10);
            // A double click starts as a click.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, on_name);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, on_name);
        } else {
            picker.cancel_button()->click();
        }
        QVERIFY(!picker.isVisible());
        QCOMPARE(picker.get_dance(), dance);
        QCOMPARE(picker.was_cleared(), cleared);
        QCOMPARE(picker.result() == QDialog::Accepted, accepted);
        // No rating comes back in any of the five cases, not even for Two Step, which the user has
        // rated 2.
        QCOMPARE(picker.get_rating(), std::optional<int>());
    }

    void alt_picker_details_of_a_community_row()
    {
        AltDancePickerDialog picker(_song, nullptr, _db);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QListWidget *list = picker.list();
        const int row = row_of(list, QStringLiteral("🟡  Two Step"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).topLeft() + QPoint(30, 10));
        QCOMPARE(picker.field()->text(), QStringLiteral("Two Step"));
        // The label adds the exact average to the rounded stars: 3.5 in figures beside four stars.
        // The tooltip checked below gives the same figure.
        QCOMPARE(
            picker.info_label()->text(),
            QStringLiteral(
                "Begynder   🟡 Community: ★★★★☆ (3.5)   🟢 Min: ★★☆☆☆"));
        auto *average = list->itemWidget(list->item(row))
                            ->findChild<QLabel *>(QStringLiteral("alt_community_stars"));
        QCOMPARE(average->toolTip(), QStringLiteral("Community: 3.5/5"));
    }

    void an_own_star_click_is_stored_at_once_even_when_cancelled()
    {
        AltDancePickerDialog picker(_song, nullptr, _db);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        // Polka Dot is alternative 'a2', seeded without a rating, so a 2 found later can only come
        // from this click.
        StarRatingWidget *polka = stars_of(picker.list(), row_of(picker.list(), "🟢  Polka Dot"));
        QVERIFY(polka);
        QTest::mouseClick(polka->star(2), Qt::LeftButton);
        QCOMPARE(polka->text(), QStringLiteral("★★☆☆☆"));
        QCOMPARE(value(QStringLiteral("SELECT user_rating FROM song_alt_dances WHERE id = 'a2'"))
                     .toInt(),
                 2);
        // The rating was already read back while the dialog was open. Cancelling must not take it
        // away again, so the same query is repeated.
        picker.cancel_button()->click();
        QCOMPARE(value(QStringLiteral("SELECT user_rating FROM song_alt_dances WHERE id = 'a2'"))
                     .toInt(),
                 2);
    }

    void community_stars_show_what_is_kept_and_take_no_click()
    {
        AltDancePickerDialog picker(_song, nullptr, _db);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        StarRatingWidget *mine = stars_of(picker.list(), row_of(picker.list(), "🟡  Two Step"));
        QVERIFY(mine && mine->is_read_only());
        // The click goes to the rating widget itself, at the place of star 5. Had it counted, the
        // rating would go from 2 to 5.
        QTest::mouseClick(mine, Qt::LeftButton, {}, mine->star(5)->geometry().center());
        // Nothing could keep a change here, so none is shown.
        QCOMPARE(mine->text(), QStringLiteral("★★☆☆☆"));
        QCOMPARE(value(QStringLiteral("SELECT my_rating FROM community_alt_dances WHERE id = "
                                      "'c2'"))
                     .toInt(),
                 2);
        // Still just the two seeded rows: the click did not add the community dance to the song's
        // own alternatives.
        QCOMPARE(value(QStringLiteral("SELECT count(*) FROM song_alt_dances")).toInt(), 2);
    }

    void a_failed_read_or_write_leaves_the_picker_working()
    {
        // Both dialogs are built while the tables still exist, so they have full lists when the
        // reads and writes begin to fail.
        DancePickerDialog picker(QString(), QString(), {QStringLiteral("Tush Push")}, nullptr, _db);
        const QStringList before = texts(picker.list());
        AltDancePickerDialog alt(_song, nullptr, _db);
        StarRatingWidget *polka = stars_of(alt.list(), row_of(alt.list(), "🟢  Polka Dot"));
        sql(QStringLiteral("DROP TABLE song_alt_dances"));
        sql(QStringLiteral("DROP TABLE dances"));

        // The expected warning is announced before the call that logs it. Qt Test also fails the
        // test if the message never comes, so this proves the failure was reported.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Dans-forslag fejl: ")));
        picker.fill(QStringLiteral("tush"));
        // With a working database "tush" would have narrowed the list. After the failed read the
        // old, unfiltered rows stay.
        QCOMPARE(texts(picker.list()), before);
        picker.field()->setText(QStringLiteral(" Typed "));
        picker.choose_button()->click();
        QCOMPARE(picker.get_dance(), QStringLiteral("Typed"));

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^save_rating fejl: ")));
        // The stars follow the click although the write fails. This has to come before alt.fill()
        // below, which removes the row the pointer belongs to.
        polka->star(3)->click();
        QCOMPARE(polka->text(), QStringLiteral("★★★☆☆"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^AltDancePicker fejl: ")));
        alt.fill(QString());
        // Here a failed read leaves an empty list, unlike the dance picker, which keeps its rows.
        QCOMPARE(alt.list()->count(), 0);
    }
};

// Creates the QApplication that widgets need and runs the tests. The include after it brings in
// the generated meta-object code, needed because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestDancePickers)
#include "test_dance_pickers.moc"
