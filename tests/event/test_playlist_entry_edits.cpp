/*
 * Checks that PlaylistModel keeps its rows, stored statuses and current index in step while
 * entries are removed, moved or edited by row. Each test loads a fresh model with numbered
 * records, brings it into a playing or ended state, makes the edit and reads the result back
 * through the model. Signal spies are attached after that setup, so they count what the edit
 * itself emits and not the save that loading asks for.
 */
#include "event/playlist_model.h"

#include <QSignalSpy>
#include <QtTest>

// What the dance list's menu does to the list itself: a status set by hand, removal and
// its effect on the current entry, and that the entry whose song is playing stays the
// current one (the one marked played when the song ends) while other entries are removed
// or moved.

namespace {

// The number in the title is the entry's row at load time, so after an edit "T2" still names the
// entry that began at row 2.
QList<SongRecord> records(int count)
{
    QList<SongRecord> list;
    for (int i = 0; i < count; ++i) {
        SongRecord s;
        s.id = QStringLiteral("song-%1").arg(i);
        s.title = QStringLiteral("T%1").arg(i);
        list << s;
    }
    return list;
}

QStringList titles(const PlaylistModel &model)
{
    QStringList out;
    for (const SongRecord &song : model.get_songs())
        out << song.title;
    return out;
}

}  // namespace

class TestPlaylistEntryEdits : public QObject {
    Q_OBJECT

private slots:
    // Both input columns are rows before the removal; expected is the current row after it, with
    // -1 for none. Qt Test runs the slot of the same name without _data once per row added here.
    void removal_moves_the_current_index_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("expected");
        // When the current entry itself goes, no neighbour inherits the mark.
        QTest::newRow("the current first entry") << 0 << 0 << -1;
        QTest::newRow("an entry after the current") << 1 << 3 << 1;
        // Row 0 goes, so the entry at row 2 slides up to row 1 and the index has to follow it.
        QTest::newRow("an entry before the current") << 2 << 0 << 1;
        QTest::newRow("the current entry in the middle") << 2 << 2 << -1;
        // Removing a row above must not shift the "none" value from -1 to -2.
        QTest::newRow("no current entry") << -1 << 0 << -1;
        QTest::newRow("the last entry while current") << 3 << 3 << -1;
    }

    void removal_moves_the_current_index()
    {
        QFETCH(int, current);
        QFETCH(int, removed);
        QFETCH(int, expected);
        PlaylistModel model;
        model.load_songs(records(4));
        model.set_current(current);
        QSignalSpy autosave(&model, &PlaylistModel::autosave_requested);
        QSignalSpy gone(&model, &PlaylistModel::current_removed);
        QVERIFY(model.remove_entry(removed));
        // The count, the rows offered to a view and the status list must shrink together, or later
        // statuses would sit beside the wrong songs.
        QCOMPARE(model.count(), 3);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.get_statuses().size(), 3);
        QCOMPARE(model.current_idx(), expected);
        QCOMPARE(gone.count(), removed == current ? 1 : 0);
        // Nothing is drawn as playing once the current entry has gone.
        for (int row = 0; row < model.count(); ++row)
            QCOMPARE(model.drawn_status(row) == QLatin1String("playing"), row == expected);
        QVERIFY(!titles(model).contains(QStringLiteral("T%1").arg(removed)));
        QCOMPARE(autosave.count(), 1);
    }

    void removal_of_a_missing_index_changes_nothing()
    {
        PlaylistModel model;
        model.load_songs(records(2));
        QSignalSpy autosave(&model, &PlaylistModel::autosave_requested);
        // With two entries the valid rows are 0 and 1, so 2 is the first index past the end.
        QVERIFY(!model.remove_entry(2));
        QVERIFY(!model.remove_entry(-1));
        QCOMPARE(model.count(), 2);
        QCOMPARE(autosave.count(), 0);
    }

    void the_playing_entry_is_marked_played_after_an_edit_data()
    {
        // An edit is a word followed by row numbers: "remove row" or "move from to". The expected
        // statuses are in the row order after the edit, with T2 already marked played.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QStringList>("statuses");
        // T2 plays; whatever happens to the others, the end of its song marks T2.
        QTest::newRow("remove above")
            << "remove 0" << QStringList{"played", "played", "pending", "pending"};
        QTest::newRow("remove below")
            << "remove 3" << QStringList{"pending", "played", "played", "pending"};
        // The target is an insertion position counted before the move, so 5 means after the last
        // of five entries. The order becomes T1 T2 T3 T4 T0, which puts the two played entries at
        // rows 0 and 1.
        QTest::newRow("move one from above to below")
            << "move 0 5" << QStringList{"played", "played", "pending", "pending", "pending"};
        QTest::newRow("move one from below to above")
            << "move 4 0" << QStringList{"pending", "pending", "played", "played", "pending"};
    }

    void the_playing_entry_is_marked_played_after_an_edit()
    {
        QFETCH(QString, edit);
        QFETCH(QStringList, statuses);
        PlaylistModel model;
        model.load_songs(records(5));
        // T1, just above the playing entry, is already played, so the stored list before the edit
        // is pending, played, playing, pending, pending.
        model.mark_played(1);
        model.set_current(2);
        const QStringList parts = edit.split(QLatin1Char(' '));
        if (parts.at(0) == QLatin1String("remove"))
            QVERIFY(model.remove_entry(parts.at(1).toInt()));
        else
            QVERIFY(model.move_entry(parts.at(1).toInt(), parts.at(2).toInt()));

        // T2 ends up at row 1, 2, 1 or 3 depending on the case, so the entry is recognised by its
        // title and not by a fixed row.
        QCOMPARE(model.get_song(model.current_idx())->title, QStringLiteral("T2"));
        QCOMPARE(model.drawn_status(model.current_idx()), QString(playlist_status::PLAYING));
        // The song ends.
        model.set_song_ended(true);
        // The ended flag has to be set as well: a current entry that has not ended is drawn as
        // playing whatever its stored status, and the row check below would then not find
        // "played".
        model.mark_played(model.current_idx());
        QCOMPARE(model.get_statuses(), statuses);
        QCOMPARE(model.get_statuses().at(titles(model).indexOf(QStringLiteral("T2"))),
                 QString(playlist_status::PLAYED));
        // The rows show what the statuses say (the next entry is drawn as next).
        for (int row = 0; row < model.count(); ++row) {
            const QString drawn =
                model.index(row).data(PlaylistModel::DRAWN_STATUS_ROLE).toString();
            QCOMPARE(drawn == QLatin1String("played"), statuses.at(row) == QLatin1String("played"));
        }
    }

    void an_ended_song_stays_ended_when_an_entry_above_goes()
    {
        PlaylistModel model;
        model.load_songs(records(4));
        // The second argument sets the ended flag; the stored status of T2 stays "pending".
        model.set_current(2, true);
        model.remove_entry(0);
        // T2 moved from row 2 to row 1. The rows are now T1, T2, T3, and the search for the next
        // entry runs from the top, so it finds T1 at row 0.
        QCOMPARE(model.current_idx(), 1);
        QVERIFY(model.song_ended());
        // The entry after the ended one is offered next, not the ended one again.
        QCOMPARE(model.next_playable_idx(), std::optional<int>(0));
    }

    void a_status_set_by_hand_is_told_and_saved_data()
    {
        QTest::addColumn<QString>("status");
        QTest::newRow("skipped") << QStringLiteral("skipped");
        // The entry is already pending after loading, so this case shows that setting the same
        // status again is still signalled and saved.
        QTest::newRow("pending") << QStringLiteral("pending");
        QTest::newRow("played") << QStringLiteral("played");
    }

    void a_status_set_by_hand_is_told_and_saved()
    {
        QFETCH(QString, status);
        PlaylistModel model;
        model.load_songs(records(3));
        model.set_current(0);
        // Leaves T1 and T2 with no current entry, so row 1 below must mean T2, its row after the
        // removal.
        model.remove_entry(0);
        QSignalSpy changed(&model, &PlaylistModel::status_changed);
        QSignalSpy autosave(&model, &PlaylistModel::autosave_requested);
        QSignalSpy progress(&model, &PlaylistModel::event_state_save_requested);
        QVERIFY(model.change_status(1, status));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toInt(), 1);
        QCOMPARE(changed.first().at(1).toString(), status);
        QCOMPARE(model.get_statuses().at(1), status);
        QCOMPARE(model.get_song(1)->title, QStringLiteral("T2"));
        QCOMPARE(autosave.count(), 1);
        QCOMPARE(progress.count(), 1);
        QVERIFY(!model.change_status(5, status));
        QCOMPARE(changed.count(), 1);
    }

    void an_entry_record_is_replaced_without_a_save()
    {
        PlaylistModel model;
        model.load_songs(records(2));
        QSignalSpy autosave(&model, &PlaylistModel::autosave_requested);
        // Works on a copy; the model's own record changes only when update_song hands the copy
        // back.
        SongRecord changed = *model.get_song(1);
        changed.alt_dance = QStringLiteral("Polka");
        QVERIFY(model.update_song(1, changed));
        QVERIFY(model.index(1).data().toString().contains(QStringLiteral("  /  Polka")));
        QCOMPARE(autosave.count(), 0);
        QVERIFY(!model.update_song(2, changed));
    }
};

// Runs on a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPlaylistEntryEdits)
#include "test_playlist_entry_edits.moc"
