/*
 * Drives the library panel as a user would and checks what it shows, emits and stores. Small
 * helpers build song records and load them into a LibraryPanel; a test then sets a search, sort
 * order or row style and compares the filtered songs, the list's rows and the count label.
 * Searches go either through a helper that applies them at once or through the text field with its
 * delay. Later tests cover the folder manager, mouse presses near the right edge and the JSON
 * payload of a drag. Sort order and row height persist between panels through QSettings, so that
 * stored state is cleared before each test.
 */
#include "core/settings_store.h"
#include "core/song_drag.h"
#include "local/db/local_db.h"
#include "local/library_read.h"
#include "ui/draggable_library_list.h"
#include "ui/library/library_manager_dialog.h"
#include "ui/library_list_model.h"
#include "ui/library_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Lets a SongRecord travel in a QVariant, which the record column of row_text_data and the
// arguments read back from QSignalSpy both depend on.
Q_DECLARE_METATYPE(SongRecord)

namespace {

// Derives id, album and path from the other arguments: "Cha Cha Heaven" as flac gets the id
// "cha-cha-heaven" and the path "/music/cha-cha-heaven.flac". Two songs with the same title and
// format would therefore share both id and path.
SongRecord song(const QString &title, const QString &artist, const QString &format,
                const QStringList &dances = {}, const QStringList &levels = {},
                const QStringList &choreographers = {}, const QStringList &alts = {})
{
    SongRecord s;
    s.id = title.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
    s.title = title;
    s.artist = artist;
    s.album = QStringLiteral("Album of ") + artist;
    // Fixed, so the row texts expected further down can spell out "120 BPM".
    s.bpm = 120;
    s.file_format = format;
    s.local_path = QStringLiteral("/music/") + s.id + QLatin1Char('.') + format;
    s.dances = dances;
    s.dance_levels = levels;
    s.dance_choreographers = choreographers;
    s.alt_dances = alts;
    return s;
}

// A small library in which every search case of the panel has a song that shows it.
QList<SongRecord> library()
{
    // The order matters: tests address these songs by index and expect search results in this
    // sequence. "Cha" occurs in a dance, a title, an artist and an alternative dance, one song for
    // each, so a single query tells the searched fields apart.
    return {
        song("Slide Along", "Casper", "mp3", {"Cha Cha Slide"}, {"Beginner"}, {"Jo Thompson"}),
        song("Cha Cha Heaven", "Band", "flac"),
        song("Rolling", "Chaz Cha", "m4a", {"Tush Push"}, {"Intermediate"}, {"Kim Ray"}),
        song("Quiet Night", "Nobody", "ogg", {"Waltz Across"}, {}, {}, {"Cha Cha Alt"}),
        song("Two Dances", "Duo", "mp3", {"A", "B"}, {"Beginner"}, {"X", "Y"}),
    };
}

// Keeps the order of the songs, so comparing the result checks the sorting as well as the
// selection.
QStringList titles(const QList<SongRecord> &songs)
{
    QStringList result;
    for (const SongRecord &s : songs)
        result << s.title;
    return result;
}

// Asks the model behind the list directly, so text, tint and size hint can be checked without
// painting.
QVariant role_of(LibraryPanel &panel, int row, int role)
{
    QAbstractItemModel *model = panel.list()->model();
    return model->data(model->index(row, 0), role);
}

// Sets the box before the text and then applies the search itself, so callers can check the result
// on the next line without waiting for the typing delay.
void search(LibraryPanel &panel, const QString &text, bool with_alt = false)
{
    panel.alt_check()->setChecked(with_alt);
    panel.search_field()->setText(text);
    panel.apply_search();
}

}  // namespace

// Qt Test calls init before every test function and again before every data row. A slot whose name
// ends in _data is not a test itself but supplies the rows for the slot it is named after.
class TestLibraryPanel : public QObject {
    Q_OBJECT
private slots:
    // The order and the row height are remembered; each test starts from the defaults.
    void init()
    {
        // Removing the group also removes the keys below it. Without this, the title order left by
        // the last sorting row would carry over, and row 1 of the sample library would be "Quiet
        // Night" where the mouse test expects "Cha Cha Heaven".
        QSettings(QString::fromLatin1(SETTINGS_ORGANISATION),
                  QString::fromLatin1(SETTINGS_APPLICATION))
            .remove(QStringLiteral("library"));
    }

    void widgets()
    {
        LibraryPanel panel;
        QCOMPARE(panel.count_label()->text(), QStringLiteral("0 sange"));
        QCOMPARE(panel.count_label()->objectName(), QStringLiteral("result_count"));
        QCOMPARE(panel.list()->objectName(), QStringLiteral("library_list"));
        QCOMPARE(panel.search_field()->placeholderText(),
                 QStringLiteral("Søg i titel, artist, album, dans..."));
        QCOMPARE(panel.alt_check()->text(), QStringLiteral("Inkl. alt."));
        QCOMPARE(panel.alt_check()->toolTip(), QStringLiteral("Søg også i alternativ-danse"));
        QVERIFY(!panel.alt_check()->isChecked());
        auto *title = panel.findChild<QLabel *>(QStringLiteral("section_title"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("BIBLIOTEK"));
        QCOMPARE(panel.refresh_button()->text(), QStringLiteral("↻  Opdater"));
        QCOMPARE(panel.folders_button()->toolTip(),
                 QStringLiteral("Tilføj, fjern og scan musikbiblioteker"));
        // With uniform sizes the view takes one row's size for all of them, so rows must not
        // differ in height.
        QVERIFY(panel.list()->uniformItemSizes());
        // The list is only a source of drags: it takes no drops, and the copy action leaves the
        // dragged song in the library.
        QCOMPARE(panel.list()->dragDropMode(), QAbstractItemView::DragOnly);
        QCOMPARE(panel.list()->defaultDropAction(), Qt::CopyAction);
    }

    // The header's two buttons stand apart by the panel's spacing instead of touching.
    void header_buttons_stand_apart()
    {
        LibraryPanel panel;
        panel.resize(600, 400);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QRect refresh = panel.refresh_button()->geometry();
        // QRect::right() is the last pixel inside the rectangle, hence the extra 1: a button at x
        // 400 and 100 wide ends at 499, and a neighbour starting at 506 leaves 506 - 499 - 1 = 6.
        // The positions are valid only once the shown window has been laid out.
        QCOMPARE(panel.folders_button()->geometry().left() - refresh.right() - 1, 6);
    }

    void search_cases_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("with_alt");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("label");
        QTest::newRow("empty lists all") << "" << false << titles(library()) << "5 sange";
        QTest::newRow("blank is empty") << "   " << false << titles(library()) << "5 sange";
        // The label quotes the trimmed text but keeps its case. "Quiet Night" is left out because
        // only its alternative dance contains "Cha".
        QTest::newRow("trimmed, quoted as typed")
            << "  Cha  " << false << QStringList{"Slide Along", "Cha Cha Heaven", "Rolling"}
            << "3 resultater for \"Cha\"";
        QTest::newRow("format") << "MP3" << false << QStringList{"Slide Along", "Two Dances"}
                                << "2 resultater for \"MP3\"";
        QTest::newRow("level name") << "intermediate" << false << QStringList{"Rolling"}
                                    << "1 resultat for \"intermediate\"";
        // Levels are stored in English and shown in Danish, and both forms must match: "Beginner"
        // is found as "begynder", just as "intermediate" finds the stored name above.
        QTest::newRow("level name as shown")
            << "begynder" << false << QStringList{"Slide Along", "Two Dances"}
            << "2 resultater for \"begynder\"";
        QTest::newRow("choreographer")
            << "thompson" << false << QStringList{"Slide Along"} << "1 resultat for \"thompson\"";
        QTest::newRow("album") << "album of duo" << false << QStringList{"Two Dances"}
                               << "1 resultat for \"album of duo\"";
        // This row and the next use the same text and differ only in the box, which shows that the
        // box alone decides whether alternative dances are searched.
        QTest::newRow("alternative ignored without the box")
            << "cha alt" << false << QStringList{} << "0 resultater for \"cha alt\"";
        QTest::newRow("alternative found with the box")
            << "cha alt" << true << QStringList{"Quiet Night"} << "1 resultat for \"cha alt\"";
    }

    void search_cases()
    {
        QFETCH(QString, text);
        QFETCH(bool, with_alt);
        QFETCH(QStringList, expected);
        QFETCH(QString, label);
        LibraryPanel panel;
        panel.load_songs(library());
        search(panel, text, with_alt);
        // The filtered songs, the list's row count and the label must agree after one search, so
        // all three are checked.
        QCOMPARE(titles(panel.filtered_songs()), expected);
        QCOMPARE(panel.list()->count(), expected.size());
        QCOMPARE(panel.count_label()->text(), label);
    }

    // Danish letters match in either case and % and _ are plain characters, as in the
    // dance suggestions.
    void search_folds_every_letter_and_is_literal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // Only case is folded, accents are kept: if "å" were treated as "a", the word "Album" in
        // each song's album would make all five songs match.
        QTest::newRow("å finds Å") << "å" << QStringList{"Åben Vals"};
        QTest::newRow("ØRESUND finds a dance") << "ØRESUND" << QStringList{"Åben Vals"};
        QTest::newRow("æ finds Æ") << "æ" << QStringList{"Ærø"};
        // As an SQL-style wildcard, "%" or "_" would match all five songs instead of the one that
        // contains the character.
        QTest::newRow("percent") << "%" << QStringList{"100% Love"};
        QTest::newRow("underscore") << "_" << QStringList{"Line_Up"};
    }

    void search_folds_every_letter_and_is_literal()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        LibraryPanel panel;
        panel.load_songs({song("Åben Vals", "Kim", "mp3", {"Øresund Shuffle"}),
                          song("Ærø", "Kim", "mp3"), song("100% Love", "Kim", "mp3"),
                          song("Line_Up", "Kim", "mp3"), song("Plain", "Kim", "mp3")});
        search(panel, text);
        QCOMPARE(titles(panel.filtered_songs()), expected);
    }

    void count_label_singular()
    {
        LibraryPanel panel;
        // Without a search the label counts "sang" or "sange"; with one it counts "resultat" or
        // "resultater". Only exactly one takes the singular, so zero is plural.
        panel.load_songs({library().first()});
        QCOMPARE(panel.count_label()->text(), QStringLiteral("1 sang"));
        panel.load_songs({});
        QCOMPARE(panel.count_label()->text(), QStringLiteral("0 sange"));
    }

    void search_waits_for_typing_to_pause()
    {
        LibraryPanel panel;
        panel.load_songs(library());
        panel.search_field()->setText(QStringLiteral("tush"));
        // No event loop has run since setText, so the old five rows must still be there;
        // QTRY_COMPARE then processes events until the delayed search leaves the single "Tush
        // Push" song.
        QCOMPARE(panel.list()->count(), 5);  // not yet: the search is debounced
        QTRY_COMPARE(panel.list()->count(), 1);

        panel.search_field()->setText(QStringLiteral("cha alt"));
        QTRY_COMPARE(panel.list()->count(), 0);
        panel.alt_check()->setChecked(true);
        // Ticking the box is delayed like typing: the old result still stands directly after the
        // change, and the alternative match appears later.
        QCOMPARE(panel.list()->count(), 0);
        QTRY_COMPARE(titles(panel.filtered_songs()), QStringList{"Quiet Night"});
    }

    void load_applies_the_current_search_at_once()
    {
        LibraryPanel panel;
        // The search is applied while the panel is still empty, and nothing waits after the load,
        // so load_songs itself has to filter the new songs.
        search(panel, QStringLiteral("rolling"));
        panel.load_songs(library());
        QCOMPARE(titles(panel.filtered_songs()), QStringList{"Rolling"});
    }

    // A large library's rows are made on a worker thread: the lookups know its songs at once,
    // the list shows them (with the search typed meanwhile) when they are ready, and a load
    // given after it is not overtaken by it.
    void large_library_is_prepared_apart()
    {
        LibraryPanel panel;
        panel.load_songs(library());
        QList<SongRecord> large;
        // The inclusive bound makes one song more than PREPARE_APART_FROM, so the list takes the
        // worker path whether the limit itself counts as large or not.
        for (int i = 0; i <= LibraryPanel::PREPARE_APART_FROM; ++i)
            large << song(QStringLiteral("Song %1").arg(i), QStringLiteral("Artist"),
                          QStringLiteral("mp3"));
        panel.load_songs(large);
        // Checked before any event is processed: the count and the path lookup must not depend on
        // the worker having finished.
        QCOMPARE(panel.song_count(), large.size());
        QVERIFY(panel.song_by_path(large.last().local_path));
        // Exactly one match requires PREPARE_APART_FROM to lie between 2000 and 19999. A lower
        // value would not create "Song 2000", and a higher one would also create "Song 20000",
        // which contains the query too.
        search(panel, QStringLiteral("song 2000"));
        QTRY_COMPARE(titles(panel.filtered_songs()), QStringList{"Song 2000"});

        panel.load_songs(large);
        // This small load replaces the large one while its rows may still be in preparation.
        panel.load_songs(library());
        // Clears "song 2000", which would otherwise hide the whole small library.
        search(panel, QString());
        QCOMPARE(panel.filtered_songs().size(), library().size());
        // Gives the superseded worker time to deliver, with events running; the checks are then
        // repeated because a late result could replace the songs only at this point.
        QTest::qWait(500);
        QCOMPARE(panel.filtered_songs().size(), library().size());
        QCOMPARE(panel.song_count(), library().size());
    }

    void row_colours()
    {
        LibraryPanel panel;
        QList<SongRecord> songs = library();
        songs[1].file_missing = true;  // Cha Cha Heaven
        panel.load_songs(songs);
        search(panel, QStringLiteral("cha"));
        QCOMPARE(titles(panel.filtered_songs()),
                 (QStringList{"Slide Along", "Cha Cha Heaven", "Rolling"}));
        // The model hands the tint out as an int in a QVariant, so it is cast back to the enum to
        // compare by name.
        const auto tint = [&](int row) {
            return static_cast<RowTint>(role_of(panel, row, LibraryListModel::TINT_ROLE).toInt());
        };
        // A dance name holds the query: orange.
        QCOMPARE(tint(0), RowTint::DanceMatch);
        // Missing file wins over everything: grey.
        QCOMPARE(tint(1), RowTint::Missing);
        // Matches only by artist: the theme's colour.
        QCOMPARE(tint(2), RowTint::Theme);

        // The orange tint belongs to the query, not to the song: with the search cleared, the same
        // first row returns to the theme's colour.
        search(panel, QString());
        QCOMPARE(tint(0), RowTint::Theme);
    }

    void row_text_data()
    {
        QTest::addColumn<SongRecord>("record");
        QTest::addColumn<QString>("text");
        // Levels and choreographers are paired with dances by index. "B" has no second level, so
        // its slash is dropped, but it still gets the second choreographer, "Y".
        QTest::newRow("levels and choreographers aligned")
            << song("Two Dances", "Duo", "mp3", {"A", "B"}, {"Beginner"}, {"X", "Y"})
            << "Two Dances\n  Duo  ·  120 BPM  ·  MP3  ·  A / Begynder · X  |  B · Y";
        // A default record has no title or artist, which show as dashes, a BPM of 0, which shows
        // as "?", and a length of 0, which is left out altogether.
        SongRecord bare;
        bare.file_format = QStringLiteral("flac");
        QTest::newRow("no title, artist, BPM or dances") << bare << "—\n  —  ·  ? BPM  ·  FLAC";
        // The empty first level and choreographer add nothing to "Solo", and "Ignored" sits at
        // index 1, where there is no dance to pair it with.
        SongRecord missing = song("Gone", "Lost", "m4a", {"Solo"}, {"", "Ignored"}, {""});
        missing.file_missing = true;
        QTest::newRow("missing file") << missing << "⚠  Gone\n  Lost  ·  120 BPM  ·  M4A  ·  Solo";
        SongRecord timed = song("Timed", "Clock", "mp3");
        // 185 seconds read as "3:05", with the seconds padded to two digits.
        timed.duration_sec = 3 * 60 + 5;
        QTest::newRow("length") << timed << "Timed\n  Clock  ·  120 BPM  ·  3:05  ·  MP3";
        // Minutes are not carried into hours, so 3900 seconds read as "65:00". The row added above
        // holds its own copy of the record and keeps its 185 seconds.
        timed.duration_sec = 65 * 60;
        QTest::newRow("an hour and more")
            << timed << "Timed\n  Clock  ·  120 BPM  ·  65:00  ·  MP3";
    }

    void row_text()
    {
        QFETCH(SongRecord, record);
        QFETCH(QString, text);
        LibraryPanel panel;
        panel.load_songs({record});
        QCOMPARE(role_of(panel, 0, Qt::DisplayRole).toString(), text);
        // The model's size hint and the rectangle the view lays out are separate values and must
        // agree, since the mouse tests aim by the rectangle.
        QCOMPARE(role_of(panel, 0, Qt::SizeHintRole).toSize().height(), 52);
        QCOMPARE(panel.list()->row_rect(0).height(), 52);
    }

    // One line per song at a lower height, and back; the choice is there at the next start.
    void compact_rows()
    {
        SongRecord timed = song("Two Dances", "Duo", "mp3", {"A"}, {"Beginner"});
        timed.duration_sec = 200;
        {
            // The inner scope destroys this panel before the next one is built, so only the stored
            // setting can carry the choice across.
            LibraryPanel panel;
            panel.load_songs({timed});
            panel.compact_check()->setChecked(true);
            QCOMPARE(
                role_of(panel, 0, Qt::DisplayRole).toString(),
                QStringLiteral("Two Dances  ·  Duo  ·  120 BPM  ·  3:20  ·  MP3  ·  A / Begynder"));
            QCOMPARE(panel.list()->row_rect(0).height(), LibraryListModel::COMPACT_ROW_HEIGHT);
            // With normal rows of 52 pixels this allows a compact row at most (52 + 4) / 2 = 28
            // pixels.
            QVERIFY(LibraryListModel::COMPACT_ROW_HEIGHT * 2 <= LibraryListModel::ROW_HEIGHT + 4);
        }
        LibraryPanel again;
        again.load_songs({timed});
        QVERIFY(again.compact_check()->isChecked());
        // The songs are not loaded again after the change, so rows already in the list must take
        // on the new height and the two-line text.
        again.compact_check()->setChecked(false);
        QCOMPARE(again.list()->row_rect(0).height(), LibraryListModel::ROW_HEIGHT);
        QVERIFY(role_of(again, 0, Qt::DisplayRole).toString().startsWith("Two Dances\n  Duo"));
    }

    void sorting_data()
    {
        QTest::addColumn<int>("sort");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        using Sort = LibraryListModel::Sort;
        // As given: by artist, then title.
        QTest::newRow("artist") << int(Sort::Artist) << ""
                                << QStringList{"b 10", "a", "Z", "C2", "C10", ""};
        // Digits are compared as numbers, so "C2" comes before "C10", and case is ignored, so "a"
        // comes before "Z".
        QTest::newRow("title, case and numbers as read, no title last")
            << int(Sort::Title) << "" << QStringList{"a", "b 10", "C2", "C10", "Z", ""};
        // A BPM of 0 means unknown: "a" and the untitled song both have it and stay in artist
        // order behind 90, 95, 100 and 130.
        QTest::newRow("BPM, unknown last")
            << int(Sort::Bpm) << "" << QStringList{"Z", "C2", "b 10", "C10", "a", ""};
        // Only the first dance counts: "a" sorts under "cha cha", between "Bop" and "Polka",
        // although its second dance is "Alley".
        QTest::newRow("dance by the first one, none last")
            << int(Sort::Dance) << "" << QStringList{"C10", "C2", "a", "Z", "b 10", ""};
        // "C2" leads through its second level, "Absolute Beginner", and "a" counts as "Improver"
        // rather than "Advanced". "Own level" is not a known level, so it follows the known ones
        // but still precedes a song with no level.
        QTest::newRow("level by the easiest one, none last")
            << int(Sort::Level) << "" << QStringList{"C2", "b 10", "a", "Z", "C10", ""};
        // "a" is found through its dance "cha cha" and "Z" through its artist, so the matches must
        // be sorted by title and not by where the text was found.
        QTest::newRow("a search keeps the order")
            << int(Sort::Title) << "c" << QStringList{"a", "C2", "C10", "Z"};
    }

    void sorting()
    {
        QFETCH(int, sort);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        const auto make = [](const char *title, const char *artist, int bpm,
                             const QStringList &dances, const QStringList &levels) {
            SongRecord s = song(title, artist, "mp3", dances, levels);
            // Overrides the id from song(), which would be empty for the untitled song.
            s.id = QString::fromUtf8(title) + QString::fromUtf8(artist);
            s.bpm = bpm;
            return s;
        };
        LibraryPanel panel;
        // Given in artist order, which is what the artist row expects back and what decides
        // between songs that tie in another order.
        panel.load_songs({
            make("b 10", "Abe", 100, {"Waltz"}, {"Beginner"}),
            make("a", "Bo", 0, {"cha cha", "Alley"}, {"Advanced", "Improver"}),
            make("Z", "Cy", 90, {"Polka"}, {"Advanced"}),
            make("C2", "Dee", 95, {"Bop"}, {"Intermediate", "Absolute Beginner"}),
            make("C10", "Eve", 130, {"Alley"}, {"Own level"}),
            make("", "Fay", 0, {}, {}),
        });
        // Looks the entry up by its Sort value, so the test does not depend on the position of the
        // entries in the box.
        panel.sort_box()->setCurrentIndex(panel.sort_box()->findData(sort));
        search(panel, query);
        QCOMPARE(titles(panel.filtered_songs()), expected);
        QStringList shown;
        // Reads the songs through the list as well, because its row numbers must follow the same
        // order as filtered_songs().
        for (int row = 0; row < panel.list()->count(); ++row)
            shown << panel.list()->song_at(row)->title;
        QCOMPARE(shown, expected);
        // Remembered for the next start.
        LibraryPanel again;
        // The first panel still exists here, so the order has to be stored when it is chosen, not
        // when the panel is destroyed.
        QCOMPARE(again.sort_box()->currentData().toInt(), sort);
    }

    // An empty library says what to do first instead of showing an empty list; the button
    // opens the folder manager, which asks for the folder at once.
    void empty_library_hint()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("local.db"));
        // The folder manager and get_libraries below work on this file, so the database is set up
        // before the panel is given its path.
        init_db(db);
        LibraryPanel panel;
        panel.set_db_path(db);
        panel.resize(600, 400);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Still being read: not called empty.
        QVERIFY(!panel.empty_hint()->isVisible());
        // An empty load is what marks the library as read and empty; until then the panel holds
        // the hint back.
        panel.load_songs({});
        QVERIFY(panel.empty_hint()->isVisible());
        QVERIFY(!panel.list()->isVisible());
        auto *text = panel.empty_hint()->findChild<QLabel *>();
        QVERIFY(text);
        QCOMPARE(text->text(), QStringLiteral("Tilføj en musikmappe for at komme i gang"));
        QCOMPARE(panel.add_folder_button()->text(), QStringLiteral("Tilføj musikmappe..."));

        const QString music = dir.filePath(QStringLiteral("music"));
        // The folder must really exist, because canonicalPath(), used in the check below, returns
        // an empty string for a missing path.
        QVERIFY(QDir().mkpath(music));
        QSignalSpy reload(&panel, &LibraryPanel::library_reload_requested);
        // The signal hands over the dialog while it is open, the only moment at which the test can
        // replace its folder chooser. A QVERIFY that fails in here leaves only the lambda, not the
        // test.
        connect(&panel, &LibraryPanel::folder_manager_opened, this, [&](QDialog *dialog) {
            auto *manager = qobject_cast<LibraryManagerDialog *>(dialog);
            QVERIFY(manager);
            manager->set_folder_chooser([manager, music] {
                // The click on the close button is queued, not made directly, so the chooser first
                // returns its folder and the manager can add it before the dialog closes.
                QTimer::singleShot(0, manager, [manager] { manager->close_button()->click(); });
                return music;
            });
        });
        // The checks follow without any waiting, so this click must not return until the folder
        // has been added and the dialog closed.
        panel.add_folder_button()->click();
        QCOMPARE(get_libraries(db).size(), 1);
        // Compared in canonical form because the temporary directory may be reached through a
        // symbolic link.
        QCOMPARE(get_libraries(db).at(0).path, QDir(music).canonicalPath());
        QVERIFY(reload.count() >= 1);

        panel.load_songs(library());
        QVERIFY(!panel.empty_hint()->isVisible());
        QVERIFY(panel.list()->isVisible());
    }

    void press_in_danse_zone_edits_tags()
    {
        LibraryPanel panel;
        panel.resize(600, 500);
        panel.load_songs(library());
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QSignalSpy edits(&panel, &LibraryPanel::edit_tags_requested);
        QWidget *viewport = panel.list()->viewport();
        const QRect row1 = panel.list()->row_rect(1);

        // The zone is measured from the viewport's right edge: 70 pixels in is still inside, while
        // the press 76 pixels in, further down, is outside.
        QTest::mouseClick(viewport, Qt::LeftButton, {},
                          QPoint(viewport->width() - 70, row1.center().y()));
        QCOMPARE(edits.count(), 1);
        QCOMPARE(edits.at(0).at(0).value<SongRecord>(), library().at(1));
        // A press in the zone is used up by the edit request and must not select the row as well.
        QVERIFY(panel.list()->selectionModel()->selectedIndexes().isEmpty());

        // Just left of the zone is an ordinary press: it selects and emits nothing.
        QTest::mouseClick(viewport, Qt::LeftButton, {},
                          QPoint(viewport->width() - 76, row1.center().y()));
        QCOMPARE(edits.count(), 1);
        QCOMPARE(panel.list()->currentIndex().row(), 1);

        QTest::mouseDClick(viewport, Qt::LeftButton, {},
                           QPoint(viewport->width() - 10, row1.center().y()));
        // A simulated double click also delivers an ordinary press, so more than one further
        // request may arrive; only the lower bound and the last song are checked.
        QVERIFY(edits.count() >= 2);
        QCOMPARE(edits.last().at(0).value<SongRecord>(), library().at(1));
    }

    void drag_payload_decodes_to_the_row()
    {
        LibraryPanel panel;
        panel.resize(600, 500);
        panel.load_songs(library());
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QWidget *viewport = panel.list()->viewport();
        const QRect row2 = panel.list()->row_rect(2);
        // Pressing and releasing at one spot selects the row without starting a drag, and x = 30
        // keeps well clear of the zone at the right edge.
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(30, row2.center().y()));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(30, row2.center().y()));

        // A BPM found after the library was loaded travels with the drag.
        QCOMPARE(panel.list()->currentIndex().row(), 2);
        // song_at() gives access to the panel's own record, so the new BPM shows up in
        // filtered_songs() without a reload.
        panel.list()->song_at(2)->bpm = 97;
        SongRecord expected = library().at(2);
        expected.bpm = 97;
        QCOMPARE(panel.filtered_songs().at(2).bpm, 97);

        // The test owns the returned mime data, as no QDrag is started that would take it over.
        std::unique_ptr<QMimeData> mime(panel.list()->drag_mime_data());
        QVERIFY(mime);
        QCOMPARE(mime->text(), expected.title);
        const std::optional<SongRecord> received = song_from_mime(mime.get());
        QVERIFY(received);
        QCOMPARE(*received, expected);
    }

    void payload_format()
    {
        SongRecord s;
        s.id = QStringLiteral("id-1");
        s.title = QStringLiteral("Sød \"musik\"");
        s.bpm = 128;
        s.dances = QStringList{QStringLiteral("Æble"), QStringLiteral("B")};
        const QByteArray payload = song_payload(s);
        QVERIFY2(payload.startsWith("{\"id\": \"id-1\", \"title\": \"S\\u00f8d \\\"musik\\\"\", "
                                    "\"artist\": \"\", \"album\": \"\", \"bpm\": 128, "
                                    "\"duration_sec\": 0, \"file_id\": null, "),
                 payload.constData());
        QVERIFY(payload.contains("\"file_missing\": false, \"dances\": [\"\\u00c6ble\", \"B\"], "));
        // Bytes below 0x80 are pure ASCII, so the payload reads the same in any ASCII-compatible
        // encoding; the cast is needed because char may be signed.
        for (const char byte : payload)
            QVERIFY(static_cast<unsigned char>(byte) < 0x80);
        const QJsonDocument doc = QJsonDocument::fromJson(payload);
        QVERIFY(doc.isObject());
        QCOMPARE(SongRecord::from_json(doc.object()), s);

        // The receiver accepts any formatting of the object.
        QMimeData compact;
        // Indented output differs from song_payload in whitespace, key order and escaping, yet
        // must decode to the same record.
        compact.setData(QString::fromLatin1(SONG_MIME_TYPE),
                        QJsonDocument(s.to_json()).toJson(QJsonDocument::Indented));
        QCOMPARE(song_from_mime(&compact), std::optional<SongRecord>(s));
        QMimeData broken;
        // Valid JSON but an array, not an object, so decoding yields an empty optional instead of
        // a blank song.
        broken.setData(QString::fromLatin1(SONG_MIME_TYPE), "[1, 2]");
        QVERIFY(!song_from_mime(&broken));
    }
};

// Supplies main() with the application object the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLibraryPanel)
#include "test_library_panel.moc"
