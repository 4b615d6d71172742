/*
 * Pins down the behaviour of PlaylistModel as a list model and as the holder of an evening's
 * progress. A row has a stored status, while what is drawn is worked out from that status together
 * with the current index and the ended flag, so most tests set these three and compare both views.
 * Other tests drive the editing calls and use spies to check which signals and saves each one
 * causes. The small builders at the top make records whose fields derive from their id, which lets
 * a test recognise an entry after it has moved. Where rows are moved or dropped, a
 * QAbstractItemModelTester watches that the model announces its changes consistently.
 */
#include "core/song_drag.h"
#include "event/playlist_model.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

// The dance list without a window: statuses, the next entry, what each row shows, and the
// operations the event controller and the panel drive it with.

namespace {

// Derives title, artist and the single dance from the id, so "a" gives "Title a", "Artist a" and
// "Dance a". An empty title means the derived one, so this helper cannot make a record without a
// title.
SongRecord song(const QString &id, const QString &title = QString())
{
    SongRecord s;
    s.id = id;
    s.title = title.isEmpty() ? QStringLiteral("Title ") + id : title;
    s.artist = QStringLiteral("Artist ") + id;
    s.dances = {QStringLiteral("Dance ") + id};
    return s;
}

// The ids are "0" to count - 1 and equal the starting rows.
QList<SongRecord> songs(int count)
{
    QList<SongRecord> list;
    for (int i = 0; i < count; ++i)
        list << song(QString::number(i));
    return list;
}

// A model holding one entry per status, with the given current entry.
void fill(PlaylistModel &model, const QStringList &statuses, int current, bool ended = false)
{
    model.replace_entries(songs(int(statuses.size())), statuses);
    // set_current_idx is used because set_current would write "playing" into the entry, and the
    // statuses given by the test would not survive. This way a current entry can be stored as
    // played or skipped.
    model.set_current_idx(current);
    model.set_song_ended(ended);
    model.refresh();
}

// The drawn status per row, which can differ from get_statuses: "next" is worked out and the
// current entry shows as "playing".
QStringList drawn(const PlaylistModel &model)
{
    QStringList out;
    for (int i = 0; i < model.count(); ++i)
        out << model.drawn_status(i);
    return out;
}

}  // namespace

class TestPlaylistModel : public QObject {
    Q_OBJECT
private slots:
    void new_song_ids_from_a_synchronisation()
    {
        PlaylistModel model;
        fill(model, {"played", "playing", "pending", "pending"}, 1);
        QSignalSpy autosave(&model, &PlaylistModel::autosave_requested);
        // Song 2 is twice in the list; song 1 kept its id; "" is no new id.
        QList<SongRecord> list = songs(4);
        // Makes the ids 0, 1, 2, 2, so one id in the map has to reach two entries.
        list[3] = song(QStringLiteral("2"));
        model.replace_entries(list, {"played", "playing", "pending", "pending"});
        model.set_current_idx(1);

        // The result counts changed entries, not ids in the map: one entry for "0" and two for "2"
        // make 3.
        QCOMPARE(model.replace_song_ids({{QStringLiteral("0"), QStringLiteral("srv-0")},
                                         {QStringLiteral("2"), QStringLiteral("srv-2")},
                                         {QStringLiteral("3"), QString()}}),
                 3);
        QStringList ids;
        for (const SongRecord &entry : model.get_songs())
            ids << entry.id;
        QCOMPARE(ids, (QStringList{"srv-0", "1", "srv-2", "srv-2"}));
        QCOMPARE(model.get_statuses(), (QStringList{"played", "playing", "pending", "pending"}));
        QCOMPARE(model.current_idx(), 1);
        // Three entries changed but the save is asked for once per call. A call that matches no
        // entry, as below, asks for none.
        QCOMPARE(autosave.size(), 1);

        QCOMPARE(model.replace_song_ids({{QStringLiteral("gone"), QStringLiteral("srv-9")}}), 0);
        QCOMPARE(autosave.size(), 1);
    }

    // The rule behind these rows: search from the top for the first entry that counts as pending,
    // and pass over the current one unless its song has ended.
    void next_playable_data()
    {
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<int>("next");  // -1 = none

        QTest::newRow("nothing current: the first entry")
            << QStringList{"pending", "pending"} << -1 << false << 0;
        QTest::newRow("the current entry is not next")
            << QStringList{"pending", "pending"} << 0 << false << 1;
        QTest::newRow("the current entry has ended: offered again")
            << QStringList{"pending", "pending"} << 0 << true << 0;
        // Rows 1 and 4 are both pending. The search starts at the top and not after the current
        // row 3, so row 1 wins.
        QTest::newRow("set back above the current: from the top")
            << QStringList{"played", "pending", "played", "playing", "pending"} << 3 << false << 1;
        QTest::newRow("skipped below the current is never next")
            << QStringList{"played", "playing", "skipped", "pending"} << 1 << false << 3;
        // Row 0 is not current, but its stored "playing" is not pending either, so the search goes
        // on to row 1.
        QTest::newRow("a stored playing that is not current is never next")
            << QStringList{"playing", "pending"} << -1 << false << 1;
        QTest::newRow("everything played or skipped")
            << QStringList{"played", "skipped", "played"} << -1 << false << -1;
        QTest::newRow("empty list") << QStringList{} << -1 << false << -1;
        // Only the known statuses rule an entry out; an unknown value leaves it playable.
        QTest::newRow("another value counts as pending")
            << QStringList{"played", "whatever"} << -1 << false << 1;
    }

    void next_playable()
    {
        QFETCH(QStringList, statuses);
        QFETCH(int, current);
        QFETCH(bool, ended);
        QFETCH(int, next);
        PlaylistModel model;
        fill(model, statuses, current, ended);
        // Both functions return an optional. A real row is never negative, so -1 can stand for
        // "none" in the table.
        QCOMPARE(model.next_playable_idx().value_or(-1), next);
        // The row marked as next must be the row that will really be offered, so the two functions
        // have to agree in each case.
        QCOMPARE(model.drawn_next_idx().value_or(-1), next);
    }

    // Drawing applies in this order: the current entry that has not ended is "playing", the next
    // playable one is "next", and the others show their stored status.
    void drawn_statuses_data()
    {
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<QStringList>("expected");

        // Both entries are stored as pending, but just the first is drawn as next.
        QTest::newRow("nothing current: first pending drawn as next")
            << QStringList{"pending", "pending"} << -1 << false << QStringList{"next", "pending"};
        // Row 1 is stored as skipped and drawn as playing because it is current. Row 2 is the
        // first pending entry and becomes next.
        QTest::newRow("current drawn playing even when played or skipped")
            << QStringList{"played", "skipped", "pending"} << 1 << false
            << QStringList{"played", "playing", "next"};
        // The ended flag lifts the "playing" override from row 0, so its stored "played" shows
        // again.
        QTest::newRow("current that has ended is drawn by its stored status")
            << QStringList{"played", "pending"} << 0 << true << QStringList{"played", "next"};
        QTest::newRow("stored playing that is not current: playing, never next")
            << QStringList{"playing", "pending", "pending"} << -1 << false
            << QStringList{"playing", "next", "pending"};
        QTest::newRow("all done: no next")
            << QStringList{"played", "skipped"} << -1 << false << QStringList{"played", "skipped"};
    }

    void drawn_statuses()
    {
        QFETCH(QStringList, statuses);
        QFETCH(int, current);
        QFETCH(bool, ended);
        QFETCH(QStringList, expected);
        PlaylistModel model;
        fill(model, statuses, current, ended);
        QCOMPARE(drawn(model), expected);
        // The row roles follow the drawn status.
        for (int i = 0; i < model.count(); ++i) {
            // A view reads rows through these roles, so they must give the same answer as calling
            // drawn_status directly. The entry index role carries the row's own number.
            const QModelIndex index = model.index(i);
            QCOMPARE(index.data(PlaylistModel::DRAWN_STATUS_ROLE).toString(), expected.at(i));
            QCOMPARE(index.data(PlaylistModel::ENTRY_INDEX_ROLE).toInt(), i);
        }
    }

    // Each icon is three characters wide, blanks included, so the position numbers after it line
    // up between rows.
    void status_looks_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("bold");
        QTest::newRow("pending") << "pending"
                                 << "   " << false;
        QTest::newRow("playing") << "playing"
                                 << " ▶ " << true;
        QTest::newRow("next") << "next"
                              << " ▷ " << true;
        QTest::newRow("played") << "played"
                                << " ✓ " << false;
        QTest::newRow("skipped") << "skipped"
                                 << " — " << false;
        // An unknown status looks like a pending one, which matches how the search for the next
        // entry treats it.
        QTest::newRow("other") << "bogus"
                               << "   " << false;
    }

    // The colours by status are the delegate's (tests/ui/test_availability.cpp).
    void status_looks()
    {
        QFETCH(QString, status);
        QFETCH(QString, icon);
        QFETCH(bool, bold);
        QCOMPARE(PlaylistModel::status_icon(status), icon);
        QCOMPARE(PlaylistModel::status_bold(status), bold);
    }

    // The text is built from the status icon, the position, the dance and, on a second line, title
    // and artist. The idx column counts from 0 while the shown position counts from 1.
    void row_text_data()
    {
        QTest::addColumn<SongRecord>("record");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("idx");
        QTest::addColumn<QString>("text");

        SongRecord plain = song(QStringLiteral("a"), QStringLiteral("Hey"));
        plain.artist = QStringLiteral("Band");
        // A one-digit position is padded with two blanks after the icon, a two-digit one with a
        // single blank, so the dots stay in one column.
        QTest::newRow("first dance, one-digit position")
            << plain << "playing" << 0 << " ▶   1.  Dance a\n        Hey  ·  Band";

        SongRecord bare;
        // Index 9 shows as 10, and the four leading blanks are the three of the pending icon and
        // one of padding. A missing title becomes a dash, while a missing artist leaves nothing
        // after the separator.
        QTest::newRow("no title, no artist, no dance")
            << bare << "pending" << 9 << "    10.  — ingen dans —\n        —  ·  ";

        SongRecord chosen = plain;
        chosen.dances << QStringLiteral("Second");
        // The active dance replaces the first one of the list on the row; "Dance a" is not shown
        // beside it.
        chosen.active_dance = QStringLiteral("Second");
        QTest::newRow("the chosen dance comes first")
            << chosen << "played" << 2 << " ✓   3.  Second\n        Hey  ·  Band";

        SongRecord workshop = plain;
        workshop.is_workshop = true;
        workshop.alt_dance = QStringLiteral("Alt Step");
        // The workshop mark belongs to the main dance, so it stands before the slash and the
        // alternative dance.
        QTest::newRow("workshop with an alternative dance")
            << workshop << "next" << 11 << " ▷  12.  Dance a 🎓  /  Alt Step\n        Hey  ·  Band";
    }

    void row_text()
    {
        QFETCH(SongRecord, record);
        QFETCH(QString, status);
        QFETCH(int, idx);
        QFETCH(QString, text);
        QCOMPARE(PlaylistModel::row_text(status, idx, record), text);
    }

    void availability_dots_data()
    {
        QTest::addColumn<QString>("availability");
        QTest::addColumn<QVariant>("dot");
        QTest::addColumn<QVariant>("tooltip");
        // The expected values are QVariants because a missing tooltip is an invalid variant, which
        // is not the same as an empty string. The dot is compared as the int value of EntryDot.
        QTest::newRow("green") << "green" << QVariant(int(EntryDot::Green))
                               << QVariant(QStringLiteral("Tilgængelig lokalt"));
        QTest::newRow("red") << "red" << QVariant(int(EntryDot::Red))
                             << QVariant(QStringLiteral("Ikke fundet lokalt"));
        // Yellow gets no dot and no tooltip, just like an entry whose availability was never set.
        QTest::newRow("yellow") << "yellow" << QVariant(int(EntryDot::None)) << QVariant();
        QTest::newRow("unset") << "" << QVariant(int(EntryDot::None)) << QVariant();
    }

    void availability_dots()
    {
        QFETCH(QString, availability);
        QFETCH(QVariant, dot);
        QFETCH(QVariant, tooltip);
        PlaylistModel model;
        SongRecord record = song(QStringLiteral("x"));
        record.availability = availability;
        // No availability check is installed on this model, so the value reaches the roles as the
        // test set it.
        model.append_song(record);
        QCOMPARE(model.index(0).data(PlaylistModel::DOT_ROLE), dot);
        QCOMPARE(model.index(0).data(Qt::ToolTipRole), tooltip);
    }

    void progress_text()
    {
        PlaylistModel model;
        QCOMPARE(model.progress_text(), QStringLiteral("0 / 0 afspillet"));
        // A skipped entry counts in the total but not as played: two played out of four entries
        // gives "2 / 4".
        fill(model, {"played", "pending", "played", "skipped"}, -1);
        QCOMPARE(model.progress_text(), QStringLiteral("2 / 4 afspillet"));
    }

    void titles()
    {
        PlaylistModel model;
        QSignalSpy titles(&model, &PlaylistModel::title_changed);
        QCOMPARE(model.title(), QStringLiteral("DANSELISTE"));
        // The name is stored in upper case, so playlist_name returns the changed form and not the
        // text passed in.
        model.set_playlist_name(QStringLiteral("Fredag aften"));
        QCOMPARE(model.title(), QStringLiteral("DANSELISTE — FREDAG AFTEN"));
        QCOMPARE(model.playlist_name(), QStringLiteral("FREDAG AFTEN"));
        // The second argument adds the link sign to the title.
        model.set_playlist_name(QStringLiteral("Delt"), true);
        QCOMPARE(model.title(), QStringLiteral("DANSELISTE — DELT 🔗"));
        // A name given while loading replaces the old one and also drops the link sign. The lower
        // case ø has to become Ø too.
        model.load_songs(songs(1), true, QStringLiteral("lørdag"));
        QCOMPARE(model.title(), QStringLiteral("DANSELISTE — LØRDAG"));
        // Two calls to set_playlist_name and one load with a name make three signals.
        QCOMPARE(titles.size(), 3);
        model.load_songs(songs(1));  // no name: the title stays
        QCOMPARE(model.title(), QStringLiteral("DANSELISTE — LØRDAG"));
    }

    // Which operation asks for which save, and what it does to statuses and the current
    // entry.
    void operations_ask_for_their_saves()
    {
        PlaylistModel model;
        // Checks the model's consistency after each change signal and reports a failure through Qt
        // Test. It has to exist before the first operation to see them all.
        QAbstractItemModelTester tester(&model);
        QSignalSpy autosave(&model, &PlaylistModel::autosave_requested);
        QSignalSpy progress(&model, &PlaylistModel::event_state_save_requested);
        // Compares the number of requests since the previous call and then clears both spies, so
        // each step is judged alone. The first number is for saves of the list, the second for
        // saves of the event's progress.
        auto asked = [&](int saves, int progress_saves) {
            const bool ok = autosave.size() == saves && progress.size() == progress_saves;
            autosave.clear();
            progress.clear();
            return ok;
        };

        model.load_songs(songs(4));
        QVERIFY(asked(1, 0));
        QCOMPARE(model.get_statuses(), QStringList(4, QStringLiteral("pending")));
        QCOMPARE(model.current_idx(), -1);

        // Making an entry current stores "playing" in it, yet no save is asked for.
        model.set_current(1);
        QVERIFY(asked(0, 0));
        QCOMPARE(model.get_statuses().at(1), QStringLiteral("playing"));

        // Marking as played is the one step here that asks for both saves.
        model.mark_played(1);
        QVERIFY(asked(1, 1));
        QCOMPARE(model.get_statuses().at(1), QStringLiteral("played"));
        model.mark_played(99);  // outside the list: no status, but the saves are asked for
        QVERIFY(asked(1, 1));

        model.set_next_ready(2);
        QVERIFY(asked(0, 0));
        // Adding and moving entries change the list itself, so they ask for the list save but not
        // for the progress save.
        model.drop_song(song(QStringLiteral("d")));
        QVERIFY(asked(1, 0));
        model.move_entry(0, 3);
        QVERIFY(asked(1, 0));
        model.start_event();
        QVERIFY(asked(0, 0));
        // With no statuses given there is nothing to carry over, and replacing the entries asks
        // for no save, unlike load_songs.
        model.replace_entries(songs(2), {});
        QVERIFY(asked(0, 0));
    }

    void set_current_and_next_ready()
    {
        PlaylistModel model;
        fill(model, {"pending", "skipped", "played", "pending"}, -1);

        // set_current outside the list only sets the index and flag.
        model.set_current(7, false);
        QCOMPARE(model.current_idx(), 7);
        QCOMPARE(model.get_statuses(), QStringList({"pending", "skipped", "played", "pending"}));

        // Coming from the index 7 outside the list, there is no previous entry to reset; row 0
        // simply becomes "playing".
        model.set_current(0);
        QCOMPARE(model.get_statuses().at(0), QStringLiteral("playing"));
        // Song ended: the entry is not touched and is not treated as current.
        model.set_current(3, true);
        QCOMPARE(model.get_statuses().at(3), QStringLiteral("pending"));
        QVERIFY(model.song_ended());

        // Onto a skipped entry: the previous "playing" goes back to "pending", the skipped
        // entry keeps its outcome but is drawn as the current one.
        model.set_current(0);
        model.set_next_ready(1);
        QCOMPARE(model.get_statuses(), QStringList({"pending", "skipped", "played", "pending"}));
        QCOMPARE(model.current_idx(), 1);
        QVERIFY(!model.song_ended());
        // Row 0 went back to pending and is the first such entry from the top, so it is next
        // although it lies above the current row 1. Row 3 is pending too and stays plain.
        QCOMPARE(drawn(model), QStringList({"next", "playing", "played", "pending"}));

        // A "playing" entry made ready again becomes "pending".
        model.set_current(3);
        model.set_next_ready(3);
        QCOMPARE(model.get_statuses().at(3), QStringLiteral("pending"));
    }

    void load_keeping_statuses()
    {
        PlaylistModel model;
        fill(model, {"played", "skipped"}, 1);
        // With false as second argument the old statuses stay. There are two for three songs, so
        // the third is filled up with "pending". The current index is reset from 1 to -1 all the
        // same.
        model.load_songs(songs(3), false);
        QCOMPARE(model.get_statuses(), QStringList({"played", "skipped", "pending"}));
        QCOMPARE(model.current_idx(), -1);
    }

    // A song in the list twice: moving other rows keeps the current mark on the entry that
    // is actually current, not on the first copy of its song.
    void reorder_keeps_the_current_entry_data()
    {
        // The to column is an insertion position in the list before the move, so 4 means after the
        // last of four entries.
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QStringList>("ids");
        // List: A B A C, the second A current.
        QTest::newRow("another row moved above it")
            << 2 << 1 << 0 << 2 << QStringList{"B", "A", "A", "C"};
        QTest::newRow("the current row moved up")
            << 2 << 2 << 0 << 0 << QStringList{"A", "A", "B", "C"};
        // Inserting before position 4 puts the row at index 3, since its old place at row 2 closes
        // up.
        QTest::newRow("the current row moved down")
            << 2 << 2 << 4 << 3 << QStringList{"A", "B", "C", "A"};
        // A leaves row 0 for the end, so the second copy slides from row 2 to row 1. Looking the
        // song up by its id would be ambiguous, because both copies have the id A.
        QTest::newRow("the first copy moved below it")
            << 2 << 0 << 4 << 1 << QStringList{"B", "A", "C", "A"};
        QTest::newRow("nothing current") << -1 << 3 << 0 << -1 << QStringList{"C", "A", "B", "A"};
    }

    void reorder_keeps_the_current_entry()
    {
        QFETCH(int, current);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, expected);
        QFETCH(QStringList, ids);
        PlaylistModel model;
        QAbstractItemModelTester tester(&model);
        QList<SongRecord> list{song("A"), song("B"), song("A"), song("C")};
        // The title tells the two copies apart, since their ids are equal.
        list[2].title = QStringLiteral("second copy");
        model.replace_entries(list, {"played", "pending", "playing", "skipped"});
        model.set_current_idx(current);
        // Set on purpose, so that the check below shows that a move clears the ended flag.
        model.set_song_ended(true);
        QVERIFY(model.move_entry(from, to));
        QStringList got;
        for (const SongRecord &s : model.get_songs())
            got << s.id;
        QCOMPARE(got, ids);
        QCOMPARE(model.current_idx(), expected);
        QVERIFY(!model.song_ended());
        // With nothing current there is no entry to look up, and get_song(-1) would give nothing
        // to dereference.
        if (expected >= 0) {
            QCOMPARE(model.get_song(expected)->title, QStringLiteral("second copy"));
            // Statuses travel with their entries.
            QCOMPARE(model.get_statuses().at(expected), QStringLiteral("playing"));
        }
    }

    void reorder_by_carried_indices()
    {
        PlaylistModel model;
        model.replace_entries({song("A"), song("B"), song("A")}, {"played", "pending", "playing"});
        model.set_current_idx(2);
        // Rows carrying an index that is no longer valid are dropped.
        model.reorder({2, 7, 1, 0});
        QCOMPARE(model.count(), 3);
        QCOMPARE(model.current_idx(), 0);
        QCOMPARE(model.get_statuses(), QStringList({"playing", "pending", "played"}));
        // The current entry itself dropped: none is current.
        model.reorder({1, 2});
        QCOMPARE(model.current_idx(), -1);
    }

    // The target is the gap before which the row is inserted. For row 1 the gaps 1 and 2 are the
    // ones on either side of it, so neither moves anything. Three entries have gaps 0 to 3, which
    // makes 4 invalid.
    void moves_that_change_nothing_are_refused()
    {
        PlaylistModel model;
        model.replace_entries(songs(3), {});
        QVERIFY(!model.move_entry(1, 1));
        QVERIFY(!model.move_entry(1, 2));
        QVERIFY(!model.move_entry(-1, 0));
        QVERIFY(!model.move_entry(0, 4));
    }

    void start_event()
    {
        PlaylistModel model;
        QSignalSpy order(&model, &PlaylistModel::refreshed);
        QList<QString> signals_seen;
        // The three handlers append to one shared list, which records the order between different
        // signals; separate spies would only give a count for each.
        connect(&model, &PlaylistModel::event_reset, this, [&] { signals_seen << "reset"; });
        connect(&model, &PlaylistModel::next_song_ready, this,
                [&](const SongRecord &s) { signals_seen << "next " + s.id; });
        connect(&model, &PlaylistModel::event_started, this, [&] { signals_seen << "started"; });

        // Empty list: nothing happens.
        QVERIFY(!model.start_event());
        QVERIFY(signals_seen.isEmpty());

        // Starts from a finished-looking list with the last row current, so the test shows that
        // old outcomes and the old position are both wiped.
        fill(model, {"played", "skipped", "playing"}, 2);
        QVERIFY(model.start_event());
        QCOMPARE(model.get_statuses(), QStringList(3, QStringLiteral("pending")));
        QCOMPARE(model.current_idx(), 0);
        QCOMPARE(model.get_statuses().at(0), QStringLiteral("pending"));  // drawn, not stored
        QCOMPARE(drawn(model), QStringList({"playing", "next", "pending"}));
        // The reset comes first, so a listener can clear its state before it is told of the first
        // song, and the start is announced last.
        QCOMPARE(signals_seen, QList<QString>({"reset", "next 0", "started"}));
    }

    void selection_and_drops_are_told()
    {
        PlaylistModel model;
        QSignalSpy selected(&model, &PlaylistModel::song_selected);
        QSignalSpy dropped(&model, &PlaylistModel::song_dropped);
        // The model is still empty here: select_entry passes the index on in the signal without
        // looking it up.
        model.select_entry(3);
        QCOMPARE(selected.at(0).at(0).toInt(), 3);
        SongRecord s = song(QStringLiteral("z"));
        s.availability = QString();
        model.drop_song(s);
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(model.get_statuses(), QStringList({"pending"}));
        QCOMPARE(model.get_song(0)->id, QStringLiteral("z"));
        // An index outside the list gives an empty result, so callers have to test it before they
        // dereference it.
        QVERIFY(!model.get_song(1));
        QVERIFY(!model.get_song(-1));
    }

    // What a drop does: a row of this list moves, a library song is appended at the end
    // wherever it lands, anything else is refused.
    void drops()
    {
        PlaylistModel model;
        QAbstractItemModelTester tester(&model);
        model.replace_entries({song("A"), song("B"), song("C")}, {"played", "pending", "skipped"});
        model.set_current_idx(1);
        QSignalSpy dropped(&model, &PlaylistModel::song_dropped);

        // mimeData returns a new object that the caller owns, hence the unique_ptr.
        std::unique_ptr<QMimeData> row(model.mimeData({model.index(2)}));
        QVERIFY(row->hasFormat(QLatin1String(SONG_MIME_TYPE)));  // the entry travels too
        QVERIFY(model.canDropMimeData(row.get(), Qt::MoveAction, 0, 0, QModelIndex()));
        // An invalid parent, as above, means a drop between rows. A valid one means a drop onto an
        // entry, which is refused because entries have no children.
        QVERIFY(!model.canDropMimeData(row.get(), Qt::MoveAction, 0, 0, model.index(0)));
        // C moves from row 2 to row 0, giving C, A, B. The statuses follow their songs, and B, the
        // current entry, goes from row 1 to row 2.
        model.dropMimeData(row.get(), Qt::MoveAction, 0, 0, QModelIndex());
        QCOMPARE(model.get_song(0)->id, QStringLiteral("C"));
        QCOMPARE(model.get_statuses(), QStringList({"skipped", "played", "pending"}));
        QCOMPARE(model.current_idx(), 2);
        // A move inside the list is not a new song, so song_dropped stays silent.
        QCOMPARE(dropped.size(), 0);

        std::unique_ptr<QMimeData> library(song_mime_data(song("D")));
        // Dropped at row 0 but expected at row 3, behind the three existing entries.
        QVERIFY(model.dropMimeData(library.get(), Qt::CopyAction, 0, 0, QModelIndex()));
        QCOMPARE(model.count(), 4);
        QCOMPARE(model.get_song(3)->id, QStringLiteral("D"));
        QCOMPARE(dropped.size(), 1);

        // A row of another running player is only a song here.
        QMimeData foreign;
        // The data has the row format as well, but it does not come from this model, so the row
        // numbers must not move anything here and the song payload beside it is used.
        foreign.setData(QLatin1String(PlaylistModel::ROW_MIME_TYPE), "1 0");
        foreign.setData(QLatin1String(SONG_MIME_TYPE), song_payload(song("E")));
        QVERIFY(model.dropMimeData(&foreign, Qt::MoveAction, 0, 0, QModelIndex()));
        QCOMPARE(model.get_song(4)->id, QStringLiteral("E"));

        QMimeData broken;
        // The format is right but the content cannot be read as a song, so the refusal comes from
        // dropMimeData itself. Plain text below lacks the format and is already refused by
        // canDropMimeData.
        broken.setData(QLatin1String(SONG_MIME_TYPE), "not a record");
        QVERIFY(!model.dropMimeData(&broken, Qt::CopyAction, 0, 0, QModelIndex()));
        QMimeData text;
        text.setText(QStringLiteral("Title"));
        QVERIFY(!model.canDropMimeData(&text, Qt::CopyAction, 0, 0, QModelIndex()));
        // Three entries at the start plus D and E; the refused drops added nothing.
        QCOMPARE(model.count(), 5);
    }

    void availability_check_runs_on_load_only()
    {
        PlaylistModel model;
        int checks = 0;
        // The check receives the records and returns the list that takes their place, here with
        // the availability filled in. The counter is captured by reference and must outlive the
        // model's use of it.
        model.set_availability_check([&](const QList<SongRecord> &records) {
            ++checks;
            QList<SongRecord> out = records;
            for (SongRecord &r : out)
                r.availability = QStringLiteral("green");
            return out;
        });
        model.load_songs(songs(2));
        QCOMPARE(checks, 1);
        QCOMPARE(model.get_song(1)->availability, QStringLiteral("green"));
        model.drop_song(song(QStringLiteral("new")));
        // The replaced records arrive without an availability and keep it empty, which confirms
        // below that the check did not run for them.
        model.replace_entries(songs(2), {});
        QCOMPARE(checks, 1);
        QCOMPARE(model.get_song(0)->availability, QString());
        // An explicit call runs the check again on the entries already in the list.
        model.run_availability_check();
        QCOMPARE(checks, 2);
    }
};

// Uses a QCoreApplication, which is enough because the model is tested without a view.
QTEST_GUILESS_MAIN(TestPlaylistModel)
#include "test_playlist_model.moc"
